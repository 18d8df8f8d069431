// The real program started on a machine without a display, as over ssh or from cron: every
// word that opens the wizard says in one line that the wizard needs a display and where the
// console commands are listed, and ends with a failure; the console commands need no display
// and say nothing about one. And wherever it runs, it leaves no core file.
#include "support/ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

struct TRun {
  int ExitCode = -1;
  QString Output, Errors;
};

// The program with no display and no session of a desktop: DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM and XDG_RUNTIME_DIR unset, unless Display names one.
TRun runWithoutDisplay(const QStringList &Args, const QString &Display = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
    env.remove(q(name));
  if (!Display.isEmpty())
    env.insert(q("DISPLAY"), Display);
  env.insert(q("LANG"), q("C.UTF-8"));
  const TExecuteRun run = RunProgram(q(TOVEK_PROGRAM), Args, env);
  return {run.ExitCode, QString::fromUtf8(run.Output), QString::fromUtf8(run.Errors)};
}

struct TWizardCase {
  const char *Name;
  QStringList Args;
  QString Display;
};

TEST(ProgramStart, WizardWithoutADisplaySaysSoInOneLine) {
  const QString line = q("Вікно оновлення потребує дисплея, а його немає; консольні команди "
                         "перелічує tovek -help\n");
  const TWizardCase cases[] = {
      {"no argument", {}, {}},
      {"--help", {q("--help")}, {}},
      {"-h", {q("-h")}, {}},
      {"--version", {q("--version")}, {}},
      {"a command word in capitals", {q("-HELP")}, {}},
      {"the wizard's own -fast", {q("-fast")}, {}},
      {"a display named that nobody serves", {}, q(":97")},
  };
  for (const TWizardCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = runWithoutDisplay(c.Args, c.Display);
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_EQ(run.Errors, line);
    EXPECT_EQ(run.Output, QString());
  }
}

struct TConsoleCase {
  const char *Name;
  QStringList Args;
  int ExitCode;
  QString Says; // a text of the output or the errors
};

TEST(ProgramStart, ConsoleCommandsNeedNoDisplay) {
  const TConsoleCase cases[] = {
      {"help", {q("-help")}, 0, q("Ключ -COMMAND одна з операцiй: ")},
      {"help on a command", {q("-help"), q("execute")}, 0, q("Команда виконання апдейту.")},
      {"execute without its log file", {q("-execute")}, 2, q("Невказано обов'язковий параметр")},
      // The program of the build folder carries no package.
      {"extract from a program without a package",
       {q("-extract"), q("/nonexistent/patch.zip")},
       1,
       q("Resource PatchParams not found")},
  };
  for (const TConsoleCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = runWithoutDisplay(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
    EXPECT_TRUE((run.Output + run.Errors).contains(c.Says))
        << run.Output.toStdString() << run.Errors.toStdString();
    for (const char *unwanted : {"XDG_RUNTIME_DIR", "display", "Reinstalling", "дисплея"})
      EXPECT_FALSE((run.Output + run.Errors).contains(q(unwanted))) << run.Errors.toStdString();
  }
}

} // namespace

namespace {

// Starts Argv in Folder with core files allowed as far as the hard limit lets (and the given
// extra environment); its pid.
pid_t startWithCoreFiles(const QString &Folder, const QStringList &Argv,
                         const QList<QPair<QByteArray, QByteArray>> &Env) {
  const pid_t pid = fork();
  if (pid != 0)
    return pid;
  struct rlimit core {};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = core.rlim_max;
  setrlimit(RLIMIT_CORE, &core);
  for (const auto &[name, value] : Env)
    setenv(name.constData(), value.constData(), 1);
  if (chdir(QFile::encodeName(Folder).constData()) != 0)
    _exit(126);
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(devNull, 1);
  dup2(devNull, 2);
  std::vector<QByteArray> args;
  for (const QString &a : Argv)
    args.push_back(QFile::encodeName(a));
  std::vector<char *> argv;
  for (QByteArray &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The core-file size limit a running process has, from /proc; -1 when not readable.
qint64 coreLimitOf(pid_t Pid) {
  QFile limits(QStringLiteral("/proc/%1/limits").arg(Pid));
  if (!limits.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : limits.readAll().split('\n'))
    if (line.startsWith("Max core file size")) {
      const QList<QByteArray> words = line.simplified().split(' ');
      return words.size() > 4 && words[4] != "unlimited" ? words[4].toLongLong()
                                                         : std::numeric_limits<qint64>::max();
    }
  return -1;
}

// How the process ended once sent SIGABRT (its wait status).
int abortProcess(pid_t Pid) {
  kill(Pid, SIGABRT);
  int status = 0;
  waitpid(Pid, &status, 0);
  return status;
}

bool abortedWithCore(int Status) {
  return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGABRT && WCOREDUMP(Status);
}

} // namespace

// The program holds the schema's and the package's passwords: a crash must not leave them in a
// core file, whatever limit its caller allowed. A program that sleeps, ended the same way in the
// same kind of folder, shows that this system writes core files at all.
TEST(ProgramStart, TheProgramLeavesNoCoreFile) {
  QTemporaryDir control;
  const pid_t sleeper = startWithCoreFiles(control.path(), {q("/bin/sleep"), q("30")}, {});
  ASSERT_GT(sleeper, 0);
  QThread::msleep(300);
  if (!abortedWithCore(abortProcess(sleeper)))
    GTEST_SKIP() << "this system writes no core files for a process ended by SIGABRT";

  QTemporaryDir folder;
  // The wizard with no server installed waits on its message; the window is offscreen.
  const pid_t pid = startWithCoreFiles(
      folder.path(), {q(TOVEK_PROGRAM)},
      {{"QT_QPA_PLATFORM", "offscreen"},
       {"TOVEK_REGISTRY_DIR", QFile::encodeName(folder.filePath(q("registry")))}});
  ASSERT_GT(pid, 0);
  // The limit is read once the program runs (before its exec the process is this test's copy,
  // whose limit may be anything); it was started with core files allowed.
  const QString program = QFileInfo(q(TOVEK_PROGRAM)).canonicalFilePath();
  qint64 limit = -1;
  for (int i = 0; i < 400; ++i) {
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program &&
        (limit = coreLimitOf(pid)) == 0)
      break;
    QThread::msleep(50);
  }
  EXPECT_EQ(limit, 0);
  QThread::msleep(300); // past its start, holding what it read
  const int status = abortProcess(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
      << "the program had ended before it was aborted: " << status;
  EXPECT_FALSE(abortedWithCore(status));
  EXPECT_EQ(QDir(folder.path()).entryList({q("core*")}, QDir::Files), QStringList());
}
