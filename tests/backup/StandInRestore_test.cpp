// Restore onto database instance stand-ins made for the test: back up, change the data, restore
// the archive and find the backed-up data again, both onto the same instance (files go back to
// their paths) and onto another instance (files move to its paths through the rename script).
#include "InstanceLayout.h"
#include "ScopedEnv.h"
#include "backup/cDBBackup.h"
#include "backup/cDBRestore.h"
#include "backup/cMoveScriptGenerator.h"
#include "platform/Process.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/StandInInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Points the restore at the SQL tool built with the tests, for one test.
class TToolSetting : public ScopedEnv {
public:
  TToolSetting()
      : ScopedEnv("TOVEK_SQLPLUS", QFile::encodeName(QCoreApplication::applicationDirPath() +
                                                     "/../../tools/sqlplus/tovek-sqlplus")) {}
};

// psql against the instance whose run folder is under Home, as the owner with that password.
QString psql(const QString &Home, const QString &Password, const QString &Sql) {
  TChildProcess p({"psql", "-X", "-q", "-t", "-A", "-h", TInstanceLayout(Home).SocketDir(), "-p",
                   "5432", "-U", "tovek_owner", "-d", "tovek", "-c", Sql});
  QProcessEnvironment env;
  env.insert("PGPASSWORD", Password);
  p.SetEnvironment(env);
  p.SetCaptureOutput(true);
  if (!p.Start())
    return "<psql not started>";
  QByteArray out;
  while (!p.WaitFor(50))
    out += p.ReadOutput();
  out += p.ReadOutput();
  return QString::fromUtf8(out).trimmed();
}

QString backUp(const TStandInInstance &Instance, const QString &Archive) {
  auto params = std::make_shared<TRecordingParams>();
  params->RegKey = GetInstalledServerKey();
  auto connect = std::make_shared<TFakeConnect>(Instance.OwnerUser(), Instance.OwnerPassword());
  TcDBBackup backup(nullptr, connect, params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  if (!backup.IsPrepare(Archive, QStringLiteral("тест")) || !backup.IsExecute())
    return "backup failed: " + params->Errors.join('\n') + " / " + params->Logs.join('\n');
  return {};
}

struct TRestoreRun {
  std::shared_ptr<TRecordingParams> Params = std::make_shared<TRecordingParams>();
  std::shared_ptr<TFakeConnect> Connect;
  std::unique_ptr<TcDBRestore> Restore;
  TRestoreRun(const QString &User, const QString &Password) {
    Params->RegKey = GetInstalledServerKey();
    Connect = std::make_shared<TFakeConnect>(User, Password);
    Restore = std::make_unique<TcDBRestore>(nullptr, Connect, Params.get(),
                                            std::make_shared<TNullStartupRequestControler>());
  }
  std::string Errors() const { return Params->Errors.join('\n').toStdString(); }
};

} // namespace

TEST(StandInRestore, SamePathsBringTheBackedUpDataBack) {
  TToolSetting tool;
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  const QString owner = instance.OwnerPassword();
  EXPECT_EQ(psql(instance.Home(), owner,
                 "create table kept(v integer); insert into kept values "
                 "(1); select count(*) from kept"),
            "1");
  QTemporaryDir out;
  const QString archive = out.filePath("UpdateBackup.bkp");
  ASSERT_EQ(backUp(instance, archive).toStdString(), "");

  EXPECT_EQ(psql(instance.Home(), owner,
                 "update kept set v = 2; create table added(x integer); "
                 "select v from kept"),
            "2");
  // A data file made after the backup is removed by the restore.
  const QString dataFolder = instance.Home() + "/oraclexe/oradata/XE";
  QFile stray(dataFolder + "/STRAY.DBF");
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.write("x");
  stray.close();

  TRestoreRun run(instance.OwnerUser(), owner);
  run.Connect->Connect();
  ASSERT_TRUE(run.Restore->IsPrepare(archive)) << run.Errors();
  EXPECT_EQ(run.Restore->RestoreMode(), rmSamePaths);
  EXPECT_EQ(run.Restore->Comment(), QStringLiteral("тест"));
  ASSERT_TRUE(run.Restore->IsExecute()) << run.Errors();
  EXPECT_TRUE(run.Params->Errors.isEmpty()) << run.Errors();
  EXPECT_EQ(run.Params->Logs.last(),
            QStringLiteral("Відновлення з резервної копії успішно завершено"));
  EXPECT_TRUE(run.Connect->IsConnected()) << "the application's connection is opened again";
  EXPECT_TRUE(CheckServiceState(instance.ServiceName(), SERVICE_CAN_STOP)) << "service runs";
  EXPECT_FALSE(QFile::exists(dataFolder + "/STRAY.DBF"));
  EXPECT_FALSE(QFile::exists("/backup.inf")) << "the description is not unpacked";
  EXPECT_EQ(psql(instance.Home(), owner, "select v from kept"), "1");
  EXPECT_EQ(
      psql(instance.Home(), owner, "select count(*) from pg_tables where tablename = 'added'"),
      "0");
}

TEST(StandInRestore, MovedFilesGoToTheOtherInstanceThroughTheScript) {
  TToolSetting tool;
  QTemporaryDir out;
  const QString archive = out.filePath("UpdateBackup.bkp");
  QString sourceOwner;
  {
    TStandInInstance source;
    ASSERT_TRUE(source.Error().isEmpty()) << source.Error().toStdString();
    sourceOwner = source.OwnerPassword();
    EXPECT_EQ(psql(source.Home(), sourceOwner,
                   "create table moved(v text); insert into moved "
                   "values ('з іншого місця'); select count(*) from "
                   "moved"),
              "1");
    ASSERT_EQ(backUp(source, archive).toStdString(), "");
  } // the source instance is stopped and gone: only the archive is left

  TStandInInstance target;
  ASSERT_TRUE(target.Error().isEmpty()) << target.Error().toStdString();
  TRestoreRun run(target.OwnerUser(), target.OwnerPassword());
  ASSERT_TRUE(run.Restore->IsPrepare(archive)) << run.Errors();
  ASSERT_EQ(run.Restore->RestoreMode(), rmMovedFiles);
  QStringList script;
  run.Restore->Generator()->GetScript(&script);
  EXPECT_FALSE(script.isEmpty());
  for (const QString &statement : script)
    EXPECT_TRUE(statement.contains("' to '" + target.Home())) << statement.toStdString();

  // The script is written into TEMP: a private one, so that files of runs beside this one
  // cannot come and go there while it is watched.
  QTemporaryDir temp;
  const bool hadTemp = qEnvironmentVariableIsSet("TEMP");
  const QByteArray oldTemp = qgetenv("TEMP");
  qputenv("TEMP", QFile::encodeName(temp.path()));
  const auto restoreTemp = qScopeGuard([&] {
    if (hadTemp)
      qputenv("TEMP", oldTemp);
    else
      qunsetenv("TEMP");
  });
  const QStringList before = QDir(temp.path()).entryList({"script_*.sql"});
  ASSERT_TRUE(run.Restore->IsExecute()) << run.Errors();
  EXPECT_TRUE(run.Params->Errors.isEmpty()) << run.Errors();
  EXPECT_EQ(QDir(temp.path()).entryList({"script_*.sql"}), before) << "script deleted";
  EXPECT_TRUE(CheckServiceState(target.ServiceName(), SERVICE_CAN_STOP)) << "service runs";
  // The roles came with the data: the source's owner logs on to the target now.
  EXPECT_EQ(psql(target.Home(), sourceOwner, "select v from moved"),
            QStringLiteral("з іншого місця"));
}
