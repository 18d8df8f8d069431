// The real program run unattended ("tovek -execute") on a package made by scripts/make-package,
// treated as an operator's shell treats it: its output closed before it writes a line, and a
// stop signal (SIGTERM, SIGINT, SIGHUP) sent while a statement in the middle of a version folder
// runs. Checked in the exit code, the console's error output, the log archive and the database
// from a session of its own, and by running the package again.
#include "support/ShellTestSupport.h"

#include "DbSession.h"
#include "ScopedEnv.h"
#include "platform/CodePage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// The program started with every stop signal at its default, as from an interactive shell
// (a test runner started in the background would hand its own ignored SIGINT on), but for
// Ignored, which it gets ignored, as nohup hands it on; standard input from /dev/null and both
// outputs to Output.
pid_t startProgram(const QString &Program, const QStringList &Args, int Output, int Ignored = 0) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, Output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, Output, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    if (sig != Ignored)
      sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  QList<QByteArray> bytes{QFile::encodeName(Program)};
  for (const QString &arg : Args)
    bytes << QFile::encodeName(arg);
  std::vector<char *> argv;
  for (QByteArray &b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  if (Ignored)
    sigaction(Ignored, &ignore, &before);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0)
    pid = -1;
  if (Ignored)
    sigaction(Ignored, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// How a started program ended: its exit code, or -(signal) when a signal ended it; nothing
// when it had not ended within Ms (it is then killed).
std::optional<int> waitForProgram(pid_t Pid, int Ms) {
  const QDeadlineTimer deadline(Ms);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(Pid, &status, WNOHANG);
    if (done == Pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (done < 0 || deadline.hasExpired()) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      return std::nullopt;
    }
    QThread::msleep(20);
  }
}

// Reads what is there to read within Ms.
QByteArray readSome(int Fd, int Ms) {
  pollfd p{Fd, POLLIN, 0};
  if (poll(&p, 1, Ms) <= 0)
    return {};
  char buffer[4096];
  const ssize_t got = read(Fd, buffer, sizeof buffer);
  return got > 0 ? QByteArray(buffer, got) : QByteArray();
}

class UnattendedRunDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = testenv::OwnerLogon()->user;
    sql(q("drop table if exists run_items"));
    sql(q("drop table if exists run_pause"));
    sql(q("create table run_items (id integer primary key)"));
    // How long the middle item of the second folder waits on the server.
    sql(q("create table run_pause (seconds integer)"));
    package = makePackage();
  }
  void TearDown() override {
    if (!testenv::TestDatabase())
      return;
    sql(q("drop table if exists run_items"));
    sql(q("drop table if exists run_pause"));
    sql(q("delete from dict_setting where setting_id = 'UPDATE_VERSION_QRV'"));
  }

  QVariant sql(const QString &Sql) { return OwnerSql(Sql); }
  QString setting(const char *Id) {
    return sql(q("select setting_value from dict_setting where setting_id = '%1'").arg(q(Id)))
        .toString();
  }
  QString rows() {
    return sql(q("select coalesce(string_agg(id::text, ',' order by id), '') from run_items"))
        .toString();
  }
  void reset(int PauseSeconds) {
    sql(q("delete from run_items"));
    sql(q("delete from run_pause"));
    sql(q("insert into run_pause values (%1)").arg(PauseSeconds));
    sql(q("delete from dict_setting where setting_id in ('PROGRAM_VERSION_QRV', "
          "'UPDATE_VERSION_QRV')"));
    sql(q("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.1.0.0')"));
    QFile::remove(log);
  }
  // The middle statement of the second folder runs on the server.
  bool pauseRuns() {
    return sql(q("select count(*) from pg_stat_activity where state = 'active' and query like "
                 "'%pg_sleep(%' and pid <> pg_backend_pid()"))
               .toInt() > 0;
  }
  // Starts the package and reads its output until the middle item of the second folder is
  // printed as a stage; Fd is then the read end of its output. The database is asked only
  // after that: a session of the owner's before the run began would make it refuse the run.
  // -1 when it could not be started or printed no such stage within a minute (it is ended).
  pid_t startUntilPause(int &Fd, QByteArray &Output, int Ignored = 0) {
    int fds[2];
    if (pipe(fds) != 0)
      return -1;
    const pid_t pid = startProgram(package, {q("-execute"), log}, fds[1], Ignored);
    close(fds[1]);
    Fd = fds[0];
    const QDeadlineTimer started(60000);
    while (pid > 0 && !Output.contains("020_pause") && !started.hasExpired())
      Output += readSome(Fd, 100);
    if (pid > 0 && !Output.contains("020_pause")) {
      waitForProgram(pid, 0);
      return -1;
    }
    return pid;
  }
  // The members of the copied log archive: base names, and the texts joined.
  QStringList memberNames() const {
    QStringList names;
    for (const auto &m : ZipMembers(log))
      names << m.first.mid(14);
    return names;
  }
  QString memberTexts() const {
    QString text;
    for (const auto &m : ZipMembers(log))
      text += FromCp1251(m.second) + u'\n';
    return text;
  }

  // Two folders: the first inserts 1; the second inserts 2, waits as long as run_pause says,
  // then inserts 3.
  QString makePackage() {
    const QDir base(dir.path());
    const QList<QPair<QString, QString>> items = {
        {q("Upd1.1.1.0.0/010_one.sql"), q("insert into run_items values (1);\n")},
        {q("Upd1.1.1.0.1/010_two.sql"), q("insert into run_items values (2);\n")},
        {q("Upd1.1.1.0.1/020_pause.sql"),
         q("select pg_sleep((select seconds from run_pause)) from dual;\n"
           "insert into run_items values (20);\n")},
        {q("Upd1.1.1.0.1/030_three.sql"), q("insert into run_items values (3);\n")},
    };
    for (const auto &item : items) {
      base.mkpath(QFileInfo(base.filePath(q("items/") + item.first)).path());
      writeFile(base.filePath(q("items/") + item.first), item.second);
    }
    writeFile(base.filePath(q("items/Init.ini")), TestManifest(owner));
    // The owner's password stays out of the package: the program finds it in the cluster's
    // password file.
    writeFile(base.filePath(q("params.ini")),
              q("[Form]\nFormCaption='Перевірка'\nVersionCaption='1.2.0.0'\nVersionDetail=''\n"
                "SchemeLogin=%1\nSchemePassword=\nProgName=QRV\nIsNeedVerify=0\n"
                "PackagePassword=%2\n")
                  .arg(owner, QUuid::createUuid().toString(QUuid::Id128)));
    const QString file = base.filePath(q("package"));
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(
        testenv::SourceDir() + q("/scripts/make-package"),
        {q("--build"), QFileInfo(q(TOVEK_PROGRAM)).absoluteDir().absoluteFilePath(q("../..")),
         q("--utf8-items"), base.filePath(q("items")), base.filePath(q("params.ini")), file});
    EXPECT_TRUE(make.waitForFinished(120000));
    EXPECT_EQ(make.exitCode(), 0) << make.readAll().toStdString();
    return file;
  }
  static void writeFile(const QString &Path, const QString &Text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Text.toUtf8());
  }

  QString owner;
  QTemporaryDir dir;
  TTestTempFolder temp;
  TTestRegistry registry;
  QString package;
  const QString log = dir.filePath(q("run.out"));
};

// Every write of the program meets a pipe nobody reads (the operator's "| head" gone): the
// upgrade runs to its end all the same and its log archive is copied.
TEST_F(UnattendedRunDb, ClosedOutputDoesNotStopTheRun) {
  reset(0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t pid = startProgram(package, {q("-execute"), log}, fds[1]);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  const std::optional<int> ended = waitForProgram(pid, 120000);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, 0) << "a negative code is the signal that ended the program";
  EXPECT_EQ(memberNames(), (QStringList{q("UPD1.1.1.0.0.txt"), q("UPD1.1.1.0.1.txt"),
                                        q("ServiceScripts.txt"), q("ErrantScripts.txt")}));
  EXPECT_EQ(rows(), q("1,2,3,20"));
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), q("1.2.0.0"));
}

// A stop signal while the second folder's middle statement runs: the statement is cancelled at
// once, nothing of the folder stays, the first folder stays recorded, the log archive tells why,
// the exit code is the table's 255, and the folder's update row makes the next run refuse (4)
// without changing anything.
TEST_F(UnattendedRunDb, StopSignalInsideAFolderEndsTheRunInOrder) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const QString name = signal == SIGTERM  ? q("SIGTERM")
                         : signal == SIGINT ? q("SIGINT")
                                            : q("SIGHUP");
    SCOPED_TRACE(name.toStdString());
    reset(120);
    int out = -1;
    QByteArray output;
    const pid_t pid = startUntilPause(out, output);
    ASSERT_GT(pid, 0) << output.toStdString();
    const QDeadlineTimer started(60000);
    while (!pauseRuns() && !started.hasExpired())
      output += readSome(out, 100);
    ASSERT_FALSE(started.hasExpired()) << output.toStdString();
    const QDeadlineTimer sent(20000);
    ASSERT_EQ(kill(pid, signal), 0);
    const std::optional<int> ended = waitForProgram(pid, 20000);
    ASSERT_TRUE(ended.has_value()) << "the statement was not cancelled";
    while (!sent.hasExpired()) {
      const QByteArray more = readSome(out, 0);
      if (more.isEmpty())
        break;
      output += more;
    }
    close(out);
    const QString printed = FromCharset(output, ConsoleCharset());
    EXPECT_EQ(*ended, 255) << printed.toStdString();
    // The console writes the Ukrainian i as the Latin one.
    // Told once, whoever tells it first (the run's end, or the command after it).
    EXPECT_EQ(printed.count(q("Модифiкацiю перервано сигналом ") + name + u'.'), 1)
        << printed.toStdString();
    EXPECT_EQ(printed.count(q("перервано сигналом")), 1) << printed.toStdString();

    // The stopped folder's log is its own member, as a finished folder's is.
    EXPECT_EQ(memberNames(), (QStringList{q("UPD1.1.1.0.0.txt"), q("UPD1.1.1.0.1.txt"),
                                          q("ServiceScripts.txt"), q("ErrantScripts.txt")}));
    const QString texts = memberTexts();
    EXPECT_TRUE(texts.contains(q("ORA-01013"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(q("Модифікацію перервано сигналом ") + name)) << texts.toStdString();
    EXPECT_FALSE(texts.contains(q("030_three"))) << texts.toStdString();
    EXPECT_EQ(rows(), q("1"));
    EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), q("1.1.1.0.0"));
    EXPECT_EQ(setting("UPDATE_VERSION_QRV"), q("1.1.1.0.1"));

    const QString earlier = memberTexts();
    const TExecuteRun again = RunExecute(package, log, 60000);
    ASSERT_TRUE(again.Finished);
    EXPECT_EQ(again.ExitCode, 4) << again.Errors.toStdString();
    EXPECT_EQ(memberTexts(), earlier) << "the refused run leaves the log file as it was";
    EXPECT_EQ(rows(), q("1"));
    EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), q("1.1.1.0.0"));
  }
}

// "nohup tovek -execute ...": the hang-up the operator asked the program to survive does not
// stop the run.
TEST_F(UnattendedRunDb, HangUpIgnoredAtStartStaysIgnored) {
  reset(3);
  int out = -1;
  QByteArray output;
  const pid_t pid = startUntilPause(out, output, SIGHUP);
  ASSERT_GT(pid, 0) << output.toStdString();
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  const std::optional<int> ended = waitForProgram(pid, 60000);
  close(out);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(*ended, 0);
  EXPECT_EQ(rows(), q("1,2,3,20"));
  EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), q("1.2.0.0"));
}

// What the operator reads when the package or the database fails the run before it begins: the
// reason, on standard error; nothing of the upgrade runs. A package cut short or with bytes
// added says that it is damaged (not that an item is missing), one whose archive holds two
// members of one name says that, and a logon the server refuses says why.
TEST_F(UnattendedRunDb, FailuresBeforeTheRunSayWhyOnStandardError) {
  QFile whole(package);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  whole.close();
  struct TCase {
    const char *Name;
    QByteArray Package;
    bool NoServer = false; // the local instance is a port nobody listens on
    QString Says;
  };
  QByteArray twins = bytes;
  twins.replace("Upd1.1.1.0.1/010_two.sql", "Upd1.1.1.0.0/010_one.sql");
  const TCase cases[] = {
      {"cut short", bytes.left(bytes.size() - 1000), false, q("пошкоджено: ")},
      {"bytes added", bytes + QByteArray(4096, '\0'), false, q("пошкоджено: ")},
      {"two members of one name", twins, false,
       q("у ньому кiлька елементiв з назвою \"Upd1.1.1.0.0/010_one.sql\"")},
      {"no server", bytes, true, q("ORA-12541")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    reset(0);
    const QString file = dir.filePath(q("broken"));
    QFile::remove(file);
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(c.Package);
    broken.close();
    broken.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    std::optional<ScopedEnv> host, port;
    if (c.NoServer) {
      host.emplace("PGHOST", "127.0.0.1");
      port.emplace("PGPORT", "1");
    }
    const TExecuteRun run = RunExecute(file, log, 60000);
    port.reset();
    host.reset();
    ASSERT_TRUE(run.Finished);
    // The console writes the Ukrainian i as the Latin one; the last message may not have passed
    // the console's conversion.
    const QString errors =
        FromCharset(run.Errors, ConsoleCharset()).replace(QChar(0x0456), QLatin1Char('i'));
    EXPECT_EQ(run.ExitCode, 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(c.Says)) << errors.toStdString();
    for (const char *unhelpful : {"not found", "File already exists"})
      EXPECT_FALSE(errors.contains(q(unhelpful))) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(setting("PROGRAM_VERSION_QRV"), q("1.1.0.0"));
    EXPECT_EQ(rows(), QString());
  }
}

} // namespace
