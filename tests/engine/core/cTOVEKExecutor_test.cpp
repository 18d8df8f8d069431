// Executors that need no database: DLL items of each kind, report archives, the timing line and
// the shared runner's channels.
#include "engine/core/cTOVEKExecutor.h"

#include "TestFiles.h"
#include "doa/OracleSession.h"
#include "engine/archive/ItemStreams.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

class Executors : public ::testing::Test {
protected:
  // Every test starts from a reset script state with this session attached. The environment
  // variables carry the same logon as the session.
  void SetUp() override {
    ResetOraScript();
    session.LogonUsername = QStringLiteral("owner");
    session.LogonPassword = QStringLiteral("pw");
    qputenv("TOVEK_TEST_DLL_USER", "owner");
    qputenv("TOVEK_TEST_DLL_PASSWORD", "pw");
    SetOraScriptSession(&session);
  }
  // The script state is global, so it is reset after each test as well; otherwise error and log
  // entries would carry over to the next test.
  void TearDown() override { ResetOraScript(); }
  TOracleSession session;
};

TEST_F(Executors, DllItemsOfEachKind) {
  struct Case {
    const char *what;
    const char *library;
    TItemEnd::TKind end;
    const char *error; // empty: no error line
    bool fileStays;
  };
  // fileStays is true for a failed item: its library file stays in the temporary folder. After a
  // successful item, the file is gone.
  const Case cases[] = {
      {"succeeds", TOVEK_TEST_DLL_OK, TItemEnd::TKind::Done, "", false},
      {"reports failure", TOVEK_TEST_DLL_FAIL, TItemEnd::TKind::Failed,
       "Функція \"IsUpdateComplete\" бібліотеки\r\n\"Upd1.1.1.0.0\\lib.dll\" відпрацювала невірно",
       true},
      {"throws", TOVEK_TEST_DLL_THROWS, TItemEnd::TKind::Failed,
       "Функція \"IsUpdateComplete\" бібліотеки\r\n\"Upd1.1.1.0.0\\lib.dll\" відпрацювала "
       "невірно\r\nno connection to the accounting server",
       true},
      {"lacks the export", TOVEK_TEST_DLL_NOEXPORT, TItemEnd::TKind::Failed,
       "В бібліотеці \"Upd1.1.1.0.0\\lib.dll\"\r\nнемає функції \"IsUpdateComplete\"", true},
      {"is no library", nullptr, TItemEnd::TKind::Failed,
       "Не вдалося завантажити бібліотеку \"Upd1.1.1.0.0\\lib.dll\": ", true},
      // What the last step would do is done: the item is, though the step found nothing to
      // delete.
      {"removes its own file", TOVEK_TEST_DLL_VANISHES, TItemEnd::TKind::Done, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Error lines add up across executions, so each case resets the script state and re-attaches
    // the session, in the same order as SetUp.
    ResetOraScript();
    SetOraScriptSession(&session);
    QString tempDir;
    {
      TcDllExecutor executor;
      tempDir = executor.TempDir();
      TMemoryStream stream;
      // The "is no library" case loads the bytes "not elf", which the loader refuses.
      stream.SetBytes(c.library ? ReadTestFile(QString::fromUtf8(c.library))
                                : QByteArray("not elf"));
      TrExecutorParams params{&stream, QStringLiteral("Upd1.1.1.0.0\\lib.dll")};
      const TItemEnd end = executor.Execute(params);
      EXPECT_EQ(end.Kind, c.end);
      // A library the loader refuses is told with the loader's reason after the message; the
      // item's end carries the same text.
      if (*c.error) {
        EXPECT_TRUE(GetScriptErrors().startsWith(QString::fromUtf8(c.error)))
            << GetScriptErrors().toStdString();
        // The error channel holds exactly one entry followed by CR LF, as GetScriptLog and
        // GetScriptErrors join entries. So the item's Reason is the entire error text.
        EXPECT_EQ(end.Reason + QStringLiteral("\r\n"), GetScriptErrors());
      } else {
        EXPECT_EQ(GetScriptErrors(), QString());
        EXPECT_EQ(end.Reason, QString());
      }
      EXPECT_EQ(QFile::exists(QDir(tempDir).filePath(QStringLiteral("lib.dll"))), c.fileStays);
      // The library is freed in every case: nothing of its file is mapped any more.
      QFile maps(QStringLiteral("/proc/self/maps"));
      ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
      // /proc/self/maps lists every file mapped into the process. If the temporary folder's path
      // is absent from it, the library has been unloaded.
      EXPECT_FALSE(maps.readAll().contains(QFile::encodeName(tempDir))) << "library still loaded";
    }
    EXPECT_FALSE(QDir(tempDir).exists()) << "temporary folder left behind";
  }
}

TEST_F(Executors, DllItemFromAnotherStreamRunsNothing) {
  TcDllExecutor executor;
  TStringStream stream;
  // A TStringStream is not the stream a library item comes in, so the item ends as done and writes
  // no error.
  EXPECT_TRUE(executor.Execute({&stream, QStringLiteral("x.dll")}).IsDone());
  EXPECT_TRUE(GetOraScript().ErrorLines.isEmpty());
}

TEST_F(Executors, DamagedReportArchiveFailsWithItsBannerAndReason) {
  TcRbzExecutor executor;
  TMemoryStream stream;
  // Two bytes are too short to be a complete archive, so the report item fails.
  stream.SetBytes("PK");
  EXPECT_EQ(executor.Execute({&stream, QStringLiteral("Upd1.1.1.0.0\\r.rbz")}).Kind,
            TItemEnd::TKind::Failed);
  ASSERT_EQ(GetOraScript().ErrorLines.size(), 1);
  const QString border = QStringLiteral("/") + QString(58, QLatin1Char('*')) + QStringLiteral("/");
  EXPECT_TRUE(GetOraScript().ErrorLines[0].startsWith(
      border + QStringLiteral("\r\n/* Upd1.1.1.0.0\\r.rbz */\r\nЗвіти не експортовано\r\n")));
  // The loader's own reason follows the banner, so the log says why.
  const QString afterBanner = GetOraScript().ErrorLines[0].section(border, 2);
  EXPECT_GT(afterBanner.trimmed().size(), 0) << afterBanner.toStdString();
  EXPECT_FALSE(GetScriptErrors().trimmed().isEmpty());
}

TEST_F(Executors, BaseStartsTheScriptWithTheItemBanner) {
  TcBaseExecutor executor;
  GetOraScript().Output().append(QStringLiteral("old"));
  // A null stream is accepted by the base executor. It only writes the banner, which is the
  // border, the item name and the border again, and it empties the output left from before.
  EXPECT_TRUE(executor.Execute({nullptr, QStringLiteral("Upd1\\a.sql")}).IsDone());
  const QString border = QStringLiteral("/") + QString(58, QLatin1Char('*')) + QStringLiteral("/");
  EXPECT_EQ(GetOraScript().Lines().Text(),
            border + QStringLiteral("\r\n/* Upd1\\a.sql */\r\n") + border + QStringLiteral("\r\n"));
  EXPECT_TRUE(GetOraScript().Output().isEmpty());
}

TEST_F(Executors, ChannelsJoinEntriesWithLineBreaksAndOnlyTheLogIsCleared) {
  EXPECT_EQ(GetScriptLog(), QString());
  GetOraScript().LogLines << QStringLiteral("a") << QStringLiteral("b");
  GetOraScript().ErrorLines << QStringLiteral("e");
  // Each entry is followed by CR LF. Clearing the log leaves the error channel alone; only
  // ResetOraScript empties both.
  EXPECT_EQ(GetScriptLog(), QStringLiteral("a\r\nb\r\n"));
  ClearScriptLog();
  EXPECT_EQ(GetScriptLog(), QString());
  EXPECT_EQ(GetScriptErrors(), QStringLiteral("e\r\n"));
  ResetOraScript();
  EXPECT_EQ(GetScriptErrors(), QString());
}

TEST(TimingLine, ShortRunsLongRunsAndMidnight) {
  struct Case {
    QTime start, end;
    const char *line;
  };
  // Anything under a full minute is written as "< 1 хвилини", 59 seconds included. From 10:00:00
  // to 10:02:05 is written "0:02:05". An end earlier than the start, as across midnight, also
  // gives the under-a-minute line.
  const Case cases[] = {
      {QTime(10, 0, 0), QTime(10, 0, 30), "Час виконання < 1 хвилини\r\n"},
      {QTime(10, 0, 0), QTime(10, 0, 59), "Час виконання < 1 хвилини\r\n"},
      {QTime(10, 0, 0), QTime(10, 2, 5), "Час виконання: 0:02:05\r\n"},
      {QTime(9, 0, 0), QTime(10, 30, 1), "Час виконання: 1:30:01\r\n"},
      {QTime(23, 59, 0), QTime(0, 5, 0), "Час виконання < 1 хвилини\r\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TimingLine(c.start, c.end), QString::fromUtf8(c.line))
        << c.start.toString().toStdString() << " " << c.end.toString().toStdString();
}

// A source over Bytes that hands them in pieces of Piece bytes.
TStream::TSource piecesOf(const QByteArray &Bytes, qsizetype Piece) {
  // The last piece may be shorter than Piece: 12 bytes in pieces of 5 arrive as 5, 5 and 2. When
  // the sink returns false, reading stops.
  return [Bytes, Piece](const TZipPieceSink &Sink) {
    for (qsizetype at = 0; at < Bytes.size(); at += Piece)
      if (!Sink(QByteArrayView(Bytes).sliced(at, std::min(Piece, Bytes.size() - at))))
        return false;
    return true;
  };
}

// The check of a script item before anything runs: an item read from its archive a piece at a
// time is judged as the same item held whole, the line of a NUL byte told the same wherever the
// pieces end.
TEST(ScriptItemCheck, ReadInPiecesFindsWhatTheWholeItemShows) {
  const struct {
    const char *what;
    QByteArray item;
    const char *problem; // empty: none
  } cases[] = {
      {"a clean item", "insert into t values (1);\r\nselect 1 from dual;\r\n", ""},
      {"a NUL on the third line", QByteArray("a;\r\nb;\nc\0;\r\n", 12),
       "Елемент \"a.sql\", рядок 3: текст скрипта містить нульовий байт (0x00); елемент не "
       "виконано"},
      {"a NUL after lines ended by CR alone and a byte-order mark",
       QByteArray("\xEF\xBB\xBF"
                  "a;\rb;\r\r\n\0",
                  13),
       "Елемент \"a.sql\", рядок 4: текст скрипта містить нульовий байт (0x00); елемент не "
       "виконано"},
      {"a NUL as the first byte", QByteArray("\0a;", 3),
       "Елемент \"a.sql\", рядок 1: текст скрипта містить нульовий байт (0x00); елемент не "
       "виконано"},
  };
  // problemOf gives an empty string when the check passes, and the exception's message when it
  // throws.
  const auto problemOf = [](const std::function<void()> &Check) {
    try {
      Check();
      return QString();
    } catch (const Exception &e) {
      return e.Message();
    }
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("a.sql");
    EXPECT_EQ(problemOf([&] { TcScriptExecutor::CheckItem(name, c.item); }),
              QString::fromUtf8(c.problem));
    // Pieces of 1 and 2 bytes separate CR from LF and split the byte-order mark. Even so, the
    // reported line must match the whole item. Pieces of 4096 bytes hold each item in a single
    // piece.
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(4096)})
      EXPECT_EQ(problemOf([&] { TcScriptExecutor::CheckItem(name, piecesOf(c.item, piece)); }),
                QString::fromUtf8(c.problem))
          << "pieces of " << piece;
  }
}

} // namespace
