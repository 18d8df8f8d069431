// Backup of a database instance stand-in made for the test: the archive holds every file at rest
// and the description, the service runs again afterwards, and the files put back from the
// archive bring back the data as it was at the backup.
#include "InstanceLayout.h"
#include "backup/BackupUnZip.h"
#include "backup/cDBBackup.h"
#include "platform/IniFile.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/StandInInstance.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The backup gets no progress object and the raw params pointer, so the caller's shared_ptr must
// outlive it.
std::shared_ptr<TcDBBackup> makeBackup(const std::shared_ptr<TRecordingParams> &Params,
                                       const std::shared_ptr<TFakeConnect> &Connect) {
  return std::make_shared<TcDBBackup>(nullptr, Connect, Params.get(),
                                      std::make_shared<TNullStartupRequestControler>());
}
} // namespace

TEST(StandInBackup, BackupThenFilesPutBackBringTheBackedUpDataBack) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept(v integer); insert into kept values (1);"), &ok);
  ASSERT_TRUE(ok);

  auto params = std::make_shared<TRecordingParams>();
  params->RegKey = GetInstalledServerKey();
  auto connect = std::make_shared<TFakeConnect>(instance.OwnerUser(), instance.OwnerPassword());
  // The application's connection is opened before the backup, which must hand it back connected.
  connect->Connect();
  auto backup = makeBackup(params, connect);
  QTemporaryDir out;
  const QString archive = out.path() + QStringLiteral("/UpdateBackup.bkp");

  // The second argument is the backup's comment; it later comes back as Comment in backup.inf.
  ASSERT_TRUE(backup->IsPrepare(archive, QStringLiteral("перед оновленням")))
      << params->Errors.join(u'\n').toStdString();
  EXPECT_EQ(backup->ServerPath(), instance.OracleHome());
  ASSERT_TRUE(backup->IsExecute()) << (params->Errors + params->Logs).join(u'\n').toStdString();
  EXPECT_TRUE(params->Errors.isEmpty()) << params->Errors.join(u'\n').toStdString();
  EXPECT_TRUE(connect->IsConnected()) << "the application's connection is opened again";
  EXPECT_TRUE(CheckServiceState(instance.ServiceName(), SERVICE_CAN_STOP)) << "service runs";

  // Every file at rest, by its path less the leading "/", then the description.
  const TInstanceLayout layout(instance.Home());
  // A path "/a/b/SYSTEM.DBF" is expected as the member "a/b/SYSTEM.DBF". Names are compared as
  // sets, but backup.inf must be the last member.
  QStringList expected;
  for (const TInstanceFile &file : layout.Files())
    expected.append(file.Path.mid(1));
  expected.append(QStringLiteral("backup.inf"));
  TVCLUnZip zip;
  zip.SetZipName(archive);
  zip.ReadZip();
  QStringList names;
  for (int i = 0; i < zip.Count(); ++i)
    names.append(zip.FullName(i));
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
            QSet<QString>(expected.begin(), expected.end()));
  EXPECT_EQ(names.last(), QStringLiteral("backup.inf"));

  // The description as the restore reads it.
  const QString infPath = out.path() + QStringLiteral("/backup.inf");
  {
    QFile inf(infPath);
    ASSERT_TRUE(inf.open(QIODevice::WriteOnly));
    // names was filled in index order, so its position is the zip index. The data is written to a
    // real file because TIniFile reads from a path.
    inf.write(zip.UnZipToBuffer(int(names.indexOf(QStringLiteral("backup.inf")))));
  }
  TIniFile ini(infPath);
  const QString info = QStringLiteral("BackUpInfo");
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("OracleSID"), {}), QStringLiteral("XE"));
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("IsOraXE"), {}), QStringLiteral("-1"));
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("OracleHome"), {}), instance.OracleHome());
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("OraVersion"), {}), QStringLiteral("10.2.0.1.0"));
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("Comment"), {}),
            QStringLiteral("перед оновленням"));
  // Drive is "/" because the member names are the files' absolute paths less that root.
  EXPECT_EQ(ini.ReadString(info, QStringLiteral("Drive"), {}), QStringLiteral("/"));
  // Size(MByte) describes what was archived: the files at rest once the service had stopped (not
  // those of the stop before, which lack everything done since), each at least 4 MB.
  qint64 archivedMb = 0;
  // Each member is converted to megabytes separately and the results are summed, so rounding
  // happens per file, not on the total.
  for (int i = 0; i < zip.Count(); ++i)
    if (zip.FullName(i) != QLatin1String("backup.inf"))
      archivedMb += BytesToMBytes(uint32_t(zip.UnCompressedSize(i)));
  EXPECT_EQ(ini.ReadInteger(info, QStringLiteral("Size(MByte)"), 0), archivedMb);
  // Section [group] maps NAME to its folder without a trailing slash; group 4 alone keeps the
  // slash. For example, "/a/b/X.DBF" in group 0 gives [0] X.DBF=/a/b.
  for (const TInstanceFile &file : layout.Files()) {
    const QString name = file.Path.mid(file.Path.lastIndexOf(u'/') + 1);
    QString folder = file.Path.left(file.Path.lastIndexOf(u'/'));
    if (file.Group == 4)
      folder += u'/';
    EXPECT_EQ(ini.ReadString(QString::number(file.Group), name, {}), folder) << name.toStdString();
  }

  // A change after the backup, then the files put back while the service is stopped.
  EXPECT_EQ(instance.Psql(QStringLiteral("select v from kept")), QStringLiteral("1"));
  // The change must be undone by the restore: v goes back to 1 and the added table is gone.
  instance.Psql(QStringLiteral("update kept set v = 2; create table added(x integer);"), &ok);
  ASSERT_TRUE(ok);
  // The service is stopped first so that the files at rest can be overwritten.
  connect->Disconnect();
  ASSERT_TRUE(NetStopService(instance.ServiceName()));
  // Every member except backup.inf is selected, so the description is not written into "/".
  // RecreateDirs with destination "/" rebuilds each absolute path.
  zip.SetDoAll(false);
  for (int i = 0; i < zip.Count(); ++i)
    zip.SetSelected(i, zip.FullName(i) != QStringLiteral("backup.inf"));
  zip.SetDestDir(QStringLiteral("/"));
  zip.SetOverwriteAlways(true);
  zip.SetRecreateDirs(true);
  EXPECT_EQ(zip.UnZip(), layout.Files().size());
  ASSERT_TRUE(NetStartService(instance.ServiceName()));
  EXPECT_EQ(instance.Psql(QStringLiteral("select v from kept")), QStringLiteral("1"));
  EXPECT_EQ(instance.Psql(QStringLiteral("select count(*) from pg_tables where tablename = "
                                         "'added'")),
            QStringLiteral("0"));
}

// After the prepare, the services file gets /bin/false as the stop command. The backup then fails
// without writing an archive and hands the connection back.
TEST(StandInBackup, ServiceThatCannotStopLeavesNoArchiveAndTheDatabaseUp) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  auto params = std::make_shared<TRecordingParams>();
  auto connect = std::make_shared<TFakeConnect>(instance.OwnerUser(), instance.OwnerPassword());
  connect->Connect();
  auto backup = makeBackup(params, connect);
  QTemporaryDir out;
  const QString archive = out.path() + QStringLiteral("/b.bkp");
  ASSERT_TRUE(backup->IsPrepare(archive, QString()));
  // The stop command now fails: the service keeps running.
  const QString services = qEnvironmentVariable("TOVEK_SERVICES_FILE");
  TIniFile(services).WriteString(instance.ServiceName(), QStringLiteral("Stop"),
                                 QStringLiteral("/bin/false"));
  EXPECT_FALSE(backup->IsExecute());
  EXPECT_FALSE(QFile::exists(archive));
  EXPECT_TRUE(params->Errors.contains(QStringLiteral("Операцію перервано. Сервер не вдалося "
                                                     "зупинити")));
  EXPECT_EQ(params->Errors.last(),
            QStringLiteral("Під час створення резервної копії відбулись помилки"));
  EXPECT_TRUE(connect->IsConnected());
}
