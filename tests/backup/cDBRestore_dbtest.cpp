// A moved-files restore while the database cannot be reached: the current files are saved first,
// the archive's files go to this server's places, the rename script runs through the SQL tool
// stand-in, and the saved files come back when the database does not answer afterwards. The
// service is a small fake (a marker file); the test cluster plays the database that answers.
#include "RestoreMovedFixture.h"

#include "TestEnv.h"
#include "support/BackupTestDoubles.h"

using namespace restoretest;

namespace {

const char *Step9 = "Базу відновлено, але підключитися до неї не вдається.";

} // namespace

TEST_F(MovedRestoreTest, FilesMoveAndTheSavedOnesComeBackOnlyWhenTheDatabaseStaysSilent) {
  TOVEK_REQUIRE_DB();
  struct Case {
    const char *name;
    bool answers;
  } cases[] = {{"the database answers afterwards", true}, {"the database stays silent", false}};
  const auto db = testenv::TestDatabase();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const QString bkp = archive();
    auto params = std::make_shared<TRecordingParams>();
    TcDBRestore restore(nullptr, std::make_shared<TFakeConnect>("nobody", "none"), params.get(),
                        std::make_shared<TGoOnController>());
    {
      ScopedEnv down("PGHOST", QFile::encodeName(tmp.filePath("no-socket")));
      ASSERT_TRUE(restore.IsPrepare(bkp)) << params->Errors.join('\n').toStdString();
    }
    ASSERT_EQ(restore.RestoreMode(), rmMovedFiles);
    ASSERT_NE(restore.TargetFilesBackup(), nullptr) << "the unreachable database is saved first";
    QFile::remove(startLog); // the preparation's restart of the silent service is not counted

    std::optional<ScopedEnv> host, port;
    host.emplace("PGHOST", c.answers ? db->host.toUtf8() : QFile::encodeName(tmp.filePath("x")));
    port.emplace("PGPORT", QByteArray::number(db->port));
    const bool result = restore.IsExecute();
    EXPECT_EQ(result, c.answers) << params->Errors.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the service runs again";
    EXPECT_EQ(QDir(temp).entryList(QDir::Files), QStringList()) << "no copies or script left";
    EXPECT_FALSE(QFileInfo::exists(root + "/backup.inf"));
    const QString server = ServerSuffix.mid(1);
    if (c.answers) {
      EXPECT_TRUE(params->Errors.isEmpty()) << params->Errors.join('\n').toStdString();
      EXPECT_EQ(live("oraclexe/oradata/XE/SYSTEM.DBF"), "TVKPACK1 archived SYSTEM.DBF");
      EXPECT_EQ(live("oraclexe/oradata/XE/CONTROL.DBF"), "TVKPACK1 archived CONTROL.DBF");
      EXPECT_EQ(live("oraclexe/app/oracle/flash_recovery_area/XE/onlinelog/O1_MF_1_2MRW5C6T_.LOG"),
                "TVKPACK1 archived O1_MF_1_2MRW5C6T_.LOG");
      EXPECT_EQ(live(server + "/database/PWDXE.ora"), "TVKPACK1 archived PWDXE.ora");
      // Started before the script and by it, each time with this server's password file: the
      // archived one comes in only after the script.
      EXPECT_EQ(starts(), QStringList(2, "TVKPACK1 live PWDXE.ora"));
      EXPECT_EQ(live(server + "/dbs/spfileXE.ora"), "TVKPACK1 live spfileXE.ora")
          << "this server's own parameter file stays";
      EXPECT_EQ(live(server + "/database/initXE.ora"), "TVKPACK1 live initXE.ora");
      EXPECT_FALSE(QFileInfo::exists(root + "/oraclexe/oradata/XE/SYSAUX.DBF"))
          << "a current file the archive does not hold is removed";
    } else {
      EXPECT_TRUE(params->Errors.join('\n').contains(QString::fromUtf8(Step9)));
      EXPECT_EQ(params->Errors.last(),
                QStringLiteral("Під час відновлення з резервної копії виникли помилки"));
      for (const char *name : {"SYSTEM.DBF", "CONTROL.DBF", "SYSAUX.DBF"})
        EXPECT_EQ(live(QString("oraclexe/oradata/XE/") + name),
                  QByteArray("TVKPACK1 live ") + name);
      EXPECT_EQ(live(server + "/database/PWDXE.ora"), "TVKPACK1 live PWDXE.ora");
    }
  }
}
