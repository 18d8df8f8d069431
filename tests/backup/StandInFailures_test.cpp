// Failures injected into backups and restores of database instance stand-ins made for the test: a
// stop cut short, a full disk (a file-size limit) while the stand-in packs, while the archive is
// written and while a restore unpacks, a write-ahead log kept outside the cluster, hostile
// archive members, a database that is down and cannot be started. Afterwards the table's contents
// are compared, the database must be running, nothing may be written outside the database's folders
// and the message must say what happened.
#include "InstanceLayout.h"
#include "RestoreTestSupport.h"
#include "TestFiles.h"
#include "backup/BackupUnZip.h"
#include "backup/RestoreRecovery.h"
#include "backup/cDBBackup.h"
#include "backup/cDBRestore.h"
#include "platform/IniFile.h"
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"
#include "support/KilledRestore.h"
#include "support/StandInInstance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString stopFailed = QStringLiteral("Операцію перервано. Сервер не вдалося зупинити");
const QString backupFailed = QStringLiteral("Під час створення резервної копії відбулись помилки");
const QString restoreFailed =
    QStringLiteral("Під час відновлення з резервної копії виникли помилки");
const QString prepareFailed =
    QStringLiteral("Підготовка до відновлення з резервної копії закінчилась з помилками");

// The rows of the test table and a checksum of them.
const QString fingerprint =
    QStringLiteral("select count(*) || ':' || md5(string_agg(v::text, ',' order by v)) from kept");

// Limits the size of the files this process writes while the progress shows one detail title,
// the way a full disk would (a write beyond the limit fails instead of killing the process).
class TDiskFullWhile : public TRecordingProgress {
public:
  TDiskFullWhile(QString From, QString Until) : FFrom(std::move(From)), FUntil(std::move(Until)) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
  }
  ~TDiskFullWhile() override {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FOldHandler);
  }
  void SetDetailTitle(const QString &Text) override {
    TRecordingProgress::SetDetailTitle(Text);
    if (Text == FFrom) {
      struct rlimit small = FSaved;
      small.rlim_cur = 256 * 1024;
      setrlimit(RLIMIT_FSIZE, &small);
      Limited = true;
    } else if (Text == FUntil) {
      setrlimit(RLIMIT_FSIZE, &FSaved);
    }
  }
  bool Limited = false;

private:
  QString FFrom, FUntil;
  struct rlimit FSaved {};
  void (*FOldHandler)(int) = nullptr;
};

struct TRun {
  std::shared_ptr<TRecordingParams> Params = std::make_shared<TRecordingParams>();
  std::shared_ptr<TFakeConnect> Connect;
  explicit TRun(const TStandInInstance &Instance) {
    Params->RegKey = GetInstalledServerKey();
    Connect = std::make_shared<TFakeConnect>(Instance.OwnerUser(), Instance.OwnerPassword());
  }
  std::string Text() const { return (Params->Errors + Params->Logs).join('\n').toStdString(); }
};

QString backUp(const TStandInInstance &Instance, const QString &Archive) {
  TRun run(Instance);
  TcDBBackup backup(nullptr, run.Connect, run.Params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  if (!backup.IsPrepare(Archive, QString()) || !backup.IsExecute())
    return QString::fromStdString(run.Text());
  return {};
}

bool serviceRuns(const TStandInInstance &Instance) {
  return CheckServiceState(Instance.ServiceName(), SERVICE_CAN_STOP);
}

QStringList entriesOf(const QString &Folder) {
  return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Files left beside the database files by an unpacking that did not finish.
QStringList stagedLeftovers(const QString &Home) {
  QStringList found;
  QDirIterator it(Home + QStringLiteral("/oraclexe"), QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QStringLiteral(".restoring")) || path.endsWith(QStringLiteral(".packing")))
      found.append(path);
  }
  return found;
}

void setService(const TStandInInstance &Instance, const QString &Key, const QString &Value) {
  TIniFile(qEnvironmentVariable("TOVEK_SERVICES_FILE"))
      .WriteString(Instance.ServiceName(), Key, Value);
}

// Whether a process here may lift a hard file-size limit (the privilege a service manager has;
// a container may withhold it even from root). Tried in a child, which alone is changed.
bool mayLiftHardLimits() {
  const pid_t pid = fork();
  if (pid == 0) {
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const struct rlimit low { 1 << 20, 1 << 20 };
    _exit(setrlimit(RLIMIT_FSIZE, &low) == 0 && setrlimit(RLIMIT_FSIZE, &saved) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

QString toolCommand(const TStandInInstance &Instance, const QString &Command) {
  return QStringLiteral(TOVEK_INSTANCE_TOOL) + u' ' + Command + u' ' + Instance.Home();
}

// Prepares a backup of Instance, lets Between change the service, and runs the backup: it must end
// at a stop that failed (and, when Reason is given, said so once in the service's words), having
// archived nothing and given the application its connection back.
void expectBackupEndedByItsStop(const TStandInInstance &Instance,
                                const std::function<void()> &Between, const QString &Reason) {
  QTemporaryDir out;
  const QString archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
  TRun run(Instance);
  run.Connect->Connect();
  TcDBBackup backup(nullptr, run.Connect, run.Params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  ASSERT_TRUE(backup.IsPrepare(archive, QString())) << run.Text();
  Between();
  EXPECT_FALSE(backup.IsExecute());
  EXPECT_TRUE(run.Params->Errors.contains(stopFailed)) << run.Text();
  if (!Reason.isEmpty()) {
    const QStringList told = run.Params->Errors.filter(Reason);
    EXPECT_EQ(told.size(), 1) << run.Text();
    EXPECT_TRUE(told.value(0).startsWith(QStringLiteral("Служба сервера повідомила: ")))
        << run.Text();
  }
  EXPECT_EQ(run.Params->Errors.last(), backupFailed);
  EXPECT_FALSE(run.Params->Logs.contains(QStringLiteral("Архівація"))) << "nothing archived";
  EXPECT_TRUE(entriesOf(out.path()).isEmpty()) << entriesOf(out.path()).join(' ').toStdString();
  EXPECT_TRUE(run.Connect->IsConnected());
}

} // namespace

TEST(StandInFailures, AStopThatDoesNotPackEndsTheBackupWithTheDatabaseRunning) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 20000) v"), &ok);
  ASSERT_TRUE(ok);
  const QString cluster = TInstanceLayout(instance.Home()).ClusterDir();
  struct TCase {
    const char *Name;
    QString Stop;
    int Timeout;
    // What the backup must tell besides the failed stop; empty: nothing more.
    QString Reason;
  };
  const TCase cases[] = {
      // The server ends, then the stop hangs until the service layer gives up on it.
      {"stop cut short by the service's timeout",
       QStringLiteral("/bin/sh -c \"kill -INT $(head -n 1 %1/postmaster.pid); while [ -e "
                      "%1/postmaster.pid ]; do sleep 0.1; done; exec sleep 120\"")
           .arg(cluster),
       20,
       {}},
      {"disk full while the stand-in packs",
       QStringLiteral("/bin/sh -c \"ulimit -S -f 1024; exec %1\"")
           .arg(toolCommand(instance, QStringLiteral("stop"))),
       90, QString::fromLocal8Bit(strerror(EFBIG))},
      // The server must never run under the caller's hard limit, where it would fail its own
      // writes: a stand-in that may lift it packs, fails and starts the server without it; one
      // that may not leaves the server running and says why.
      {"disk full under a hard limit while the stand-in packs",
       QStringLiteral("/bin/sh -c \"ulimit -f 1024; exec %1\"")
           .arg(toolCommand(instance, QStringLiteral("stop"))),
       90,
       mayLiftHardLimits()
           ? QString::fromLocal8Bit(strerror(EFBIG))
           : QStringLiteral("сервер не зупинено: ця команда працює з обмеженням розміру файлу")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    instance.Psql(QStringLiteral("insert into kept select max(v) + 1 from kept"), &ok);
    ASSERT_TRUE(ok);
    const QString before = instance.Psql(fingerprint);
    expectBackupEndedByItsStop(
        instance,
        [&] {
          setService(instance, QStringLiteral("Stop"), c.Stop);
          setService(instance, QStringLiteral("Timeout"), QString::number(c.Timeout));
        },
        c.Reason);
    setService(instance, QStringLiteral("Stop"), toolCommand(instance, QStringLiteral("stop")));
    setService(instance, QStringLiteral("Timeout"), QStringLiteral("90"));
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), before);
    EXPECT_TRUE(stagedLeftovers(instance.Home()).isEmpty());
    // The server writes normally: a table file grows well past the limit the stop had.
    instance.Psql(QStringLiteral("create table grown as select generate_series(1, 200000) v, "
                                 "repeat('x', 40) pad"),
                  &ok);
    EXPECT_TRUE(ok) << "the server started again cannot write past the caller's limit";
    instance.Psql(QStringLiteral("drop table if exists grown"), &ok);
  }

  // A stop that finishes packs the newest state; the next start brings it back.
  const QString last = instance.Psql(fingerprint);
  ASSERT_EQ(instance.Tool(QStringLiteral("stop")), 0);
  EXPECT_EQ(instance.Tool(QStringLiteral("status")), 3);
  EXPECT_FALSE(QFileInfo::exists(cluster));
  ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
  EXPECT_EQ(instance.Psql(fingerprint), last);

  // A server that cannot come up leaves the instance stopped, its files at rest untouched, so
  // that a restore may put others back; once they are sound it starts again.
  ASSERT_EQ(instance.Tool(QStringLiteral("stop")), 0);
  const TInstanceLayout layout(instance.Home());
  const auto editSettings = [&layout](const std::function<void(QByteArray &)> &Edit) {
    QString error;
    ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
    QFile conf(layout.ClusterDir() + QStringLiteral("/postgresql.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadWrite));
    QByteArray text = conf.readAll();
    Edit(text);
    conf.resize(0);
    conf.seek(0);
    conf.write(text);
    conf.close();
    ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
    ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
  };
  const QByteArray bogus = "\nno_such_setting_of_the_server = 1\n";
  editSettings([&bogus](QByteArray &Text) { Text += bogus; });
  EXPECT_NE(instance.Tool(QStringLiteral("start")), 0);
  EXPECT_EQ(instance.Tool(QStringLiteral("status")), 3);
  EXPECT_FALSE(QFileInfo::exists(cluster));
  editSettings([&bogus](QByteArray &Text) { Text.replace(bogus, QByteArray()); });
  ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
  EXPECT_EQ(instance.Psql(fingerprint), last);
}

TEST(StandInFailures, AFullDiskWhileArchivingIsToldAsSuchAndLosesNothing) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 50000) v"), &ok);
  ASSERT_TRUE(ok);
  const QString before = instance.Psql(fingerprint);
  QTemporaryDir out;
  const QString archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
  // A file the user keeps under the archive's name is not replaced by a failed backup.
  WriteTestFile(archive, "an earlier backup");

  TRun run(instance);
  run.Connect->Connect();
  auto progress = std::make_shared<TDiskFullWhile>(QStringLiteral("Архівація"),
                                                   QStringLiteral("Відновлення роботи сервера"));
  TcDBBackup backup(progress.get(), run.Connect, run.Params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  ASSERT_TRUE(backup.IsPrepare(archive, QString())) << run.Text();
  EXPECT_FALSE(backup.IsExecute());
  EXPECT_TRUE(progress->Limited);
  ASSERT_EQ(run.Params->Errors.size(), 2) << run.Text();
  const QString said = QStringLiteral("Не вдалося записати архів \"%1\": ").arg(archive);
  EXPECT_TRUE(run.Params->Errors[0].startsWith(said)) << run.Text();
  EXPECT_GT(run.Params->Errors[0].size(), said.size()) << "libzip's reason is kept";
  EXPECT_EQ(run.Params->Errors[1], backupFailed);
  EXPECT_FALSE(run.Params->Logs.contains(QStringLiteral("Операцію відмінено")))
      << "not told as a cancel";
  EXPECT_EQ(ReadTestFile(archive), "an earlier backup");
  EXPECT_EQ(entriesOf(out.path()), QStringList{QStringLiteral("UpdateBackup.bkp")});
  EXPECT_TRUE(serviceRuns(instance));
  EXPECT_TRUE(run.Connect->IsConnected());
  EXPECT_EQ(instance.Psql(fingerprint), before);
}

TEST(StandInFailures, RestoreRefusesHostileArchivesAndAFailedOneChangesNothing) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 1000) v"), &ok);
  ASSERT_TRUE(ok);
  const QString atBackup = instance.Psql(fingerprint);
  QTemporaryDir out;
  const QString archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
  ASSERT_EQ(backUp(instance, archive).toStdString(), "");
  instance.Psql(QStringLiteral("delete from kept where v % 2 = 0"), &ok);
  ASSERT_TRUE(ok);
  QString current = instance.Psql(fingerprint);
  ASSERT_NE(current, atBackup);

  // The archive's members, from which the hostile ones are made.
  QList<restoretest::TMember> members;
  {
    TVCLUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    for (int i = 0; i < zip.Count(); ++i)
      members.append({zip.FullName(i), zip.UnZipToBuffer(i)});
  }
  const QString outside = out.filePath(QStringLiteral("outside"));
  ASSERT_TRUE(QDir().mkpath(outside));
  const QString outsideMember = outside.mid(1); // as a member name: the path less its "/"
  const auto withDescriptionLine = [&members](const QByteArray &Lines) {
    QList<restoretest::TMember> result = members;
    for (restoretest::TMember &m : result)
      if (m.Name == QLatin1String("backup.inf"))
        m.Data += "\r\n" + Lines;
    return result;
  };
  struct THostile {
    const char *Name;
    QList<restoretest::TMember> Members;
    QString Error;
  };
  const THostile hostile[] = {
      {"a member climbing out of the root",
       members +
           QList<restoretest::TMember>{
               {QStringLiteral("../") + outsideMember + QStringLiteral("/up"), "x"}},
       QStringLiteral("Архів містить файл з недопустимою назвою \"../%1/up\"").arg(outsideMember)},
      {"a member with an absolute name",
       members + QList<restoretest::TMember>{{outside + QStringLiteral("/abs"), "x"}},
       QStringLiteral("Архів містить файл з недопустимою назвою \"%1/abs\"").arg(outside)},
      {"a parameter file the description puts outside the server",
       withDescriptionLine("[4]\r\nevil.ora=" + outside.toUtf8() + "/\r\n") +
           QList<restoretest::TMember>{{outsideMember + QStringLiteral("/evil.ora"), "x"}},
       QStringLiteral("Файл архіву \"%1/evil.ora\" не є файлом бази даних цього сервера")
           .arg(outsideMember)},
      // The later line would win, and the live file would become what the second folder holds.
      {"a description listing a file again in a second section of its group",
       withDescriptionLine("[0]\r\nSYSTEM.DBF=" + outside.toUtf8() + "/\r\n") +
           QList<restoretest::TMember>{{outsideMember + QStringLiteral("/SYSTEM.DBF"), "x"}},
       QStringLiteral("Опис архіву містить повторні рядки: [0] SYSTEM.DBF; невідомо, який з них "
                      "правильний, тому архів не відновлюється.")},
      {"a description listing a file again in another group",
       withDescriptionLine("[3]\r\nsystem.dbf=" + outside.toUtf8() + "/\r\n"),
       QStringLiteral("Опис архіву називає файл system.dbf двічі: у секціях [0] і [3]; архів не "
                      "відновлюється.")},
  };
  for (const THostile &h : hostile) {
    SCOPED_TRACE(h.Name);
    const QString bkp = out.filePath(QStringLiteral("hostile.bkp"));
    restoretest::WriteZip(bkp, h.Members);
    TRun run(instance);
    run.Connect->Connect();
    TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                        std::make_shared<TNullStartupRequestControler>());
    EXPECT_FALSE(restore.IsPrepare(bkp));
    EXPECT_TRUE(run.Params->Errors.contains(h.Error)) << run.Text();
    EXPECT_EQ(run.Params->Errors.last(), prepareFailed);
    EXPECT_FALSE(run.Params->Logs.contains(QStringLiteral("Зупинка серверу")))
        << "the service was touched";
    EXPECT_TRUE(entriesOf(outside).isEmpty()) << "written outside the database's folders";
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), current);
  }

  {
    SCOPED_TRACE("a member the description does not list is left in the archive");
    const QString bkp = out.filePath(QStringLiteral("extra.bkp"));
    restoretest::WriteZip(bkp, members + QList<restoretest::TMember>{
                                             {outsideMember + QStringLiteral("/stray"), "x"}});
    TRun run(instance);
    run.Connect->Connect();
    TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                        std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(restore.IsPrepare(bkp)) << run.Text();
    EXPECT_TRUE(restore.IsExecute()) << run.Text();
    EXPECT_TRUE(entriesOf(outside).isEmpty()) << "written outside the database's folders";
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/backup.inf")));
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), atBackup);
  }
  instance.Psql(QStringLiteral("delete from kept where v % 3 = 0"), &ok);
  ASSERT_TRUE(ok);
  current = instance.Psql(fingerprint);

  {
    SCOPED_TRACE("the disk fills up while the restore unpacks");
    TRun run(instance);
    run.Connect->Connect();
    auto progress = std::make_shared<TDiskFullWhile>(QStringLiteral("Розархівування"),
                                                     QStringLiteral("Відновлення роботи сервера"));
    TcDBRestore restore(progress.get(), run.Connect, run.Params.get(),
                        std::make_shared<TNullStartupRequestControler>());
    ASSERT_TRUE(restore.IsPrepare(archive)) << run.Text();
    EXPECT_FALSE(restore.IsExecute());
    EXPECT_TRUE(progress->Limited);
    EXPECT_FALSE(restore.FilesRestored());
    const QString said = QStringLiteral("Не вдалося розархівувати резервну копію; файли бази "
                                        "даних залишились без змін.\r\nНе вдалося записати файл ");
    // Then what the archive's error collector gathered, then the end of the restore.
    EXPECT_EQ(run.Params->Errors.size(), 3) << run.Text();
    EXPECT_TRUE(run.Params->Errors.first().startsWith(said)) << run.Text();
    EXPECT_FALSE(run.Params->Errors.first().endsWith(QStringLiteral("Unknown error")))
        << "the system's reason is kept";
    EXPECT_EQ(run.Params->Errors.last(), restoreFailed);
    for (const QString &e : run.Params->Errors)
      EXPECT_FALSE(e.startsWith(QStringLiteral("Базу відновлено"))) << "nothing was restored";
    EXPECT_TRUE(serviceRuns(instance)) << "started again without a hand";
    EXPECT_TRUE(run.Connect->IsConnected());
    EXPECT_EQ(instance.Psql(fingerprint), current);
    EXPECT_TRUE(stagedLeftovers(instance.Home()).isEmpty())
        << stagedLeftovers(instance.Home()).join(' ').toStdString();
  }

  {
    SCOPED_TRACE("the database is down and cannot be started");
    ASSERT_EQ(instance.Tool(QStringLiteral("stop")), 0);
    setService(instance, QStringLiteral("Start"), QStringLiteral("/bin/false"));
    TRun run(instance);
    TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                        std::make_shared<TNullStartupRequestControler>());
    EXPECT_FALSE(restore.IsPrepare(archive));
    setService(instance, QStringLiteral("Start"), toolCommand(instance, QStringLiteral("start")));
    ASSERT_GE(run.Params->Errors.size(), 2) << run.Text();
    EXPECT_TRUE(run.Params->Errors[run.Params->Errors.size() - 2].startsWith(
        QStringLiteral("Відновлення неможливе: база даних не відповідає.\r\n")))
        << run.Text();
    EXPECT_EQ(run.Params->Errors.last(), prepareFailed);
    ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
    EXPECT_EQ(instance.Psql(fingerprint), current);
  }
}

// A cluster whose write-ahead log was moved out of its folder and linked (as "initdb --waldir"
// lays it out) cannot be packed whole: the stand-in's stop refuses to pack it, says which link
// leads where, and runs the server again, so a backup fails at its stop with that reason, its
// files at rest unchanged and nothing lost. With the log back in the cluster's folder the stop
// packs the newest state.
TEST(StandInFailures, AWriteAheadLogOutsideTheClusterIsNeverPackedAndLosesNothing) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 20000) v"), &ok);
  ASSERT_TRUE(ok);
  const TInstanceLayout layout(instance.Home());
  const QString cluster = layout.ClusterDir();
  const QString wal = cluster + QStringLiteral("/pg_wal");
  const QString outside = QFileInfo(instance.Home()).absolutePath() + QStringLiteral("/wal_moved");

  // The log moved while the instance is down, the server started over its cluster directory.
  ASSERT_EQ(instance.Tool(QStringLiteral("stop")), 0);
  QString error;
  ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
  ASSERT_EQ(rename(QFile::encodeName(wal).constData(), QFile::encodeName(outside).constData()), 0);
  ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(wal).constData()), 0);
  ASSERT_EQ(instance.GiveToServer(outside), QString());
  // Whatever the test comes to, the server is stopped and the log goes back where the stand-in
  // keeps it, so that the instance can be stopped and removed.
  const auto putLogBack = [&] {
    if (!QFileInfo(wal).isSymLink())
      return;
    QFile pidFile(cluster + QStringLiteral("/postmaster.pid"));
    if (pidFile.open(QIODevice::ReadOnly)) {
      const pid_t pid = pid_t(pidFile.readLine().trimmed().toInt());
      pidFile.close();
      if (pid > 0)
        ::kill(pid, SIGINT);
      for (int i = 0; i < 600 && QFileInfo::exists(pidFile.fileName()); ++i)
        QThread::msleep(100);
    }
    QFile::remove(wal);
    rename(QFile::encodeName(outside).constData(), QFile::encodeName(wal).constData());
  };
  const auto cleanUp = qScopeGuard(putLogBack);
  ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
  instance.Psql(QStringLiteral("insert into kept select max(v) + 1 from kept"), &ok);
  ASSERT_TRUE(ok);
  const QString newest = instance.Psql(fingerprint);
  QList<QByteArray> atRest;
  for (const TInstanceFile &file : layout.Files())
    atRest.append(ReadTestFile(file.Path));
  const QString told =
      QStringLiteral("pg_wal - посилання на %1, поза папкою кластера %2").arg(outside, cluster);

  // The stand-in's own stop.
  QString output;
  EXPECT_EQ(instance.Tool(QStringLiteral("stop"), &output), 1);
  EXPECT_TRUE(output.contains(told)) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("і сервер знову працює"))) << output.toStdString();

  // A backup: prepared, then ended by the stop, which tells why.
  expectBackupEndedByItsStop(
      instance, [] {}, told);

  // Nothing was lost or replaced: the server runs over the newest state, the files at rest are
  // as they were.
  EXPECT_TRUE(serviceRuns(instance));
  EXPECT_EQ(instance.Psql(fingerprint), newest);
  for (int i = 0; i < layout.Files().size(); ++i)
    EXPECT_TRUE(ReadTestFile(layout.Files()[i].Path) == atRest[i])
        << "replaced " << layout.Files()[i].Path.toStdString();
  EXPECT_TRUE(stagedLeftovers(instance.Home()).isEmpty());

  // The log back in the cluster's folder: the stop packs, the next start has the newest rows.
  putLogBack();
  ASSERT_FALSE(QFileInfo(wal).isSymLink());
  ASSERT_EQ(instance.GiveToServer(wal), QString());
  EXPECT_EQ(instance.Tool(QStringLiteral("stop")), 0);
  EXPECT_EQ(instance.Tool(QStringLiteral("status")), 3);
  ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
  EXPECT_EQ(instance.Psql(fingerprint), newest);
}

// A restore killed while it puts its files in place (between moving a live file aside and putting
// the restored one there, or while it removes the old ones) leaves the database stopped over a
// mix of files. The next start, of the wizard or of -execute (what they call first), or the next
// restore, settles them: the database is then the old one or the restored one, running.
TEST(StandInFailures, ARestoreKilledInItsFinalRenamesIsSettledByTheNextStart) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 3000) v"), &ok);
  ASSERT_TRUE(ok);
  const QString atBackup = instance.Psql(fingerprint);
  QTemporaryDir out;
  const QString archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
  ASSERT_EQ(backUp(instance, archive).toStdString(), "");
  const QString journal = RestoreJournalPath(instance.OracleHome());

  struct TCase {
    const char *Name;
    // The step of the commit the process is killed before, given the number of its files: each
    // file is moved aside and the restored one put in place (two steps each), then the old ones
    // are removed.
    std::function<int(int)> KillAt;
    bool Restored;  // the database afterwards: the restored one, else the old one
    bool ByRestore; // settled by the next restore rather than by a program's start
  };
  const TCase cases[] = {
      {"killed with the first live file moved aside", [](int) { return 1; }, false, false},
      {"killed with half the files replaced", [](int n) { return n; }, false, false},
      {"killed with the last live file aside", [](int n) { return 2 * n - 1; }, false, false},
      {"killed with every file replaced, the old ones kept", [](int n) { return 2 * n; }, false,
       false},
      {"killed while the old files are removed", [](int n) { return 2 * n + 1; }, true, false},
      {"killed with half the files replaced, then restored again", [](int n) { return n; }, true,
       true},
  };
  int changed = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    instance.Psql(QStringLiteral("delete from kept where v % 7 = %1").arg(changed++), &ok);
    ASSERT_TRUE(ok);
    const QString old = instance.Psql(fingerprint);
    ASSERT_NE(old, atBackup);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TRun run(instance);
      TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                          std::make_shared<TNullStartupRequestControler>());
      if (!restore.IsPrepare(archive))
        _exit(2);
      RunRestoreKilledAt(restore, c.KillAt);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the restore ended on its own: " << status;
    ASSERT_TRUE(QFileInfo::exists(journal));
    EXPECT_FALSE(serviceRuns(instance)) << "a restore killed in the middle leaves it stopped";

    if (c.ByRestore) {
      TRun run(instance);
      TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                          std::make_shared<TNullStartupRequestControler>());
      ASSERT_TRUE(restore.IsPrepare(archive)) << run.Text();
      EXPECT_TRUE(restore.IsExecute()) << run.Text();
      EXPECT_FALSE(run.Params->Logs.filter(QStringLiteral("Файли бази даних повернуто")).isEmpty())
          << run.Text();
    } else {
      auto user = std::make_shared<TScriptedUserInteraction>();
      SetUserInteraction(user);
      RecoverInterruptedRestoreAtStart();
      SetUserInteraction(nullptr);
      ASSERT_EQ(user->Shown.size(), 1);
      const QString told = user->Shown[0].Text;
      EXPECT_TRUE(told.contains(c.Restored ? QStringLiteral("Заміну файлів завершено")
                                           : QStringLiteral("Файли бази даних повернуто")))
          << told.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), c.Restored ? atBackup : old);
    QStringList leftovers = stagedLeftovers(instance.Home());
    QDirIterator it(instance.Home() + QStringLiteral("/oraclexe"), {QStringLiteral("*.replaced")},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      leftovers.append(it.next());
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
  }
}

// Two backups started at once: the second is refused before it asks the database anything, with
// a message of its own, and the first one is not disturbed. Once the first is over the second may
// run. A restore is kept out the same way.
TEST(StandInFailures, ASecondBackupStartedAtOnceIsRefusedWithItsOwnMessage) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 1000) v"), &ok);
  ASSERT_TRUE(ok);
  const QString before = instance.Psql(fingerprint);
  QTemporaryDir out;
  TRun first(instance);
  TcDBBackup backup(nullptr, first.Connect, first.Params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  ASSERT_TRUE(backup.IsPrepare(out.filePath(QStringLiteral("first.bkp")), QString()))
      << first.Text();

  TRun second(instance);
  TcDBBackup other(nullptr, second.Connect, second.Params.get(),
                   std::make_shared<TNullStartupRequestControler>());
  EXPECT_FALSE(other.IsPrepare(out.filePath(QStringLiteral("second.bkp")), QString()));
  EXPECT_EQ(second.Params->Errors,
            (QStringList{InstanceBusyText(), QStringLiteral("Підготовка до резервного копіювання "
                                                            "завершена з помилками")}));
  EXPECT_FALSE(
      second.Params->Logs.contains(QStringLiteral("Перевірка можливості підключення до серверу")))
      << "the database was asked";
  TRun restoring(instance);
  TcDBRestore restore(nullptr, restoring.Connect, restoring.Params.get(),
                      std::make_shared<TNullStartupRequestControler>());
  WriteTestFile(out.filePath(QStringLiteral("any.bkp")), "not read");
  EXPECT_FALSE(restore.IsPrepare(out.filePath(QStringLiteral("any.bkp"))));
  EXPECT_TRUE(restoring.Params->Errors.contains(InstanceBusyText())) << restoring.Text();
  EXPECT_TRUE(serviceRuns(instance));

  EXPECT_TRUE(backup.IsExecute()) << first.Text();
  EXPECT_TRUE(other.IsPrepare(out.filePath(QStringLiteral("second.bkp")), QString()))
      << second.Text();
  EXPECT_TRUE(other.IsExecute()) << second.Text();
  EXPECT_TRUE(serviceRuns(instance));
  EXPECT_EQ(instance.Psql(fingerprint), before);
}

// A caller's limit on open files (ulimit -n) is one the database service must not start under:
// a soft one is lifted to the hard one; a hard one too low for the server that only a privileged
// user could lift keeps the service from stopping, so a backup never leaves the database down.
// A restore whose server then cannot start does not blame the archive.
TEST(StandInFailures, ALimitOnOpenFilesNeverLeavesTheDatabaseStopped) {
  TStandInInstance instance;
  ASSERT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
  bool ok = false;
  instance.Psql(QStringLiteral("create table kept as select generate_series(1, 2000) v"), &ok);
  ASSERT_TRUE(ok);
  const bool privileged = mayLiftHardLimits();
  const QString refused = QStringLiteral("сервер не зупинено: сервер не запуститься з "
                                         "обмеженням на %1 відкритих файлів");
  struct TCase {
    const char *Name;
    const char *Limit; // the shell's ulimit arguments the service commands run under
    bool BackedUp;
    QString Reason; // the stop's reason when it refuses
  };
  const TCase cases[] = {
      {"a soft limit of 40", "-S -n 40", true, {}},
      {"a hard limit of 40", "-n 40", privileged, privileged ? QString() : refused.arg(40)},
      {"a hard limit of 64", "-n 64", privileged, privileged ? QString() : refused.arg(64)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    instance.Psql(QStringLiteral("insert into kept select max(v) + 1 from kept"), &ok);
    ASSERT_TRUE(ok);
    const QString before = instance.Psql(fingerprint);
    const auto limited = [&](const char *Command) {
      return QStringLiteral("/bin/sh -c \"ulimit %1; exec %2\"")
          .arg(QLatin1String(c.Limit), toolCommand(instance, QLatin1String(Command)));
    };
    setService(instance, QStringLiteral("Stop"), limited("stop"));
    setService(instance, QStringLiteral("Start"), limited("start"));
    setService(instance, QStringLiteral("Timeout"), QStringLiteral("90"));
    const auto restoreCommands = qScopeGuard([&] {
      setService(instance, QStringLiteral("Stop"), toolCommand(instance, QStringLiteral("stop")));
      setService(instance, QStringLiteral("Start"), toolCommand(instance, QStringLiteral("start")));
    });
    if (c.BackedUp) {
      QTemporaryDir out;
      EXPECT_EQ(backUp(instance, out.filePath(QStringLiteral("b.bkp"))).toStdString(), "");
      EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("b.bkp"))).size() > 0);
    } else {
      expectBackupEndedByItsStop(
          instance, [] {}, c.Reason);
    }
    EXPECT_TRUE(serviceRuns(instance));
    EXPECT_EQ(instance.Psql(fingerprint), before);
  }

  // A good archive whose restore ends in a server that cannot start (under a hard limit it
  // inherits from the service's start) is not called unfit: the service's reason is told.
  if (privileged)
    return; // the limit is lifted for the server, which then starts
  QTemporaryDir out;
  const QString archive = out.filePath(QStringLiteral("UpdateBackup.bkp"));
  ASSERT_EQ(backUp(instance, archive).toStdString(), "");
  const QString atBackup = instance.Psql(fingerprint);
  instance.Psql(QStringLiteral("delete from kept where v % 2 = 0"), &ok);
  ASSERT_TRUE(ok);
  setService(instance, QStringLiteral("Start"),
             QStringLiteral("/bin/sh -c \"ulimit -n 40; exec %1\"")
                 .arg(toolCommand(instance, QStringLiteral("start"))));
  TRun run(instance);
  run.Connect->Connect();
  TcDBRestore restore(nullptr, run.Connect, run.Params.get(),
                      std::make_shared<TNullStartupRequestControler>());
  ASSERT_TRUE(restore.IsPrepare(archive)) << run.Text();
  EXPECT_FALSE(restore.IsExecute());
  setService(instance, QStringLiteral("Start"), toolCommand(instance, QStringLiteral("start")));
  const QStringList told =
      run.Params->Errors.filter(QStringLiteral("сервер не запуститься з обмеженням на 40 "
                                               "відкритих файлів"));
  ASSERT_FALSE(told.isEmpty()) << run.Text();
  EXPECT_TRUE(told[0].startsWith(QStringLiteral("Служба сервера повідомила: "))) << run.Text();
  for (const QString &e : run.Params->Errors)
    EXPECT_FALSE(e.contains(QStringLiteral("непридатну"))) << "a good archive blamed";
  EXPECT_TRUE(run.Params->Errors.filter(QStringLiteral("сервер БД не запустився")).size() == 1)
      << run.Text();
  ASSERT_EQ(instance.Tool(QStringLiteral("start")), 0);
  EXPECT_EQ(instance.Psql(fingerprint), atBackup) << "the archive was good";
}
