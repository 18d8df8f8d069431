// Report archive loader against the test database: every kind of record reaches its table
// through pck_report, installed rows are found and edited, a reload replaces the report, the
// fixes for older archives, the selection window, and failures that end the load.
#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "engine/reports/cReportLoading.h"
#include "engine/reports/fSelectLoadedReport.h"
#include "shared/form/FltButtons.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/libProgressBars.h"
#include "shared/lib/uUserInteraction.h"
#include "support/ReportArchive.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A local date text with an hour that has no leading zero; the loader is expected to store it as
// 2021-03-05 09:07:02, as the first test's rm_dfm row shows.
const QString kDate = QStringLiteral("05.03.2021 9:07:02");
// The tables that SetUp empties and that tableSums hashes. Each table comes before the tables its
// rows refer to in these tests: pipelines before reports, reports before rm_dfm, folders before
// menus. This lets the deletes run without tripping foreign keys like the one the "foreign key"
// case hits.
const char *const kReportTables[] = {
    "rm_query_variables", "rm_pipeline", "rm_report", "rm_dfm_access", "rm_folder_access",
    "rmfolder_rmdfm",     "rm_dfm",      "rm_folder", "rm_menu",       "rm_variables"};

// Each test runs in one owner session, with a data module published through dmMain and a scripted
// user interaction. The report tables start empty and committed.
class ReportLoadingDb : public ::testing::Test {
protected:
  // The steps run in order because each needs the one before it. The module must exist before
  // dmMain points at it, and the logon must succeed before exec can delete. The deletes are
  // committed so the empty tables become the state that a later Rollback returns to.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    module = std::make_unique<TdmMain>();
    dmMain = module.get();
    module->ossnMain->LogonUsername = testenv::OwnerLogon()->user;
    module->ossnMain->LogonPassword = testenv::OwnerLogon()->password;
    module->ossnMain->LogOn();
    // Tests that expect a question fill ui->Answers; the loader's questions are answered from it.
    ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(ui);
    for (const char *table : kReportTables)
      exec(QStringLiteral("delete from ") + QString::fromLatin1(table));
    // Without this commit, the Rollback in EveryKindOfRecordReachesItsTable would also bring back
    // rows left by earlier runs.
    module->ossnMain->Commit();
  }
  // The interaction is unregistered and the uncommitted work rolled back before the module is
  // destroyed. dmMain is cleared so it does not point at a deleted module.
  void TearDown() override {
    SetUserInteraction(nullptr);
    // module stays null when SetUp stopped before creating it.
    if (module)
      module->ossnMain->Rollback();
    module.reset();
    dmMain = nullptr;
  }

  // Runs a statement in the test's session without committing, so it joins the transaction that
  // the loader later writes into.
  void exec(const QString &Sql) {
    TOracleQuery query(module->ossnMain);
    query.SetSQL(Sql);
    query.Execute();
  }
  // The rows of a query, each as its fields' texts joined by "|".
  QStringList rows(const QString &Sql) {
    // The texts come from Field(i).toString(); for example, "select menu_id, menu_name from
    // rm_menu" gives "M1|Меню".
    TOracleQuery query(module->ossnMain);
    query.SetSQL(Sql);
    query.Execute();
    QStringList result;
    for (; !query.Eof(); query.Next()) {
      QStringList fields;
      for (int i = 0; i < query.FieldCount(); ++i)
        fields << query.Field(i).toString();
      result << fields.join(QLatin1Char('|'));
    }
    return result;
  }

  // A report with its row and, by name, its records.
  static void addReport(TRbzBuilder &Rbz, const QString &Id, const QString &Title) {
    // This member is the report's own row; the "no report row" failure case leaves it out.
    Rbz.Text(Id + QStringLiteral("/Main.txt"),
             {QStringLiteral("DFM_ID=") + Id, QStringLiteral("TITLE=") + Title,
              QStringLiteral("IS_SHOW=1"), QStringLiteral("SHORT_TITLE=") + Title,
              QStringLiteral("REPORT_TYPE=2"), QStringLiteral("LOGIN=IVAN"),
              QStringLiteral("REPORT_DATE=") + kDate, QStringLiteral("IS_LOG=0")});
  }

  // A checksum of every report table's rows, to tell whether a load changed anything.
  QStringList tableSums() {
    // Yields one entry per table, ten in all. Rows are hashed in the order of their text, so the
    // scan order of the table does not matter. An empty table gives "-", because string_agg over
    // no rows is null and coalesce replaces it.
    QStringList sums;
    for (const char *table : kReportTables)
      sums << rows(QStringLiteral("select coalesce(md5(string_agg(t::text, ',' order by "
                                  "t::text)), '-') from %1 t")
                       .arg(QString::fromLatin1(table)));
    return sums;
  }

  // The stream is declared before the loading object, so it outlives it. In these tests Load
  // returns false when reports were loaded, and true when the log says nothing was exported.
  bool load(const TRbzBuilder &Rbz, QStringList &Log, bool Select = false) {
    auto stream = Rbz.Stream();
    TReportLoading loading(stream.get());
    loading.SelectReports = Select;
    return loading.Load(&Log);
  }

  // Owns the data module; dmMain points into it while a test runs.
  std::unique_ptr<TdmMain> module;
  std::shared_ptr<TScriptedUserInteraction> ui;
};

// A single report carries one record of each kind. Every field is checked as stored, along with
// the values the loader derives.
TEST_F(ReportLoadingDb, EveryKindOfRecordReachesItsTable) {
  TRbzBuilder rbz;
  // The index names the archive's version and one report, given by identifier, title, login and
  // date.
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("Звіт"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт один"));
  rbz.Text(QStringLiteral("R1/DFM.txt"),
           {QStringLiteral("object Form: TForm"), QStringLiteral("  Caption = 'Звіт'"),
            QStringLiteral("end")})
      .Bytes(QStringLiteral("R1/REPORT_ICON.txt"), QByteArray("\x00\x01\xff\x7f", 4))
      .Text(QStringLiteral("R1/NOTE.txt"), {QStringLiteral("Примітка")})
      // folder names in another case than the loader forms them
      .Text(QStringLiteral("R1/MENU/m1/MAIN.TXT"),
            {QStringLiteral("MENU_ID=M1"), QStringLiteral("MENU_NAME=Меню")})
      .Text(QStringLiteral("R1/Folder/f1/Main.txt"),
            {QStringLiteral("FOLDER_ID=F1"), QStringLiteral("MENU_ID=M1"),
             QStringLiteral("FOLDER_NAME=Тека")})
      .Text(QStringLiteral("R1/Reports/rp1/Main.txt"),
            {QStringLiteral("REPORT_ID=RP1"), QStringLiteral("MENU_CAPTION=Пункт"),
             QStringLiteral("DFM_ID=R1")})
      .Text(QStringLiteral("R1/Pipelines/rp1_p1/Main.txt"),
            {QStringLiteral("REPORT_ID_PIPELINE_ID=RP1_P1"), QStringLiteral("PIPELINE_NAME=Дані"),
             QStringLiteral("REPORT_ID=RP1"), QStringLiteral("PIPELINE_ORDER=2"),
             QStringLiteral("PIPELINE_TYPE=1")})
      .Text(QStringLiteral("R1/Pipelines/rp1_p1/SQL_TEXT.txt"),
            {QStringLiteral("select 'Так' from dual")})
      .Text(QStringLiteral("R1/Variables/v1/Main.txt"),
            {QStringLiteral("VARIABLE_ID=V1"), QStringLiteral("VAR_TITLE=Рік"),
             QStringLiteral("VAR_TYPE=1"), QStringLiteral("VAR_FIELD=YEAR"),
             QStringLiteral("IS_VISIBLE=1"), QStringLiteral("VAR_VARIANTS_TYPE=0")})
      .Text(QStringLiteral("R1/Variables/v1/SQL_TEXT.txt"), {QStringLiteral("select 2021")})
      .Text(QStringLiteral("R1/Query-Variables/r1_rp1_v1/Main.txt"),
            {QStringLiteral("DFM_REPORT_VARIABLES_ID=R1_RP1_V1"), QStringLiteral("REPORT_ID=RP1"),
             QStringLiteral("CAPTION=Рік звіту"), QStringLiteral("VARIABLE_ORDER=1,5")})
      .Text(QStringLiteral("R1/Access/any/Main.txt"),
            {QStringLiteral("DFM_ID=R1"), QStringLiteral("ROLE_MASK=ADMIN")});
  QStringList log;
  // The log gets one line holding the count of loaded reports.
  EXPECT_FALSE(load(rbz, log));
  EXPECT_EQ(log, QStringList{QStringLiteral("Експортовано 1 звіти\r\n")});

  // Text members are stored as their lines, each ended by CRLF, the last one included.
  // REPORT_ICON.txt is stored as raw bytes, so it reads back as hex 0001ff7f. is_read_only is
  // absent from the archive and comes out as 0.
  EXPECT_EQ(rows(QStringLiteral("select dfm_id, title, dfm, note, is_show, short_title, "
                                "report_type, login, to_char(report_date, 'YYYY-MM-DD HH24:MI:SS'),"
                                " is_log, is_read_only, encode(report_icon, 'hex') from rm_dfm")),
            QStringList{QStringLiteral("R1|Звіт один|object Form: TForm\r\n  Caption = 'Звіт'\r\n"
                                       "end\r\n|Примітка\r\n|1|Звіт один|2|IVAN|2021-03-05 "
                                       "09:07:02|0|0|0001ff7f")});
  EXPECT_EQ(rows(QStringLiteral("select menu_id, menu_name from rm_menu")),
            QStringList{QStringLiteral("M1|Меню")});
  EXPECT_EQ(rows(QStringLiteral("select folder_id, menu_id, folder_name from rm_folder")),
            QStringList{QStringLiteral("F1|M1|Тека")});
  EXPECT_EQ(rows(QStringLiteral("select report_id, menu_caption, dfm_id from rm_report")),
            QStringList{QStringLiteral("RP1|Пункт|R1")});
  // REPORT_ID_PIPELINE_ID=RP1_P1 is stored as pipeline_id P1, without the report prefix RP1 and
  // the underscore.
  EXPECT_EQ(rows(QStringLiteral("select pipeline_id, sql_text, pipeline_name, report_id, "
                                "pipeline_order, pipeline_type from rm_pipeline")),
            QStringList{QStringLiteral("P1|select 'Так' from dual\r\n|Дані|RP1|2|1")});
  // The archive gives no IS_CENTRALIZED, and the stored value is 0.
  EXPECT_EQ(rows(QStringLiteral("select variable_id, sql_text, var_title, is_centralized "
                                "from rm_variables")),
            QStringList{QStringLiteral("V1|select 2021\r\n|Рік|0")});
  // The variable V1 comes from the compound identifier R1_RP1_V1. The VARIABLE_ORDER text "1,5"
  // uses a decimal comma and is stored as 1.5.
  EXPECT_EQ(rows(QStringLiteral("select variable_id, report_id, caption, variable_order "
                                "from rm_query_variables")),
            QStringList{QStringLiteral("V1|RP1|Рік звіту|1.5")});
  // The access row's identifier is generated rather than taken from the archive folder name "any",
  // so only its length is checked.
  const QStringList access =
      rows(QStringLiteral("select dfm_id, role_mask, rm_dfm_access_id from rm_dfm_access"));
  ASSERT_EQ(access.size(), 1);
  EXPECT_TRUE(access[0].startsWith(QStringLiteral("R1|ADMIN|")));
  // section(..., 2) takes everything after the second bar, which is the generated identifier of 12
  // characters.
  EXPECT_EQ(access[0].section(QLatin1Char('|'), 2).size(), 12);
  // No link in the archive: the report goes into the folder its archive names.
  EXPECT_EQ(rows(QStringLiteral("select folder_id, dfm_id from rmfolder_rmdfm")),
            QStringList{QStringLiteral("F1|R1")});

  // The loader leaves the transaction to its caller.
  module->ossnMain->Rollback();
  // Nothing survives the rollback, which proves the loader itself never committed.
  EXPECT_TRUE(rows(QStringLiteral("select dfm_id from rm_dfm")).isEmpty());
}

// An index that lists no reports is still a successful load, with a count of 0.
TEST_F(ReportLoadingDb, IndexWithoutReportsLoadsNone) {
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"), {});
  QStringList log;
  EXPECT_FALSE(load(rbz, log));
  EXPECT_EQ(log, QStringList{QStringLiteral("Експортовано 0 звіти\r\n")});
}

// Installing the same report again replaces its pipelines as a set: P1, missing from the second
// archive, disappears, and P2 takes its new name and order.
TEST_F(ReportLoadingDb, ReloadReplacesTheReport) {
  TRbzBuilder first;
  first.Index(QStringLiteral("1.0"),
              {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(first, QStringLiteral("R1"), QStringLiteral("Перший"));
  first.Text(QStringLiteral("R1/Reports/rp1/Main.txt"),
             {QStringLiteral("REPORT_ID=RP1"), QStringLiteral("DFM_ID=R1")});
  for (const char *p : {"P1", "P2"})
    first.Text(QStringLiteral("R1/Pipelines/rp1_%1/Main.txt").arg(QLatin1String(p)),
               {QStringLiteral("REPORT_ID_PIPELINE_ID=RP1_") + QLatin1String(p),
                QStringLiteral("PIPELINE_NAME=N"), QStringLiteral("REPORT_ID=RP1"),
                QStringLiteral("PIPELINE_ORDER=1"), QStringLiteral("PIPELINE_TYPE=0")});
  TRbzBuilder second;
  second.Index(QStringLiteral("1.0"),
               {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(second, QStringLiteral("R1"), QStringLiteral("Другий"));
  second.Text(QStringLiteral("R1/Reports/rp1/Main.txt"),
              {QStringLiteral("REPORT_ID=RP1"), QStringLiteral("DFM_ID=R1")});
  second.Text(QStringLiteral("R1/Pipelines/rp1_p2/Main.txt"),
              {QStringLiteral("REPORT_ID_PIPELINE_ID=RP1_P2"), QStringLiteral("PIPELINE_NAME=M"),
               QStringLiteral("REPORT_ID=RP1"), QStringLiteral("PIPELINE_ORDER=3"),
               QStringLiteral("PIPELINE_TYPE=0")});
  QStringList log;
  EXPECT_FALSE(load(first, log));
  // The commit makes the first load the installed state that the second load must replace.
  module->ossnMain->Commit();
  EXPECT_FALSE(load(second, log));
  EXPECT_EQ(rows(QStringLiteral("select title from rm_dfm")),
            QStringList{QStringLiteral("Другий")});
  EXPECT_EQ(rows(QStringLiteral("select pipeline_id, pipeline_name, pipeline_order "
                                "from rm_pipeline")),
            QStringList{QStringLiteral("P2|M|3")});
}

// Rows already installed with the archive's identifiers are updated in place, not inserted a
// second time.
TEST_F(ReportLoadingDb, InstalledRowsAreEditedNotDuplicated) {
  // Positional values: menu_id, then menu_name.
  exec(QStringLiteral("insert into rm_menu values ('M1', 'Старе')"));
  exec(QStringLiteral("insert into rm_variables (variable_id, var_title, var_type, var_field, "
                      "is_visible, var_variants_type, is_centralized) "
                      "values ('V1', 'Старе', 1, 'F', 1, 0, 1)"));
  // Committed, so these rows count as installed before the load.
  module->ossnMain->Commit();
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  rbz.Text(QStringLiteral("R1/Menu/m1/Main.txt"),
           {QStringLiteral("MENU_ID=M1"), QStringLiteral("MENU_NAME=Нове")})
      .Text(QStringLiteral("R1/Variables/v1/Main.txt"),
            {QStringLiteral("VARIABLE_ID=V1"), QStringLiteral("VAR_TITLE=Нове"),
             QStringLiteral("VAR_TYPE=2"), QStringLiteral("VAR_FIELD=F"),
             QStringLiteral("IS_VISIBLE=1"), QStringLiteral("VAR_VARIANTS_TYPE=0"),
             QStringLiteral("IS_CENTRALIZED=0")});
  QStringList log;
  EXPECT_FALSE(load(rbz, log));
  EXPECT_EQ(rows(QStringLiteral("select menu_id, menu_name from rm_menu")),
            QStringList{QStringLiteral("M1|Нове")});
  // The update call leaves the installation's centralisation flag as it is.
  EXPECT_EQ(rows(QStringLiteral("select var_title, var_type, is_centralized from rm_variables")),
            QStringList{QStringLiteral("Нове|2|1")});
}

// This query variable names a pipeline and no report. The loader takes the report of pipeline P1,
// which is RP1, from the pipeline member RP1_P1.
TEST_F(ReportLoadingDb, QueryVariableOfAnOlderArchiveTakesThePipelinesReport) {
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  rbz.Text(QStringLiteral("R1/Reports/rp1/Main.txt"),
           {QStringLiteral("REPORT_ID=RP1"), QStringLiteral("DFM_ID=R1")})
      .Text(QStringLiteral("R1/Pipelines/rp1_p1/Main.txt"),
            {QStringLiteral("REPORT_ID_PIPELINE_ID=RP1_P1"), QStringLiteral("PIPELINE_NAME=N"),
             QStringLiteral("REPORT_ID=RP1"), QStringLiteral("PIPELINE_ORDER=1"),
             QStringLiteral("PIPELINE_TYPE=0")})
      .Text(QStringLiteral("R1/Variables/v1/Main.txt"),
            {QStringLiteral("VARIABLE_ID=V1"), QStringLiteral("VAR_TITLE=T"),
             QStringLiteral("VAR_TYPE=1"), QStringLiteral("VAR_FIELD=F"),
             QStringLiteral("IS_VISIBLE=1"), QStringLiteral("VAR_VARIANTS_TYPE=0")})
      .Text(QStringLiteral("R1/Query-Variables/p1_v1/Main.txt"),
            {QStringLiteral("VARIABLE_ID=V1"), QStringLiteral("PIPELINE_ID=P1"),
             QStringLiteral("CAPTION=C")});
  QStringList log;
  EXPECT_FALSE(load(rbz, log));
  EXPECT_EQ(rows(QStringLiteral("select variable_id, report_id from rm_query_variables")),
            QStringList{QStringLiteral("V1|RP1")});
}

// An access row already installed for R1 is kept, and the archive's ADMIN row is not added. Two
// folders are loaded, and the report is linked to only one of them.
TEST_F(ReportLoadingDb, InstalledAccessRowAndTwoFolders) {
  exec(QStringLiteral("insert into rm_dfm_access values ('X1', 'R1', 'USERS')"));
  module->ossnMain->Commit();
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  rbz.Text(QStringLiteral("R1/Menu/m1/Main.txt"), {QStringLiteral("MENU_ID=M1")})
      .Text(QStringLiteral("R1/Folder/f2/Main.txt"),
            {QStringLiteral("FOLDER_ID=F2"), QStringLiteral("MENU_ID=M1")})
      .Text(QStringLiteral("R1/Folder/f1/Main.txt"),
            {QStringLiteral("FOLDER_ID=F1"), QStringLiteral("MENU_ID=M1")})
      .Text(QStringLiteral("R1/Access/new/Main.txt"),
            {QStringLiteral("DFM_ID=R1"), QStringLiteral("ROLE_MASK=ADMIN")});
  QStringList log;
  EXPECT_FALSE(load(rbz, log));
  EXPECT_EQ(rows(QStringLiteral("select rm_dfm_access_id, role_mask from rm_dfm_access")),
            QStringList{QStringLiteral("X1|USERS")});
  EXPECT_EQ(rows(QStringLiteral("select folder_id from rm_folder order by 1")),
            (QStringList{QStringLiteral("F1"), QStringLiteral("F2")}));
  // The default link goes to the folder whose path sorts last.
  EXPECT_EQ(rows(QStringLiteral("select folder_id, dfm_id from rmfolder_rmdfm")),
            QStringList{QStringLiteral("F2|R1")});
}

// Name is also tested directly: "no report row" leaves out the report's Main.txt. Message only
// needs to appear somewhere inside the exception's text.
struct TFailureCase {
  const char *Name;
  const char *Member;
  const char *Line; // "<NUL>" stands for a NUL byte
  const char *Message;
};

// Makes failure output and case listings show the case name instead of the raw bytes of the
// struct.
void PrintTo(const TFailureCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

class ReportLoadingFailure : public ReportLoadingDb,
                             public ::testing::WithParamInterface<TFailureCase> {};

// A failure ends the load by exception, without a log line, and undoes only the load's own
// writes: the installed report of the same identifier and the session's earlier uncommitted
// work are as they were.
TEST_P(ReportLoadingFailure, EndsTheLoadAndUndoesOnlyItsOwnWrites) {
  // The installed R1 and its report row P0 are committed. The uncommitted menu M0 must also
  // survive the failure, so the loader may not roll back the whole transaction.
  const TFailureCase &c = GetParam();
  exec(QStringLiteral("insert into rm_dfm (dfm_id, short_title, login, report_date) values "
                      "('R1', 'Встановлений', 'IVAN', timestamp '2021-03-05 09:07:02')"));
  exec(QStringLiteral("insert into rm_report values ('P0', 'встановлений', 'R1')"));
  module->ossnMain->Commit();
  exec(QStringLiteral("insert into rm_menu values ('M0', 'uncommitted')"));
  // The sums are taken in the same session, so they include the uncommitted M0 row.
  const QStringList before = tableSums();

  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  // Without this member, the message the load fails with names R1\Main.txt.
  if (QByteArray(c.Name) != "no report row")
    addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  rbz.Text(QStringLiteral("R1/Menu/m1/Main.txt"), {QStringLiteral("MENU_ID=M1")});
  // The marker is swapped for a real NUL character before the member is written.
  rbz.Text(QString::fromUtf8(c.Member),
           {QString::fromUtf8(c.Line).replace(QStringLiteral("<NUL>"), QString(QChar(0)))});
  QStringList log;
  // The only accepted outcome is an exception; a Load that returns is a failure whatever it
  // returns.
  try {
    load(rbz, log);
    FAIL() << "loaded";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message))) << e.Message().toStdString();
  }
  EXPECT_TRUE(log.isEmpty());
  // Equal sums show the installed R1 is back, even in the case that fails after the old report was
  // removed.
  EXPECT_EQ(tableSums(), before);
  EXPECT_EQ(rows(QStringLiteral("select menu_id from rm_menu")), QStringList{"M0"});
  EXPECT_EQ(rows(QStringLiteral("select short_title from rm_dfm")), QStringList{"Встановлений"});
}

// The cases cover a folder whose menu M9 does not exist, which breaks a foreign key. They also
// cover a missing report row, a non-numeric VAR_TYPE read after the old report was deleted, access
// and query-variable folders without Main.txt, and a NUL byte. The expected paths are in lower
// case with backslashes, which is the form the loader's messages use.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLoadingFailure,
    ::testing::Values(
        TFailureCase{"foreign key", "R1/Folder/f1/Main.txt", "FOLDER_ID=F1\r\nMENU_ID=M9",
                     "VYR-0002. Помилка збереження в базу даних."},
        TFailureCase{"no report row", "R1/Menu/m2/Main.txt", "MENU_ID=M2", "R1\\Main.txt"},
        TFailureCase{"not a number after the old report was removed", "R1/Variables/v1/Main.txt",
                     "VARIABLE_ID=V1\r\nVAR_TYPE=один", "один"},
        TFailureCase{"access folder without its description", "R1/Access/a1/NOTE.txt", "текст",
                     "r1\\access\\a1\\Main.txt"},
        TFailureCase{"query variable without its description", "R1/Query-Variables/q1/X.txt",
                     "текст", "r1\\query-variables\\q1\\Main.txt"},
        TFailureCase{"NUL byte in a member", "R1/Variables/v1/Main.txt",
                     "VARIABLE_ID=V1\r\nVAR_TITLE=обрі<NUL>заний", "Variables/v1/Main.txt"}),
    [](const auto &Info) {
      // googletest allows only letters, digits and underscores in parameter names, so spaces
      // become underscores.
      std::string name = Info.param.Name;
      for (char &ch : name)
        if (ch == ' ')
          ch = '_';
      return name;
    });

// When picks the moment the cancel flag is set: before the load, at the first event the load
// processes, or when the bar reaches the first report.
struct TCancelCase {
  const char *Name;
  enum { Before, WhenPassesBegin, AfterFirstReport } When;
  int Shown;        // the progress position the window shows at the end
  const char *Text; // the progress line the window shows at the end
};

void PrintTo(const TCancelCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

class ReportLoadingCancel : public ReportLoadingDb,
                            public ::testing::WithParamInterface<TCancelCase> {};

// A load whose progress is cancelled is not a load: it says so and undoes what it wrote, and
// only that; the progress window shows how far it came.
TEST_P(ReportLoadingCancel, UndoesWhatItWrote) {
  // Only the uncommitted M0 row exists before the load; it must survive the cancel.
  const TCancelCase &c = GetParam();
  exec(QStringLiteral("insert into rm_menu values ('M0', 'uncommitted')"));
  const QStringList before = tableSums();
  auto *form = new TfrmProgress(QStringLiteral("Звіти"), true, true, aviNone, {}, {});
  // Registers the form that the load's progress is expected to use, as the final checks of its bar
  // and label assume. The scope guard unregisters it even when an assertion ends the test early.
  RegisterProgressForm(form);
  const auto unregister = qScopeGuard([] { RegisterProgressForm(nullptr); });
  // Wide enough for the whole progress line.
  form->prgbDetail->setFixedWidth(600);
  switch (c.When) {
  case TCancelCase::Before:
    // The flag is set before Load starts, so the window stays at 0 and shows "0%".
    form->Cancelled = true;
    break;
  case TCancelCase::WhenPassesBegin:
    // The first events the load lets through come when it sets the range of its progress.
    QTimer::singleShot(0, form, [form] { form->Cancelled = true; });
    break;
  case TCancelCase::AfterFirstReport:
    // Position 1 means the first of the two reports is done. The label then reads "1 з 2: Перший",
    // and the load must still undo R1's writes.
    QObject::connect(form->prgbDetail, &QProgressBar::valueChanged, form, [form](int Value) {
      if (Value == 1)
        form->Cancelled = true;
    });
    break;
  }

  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("Перший"), QStringLiteral("IVAN"), kDate},
             {QStringLiteral("R2"), QStringLiteral("Другий"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Перший"));
  addReport(rbz, QStringLiteral("R2"), QStringLiteral("Другий"));
  rbz.Text(QStringLiteral("R1/Menu/m1/Main.txt"), {QStringLiteral("MENU_ID=M1")})
      .Text(QStringLiteral("R2/Variables/v2/Main.txt"),
            {QStringLiteral("VARIABLE_ID=V2"), QStringLiteral("VAR_TITLE=Рік")});
  QStringList log;
  // A cancelled load returns true, like every case where the log says nothing was exported.
  EXPECT_TRUE(load(rbz, log));
  EXPECT_TRUE(form->Cancelled);
  EXPECT_EQ(log, QStringList{QStringLiteral("Звіти не експортовано\r\n")});
  EXPECT_EQ(tableSums(), before);
  EXPECT_EQ(rows(QStringLiteral("select menu_id from rm_menu")), QStringList{"M0"});
  // The maximum is the index's two reports.
  EXPECT_EQ(form->prgbDetail->maximum(), 2);
  EXPECT_EQ(form->prgbDetail->value(), c.Shown);
  EXPECT_EQ(form->lblDetail->text(), QString::fromUtf8(c.Text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLoadingCancel,
    ::testing::Values(TCancelCase{"before_the_load", TCancelCase::Before, 0, "0%"},
                      TCancelCase{"when_the_passes_begin", TCancelCase::WhenPassesBegin, 0, "0%"},
                      TCancelCase{"after_the_first_report", TCancelCase::AfterFirstReport, 1,
                                  "1 з 2: Перший"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// With SelectReports on and the index at version 9.9, the loader asks a question first. The first
// scripted answer, mrCancel, ends the load before anything is written.
TEST_F(ReportLoadingDb, CancelledVersionQuestionLoadsNothing) {
  ui->Answers = {mrCancel};
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("9.9"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  QStringList log;
  EXPECT_TRUE(load(rbz, log, true));
  EXPECT_EQ(log, QStringList{QStringLiteral("Звіти не експортовано\r\n")});
  EXPECT_TRUE(rows(QStringLiteral("select dfm_id from rm_dfm")).isEmpty());
}

// The window lists the new report and hides the one installed unchanged; ticking all and OK
// loads only what is listed and ticked.
TEST_F(ReportLoadingDb, SelectionLoadsTheTickedReports) {
  // R2 is installed and committed, with the same login and date as the archive's index entry.
  exec(QStringLiteral("insert into rm_dfm (dfm_id, short_title, login, report_date) values "
                      "('R2', 'Другий', 'IVAN', timestamp '2021-03-05 09:07:02')"));
  module->ossnMain->Commit();
  // mrOk answers the question asked before the selection window opens.
  ui->Answers = {mrOk};
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("9.9"),
            {{QStringLiteral("R1"), QStringLiteral("Перший"), QStringLiteral("IVAN"), kDate},
             {QStringLiteral("R2"), QStringLiteral("Другий"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Перший"));
  addReport(rbz, QStringLiteral("R2"), QStringLiteral("Змінений"));

  // listed collects the DFM_ID of each row the window shows. driven makes sure the window is
  // handled only once.
  QStringList listed;
  bool driven = false;
  // The timer fires inside the modal window's event loop, which is the only way to reach the
  // window while Load is blocked in it.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Until the selection window is the active modal widget, each tick does nothing.
    auto *form = qobject_cast<TfrmSelectLoadedReport *>(QApplication::activeModalWidget());
    if (!form || driven)
      return;
    driven = true;
    const int id = form->dbgMain->ColumnByField(QStringLiteral("DFM_ID"))->Index();
    for (int r = 0; r < form->dbgMain->RecordCount(); ++r)
      listed << form->dbgMain->CellText(r, id);
    // Ticks every listed report, then presses the save button as a mouse click.
    form->cbSelectAll->click();
    QTest::mouseClick(form->bbtnSave, Qt::LeftButton);
  });
  poll.start();
  // Never let a broken window hold the test: close whatever modal window is left.
  QTimer::singleShot(15000, [] {
    if (QWidget *w = QApplication::activeModalWidget())
      w->close();
  });
  QStringList log;
  // Only R1 is loaded. R2 keeps its installed title "Другий" although the archive calls it
  // "Змінений", because the window never listed it.
  EXPECT_FALSE(load(rbz, log, true));
  EXPECT_TRUE(driven);
  EXPECT_EQ(listed, QStringList{QStringLiteral("R1")});
  EXPECT_EQ(log, QStringList{QStringLiteral("Експортовано 1 звіти\r\n")});
  EXPECT_EQ(rows(QStringLiteral("select dfm_id, short_title from rm_dfm order by 1")),
            (QStringList{QStringLiteral("R1|Перший"), QStringLiteral("R2|Другий")}));
}

// LoadReportArchive reports a load as true with the same log line. This is the opposite sense to
// Load, which returns false for a load.
TEST_F(ReportLoadingDb, ExecutorEntryPointReportsTheLoad) {
  TRbzBuilder rbz;
  rbz.Index(QStringLiteral("1.0"),
            {{QStringLiteral("R1"), QStringLiteral("А"), QStringLiteral("IVAN"), kDate}});
  addReport(rbz, QStringLiteral("R1"), QStringLiteral("Звіт"));
  // The stream must outlive the call, so it is held here.
  auto stream = rbz.Stream();
  QStringList messages;
  EXPECT_TRUE(LoadReportArchive(stream.get(), messages));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Експортовано 1 звіти\r\n")});
  EXPECT_EQ(rows(QStringLiteral("select dfm_id from rm_dfm")), QStringList{QStringLiteral("R1")});
}

} // namespace
