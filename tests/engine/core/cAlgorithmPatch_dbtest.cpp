// Runs of upgrade archives against the test database: what the host is told (progress, log
// members, the end), what the database holds afterwards (items' work, dict_setting version rows)
// and how failures, stops and data checks end a run.
#include "support/EngineDbFixture.h"

#include "TestFiles.h"
#include "engine/core/cTOVEKExecutor.h"
#include "engine/core/uMethod.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds one insert for engine_items whose id the checks below read back through string_agg; each
// statement ends in "\r\n", so several can be concatenated into a single script item, as the
// second folder's script in ThreeFoldersWithAFailingStatementInTheSecond is.
QByteArray insertItem(int id, const char *note) {
  return QStringLiteral("insert into engine_items (id, note) values (%1, '%2');\r\n")
      .arg(id)
      .arg(QString::fromUtf8(note))
      .toUtf8();
}

// The bytes of an archive of Entries (a blob or report archive item).
QByteArray zipOf(const QList<TZipEntry> &Entries) {
  // The directory and the archive written into it are removed when this function returns, so the
  // bytes have to be read out before then.
  QTemporaryDir dir;
  const QString file = dir.filePath("item.zip");
  WriteZipArchive(file, Entries);
  QFile zip(file);
  // A file that cannot be opened yields an empty array, which the caller then hands on as the
  // item's contents.
  return zip.open(QIODevice::ReadOnly) ? zip.readAll() : QByteArray();
}

TEST_F(EngineDb, NoFolderDueRecordsTheNextVersionAndCommits) {
  setSetting("PROGRAM_VERSION_QRV", "1.1.5.0");
  auto progress = std::make_shared<TRecordingProgress>();
  // Each entry pairs a path inside the archive with its bytes; the progress sink keeps the host
  // calls as strings in Calls and each log member's text under its name in Logs.
  auto run =
      runner({{"Upd1.1.1.0.0/010_a.sql", insertItem(1, "old folder")}}, manifest(), progress);
  // Execute is only reached once the run reports itself applicable; otherwise the reason streamed
  // is GetLastError.
  ASSERT_TRUE(run->IsApplicable()) << run->GetLastError().toStdString();
  run->Execute();
  // The service scripts change the schema as Oracle's self-committing statements do: nothing of
  // theirs is left pending for the program's exit to roll back.
  EXPECT_FALSE(module->ossnMain->InTransaction());
  EXPECT_FALSE(run->HasErrors()) << GetScriptErrors().toStdString();
  // No folder or item call appears, which confirms that the skipped folder was never entered; the
  // two log members are still handed over before the end.
  EXPECT_EQ(progress->Calls, (QStringList{"range 0 1 0 0", "log ServiceScripts.txt",
                                          "log ErrantScripts.txt", "end 0"}));
  EXPECT_TRUE(progress->Logs["ServiceScripts.txt"].contains("Оновлення довідника"));
  EXPECT_TRUE(progress->Logs["ServiceScripts.txt"].contains("PROGRAM_VERSION_QRV"));
  // The error member is delivered even when it is empty.
  EXPECT_EQ(progress->Logs["ErrantScripts.txt"], QString());
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.2.0.0"));
  EXPECT_TRUE(setting("UPDATE_VERSION_QRV").isNull());
  EXPECT_EQ(value("select count(*) from engine_items").toInt(), 0);
}

TEST_F(EngineDb, ThreeFoldersWithAFailingStatementInTheSecond) {
  auto progress = std::make_shared<TRecordingProgress>();
  // In the second folder the middle statement targets a missing table; the statement after it
  // still runs, which is why id 22 is in the table.
  auto run = runner({{"Upd1.1.1.0.2/010_c.sql", insertItem(3, "third")},
                     {"Upd1.1.1.0.0/010_a.sql", insertItem(1, "first")},
                     {"Upd1.1.1.0.1/010_b.sql", insertItem(2, "second") +
                                                    "insert into engine_missing values (1);\r\n" +
                                                    insertItem(22, "after the failure")}},
                    manifest(), progress);
  ASSERT_TRUE(run->IsApplicable()) << run->GetLastError().toStdString();
  run->Execute();
  EXPECT_TRUE(run->HasErrors());
  // The folder with the failure is the walk's last: a later one builds on it.
  const QString note = QStringLiteral(
      "Каталог UPD1.1.1.0.1 (версія 1.1.1.0.1) встановлено не повністю: його позначку "
      "незавершеного встановлення залишено в базі даних, тож наступний запуск оновлення буде "
      "відхилено, доки базу даних не повернуто до стану перед цим запуском (з резервної копії).");
  // After the failing folder's log the walk stops; the service scripts' log follows, then the
  // status note, the error member and the end.
  EXPECT_EQ(progress->Calls, (QStringList{"range 0 4 0 0", "folder 0 UPD1.1.1.0.0",
                                          "item 0 Upd1.1.1.0.0\\010_a.sql", "log UPD1.1.1.0.0.txt",
                                          "folder 1 UPD1.1.1.0.1", "item 0 Upd1.1.1.0.1\\010_b.sql",
                                          "log UPD1.1.1.0.1.txt", "log ServiceScripts.txt",
                                          "status " + note, "log ErrantScripts.txt", "end 1"}));
  const QString folderLog = progress->Logs["UPD1.1.1.0.1.txt"];
  EXPECT_TRUE(folderLog.contains("/* Upd1.1.1.0.1\\010_b.sql */")) << folderLog.toStdString();
  EXPECT_TRUE(folderLog.contains("engine_missing"));
  EXPECT_TRUE(folderLog.contains("Час виконання < 1 хвилини"));
  // Each folder has its own log member, so the failure is recorded only in the second one.
  EXPECT_FALSE(progress->Logs["UPD1.1.1.0.0.txt"].contains("engine_missing"));
  const QString errors = progress->Logs["ErrantScripts.txt"];
  EXPECT_TRUE(errors.contains("ORA-00942")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("Модифікація пройшла з помилками ")) << errors.toStdString();
  // The note about the half-installed folder is the last text of the error member.
  EXPECT_TRUE(errors.trimmed().endsWith(note)) << errors.toStdString();
  // The first folder's version is recorded; the second stays marked as being installed, so
  // that the next run is refused. Its work was committed, the statement after the failure's
  // too; the third folder never ran.
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.1.0.0"));
  EXPECT_EQ(setting("UPDATE_VERSION_QRV"), QVariant("1.1.1.0.1"));
  // Ids 1, 2 and 22 are committed; 3, from the third folder, is absent.
  EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
            QStringLiteral("1,2,22"));
  // The end is reported exactly once, even on a failing run.
  EXPECT_EQ(progress->EndCalls, 1);
}

// The verifying sink answers the data checks in order from Answers: true, true, then false before
// the third folder.
TEST_F(EngineDb, DataCheckRefusedBeforeTheThirdFolder) {
  auto progress = std::make_shared<TVerifyingProgress>();
  progress->Answers = {true, true, false};
  auto run = runner({{"Upd1.1.1.0.0/a.sql", insertItem(1, "a")},
                     {"Upd1.1.1.0.1/b.sql", insertItem(2, "b")},
                     {"Upd1.1.1.0.2/c.sql", insertItem(3, "c")}},
                    manifest(), progress);
  ASSERT_TRUE(run->IsApplicable());
  run->Execute();
  EXPECT_TRUE(run->HasErrors());
  // The third folder gets no log member, because the refused check comes before it starts.
  EXPECT_EQ(progress->LogNames, (QStringList{"UPD1.1.1.0.0.txt", "UPD1.1.1.0.1.txt",
                                             "ServiceScripts.txt", "ErrantScripts.txt"}));
  // One check per folder, the refused third one included.
  EXPECT_EQ(progress->Calls.count("check"), 3);
  // A refused check ends the run with this fixed error text and no other.
  EXPECT_EQ(run->GetErrorText(), QStringLiteral("Помилки перевiрки даних"));
  EXPECT_EQ(progress->Calls.last(), QStringLiteral("end 2"));
  EXPECT_TRUE(progress->Logs["ErrantScripts.txt"].contains("Модифікація пройшла з помилками "));
  // The version recorded is the second folder's, the last one completed before the refusal.
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.1.0.1"));
  EXPECT_EQ(value("select count(*) from engine_items where id = 3").toInt(), 0);
}

// StopWhen is evaluated against the calls recorded so far; once the second item's position has
// been reported, the stop query answers true.
TEST_F(EngineDb, StopDuringTheSecondItemOfAFolder) {
  auto progress = std::make_shared<TRecordingProgress>();
  // The stop is requested while the second item runs: every later query answers True.
  progress->StopWhen = [](const TRecordingProgress &p) {
    return p.Calls.contains(QStringLiteral("item 1 Upd1.1.1.0.0\\020_b.sql"));
  };
  auto run = runner({{"Upd1.1.1.0.0/010_a.sql", insertItem(1, "a")},
                     {"Upd1.1.1.0.0/020_b.sql", insertItem(2, "b")},
                     {"Upd1.1.1.0.0/030_c.sql", insertItem(3, "c")},
                     {"Upd1.1.1.0.1/010_d.sql", insertItem(4, "d")}},
                    manifest(), progress);
  ASSERT_TRUE(run->IsApplicable());
  run->Execute();
  EXPECT_TRUE(run->HasErrors());
  // The stop takes effect after the running item, so neither the third item nor the next folder
  // starts.
  EXPECT_FALSE(progress->Calls.contains("item 2 Upd1.1.1.0.0\\030_c.sql"));
  EXPECT_FALSE(progress->Calls.contains("folder 1 UPD1.1.1.0.1"));
  EXPECT_TRUE(progress->Logs["ErrantScripts.txt"].contains("Модифікація припинена користувачем"));
  // No service script ran: none of them appears in any log member.
  for (const QString &log : progress->Logs)
    EXPECT_FALSE(log.contains("850_move_index.sql"));
  // The folder ended short: its version is not recorded and it stays marked.
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.0.0"));
  // The marker keeps the interrupted folder's version, which is what makes the next run refused.
  EXPECT_EQ(setting("UPDATE_VERSION_QRV"), QVariant("1.1.1.0.0"));
  EXPECT_TRUE(progress->Logs["ErrantScripts.txt"].contains("Каталог UPD1.1.1.0.0 (версія "
                                                           "1.1.1.0.0) встановлено не повністю"));
  // A stop ends with "end 0", while the failing statement in
  // ThreeFoldersWithAFailingStatementInTheSecond ends with "end 1".
  EXPECT_EQ(progress->Calls.last(), QStringLiteral("end 0"));
  // The second item ran and was committed; the third never ran.
  EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
            QStringLiteral("1,2"));
}

// Here the predicate fires as soon as the folder call is recorded, so the stop is seen before the
// folder's first item.
TEST_F(EngineDb, StopNamedByAFolderLeavesItUnmarked) {
  auto progress = std::make_shared<TRecordingProgress>();
  // The stop comes with the folder's own stage, before any of its items.
  progress->StopWhen = [](const TRecordingProgress &p) {
    return p.Calls.contains(QStringLiteral("folder 0 UPD1.1.1.0.0"));
  };
  auto run = runner({{"Upd1.1.1.0.0/010_a.sql", insertItem(1, "a")},
                     {"Upd1.1.1.0.1/010_b.sql", insertItem(2, "b")}},
                    manifest(), progress);
  ASSERT_TRUE(run->IsApplicable());
  run->Execute();
  EXPECT_FALSE(progress->Calls.contains("item 0 Upd1.1.1.0.0\\010_a.sql"));
  const QString errors = progress->Logs["ErrantScripts.txt"];
  EXPECT_TRUE(errors.contains("Модифікація припинена користувачем")) << errors.toStdString();
  EXPECT_FALSE(errors.contains("встановлено не повністю")) << errors.toStdString();
  // Nothing of the folder ran, so nothing marks it: the next run may apply it.
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.0.0"));
  // No marker row is written, unlike StopDuringTheSecondItemOfAFolder, where an item had already
  // run.
  EXPECT_TRUE(setting("UPDATE_VERSION_QRV").isNull());
  EXPECT_EQ(value("select count(*) from engine_items").toInt(), 0);
}

// A console's kind of sink, which may be interrupted: from the moment Interrupted says so.
class TInterruptedProgress : public TRecordingProgress, public IRunInterruption {
public:
  // Consulted on every Interruption query; it receives the sink itself so that it can look at the
  // calls and pieces recorded so far.
  std::function<bool(const TInterruptedProgress &)> Interrupted;
  // The pieces of the error member handed so far.
  int ErrorPieces = 0;
  // A non-empty string reports an interruption and is its reason; an empty string means the run
  // goes on.
  QString Interruption() override {
    return Interrupted(*this) ? QStringLiteral("Модифікацію перервано сигналом SIGTERM")
                              : QString();
  }
  // Pieces is called with a per-piece callback; the count rises before each piece is appended, so
  // a predicate reading ErrorPieces sees the pieces already handed over, and the joined text still
  // reaches SaveLog, where Logs and LogNames are filled.
  void SaveLogPieces(const QString &Name, const TLogPieces &Pieces) override {
    QString text;
    Pieces([&](QStringView Piece) {
      if (Name == u"ErrantScripts.txt")
        ++ErrorPieces;
      text += Piece;
    });
    SaveLog(Name, text);
  }
};

// The error member is written whole when the interruption came before it (the run's own end),
// and cut short, with the reason, when it comes while the member is written.
TEST_F(EngineDb, AnInterruptionWhileTheErrorsAreWrittenCutsThemShort) {
  // Each of the three statements targets the same missing table, so every one of them yields its
  // own ORA-00942 entry.
  const QByteArray failing = "insert into engine_missing values (1);\r\n"
                             "insert into engine_missing values (2);\r\n"
                             "insert into engine_missing values (3);\r\n";
  // The line the run adds when it is cut short while writing the error member.
  const QString cut = QStringLiteral("Модифікацію перервано сигналом SIGTERM під час запису цього "
                                     "журналу: решту помилок не записано");
  // failuresWritten is how many of the three failures are expected in the member: 3 when it is
  // written whole, 1 when the cut comes after the second piece.
  const struct {
    const char *what;
    std::function<bool(const TInterruptedProgress &)> interrupted;
    int failuresWritten;
  } cases[] = {
      {"after the folder, before the member",
       [](const TInterruptedProgress &p) {
         // True once the folder's log has been handed over, that is, before the error member is
         // begun, so that member is still written whole.
         return p.Calls.contains(QStringLiteral("log UPD1.1.1.0.0.txt"));
       },
       3},
      // The first entry and the line break after it go out before the interruption.
      {"while the member is written",
       [](const TInterruptedProgress &p) { return p.ErrorPieces >= 2; }, 1},
  };
  // Each case starts from a clean slate: the previous case's failing folder left its
  // UPDATE_VERSION_QRV marker, which would make this run refused, so the row is deleted after the
  // script and algorithm-factory state is reset.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ResetOraScript();
    ResetAlgorithmFactory();
    exec("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
    auto progress = std::make_shared<TInterruptedProgress>();
    progress->Interrupted = c.interrupted;
    auto run = runner({{"Upd1.1.1.0.0/010_a.sql", failing}}, manifest(), progress);
    ASSERT_TRUE(run->IsApplicable());
    run->Execute();
    EXPECT_TRUE(run->HasErrors());
    EXPECT_EQ(progress->EndCalls, 1);
    const QString errors = progress->Logs["ErrantScripts.txt"];
    // Whole member: 3 × ORA-00942; cut after the second piece: only the first entry survives,
    // giving 1.
    EXPECT_EQ(errors.count(QStringLiteral("ORA-00942")), c.failuresWritten) << errors.toStdString();
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(errors.contains(QStringLiteral("insert into engine_missing values (%1)").arg(i)),
                i <= c.failuresWritten);
    // The cut line, framed by line breaks, ends the member only when it was cut short.
    EXPECT_EQ(errors.endsWith(QStringLiteral("\r\n") + cut + QStringLiteral("\r\n")),
              c.failuresWritten < 3)
        << errors.toStdString();
    // The closing summary appears only in a member written to its end.
    EXPECT_EQ(errors.contains(QStringLiteral("Модифікація пройшла з помилками ")),
              c.failuresWritten == 3);
    // The runner is destroyed before the next case resets the shared state.
    run.reset();
  }
}

// A run ended inside a folder: the folder's log is its own member, and the folder stays marked
// (the next run told that part of its changes are in) only when one of its items began.
TEST_F(EngineDb, AnInterruptionInsideAFolderKeepsItsLogAndMarksItOnlyOnceAnItemRan) {
  // itemRan is true only when the interruption comes after the first item has executed.
  const struct {
    const char *what;
    const char *after; // the call after which the run is interrupted
    bool itemRan;
  } cases[] = {
      {"at the folder's stage", "folder 0 UPD1.1.1.0.0", false},
      {"with the first item's position", "item 0 Upd1.1.1.0.0\\010_a.sql", false},
      {"after the first item", "item 1 Upd1.1.1.0.0\\020_b.sql", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ResetOraScript();
    ResetAlgorithmFactory();
    exec("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
    auto progress = std::make_shared<TInterruptedProgress>();
    const QString after = QString::fromUtf8(c.after);
    // The call text is copied into the lambda, since c.after is converted only once per case.
    progress->Interrupted = [after](const TInterruptedProgress &p) {
      return p.Calls.contains(after);
    };
    auto run = runner({{"Upd1.1.1.0.0/010_a.sql", insertItem(1, "a")},
                       {"Upd1.1.1.0.0/020_b.sql", insertItem(2, "b")}},
                      manifest(), progress);
    ASSERT_TRUE(run->IsApplicable());
    run->Execute();
    EXPECT_TRUE(run->HasErrors());
    // The closing member is left only once something ran on the session.
    EXPECT_EQ(progress->LogNames,
              c.itemRan
                  ? (QStringList{"UPD1.1.1.0.0.txt", "ServiceScripts.txt", "ErrantScripts.txt"})
                  : (QStringList{"UPD1.1.1.0.0.txt", "ErrantScripts.txt"}));
    EXPECT_EQ(progress->Logs["UPD1.1.1.0.0.txt"].contains("/* Upd1.1.1.0.0\\010_a.sql */"),
              c.itemRan)
        << progress->Logs["UPD1.1.1.0.0.txt"].toStdString();
    // The item's script never appears in the service-scripts member, only in the folder's own log.
    EXPECT_FALSE(progress->Logs["ServiceScripts.txt"].contains("010_a.sql"));
    EXPECT_EQ(progress->Logs["ErrantScripts.txt"].contains("встановлено не повністю"), c.itemRan);
    if (c.itemRan)
      EXPECT_EQ(setting("UPDATE_VERSION_QRV"), QVariant("1.1.1.0.0"));
    else
      EXPECT_TRUE(setting("UPDATE_VERSION_QRV").isNull());
    EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.0.0"));
    // The interrupted run's pending work is rolled back.
    EXPECT_EQ(value("select count(*) from engine_items").toInt(), 0);
    run.reset();
  }
}

// Extensions are matched without regard to case (.Dll, .dll, .DLL, .PCK, .RBZ), and the ALGORITHM
// text gives the Upd* folders priority 20 and their subfolder priority 10.
TEST_F(EngineDb, ItemsRunByExtensionAndPriority) {
  auto progress = std::make_shared<TRecordingProgress>();
  TManifest m = manifest();
  // With SUB at 10 against 20, sub\010_first.sql runs before the top-level items, whose positions
  // then restart at 0.
  m.Extra = QStringLiteral("<ALGORITHM><VER_DIR MASK=\"Upd*\">20<SUB>10</SUB></VER_DIR>"
                           "</ALGORITHM>");
  auto run = runner({{"Upd1.1.1.0.0/030_pkg.PCK",
                      "begin insert into engine_items values (30, 'pck'); end;\r\n/\r\n"},
                     {"Upd1.1.1.0.0/sub/010_first.sql", insertItem(10, "sub runs first")},
                     {"Upd1.1.1.0.0/020_ok.Dll", ReadTestFile(TOVEK_TEST_DLL_OK)},
                     {"Upd1.1.1.0.0/021_fail.dll", ReadTestFile(TOVEK_TEST_DLL_FAIL)},
                     {"Upd1.1.1.0.0/022_none.DLL", ReadTestFile(TOVEK_TEST_DLL_NOEXPORT)},
                     // A report archive whose index names no report: it loads none.
                     {"Upd1.1.1.0.0/040_reports.RBZ", zipOf({{"Info.txt", "Версія=1.0\r\n"}})},
                     {"Upd1.1.1.0.0/930_obj_recompile.sql", "this is not run"}},
                    m, progress);
  ASSERT_TRUE(run->IsApplicable());
  run->Execute();
  // mid(1, 7) skips the opening range call; the order is subfolder first, then the top-level items
  // by name: 020, 021, 022, 030, 040.
  EXPECT_EQ(progress->Calls.mid(1, 7),
            (QStringList{"folder 0 UPD1.1.1.0.0", "item 0 Upd1.1.1.0.0\\sub\\010_first.sql",
                         "item 0 Upd1.1.1.0.0\\020_ok.Dll", "item 1 Upd1.1.1.0.0\\021_fail.dll",
                         "item 2 Upd1.1.1.0.0\\022_none.DLL", "item 3 Upd1.1.1.0.0\\030_pkg.PCK",
                         "item 4 Upd1.1.1.0.0\\040_reports.RBZ"}));
  // The library that fails its check and the one lacking the export each leave their message, but
  // the working library and the empty report archive leave none.
  const QString errors = progress->Logs["ErrantScripts.txt"];
  EXPECT_TRUE(errors.contains(
      "Функція \"IsUpdateComplete\" бібліотеки\r\n\"Upd1.1.1.0.0\\021_fail.dll\" відпрацювала "
      "невірно"))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains(
      "В бібліотеці \"Upd1.1.1.0.0\\022_none.DLL\"\r\nнемає функції \"IsUpdateComplete\""));
  EXPECT_FALSE(errors.contains("020_ok.Dll"));
  EXPECT_FALSE(errors.contains("040_reports.RBZ")) << errors.toStdString();
  // A report index that names no report logs an export count of zero.
  EXPECT_TRUE(progress->Logs["UPD1.1.1.0.0.txt"].contains("Експортовано 0 звіти"));
  // Only the subfolder's script and the package block insert rows; the libraries and the report
  // archive add none.
  EXPECT_EQ(value("select string_agg(id::text, ',' order by id) from engine_items").toString(),
            QStringLiteral("10,30"));
  // The run counts as failed because of the two library errors.
  EXPECT_TRUE(run->HasErrors());
}

// The first table named in the descriptor does not exist; its failure is logged, and the two
// engine_docs tables are still written.
TEST_F(EngineDb, BlobItemWithTwoTablesWhereTheFirstFails) {
  const QByteArray descriptor = R"(<?xml version="1.0" encoding="windows-1251"?>
<blobs>
  <table table_name="engine_absent">
    <key_field field="id">7</key_field>
    <blob_field field="body">body</blob_field>
  </table>
  <table table_name="engine_docs">
    <key_field field="id">7</key_field>
    <key_field field="kind">T</key_field>
    <field_type>clob</field_type>
    <blob_field field="body">body</blob_field>
  </table>
  <table table_name="engine_docs">
    <key_field field="id">8</key_field>
    <key_field field="kind">T</key_field>
    <blob_field field="pic">LOGO</blob_field>
  </table>
</blobs>)";
  const QString blobFile = dir.filePath("item.bfb");
  // The member names in the archive differ in case from those in the descriptor ("Body.VBV" for
  // body, "logo.vbv" for LOGO), and the lookup still finds them.
  WriteZipArchive(blobFile, {{"data.XML", descriptor},
                             {"Body.VBV", "\xcf\xf0\xe8\xe2\xb3\xf2 'x'"},
                             {"logo.vbv", QByteArray("\x00\x01\xfe\xff", 4)}});
  QFile blob(blobFile);
  ASSERT_TRUE(blob.open(QIODevice::ReadOnly));
  auto progress = std::make_shared<TRecordingProgress>();
  auto run = runner({{"Upd1.1.1.0.0/010_docs.bfb", blob.readAll()}}, manifest(), progress);
  ASSERT_TRUE(run->IsApplicable());
  run->Execute();
  EXPECT_TRUE(run->HasErrors());
  EXPECT_EQ(value("select body from engine_docs where id = 7").toString(),
            QStringLiteral("Привіт 'x'"));
  // The binary member is stored byte for byte, zero byte included.
  EXPECT_EQ(value("select pic from engine_docs where id = 8").toByteArray(),
            QByteArray("\x00\x01\xfe\xff", 4));
  // The third table writes only pic, so the body of row 8 keeps its earlier value.
  EXPECT_EQ(value("select body from engine_docs where id = 8").toString(), QStringLiteral("old"));
  const QString errors = progress->Logs["ErrantScripts.txt"];
  EXPECT_TRUE(errors.contains("ORA-00942")) << errors.toStdString();
  const QString log = progress->Logs["UPD1.1.1.0.0.txt"];
  // The folder log shows the generated block for the clob table, lines separated by "\r", with the
  // key fields inlined and the content bound as :blob_field.
  EXPECT_TRUE(log.contains("begin\r  update engine_docs\r  set    body = :blob_field\r  where  "
                           "id = '7' and kind = 'T';\rend;"))
      << log.toStdString();
  EXPECT_TRUE(log.contains("Час виконання < 1 хвилини"));
}

// Names a data member the archive lacks; the expected message shows it as "missing.vbv", with the
// extension added.
const QByteArray kMissingMemberDescriptor = R"(<?xml version="1.0" encoding="windows-1251"?>
<blobs>
  <table table_name="engine_docs">
    <key_field field="id">8</key_field>
    <field_type>CLOB</field_type>
    <blob_field field="body">missing</blob_field>
  </table>
</blobs>)";

// Each archive here is rejected up front with its message, before any folder is marked or any item
// runs.
TEST_F(EngineDb, BadArchivesEndTheRunWithTheirMessage) {
  struct Case {
    const char *what;
    QList<TZipEntry> entries;
    const char *algorithm;
    const char *message;
  };
  // Some messages are in another language from the rest; each is matched as a substring of both
  // the error text and the error member.
  const Case cases[] = {
      {
          "an item without extension",
          {{"Upd1.1.1.0.0/010_a", "select 1;"}},
          "",
          "не має розширення",
      },
      {
          "duplicate item names",
          {{"Upd1.1.1.0.0/010_a.sql", "select 1;"}, {"Upd1.1.1.0.0/010_A.SQL", "select 1;"}},
          "",
          "в патче присутствуют два файла с одинаковым названием!",
      },
      {"an entry at the root", {{"readme.txt", "x"}}, "", "поза каталогом версії"},
      {
          "a folder missing from ALGORITHM",
          {{"Upd1.1.1.0.0/a.sql", "select 1;"}},
          "<ALGORITHM><VER_DIR MASK=\"X*\">1</VER_DIR></ALGORITHM>",
          "Директория \"UPD1.1.1.0.0\", входящая в патч, не указана в настроечном файле",
      },
      {
          "a bad priority",
          {{"Upd1.1.1.0.0/a.sql", "select 1;"}},
          "<ALGORITHM><VER_DIR MASK=\"*\">abc</VER_DIR></ALGORITHM>",
          "Приоритет директории \"\\VER_DIR\" задан в недопустимом формате: abc",
      },
      {
          "a quote in a folder's version",
          {{"Upd1.1.1.1'x.0/a.sql", "select 1;"}},
          "",
          "Каталог \"Upd1.1.1.1'x.0\": номер версії \"1.1.1.1'x.0\" у його назві неможливо "
          "прочитати",
      },
      {
          "a damaged blob item",
          {{"Upd1.1.1.0.0/a.bfb", "PK\x03\x04 damaged"}},
          "",
          "Не вдалося відкрити архів",
      },
      {
          "a blob item whose descriptor names a member it lacks",
          {{"Upd1.1.1.0.0/a.bfb", zipOf({{"data.xml", kMissingMemberDescriptor}})}},
          "",
          "Елемент \"Upd1.1.1.0.0\\a.bfb\": немає файлу даних \"missing.vbv\" для "
          "engine_docs.body",
      },
      {
          "a script with a NUL byte in the last of three folders",
          {{"Upd1.1.1.0.0/a.sql", insertItem(1, "first")},
           {"Upd1.1.1.0.1/a.sql", insertItem(2, "second")},
           {"Upd1.1.1.0.2/a.sql", insertItem(3, "third") + QByteArray("select\0 1;\r\n", 12)}},
          "",
          "Елемент \"Upd1.1.1.0.2\\a.sql\", рядок 2: текст скрипта містить нульовий байт "
          "(0x00); елемент не виконано",
      },
      {
          "a report archive that does not open",
          {{"Upd1.1.1.0.0/a.sql", insertItem(1, "first")},
           {"Upd1.1.1.0.0/b.rbz", "PK\x03\x04 damaged"}},
          "",
          "Елемент \"Upd1.1.1.0.0\\b.rbz\": Не вдалося відкрити архів",
      },
      {
          "a report archive without its index",
          {{"Upd1.1.1.0.0/b.rbz", zipOf({{"Report1/Main.txt", "x"}})}},
          "",
          "Елемент \"Upd1.1.1.0.0\\b.rbz\": Архів звітів пошкоджений: у ньому немає елемента "
          "Info.txt",
      },
      {
          "two folders of one version",
          {{"Upd1.1.1.0.0/a.sql", insertItem(1, "first")},
           {"Upd1.1.01.0.0/a.sql", insertItem(2, "second")}},
          "",
          "Каталоги \"Upd1.1.1.0.0\" і \"Upd1.1.01.0.0\" позначають одну версію (1.1.1.0.0 і "
          "1.1.01.0.0 при порівнянні версій рівні)",
      },
  };
  // The same reset as in the interruption tests, so that one case's leftover marker cannot refuse
  // the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetOraScript();
    ResetAlgorithmFactory();
    exec("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'");
    auto progress = std::make_shared<TRecordingProgress>();
    TManifest m = manifest();
    m.Extra = QString::fromUtf8(c.algorithm);
    auto run = runner(c.entries, m, progress);
    ASSERT_TRUE(run->IsApplicable());
    run->Execute();
    EXPECT_TRUE(run->HasErrors());
    EXPECT_EQ(progress->EndCalls, 1);
    // Found before any folder is marked as being installed: a rerun is not refused.
    EXPECT_TRUE(setting("UPDATE_VERSION_QRV").isNull());
    EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), QVariant("1.1.0.0"));
    EXPECT_EQ(value("select count(*) from dict_setting where setting_value like '%''%'").toInt(),
              0);
    // Even the NUL-byte case, whose first two folders are well formed, must leave the table empty,
    // so the whole archive is checked before anything runs.
    EXPECT_EQ(value("select count(*) from engine_items").toInt(), 0) << "an item ran";
    EXPECT_TRUE(run->GetErrorText().contains(QString::fromUtf8(c.message)))
        << run->GetErrorText().toStdString();
    EXPECT_TRUE(progress->Logs["ErrantScripts.txt"].contains(QString::fromUtf8(c.message)));
    // The runner is released before the next case resets state.
    run.reset();
  }
}

} // namespace
