// The restore's pieces that need no database: the archive's description, the file lister, the
// progress arithmetic of both implementations and the saved copies of the current files.
#include "RestoreMovedFixture.h"
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBRestore.h"
#include "platform/CodePage.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// Every test gets a scratch folder, a recording params object and a fresh restore. The params
// object outlives every restore made from it, because members are destroyed in reverse order and
// `restore` is declared after `params`.
class RestoreDescriptionTest : public ::testing::Test {
protected:
  QTemporaryDir tmp;
  std::shared_ptr<TRecordingParams> params = std::make_shared<TRecordingParams>();
  std::unique_ptr<TcDBRestore> restore;

  void SetUp() override { restore = make(); }
  // Each restore uses a fake connection with user "u", password "p" and a startup controller that
  // asks nothing, so no test here waits on a person or a database.
  std::unique_ptr<TcDBRestore> make() {
    return std::make_unique<TcDBRestore>(nullptr, std::make_shared<TFakeConnect>("u", "p"),
                                         params.get(),
                                         std::make_shared<TNullStartupRequestControler>());
  }
  // An archive with one data member and the given description members (Windows-1251 text).
  void archive(const QList<QPair<QString, QString>> &descriptions) {
    // The single data member keeps the archive non-empty even when no description member is given.
    QList<TMember> members{{"u01/SYSTEM.DBF", "data"}};
    for (const auto &d : descriptions)
      members.append({d.first, ToCp1251(d.second)});
    WriteZip(tmp.filePath("a.bkp"), members);
    // This only opens the archive; ReadDescription is called separately by each test.
    restore->OpenArchive(tmp.filePath("a.bkp"));
  }
};

// The CONTROL.DBF line has blanks around "=" and a quoted folder, and PWDXE.ora's folder ends in
// "/". The expected map reads them as "/srv/a/oraclexe/oradata/XE" and "/srv/a/db", so quotes,
// blanks and the trailing separator are dropped.
const QString FullInfo = "[BackUpInfo]\r\nDate=01.02.2024\r\nTime=10:00:00\r\nDrive=/\r\n"
                         "Size(MByte)=600\r\nComment=перед оновленням\r\nLocalhost=host1\r\n"
                         "Version=1.2.3.4\r\nOraVersion=10.2.0.1.0\r\nIsOraXE=-1\r\n"
                         "OracleHome=/srv/a/oraclexe/app/oracle/product/10.2.0/server\r\n"
                         "OracleSID=XE\r\n[0]\r\nSYSTEM.DBF=/srv/a/oraclexe/oradata/XE\r\n"
                         "USERS.DBF=/srv/a/oraclexe/oradata/XE\r\n[2]\r\nCONTROL.DBF = "
                         "\"/srv/a/oraclexe/oradata/XE\"\r\n[4]\r\nPWDXE.ora=/srv/a/db/\r\n";

} // namespace

// Size cases: "-1" reads as 1, "-2147483648" as 2048, and a value that is no number as 0. IsOraXE
// "-1" and "maybe" give Express, "False" does not. A description with only a drive gets SID "XE",
// version "10.0.1" and the fixed home under that drive.
TEST_F(RestoreDescriptionTest, DescriptionsAreReadWithTheirDefaultsAndRules) {
  struct Case {
    const char *name;
    QString text;
    QString sid, home, version;
    bool isXE;
    int size;
    // Cases with an empty map skip the map comparison.
    TDBFileMap map; // empty: not compared
  } cases[] = {
      {"a complete description",
       FullInfo,
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       600,
       {TDBFile{"SYSTEM.DBF", "/srv/a/oraclexe/oradata/XE", 0},
        TDBFile{"USERS.DBF", "/srv/a/oraclexe/oradata/XE", 0},
        TDBFile{"CONTROL.DBF", "/srv/a/oraclexe/oradata/XE", 2},
        TDBFile{"PWDXE.ora", "/srv/a/db", 4}}},
      {"only the drive: an old Express Edition archive gets the built-in map",
       "[BackUpInfo]\r\nDrive=/srv/inst\r\n", "XE",
       "/srv/inst/oraclexe/app/oracle/product/10.2.0/server", "10.0.1", true, 0,
       TcDBRestore::XEFileMap("/srv/inst")},
      {"a size of -1",
       QString(FullInfo).replace("Size(MByte)=600", "Size(MByte)=-1"),
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       1,
       {}},
      {"a size that wrapped past 2 GB",
       QString(FullInfo).replace("Size(MByte)=600", "Size(MByte)=-2147483648"),
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       2048,
       {}},
      {"a size that is no number",
       QString(FullInfo).replace("Size(MByte)=600", "Size(MByte)=x"),
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       0,
       {}},
      {"another edition with every section",
       QString(FullInfo)
           .replace("IsOraXE=-1", "IsOraXE=False")
           .replace("OracleSID=XE", "OracleSID=ORCL"),
       "ORCL",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       false,
       600,
       {}},
      // A file listed again is refused (see the unusable descriptions).
      {"a list repeated further on adds its files",
       FullInfo + "[0]\r\nEXTRA.DBF=/srv/c\r\n",
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       600,
       {TDBFile{"SYSTEM.DBF", "/srv/a/oraclexe/oradata/XE", 0},
        TDBFile{"USERS.DBF", "/srv/a/oraclexe/oradata/XE", 0}, TDBFile{"EXTRA.DBF", "/srv/c", 0},
        TDBFile{"CONTROL.DBF", "/srv/a/oraclexe/oradata/XE", 2},
        TDBFile{"PWDXE.ora", "/srv/a/db", 4}}},
      {"an edition flag that is no Boolean counts as Express",
       QString(FullInfo).replace("IsOraXE=-1", "IsOraXE=maybe"),
       "XE",
       "/srv/a/oraclexe/app/oracle/product/10.2.0/server",
       "10.2.0.1.0",
       true,
       600,
       {}},
  };
  // Errors are cleared and a new restore is made for each case, so nothing read in one case can
  // carry into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    params->Errors.clear();
    restore = make();
    archive({{"backup.inf", c.text}});
    EXPECT_TRUE(restore->ReadDescription());
    EXPECT_TRUE(params->Errors.isEmpty()) << params->Errors.join('\n').toStdString();
    const TcParentDBInformation *info = restore->DBInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->SID, c.sid);
    EXPECT_EQ(info->OracleHome, c.home);
    EXPECT_EQ(info->OraVersion, c.version);
    EXPECT_EQ(info->IsXE, c.isXE);
    EXPECT_EQ(restore->Size(), c.size);
    if (!c.map.isEmpty()) {
      EXPECT_EQ(restore->FileMap(), c.map);
    }
  }
  // The complete description's remaining fields.
  restore = make();
  archive({{"backup.inf", FullInfo}});
  ASSERT_TRUE(restore->ReadDescription());
  EXPECT_EQ(restore->Comment(), QStringLiteral("перед оновленням"));
  EXPECT_EQ(restore->Version(), "1.2.3.4");
  EXPECT_EQ(restore->Date(), "01.02.2024");
  EXPECT_EQ(restore->Localhost(), "host1");
}

// Each refusal records exactly one message. Versions 9 and 11 are refused while 10.x passes in the
// test above.
TEST_F(RestoreDescriptionTest, UnusableDescriptionsAreRefusedWithTheirReason) {
  struct Case {
    const char *name;
    QString text;
    QString error;
  } cases[] = {
      {"version 9", QString(FullInfo).replace("OraVersion=10.2.0.1.0", "OraVersion=9.2.0.1"),
       "Недопустима версія серверних файлів архіву"},
      {"version 11", QString(FullInfo).replace("OraVersion=10.2.0.1.0", "OraVersion=11.2.0.1.0"),
       "Недопустима версія серверних файлів архіву"},
      {"another edition without home or drive", "[BackUpInfo]\r\nIsOraXE=0\r\n",
       "В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\""},
      {"another edition without an instance name",
       "[BackUpInfo]\r\nIsOraXE=0\r\nOracleHome=/srv/a\r\n",
       "Невірно сформовані секції файлу налаштування архіву"},
      {"another edition without file sections",
       "[BackUpInfo]\r\nIsOraXE=0\r\nOracleHome=/srv/a\r\nOracleSID=ORCL\r\nOraVersion=10.2\r\n",
       "В архіві відсутній перелік файлів бази даних"},
      // Which of two lines is meant cannot be told: the later one would win unseen.
      {"a file listed again in a repeated list of its group",
       FullInfo + "[0]\r\nsystem.dbf=/srv/b\r\nEXTRA.DBF=/srv/c\r\n",
       "Опис архіву містить повторні рядки: [0] SYSTEM.DBF; невідомо, який з них правильний, тому "
       "архів не відновлюється."},
      {"a setting written twice", FullInfo + "[BackUpInfo]\r\nOracleSID=ORCL\r\nIsOraXE=0\r\n",
       "Опис архіву містить повторні рядки: [BackUpInfo] OracleSID, [BackUpInfo] IsOraXE; "
       "невідомо, який з них правильний, тому архів не відновлюється."},
      {"a file listed in two groups", FullInfo + "[3]\r\nusers.dbf=/srv/a/oraclexe/oradata/XE\r\n",
       "Опис архіву називає файл users.dbf двічі: у секціях [0] і [3]; архів не відновлюється."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    params->Errors.clear();
    restore = make();
    archive({{"backup.inf", c.text}});
    EXPECT_FALSE(restore->ReadDescription());
    EXPECT_EQ(params->Errors, QStringList{c.error});
  }
}

// Any single member ending in ".inf", in any letter case, is taken as the description. None or
// more than one throws EBadBackupStructure instead of recording an error.
TEST_F(RestoreDescriptionTest, TheDescriptionMemberIsFoundByItsName) {
  struct Case {
    const char *name;
    QList<QPair<QString, QString>> members;
    QString error; // empty: accepted
  } cases[] = {
      {"a name in other letter case", {{"BACKUP.INF", FullInfo}}, {}},
      {"another .inf name", {{"old.Inf", FullInfo}}, {}},
      {"two descriptions",
       {{"backup.inf", FullInfo}, {"other.inf", FullInfo}},
       "Разработчику. Архив включает несколько файлов .inf"},
      {"no description", {}, "Разработчику. Архив не содержит файла .inf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    params->Errors.clear();
    restore = make();
    archive(c.members);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(restore->ReadDescription());
      continue;
    }
    // The exception's text is checked directly, since ReadDescription itself records nothing for
    // these two cases.
    try {
      restore->ReadDescription();
      ADD_FAILURE() << "accepted";
    } catch (const EBadBackupStructure &e) {
      EXPECT_EQ(e.Message(), c.error);
    }
    // The preparation shows it, once.
    EXPECT_TRUE(params->Errors.isEmpty());
  }
}

// The built-in Express Edition list has 16 entries, from SYSTEM.DBF in group 0 to spfileXE.ora in
// group 4. A drive of "/srv/inst/" is not doubled at the join, "/" gives "/oraclexe/...", and an
// empty drive throws.
TEST(RestoreBuiltInMap, ExpressEditionLayoutUnderTheInstanceHome) {
  const TDBFileMap map = TcDBRestore::XEFileMap("/srv/inst/");
  ASSERT_EQ(map.size(), 16);
  EXPECT_EQ(map.first(), (TDBFile{"SYSTEM.DBF", "/srv/inst/oraclexe/oradata/XE", 0}));
  EXPECT_TRUE(
      map.contains(TDBFile{"O1_MF_2_2MRW5D89_.LOG",
                           "/srv/inst/oraclexe/app/oracle/flash_recovery_area/XE/onlinelog", 1}));
  EXPECT_TRUE(map.contains(TDBFile{"CONTROL.DBF", "/srv/inst/oraclexe/oradata/XE", 2}));
  EXPECT_EQ(map.last(), (TDBFile{"spfileXE.ora",
                                 "/srv/inst/oraclexe/app/oracle/product/10.2.0/server/dbs", 4}));
  EXPECT_EQ(TcDBRestore::XEFileMap("/").first(),
            (TDBFile{"SYSTEM.DBF", "/oraclexe/oradata/XE", 0}));
  EXPECT_THROW(TcDBRestore::XEFileMap(""), EAssertionFailed);
}

// Masks match regardless of letter case ("*.dbf" finds A.DBF and b.dbf), and the index starts at
// -1 after a fill. Next stops at the count, 2, where IsEof turns true. Prev stops at -1 and never
// sets IsEof.
TEST(RestoreFileIterator, MovesAndFills) {
  QTemporaryDir tmp;
  for (const char *name : {"A.DBF", "b.dbf", "c.log", "sub/D.DBF"})
    WriteTestFile(tmp.filePath(name), "x");
  TcFileIterator it;
  EXPECT_TRUE(it.IsEmpty());
  EXPECT_EQ(it.GetCurrent(), QString());
  it.Fill(tmp.path(), {"*.dbf"}, false);
  EXPECT_EQ(it.List(), QStringList({tmp.filePath("A.DBF"), tmp.filePath("b.dbf")}));
  EXPECT_EQ(it.Index(), -1);
  // Each step calls one move through a member-function pointer, then checks the index and the end
  // flag.
  struct Step {
    void (TcFileIterator::*move)();
    int index;
    bool eof;
  } steps[] = {{&TcFileIterator::Next, 0, false},  {&TcFileIterator::Next, 1, false},
               {&TcFileIterator::Next, 2, true},   {&TcFileIterator::Next, 2, true},
               {&TcFileIterator::Prev, 1, false},  {&TcFileIterator::First, 0, false},
               {&TcFileIterator::Prev, -1, false}, {&TcFileIterator::Prev, -1, false},
               {&TcFileIterator::Last, 1, false}};
  for (const Step &s : steps) {
    (it.*s.move)();
    EXPECT_EQ(it.Index(), s.index);
    EXPECT_EQ(it.IsEof(), s.eof);
  }
  // GetCurrent clamps the index: past the end it gives the last file, and before the start the
  // first.
  it.Next();
  EXPECT_EQ(it.GetCurrent(), tmp.filePath("b.dbf")) << "past the end gives the last";
  it.First();
  it.Prev();
  EXPECT_EQ(it.GetCurrent(), tmp.filePath("A.DBF")) << "before the start gives the first";
  // c.log exists, yet this fill is empty, so mask order matters; the reverse order below collects
  // c.log plus both .dbf files, 3 in all.
  it.Fill(tmp.path(), {"*.none", "*.log"}, false);
  EXPECT_TRUE(it.IsEmpty()) << "a mask that matches nothing ends the fill";
  it.Fill(tmp.path(), {"*.log", "*.dbf"}, false);
  EXPECT_EQ(it.List().size(), 3);
  // With the recursive flag the sub-folder's D.DBF is found too; a missing folder gives an empty
  // list without throwing.
  it.Fill(tmp.path(), {"*.dbf"}, true);
  EXPECT_TRUE(it.List().contains(tmp.filePath("sub/D.DBF")));
  it.Fill(tmp.filePath("missing"), {"*"}, false);
  EXPECT_TRUE(it.IsEmpty());
}

// The rows map stage 2 onto 5..25 and stage 1 onto 25..95 of the whole, while the stage bar shows
// the percent itself. In whole numbers, 99% of stage 2 gives 5 + 99*20/100 = 24 and 50% of stage 1
// gives 25 + 35 = 60. Stage 0 gives 0 and stage 4 gives 95.
TEST(RestoreProgress, StagesMapOntoTheBars) {
  auto params = std::make_shared<TRecordingParams>();
  TcDBRestore owner(nullptr, std::make_shared<TFakeConnect>("u", "p"), params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  TcSimpleDBRestoreImp simple(&owner);
  TcDBRestoreImp moved(&owner);
  struct {
    int stage, percent, total, detail;
  } rows[] = {{0, 50, 0, 50}, {2, 0, 5, 0},    {2, 99, 24, 99},   {2, 100, 25, 100},
              {1, 0, 25, 0},  {1, 50, 60, 50}, {1, 100, 95, 100}, {4, 30, 95, 30}};
  for (const auto &r : rows) {
    EXPECT_EQ(simple.GetTotalProgress(r.stage, r.percent), r.total) << r.stage << " " << r.percent;
    EXPECT_EQ(simple.GetStageProgress(r.stage, r.percent), r.detail);
    // Stage 1 rows are skipped for the moved-files implementation, because it counts its own
    // stage-1 progress; stage 3 throws for the simple one.
    if (r.stage != 1) {
      EXPECT_EQ(moved.GetTotalProgress(r.stage, r.percent), r.total);
    }
  }
  // Nothing counted yet: the moved-file bars stay at the stage's start instead of dividing by 0.
  EXPECT_EQ(moved.GetTotalProgress(1, 70), 25);
  EXPECT_EQ(moved.GetStageProgress(1, 70), 0);
  EXPECT_THROW(simple.GetTotalProgress(3, 10), EAssertionFailed);
  EXPECT_TRUE(simple.CanRestore());
  EXPECT_TRUE(moved.CanRestore());
}

// The saved copies get their paths when the object is built, so TEMP is set before that. TEMP is
// unset at the end so later tests use the usual folder.
TEST(RestoreTargetFiles, CopiesAreSavedPutBackAndRemoved) {
  QTemporaryDir tmp;
  QTemporaryDir temp;
  qputenv("TEMP", QFile::encodeName(temp.path()));
  const QString home = tmp.filePath("h/oraclexe/app/oracle/product/10.2.0/server");
  WriteTestFile(home + "/database/PWDXE.ora", "pwd");
  WriteTestFile(tmp.filePath("d/SYSTEM.DBF"), "system v1");
  auto params = std::make_shared<TRecordingParams>();
  TcStaticDBInformation info(
      params.get(), "XE", home, "10.2.0.1.0", "h", true,
      {{"SYSTEM.DBF", tmp.filePath("d"), 0}, {"GONE.DBF", tmp.filePath("d"), 0}});
  TcNullIShowProgressImp progress;
  TTargetFilesBackup saved(&info, &progress);
  // init, password and server-parameter file first, then every file of the list.
  ASSERT_EQ(saved.Entries().size(), 3 + info.FilePaths.size());
  QStringList copies;
  for (const TTargetFilesBackup::TSavedFile &e : saved.Entries()) {
    const QString copy = e.Copy;
    EXPECT_TRUE(copy.startsWith(temp.path() + "/")) << copy.toStdString();
    EXPECT_TRUE(copy.endsWith(".tmp"));
    // Copy names are 16 characters, including ".tmp".
    EXPECT_EQ(QFileInfo(copy).fileName().size(), 16);
    copies.append(copy);
  }
  EXPECT_EQ(saved.Entries()[1].Live, home + "/database/PWDXE.ora");
  saved.SaveFiles();
  WriteTestFile(tmp.filePath("d/SYSTEM.DBF"), "system v2 from the archive");
  WriteTestFile(home + "/database/PWDXE.ora", "other");
  // GONE.DBF did not exist at SaveFiles, so its entry has nothing to put back after the file is
  // made here.
  WriteTestFile(tmp.filePath("d/GONE.DBF"), "made by the restore");
  saved.RestoreFiles();
  EXPECT_EQ(ReadTestFile(tmp.filePath("d/SYSTEM.DBF")), "system v1");
  EXPECT_EQ(ReadTestFile(home + "/database/PWDXE.ora"), "pwd");
  EXPECT_EQ(ReadTestFile(tmp.filePath("d/GONE.DBF")), "made by the restore")
      << "a file that had no copy is left alone";
  for (const QString &copy : copies)
    EXPECT_FALSE(QFile::exists(copy)) << copy.toStdString();
  qunsetenv("TEMP");
}

// With false the script connects through the system login; with true it starts "connect sys as
// sysdba". Each statement is followed by a blank line, and the script ends by restarting the
// database and exiting.
TEST(RestoreScript, HeaderRenamesAndFooterWithoutAPassword) {
  const QString withOs = TcDBRestoreImp::ComposeScript(
      {"ALTER DATABASE RENAME FILE '/a/X.DBF' to '/b/X.DBF'\r\n/"}, false);
  EXPECT_EQ(withOs, "connect / as sysdba\r\nshutdown immediate\r\nstartup nomount\r\nset "
                    "serveroutput on\r\nalter database mount\r\n/\r\n\r\nALTER DATABASE RENAME "
                    "FILE '/a/X.DBF' to '/b/X.DBF'\r\n/\r\n\r\nshutdown immediate\r\nstartup\r\n"
                    "exit\r\n/\r\n");
  EXPECT_TRUE(TcDBRestoreImp::ComposeScript({}, true).startsWith("connect sys as sysdba\r\n"));
}

// The extra DBF member is not in the description, so preparation fails with that member's error
// and then the summary. NOTES.TXT is not named in any message.
TEST_F(MovedRestoreTest, AnUnlistedProgramFileIsRefusedBeforeTheServiceIsTouched) {
  const QString bkp = archive({{"old/VYR_EXTRA_01.DBF", "x"}, {"old/NOTES.TXT", "x"}});
  auto params = std::make_shared<TRecordingParams>();
  TcDBRestore restore(nullptr, std::make_shared<TFakeConnect>("nobody", "none"), params.get(),
                      std::make_shared<TGoOnController>());
  // PGHOST points at a socket path that does not exist, so no database connection can be made
  // during the preparation.
  ScopedEnv down("PGHOST", QFile::encodeName(tmp.filePath("no-socket")));
  // The whole archive is checked during the preparation: nothing is stopped or written.
  EXPECT_FALSE(restore.IsPrepare(bkp));
  EXPECT_EQ(params->Errors,
            (QStringList{QStringLiteral("Розробнику: файл VYR_EXTRA_01.DBF\r\n не входить в "
                                        "перелік файлів відновлення, хоча є архиві"),
                         QStringLiteral("Підготовка до відновлення з резервної копії закінчилась "
                                        "з помилками")}));
  EXPECT_FALSE(restore.Prepared());
  EXPECT_EQ(live("oraclexe/oradata/XE/SYSTEM.DBF"), "TVKPACK1 live SYSTEM.DBF");
}

// Files go only to the folders of the server's own database files: a file the description puts
// anywhere else refuses the archive before anything is stopped or written, and so does a member
// whose name could lead out of its folder.
TEST_F(MovedRestoreTest, MembersThatWouldLandOutsideTheServerRefuseTheArchive) {
  // The folder exists so the checks can show that nothing was unpacked into it.
  const QString outside = tmp.filePath("outside");
  QDir().mkpath(outside);
  struct TCase {
    const char *Name;
    QList<TMember> Members;
    QMap<QString, QStringList> Description;
    QString Error;
  };
  // A parameter file whose listed folder lies outside the server is reported with the member name
  // and the target folder, the folder with its trailing "/". Member names with "..", a drive, or
  // backslash separators are refused by name.
  const TCase cases[] = {
      {"a parameter file the description puts outside",
       {{outside.mid(1) + "/evil.ora", "x"}},
       {{"4", {"evil.ora=" + outside + "/"}}},
       QStringLiteral("Файл архіву \"%1/evil.ora\" мав би потрапити до папки \"%2/\", яка не "
                      "належить базі даних цього сервера")
           .arg(outside.mid(1), outside)},
      {"a member climbing out",
       {{"old/../../outside/up", "x"}},
       {},
       QStringLiteral("Архів містить файл з недопустимою назвою \"old/../../outside/up\"")},
      {"a member naming a drive",
       {{"C:/outside/up", "x"}},
       {},
       QStringLiteral("Архів містить файл з недопустимою назвою \"C:/outside/up\"")},
      {"a member with another system's separators",
       {{"old\\..\\..\\outside\\up", "x"}},
       {},
       QStringLiteral("Архів містить файл з недопустимою назвою \"old\\..\\..\\outside\\up\"")},
      // A description listing USERS.DBF in two groups: unpacked one after the other, the second
      // member would replace the first in the one file both are meant for. The description is
      // refused as it reads.
      {"two listed members of one file name",
       {{(oldRoot + "/other/USERS.DBF").mid(1), "a stray 23-byte member"}},
       {{"1", {"USERS.DBF=" + oldRoot + "/other"}}},
       QStringLiteral("Опис архіву називає файл USERS.DBF двічі: у секціях [0] і [1]; архів не "
                      "відновлюється.")},
  };
  // Each case builds its own archive, params object and restore, so an earlier refusal cannot
  // change a later one.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString bkp = archive(c.Members, c.Description);
    auto params = std::make_shared<TRecordingParams>();
    TcDBRestore restore(nullptr, std::make_shared<TFakeConnect>("nobody", "none"), params.get(),
                        std::make_shared<TGoOnController>());
    ScopedEnv down("PGHOST", QFile::encodeName(tmp.filePath("no-socket")));
    EXPECT_FALSE(restore.IsPrepare(bkp));
    EXPECT_TRUE(params->Errors.contains(c.Error)) << params->Errors.join('\n').toStdString();
    EXPECT_FALSE(restore.Prepared());
    // Every refusal leaves the outside folder empty, the live files unchanged and the service
    // marker in place.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(live("oraclexe/oradata/XE/SYSTEM.DBF"), "TVKPACK1 live SYSTEM.DBF");
    EXPECT_EQ(live("oraclexe/oradata/XE/USERS.DBF"), "TVKPACK1 live USERS.DBF");
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the service was not touched";
  }
}

// A missing file and a file that is not a ZIP both end the preparation with two messages: its own
// reason first, then the summary.
TEST_F(RestoreDescriptionTest, PreparationStopsAtAMissingOrUnreadableArchive) {
  WriteTestFile(tmp.filePath("broken.bkp"), "this is no archive");
  struct Case {
    const char *name;
    QString file;
    QString firstError;
  } cases[] = {
      {"no such file", tmp.filePath("missing.bkp"), "Вказаного файлу не існує"},
      // The reader's exception is told once, as the preparation's own failure.
      {"not a ZIP archive", tmp.filePath("broken.bkp"), "Не вдалося відкрити архів"},
  };
  // The registry is kept under the scratch folder, and a server PATH value pointing at it is
  // written before any case runs.
  ScopedEnv registryDir("TOVEK_REGISTRY_DIR", QFile::encodeName(tmp.filePath("registry")));
  {
    TRegistry reg(HKEY::HKEY_LOCAL_MACHINE);
    reg.OpenKey("\\SOFTWARE\\Dalmek\\InstalledComponents\\SERVER", true);
    reg.WriteString("PATH", tmp.path());
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    params->Errors.clear();
    restore = make();
    EXPECT_FALSE(restore->IsPrepare(c.file));
    // Exactly two messages are expected, so the reader's error must not also be recorded a second
    // time.
    ASSERT_EQ(params->Errors.size(), 2);
    EXPECT_TRUE(params->Errors.first().startsWith(c.firstError))
        << params->Errors.first().toStdString();
    EXPECT_EQ(
        params->Errors.last(),
        QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками"));
    EXPECT_FALSE(restore->Prepared());
  }
}
