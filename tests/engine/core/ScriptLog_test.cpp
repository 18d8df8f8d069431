// The engine's log kept in a file: entries read back as written, an entry written while its
// script runs, a long log handed out in pieces, nothing left on disk, and a log that cannot be
// written failing with its reason and, on a full TEMP, the folder whose disk is full.
#include "engine/core/ScriptLog.h"

#include "FullFolder.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// Points TEMP at Folder for as long as the returned guard lives.
auto useTemp(const QString &Folder) {
  const QByteArray saved = qgetenv("TEMP");
  const bool wasSet = qEnvironmentVariableIsSet("TEMP");
  qputenv("TEMP", Folder.toUtf8());
  return qScopeGuard([saved, wasSet] {
    if (wasSet)
      qputenv("TEMP", saved);
    else
      qunsetenv("TEMP");
  });
}

TEST(ScriptLog, EntriesReadBackAsWritten) {
  struct Case {
    const char *title;
    QStringList entries;
  } cases[] = {
      {"one ASCII entry", {q("select 1 from dual")}},
      {"Cyrillic and an empty entry", {q("Модифікація успішно виконана"), QString(), q("ї")}},
      {"line breaks inside an entry", {q("/* a.sql */\r\ninsert ...\r\n\r\n1 row inserted.\r\n")}},
      {"a character outside the basic plane", {q("note \xF0\x9F\x98\x80 end"), q("x")}},
  };
  for (const Case &c : cases) {
    TScriptLog log;
    log.append(c.entries);
    ASSERT_EQ(log.size(), c.entries.size()) << c.title;
    for (qsizetype i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(log[i], c.entries[i]) << c.title;
    EXPECT_EQ(log.last(), c.entries.last()) << c.title;
    EXPECT_EQ(log.join(u"|"), c.entries.join(u'|')) << c.title;
  }
}

TEST(ScriptLog, AnEntryWrittenWhileItsScriptRuns) {
  TScriptLog log;
  log << q("before");
  log.BeginEntry();
  EXPECT_TRUE(log.IsEntryOpen());
  log.AppendToEntry(u"insert into t values (1)");
  log.AppendToEntry(u"\r\n");
  // What a failure reports: the output so far, while the entry stays open.
  EXPECT_EQ(log.OpenEntry(), q("insert into t values (1)\r\n"));
  EXPECT_EQ(log.size(), 1);
  log.AppendToEntry(u"1 row inserted.\r\n");
  log.EndEntry();
  log << q("Час виконання < 1 хвилини\r\n");
  EXPECT_FALSE(log.IsEntryOpen());
  EXPECT_EQ(log.size(), 3);
  EXPECT_EQ(log[1], q("insert into t values (1)\r\n1 row inserted.\r\n"));
  EXPECT_EQ(
      log.join(u""),
      q("beforeinsert into t values (1)\r\n1 row inserted.\r\nЧас виконання < 1 хвилини\r\n"));
  log.clear();
  EXPECT_TRUE(log.isEmpty());
  log << q("after clearing");
  EXPECT_EQ(log.join(u","), q("after clearing"));
}

TEST(ScriptLog, EntriesThatEachGrowTheOneBeforeAreWrittenOnce) {
  // An item's output read back from the open entry of one log, as its failures copy it into
  // another: the first whole, the later ones from where the last copy ended.
  TScriptLog output;
  TScriptLog errors;
  output.BeginEntry();
  const QString part = QString(300'000, u'x') + q("ї\r\n");
  qint64 copied = -1;
  QStringList expected;
  for (int failure = 0; failure < 4; ++failure) {
    output.AppendToEntry(part);
    EXPECT_EQ(errors.LastEndsLog(), failure > 0);
    qint64 from = 0;
    if (copied >= 0) {
      errors.BeginGrowingLast();
      from = copied;
    } else {
      errors.BeginEntry();
    }
    output.ForEachOpenPiece(from, [&](QStringView Piece) { errors.AppendToEntry(Piece); });
    errors.EndEntry();
    copied = output.OpenEntryLength();
    expected << output.OpenEntry();
  }
  ASSERT_EQ(errors.size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(errors[i] == expected[i]) << "entry " << i;
  QString joined;
  errors.ForEachPiece(u"|", [&](QStringView Piece) { joined += Piece; });
  EXPECT_TRUE(joined == expected.join(u'|') + u'|');
  // An entry added after them ends the row: the next one cannot grow the last any more.
  errors << q("rolled back");
  EXPECT_TRUE(errors.LastEndsLog());
  errors.BeginEntry();
  errors.AppendToEntry(u"x");
  EXPECT_THROW(errors.BeginGrowingLast(), EAssertionFailed);
}

TEST(ScriptLog, HasTextOnlyOnceSomethingButBlanksIsWritten) {
  TScriptLog log;
  EXPECT_FALSE(log.HasText());
  log << QString() << q(" \r\n\t");
  EXPECT_FALSE(log.HasText());
  log << q("\r\nORA-00942");
  EXPECT_TRUE(log.HasText());
  log.clear();
  EXPECT_FALSE(log.HasText());
}

TEST(ScriptLog, EntriesCannotInterleave) {
  TScriptLog log;
  EXPECT_THROW(log.AppendToEntry(u"x"), EAssertionFailed);
  EXPECT_THROW(log.EndEntry(), EAssertionFailed);
  log.BeginEntry();
  EXPECT_THROW(log.append(q("another")), EAssertionFailed);
  EXPECT_THROW(log.BeginEntry(), EAssertionFailed);
}

TEST(ScriptLog, ALongLogIsHandedOutInPiecesThatEachConvertAlone) {
  // Over two pieces' worth of text, with a character of two halves across every place where a
  // piece of a million characters could end.
  QString longEntry;
  const QString pair = q("\xF0\x9F\x98\x80");
  while (longEntry.size() < 2'500'000)
    longEntry += QString(1'048'575 - longEntry.size() % 1'048'576, u'a') + pair;
  TScriptLog log;
  log << q("first") << longEntry << QString();
  QString joined;
  int pieces = 0;
  log.ForEachPiece(u"\r\n", [&](QStringView Piece) {
    ++pieces;
    if (!Piece.isEmpty()) {
      EXPECT_FALSE(Piece.back().isHighSurrogate()) << "piece " << pieces;
    }
    joined += Piece;
  });
  EXPECT_GT(pieces, 4);
  EXPECT_EQ(joined, q("first\r\n") + longEntry + q("\r\n\r\n"));
}

TEST(ScriptLog, NothingIsLeftOnDisk) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const auto restore = useTemp(temp.path());
  {
    TScriptLog log;
    log << QString(100'000, u'x');
    EXPECT_EQ(log[0].size(), 100'000);
    // The file is open but has no name.
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
  }
  EXPECT_TRUE(QDir(temp.path()).isEmpty());
}

TEST(ScriptLog, ALogThatCannotBeWrittenFailsWithItsReason) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const auto restore = useTemp(temp.filePath(QStringLiteral("no/such/folder")));
  TScriptLog log;
  log << q("entry");
  try {
    (void)log[0];
    FAIL() << "a log without a file was read";
  } catch (const EFileError &e) {
    EXPECT_TRUE(e.Message().startsWith(q("Не вдалося створити файл журналу виконання")))
        << e.Message().toStdString();
  }
}

TEST(ScriptLog, ALogOnAFullTempNamesTheFolder) {
  TFullFolder full;
  // The log's writes are plain writes, which only a full file system refuses.
  if (!full.Mounted())
    GTEST_SKIP() << "no file system may be mounted here";
  const auto restore = useTemp(full.Path());
  TScriptLog log;
  log << QString(100'000, u'x');
  full.Fill();
  try {
    log << QString(100'000, u'y');
    FAIL() << "a log on a full disk was written";
  } catch (const EFileError &e) {
    // The file has no name: without its folder the user would not know which disk to free.
    EXPECT_TRUE(e.Message().startsWith(
        q("Не вдалося записати журнал виконання (тимчасовий файл у теці %1): диск %1 заповнено")
            .arg(full.Path())))
        << e.Message().toStdString();
  }
}

} // namespace
