// tovek-instance: the database instance stand-in over a PostgreSQL cluster. The service layer
// runs it as the database service's Status, Start and Stop commands:
//   tovek-instance status <home>   exit 0 running; 3 stopped (everything packed into the files
//                                  at rest); 2 the server is down but its cluster directory
//                                  holds what the files at rest lack (a stop that did not
//                                  finish: not stopped); 4 no instance there
//   tovek-instance start <home>    unpacks the files at rest into the cluster directory (unless
//                                  an unpacked one is there: it is newer) and starts the server;
//                                  a restore's record in the server home is settled first (a cut
//                                  commit finished or undone), or the start refuses (exit 1)
//   tovek-instance stop <home>     stops the cluster and packs it into the files at rest; when
//                                  the packing fails the server is started again (the instance
//                                  keeps running) and the exit code is 1
//   tovek-instance create <home> [port]   a new stopped instance (initdb); the superuser
//                                  tovek_super gets the password of TOVEK_INSTANCE_PASSWORD
// Run as root, the cluster runs as the "postgres" system user. Layout: InstanceLayout.h.
#include "InstanceLayout.h"
#include "backup/RestoreJournal.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString section = QStringLiteral("Instance");
const QString runAsUser = QStringLiteral("postgres");

// PostgreSQL refuses to start with fewer than 58 descriptors free beyond those it has open when it
// starts ("insufficient file descriptors"); 128 leaves room for what it inherits.
constexpr rlim_t serverOpenFiles = 128;
// What a service manager gives a service by default, lifted to when the privilege allows.
constexpr rlim_t serviceOpenFiles = 1024;

// Where the output of a program that failed goes: its own words are the server's and the
// system's, in their language, so the operator finds them here while this program's one line
// (what the service layer passes on) says what failed in the user's language.
QString &failureLog() {
  static QString path;
  return path;
}

int fail(const QString &Text) {
  std::fprintf(stderr, "tovek-instance: %s\n", Text.toLocal8Bit().constData());
  return 1;
}

QString binDir(const TIniFile &Ini) {
  const QString configured = Ini.ReadString(section, QStringLiteral("BinDir"), QString());
  if (!configured.isEmpty())
    return configured;
  QStringList versions =
      QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  std::sort(versions.begin(), versions.end(),
            [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
  return versions.isEmpty() ? QString()
                            : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

bool asRoot() { return geteuid() == 0; }

// Runs a program (as the cluster's user when root); its output goes to ours unless Quiet.
int run(QStringList Argv, bool AsClusterUser, QString *Output = nullptr) {
  if (AsClusterUser && asRoot())
    Argv = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), runAsUser,
                       QStringLiteral("--")} +
           Argv;
  TChildProcess process(Argv);
  process.SetCaptureOutput(true);
  if (!process.Start()) {
    std::fprintf(stderr, "%s\n", process.ErrorText().toLocal8Bit().constData());
    return -1;
  }
  QByteArray out;
  while (!process.WaitFor(50))
    out += process.ReadOutput();
  out += process.ReadOutput();
  if (Output) {
    *Output = QString::fromLocal8Bit(out);
  } else if (process.ExitCode() != 0 && !out.isEmpty()) {
    QFile log(failureLog());
    if (!failureLog().isEmpty() && QDir().mkpath(QFileInfo(log).absolutePath()) &&
        log.open(QIODevice::Append))
      log.write(out);
    else
      std::fwrite(out.constData(), 1, size_t(out.size()), stderr); // nowhere else to keep them
  }
  return process.ExitCode();
}

bool giveToClusterUser(const QString &Path) {
  if (!asRoot())
    return true;
  return run({QStringLiteral("chown"), QStringLiteral("-R"), runAsUser + u':', Path}, false) == 0;
}

bool isRunning(const TInstanceLayout &Layout, const TIniFile &Ini) {
  if (!QFileInfo::exists(Layout.ClusterDir() + QStringLiteral("/postmaster.pid")))
    return false;
  QString ignored;
  return run({binDir(Ini) + QStringLiteral("/pg_ctl"), QStringLiteral("status"),
              QStringLiteral("-D"), Layout.ClusterDir()},
             true, &ignored) == 0;
}

// What the dictionary views of the instance read (db/instance.sql).
bool writeFileList(const TInstanceLayout &Layout, const TIniFile &Ini) {
  const QString text = Layout.FileList(
      Ini.ReadString(section, QStringLiteral("Edition"), QStringLiteral("XE")),
      Ini.ReadString(section, QStringLiteral("Version"), QStringLiteral("10.2.0.1.0")),
      Ini.ReadString(section, QStringLiteral("Host"), HostName()));
  QFile out(Layout.ClusterDir() + QStringLiteral("/tovek_instance.list"));
  if (!out.open(QIODevice::WriteOnly))
    return false;
  return out.write(text.toUtf8()) >= 0 && out.flush();
}

enum : int { exRunning = 0, exNotPacked = 2, exStopped = 3, exNoInstance = 4 };

bool hasCluster(const TInstanceLayout &Layout) {
  return QFileInfo::exists(Layout.ClusterDir()) || QFileInfo(Layout.ClusterDir()).isSymLink();
}

int status(const TInstanceLayout &Layout) {
  if (!QFileInfo::exists(Layout.IniFile()))
    return exNoInstance;
  TIniFile ini(Layout.IniFile());
  if (isRunning(Layout, ini))
    return exRunning;
  // Only files at rest that hold everything may be copied as the database: a cluster directory
  // still there means a stop that did not pack it (cut short, or the disk full).
  return hasCluster(Layout) ? exNotPacked : exStopped;
}

// Lifts this process's open-files limit as far as it may (a server it starts inherits it): the
// soft one to the hard one, both to a service's default when the hard one is lower and the
// privilege allows. The soft limit now in force.
rlim_t liftOpenFilesLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return RLIM_INFINITY; // nothing known to hold the server back
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < serviceOpenFiles) {
    const struct rlimit service { serviceOpenFiles, serviceOpenFiles };
    if (setrlimit(RLIMIT_NOFILE, &service) == 0)
      return serviceOpenFiles;
  }
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

// The highest open-files limit a server started from this process could get.
rlim_t reachableOpenFiles() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max >= serverOpenFiles)
    return RLIM_INFINITY;
  struct rlimit raised = limit;
  raised.rlim_max = serviceOpenFiles;
  raised.rlim_cur = std::min(limit.rlim_cur, serviceOpenFiles);
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
    return limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit); // only asked whether it could; the start lifts it
  return serviceOpenFiles;
}

QString openFilesText(rlim_t Limit) {
  return QStringLiteral("сервер не запуститься з обмеженням на %1 відкритих файлів, яке може "
                        "зняти лише привілейований користувач: йому потрібно щонайменше %2")
      .arg(qulonglong(Limit))
      .arg(qulonglong(serverOpenFiles));
}

int start(const TInstanceLayout &Layout) {
  if (!QFileInfo::exists(Layout.IniFile()))
    return fail(QStringLiteral("у папці %1 немає бази даних").arg(Layout.Home()));
  TIniFile ini(Layout.IniFile());
  if (isRunning(Layout, ini))
    return 0;
  // pg_ctl hands the cluster and log paths to a shell inside double quotes, where these
  // characters would change the command.
  for (const QChar c : {u'"', u'$', u'`', u'\\'})
    if (Layout.Home().contains(c))
      return fail(QStringLiteral("сервер не можна запустити в папці, назва якої містить %1: %2")
                      .arg(c)
                      .arg(Layout.Home()));
  // The same for the number of open files: the soft limit goes up to the hard one, the hard one
  // to a service's default where the privilege allows; a server that could not start under what
  // is left is not tried, and nothing is unpacked for it.
  // A restore's record in the server's folder: the server never comes up over a mix of old and
  // restored files. A commit that was cut is finished or undone first; one under way, or files a
  // server already ran over, keep it down.
  QString refused;
  if (!SettleRestoreJournalForServiceStart(Layout.OracleHome(), refused))
    return fail(refused);
  const rlim_t openFiles = liftOpenFilesLimit();
  if (openFiles < serverOpenFiles)
    return fail(openFilesText(openFiles));
  QString error;
  // A cluster directory left by a stop that could not pack it is newer than the files at rest:
  // the server starts over it as it is.
  const bool unpacked = !hasCluster(Layout);
  if (unpacked && !Layout.Unpack(error))
    return fail(error);
  // Until the server runs, a cluster directory unpacked now holds nothing the files at rest lack:
  // a failure before that removes it again, so that the next start unpacks afresh. One that was
  // there before is kept whatever happens.
  const auto failBeforeServer = [&Layout, unpacked](const QString &Text) {
    QString ignored; // the failure reported is the first one
    if (unpacked)
      Layout.DiscardCluster(ignored);
    return fail(Text);
  };
  if (!writeFileList(Layout, ini))
    return failBeforeServer(QStringLiteral("не вдалося записати перелік файлів бази даних"));
  // The port and the socket folder go into the cluster's settings file rather than onto a
  // command line, where a folder with blanks or quotes would be split.
  if (!Layout.WriteServerSettings(
          ini.ReadString(section, QStringLiteral("Port"), QStringLiteral("5432")), error))
    return failBeforeServer(error);
  const QString logDir = Layout.Home() + QStringLiteral("/run/log");
  QDir().mkpath(Layout.SocketDir());
  QDir().mkpath(logDir);
  if (!giveToClusterUser(Layout.ClusterDir()) || !giveToClusterUser(Layout.SocketDir()) ||
      !giveToClusterUser(logDir))
    return failBeforeServer(
        QStringLiteral("не вдалося передати кластер користувачу %1").arg(runAsUser));
  // A file-size limit put on whoever runs this command (a stop packing under one starts the server
  // again) is not the server's, and neither is the signal this program ignores: a service runs
  // with the system's limits, as one the service manager starts would. Lifting a hard limit
  // takes the privilege a service manager has; without it the soft limit goes up to the hard one
  // and the operator is told, since the server's writes would then fail past it.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const struct rlimit none { RLIM_INFINITY, RLIM_INFINITY };
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_FSIZE, &limit);
      if (limit.rlim_max != RLIM_INFINITY)
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("tovek-instance: сервер запускається з обмеженням розміру "
                                    "файлу %1 байт, яке може зняти лише привілейований "
                                    "користувач")
                         .arg(qulonglong(limit.rlim_max))
                         .toLocal8Bit()
                         .constData());
    }
  }
  signal(SIGXFSZ, SIG_DFL);
  const QString serverLog = logDir + QStringLiteral("/server.log");
  const int rc = run({binDir(ini) + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                      Layout.ClusterDir(), QStringLiteral("-l"), serverLog, QStringLiteral("-w"),
                      QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                     true);
  if (rc == 0)
    return 0;
  // A server that never came up changed nothing the files at rest lack: a cluster unpacked now
  // goes again, so that the instance counts as stopped (a restore may then put other files
  // back). One still coming up, or one that was there before, is kept.
  if (isRunning(Layout, ini))
    return fail(QStringLiteral("сервер не запустився вчасно (подробиці в %1)").arg(serverLog));
  return failBeforeServer(QStringLiteral("сервер не запустився (подробиці в %1)").arg(serverLog));
}

// Whether a server this process starts can be given the system's file-size limit: a hard limit
// the caller set goes (the soft one, which this process's own writes obey, stays) when the
// process has the privilege to lift it.
bool canLiftFileSizeLimit(rlim_t &Hard) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY)
    return true;
  Hard = limit.rlim_max;
  limit.rlim_max = RLIM_INFINITY;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int stop(const TInstanceLayout &Layout) {
  if (!QFileInfo::exists(Layout.IniFile()))
    return fail(QStringLiteral("у папці %1 немає бази даних").arg(Layout.Home()));
  TIniFile ini(Layout.IniFile());
  // A stop whose packing fails starts the server again, and so does whoever stopped it; under a
  // hard limit nobody can lift it would inherit it and then fail its own writes, or not start
  // at all for want of open files. The running server is left alone instead.
  rlim_t hard = 0;
  if (isRunning(Layout, ini) && !canLiftFileSizeLimit(hard))
    return fail(QStringLiteral("сервер не зупинено: ця команда працює з обмеженням розміру файлу "
                               "%1 байт, яке успадкував би знову запущений сервер")
                    .arg(qulonglong(hard)));
  if (const rlim_t files = reachableOpenFiles(); files < serverOpenFiles && isRunning(Layout, ini))
    return fail(QStringLiteral("сервер не зупинено: ") + openFilesText(files));
  if (isRunning(Layout, ini) &&
      run({binDir(ini) + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), Layout.ClusterDir(),
           QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
           QStringLiteral("stop")},
          true) != 0)
    return fail(QStringLiteral("сервер не зупинився"));
  // A cluster directory left by an earlier stop that could not pack it (or by a server that
  // ended on its own) is packed now: it is newer than the files at rest.
  if (!QFileInfo::exists(Layout.ClusterDir()))
    return 0;
  QString error;
  if (!Layout.Pack(error)) {
    // The files at rest are as they were and lack the cluster's changes: the instance is not
    // stopped. It goes on running over its cluster directory, which nothing removes.
    const int restarted = start(Layout);
    return fail(QStringLiteral("кластер не збережено у файли бази даних (%1); папку %2 залишено, "
                               "і сервер %3")
                    .arg(error, Layout.ClusterDir(),
                         restarted == 0 ? QStringLiteral("знову працює")
                                        : QStringLiteral("не вдалося запустити знову")));
  }
  if (!Layout.DiscardCluster(error))
    return fail(error);
  return 0;
}

int create(const TInstanceLayout &Layout, const QString &Port) {
  const QByteArray password = qgetenv("TOVEK_INSTANCE_PASSWORD");
  if (password.isEmpty())
    return fail(QStringLiteral("TOVEK_INSTANCE_PASSWORD must hold the superuser's password"));
  const QString runDir = Layout.Home() + QStringLiteral("/run");
  if (!QDir().mkpath(runDir))
    return fail(QStringLiteral("cannot create %1").arg(runDir));
  // The cluster's user must reach the run folder through the home.
  QFile::setPermissions(Layout.Home(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
  QFile::setPermissions(runDir, QFile::permissions(Layout.Home()));
  TIniFile ini(Layout.IniFile());
  ini.WriteString(section, QStringLiteral("SID"), Layout.SID());
  ini.WriteString(section, QStringLiteral("Port"), Port);
  if (!ini.ValueExists(section, QStringLiteral("Edition")))
    ini.WriteString(section, QStringLiteral("Edition"), QStringLiteral("XE"));
  if (!ini.ValueExists(section, QStringLiteral("Version")))
    ini.WriteString(section, QStringLiteral("Version"), QStringLiteral("10.2.0.1.0"));

  QDir(Layout.ClusterDir()).removeRecursively();
  QDir().mkpath(Layout.ClusterDir());
  const QString pwFile = runDir + QStringLiteral("/initdb.pw");
  {
    QFile pw(pwFile);
    if (!pw.open(QIODevice::WriteOnly))
      return fail(QStringLiteral("cannot write %1").arg(pwFile));
    pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    pw.write(password + '\n');
  }
  giveToClusterUser(pwFile);
  giveToClusterUser(Layout.ClusterDir());
  QString log;
  const int rc = run(
      {binDir(ini) + QStringLiteral("/initdb"), QStringLiteral("-D"), Layout.ClusterDir(),
       QStringLiteral("-U"), QStringLiteral("tovek_super"), QStringLiteral("--pwfile=") + pwFile,
       QStringLiteral("--auth-local=scram-sha-256"), QStringLiteral("--auth-host=scram-sha-256"),
       QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")},
      true, &log);
  QFile::remove(pwFile);
  if (rc != 0) {
    std::fwrite(log.toLocal8Bit().constData(), 1, size_t(log.toLocal8Bit().size()), stderr);
    return fail(QStringLiteral("initdb failed"));
  }
  QString error;
  if (!Layout.Pack(error) || !Layout.DiscardCluster(error))
    return fail(error);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  // The database's files, the password file and the folders that hold them are this user's
  // alone from the moment they are made; what others must reach is widened on purpose.
  umask(077);
  // A file-size limit then fails the write that exceeds it, which is reported and undone like a
  // full disk, instead of killing the program half-way through the files at rest.
  signal(SIGXFSZ, SIG_IGN);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3)
    return fail(QStringLiteral("usage: tovek-instance status|start|stop|create <home> [port]"));
  const QString command = args[1];
  const QString home = args[2];
  failureLog() = home + QStringLiteral("/run/log/tovek-instance.log");
  QString sid = QStringLiteral("XE");
  if (QFileInfo::exists(TInstanceLayout(home).IniFile()))
    sid = TIniFile(TInstanceLayout(home).IniFile()).ReadString(section, QStringLiteral("SID"), sid);
  const TInstanceLayout layout(home, sid);
  if (command == QLatin1String("status"))
    return status(layout);
  if (command == QLatin1String("start"))
    return start(layout);
  if (command == QLatin1String("stop"))
    return stop(layout);
  if (command == QLatin1String("create"))
    return create(layout, args.size() > 3 ? args[3] : QStringLiteral("5432"));
  return fail(QStringLiteral("unknown command %1").arg(command));
}
