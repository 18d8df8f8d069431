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
#include "backup/cDBBackup.h"
#include "backup/cDBRestore.h"
#include "platform/IniFile.h"
#include "shared/util/uUtilites.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"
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
  std::shared_ptr<TSessionConnect> Connect;
  explicit TRun(const TStandInInstance &Instance) {
    Params->RegKey = GetInstalledServerKey();
    Connect = std::make_shared<TSessionConnect>(Instance.OwnerUser(), Instance.OwnerPassword());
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
           : QStringLiteral(
                 "the server is not stopped: this command runs under a file-size limit")},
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
  const QString told = QStringLiteral("pg_wal is a link to %1, outside the cluster directory %2")
                           .arg(outside, cluster);

  // The stand-in's own stop.
  QString output;
  EXPECT_EQ(instance.Tool(QStringLiteral("stop"), &output), 1);
  EXPECT_TRUE(output.contains(told)) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("the server runs again"))) << output.toStdString();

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
