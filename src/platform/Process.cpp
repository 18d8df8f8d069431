#include "platform/Process.h"

#include "platform/WaitHook.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

void closeFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes to a pipe whose reader may be gone without the process dying of SIGPIPE: the signal
// is blocked for this thread during the write and a signal the write raised is taken back.
ssize_t writeNoSigPipe(int fd, const char *data, size_t size) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int savedErrno = errno;
  if (n < 0 && savedErrno == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = savedErrno;
  return n;
}

} // namespace

struct TChildProcess::Impl {
  QStringList Argv;
  bool Capture = false;
  bool HasInput = false;
  QByteArray Input;
  qsizetype InputDone = 0;
  QProcessEnvironment Extra;
  QString WorkDir;

  pid_t Pid = -1;
  bool Ended = false;
  int Status = 0;
  int InFd = -1;  // our end of the child's standard input
  int OutFd = -1; // our end of the child's merged standard output and error
  QByteArray Output;
  QString Error;

  void reap(bool block) {
    if (Pid < 0 || Ended)
      return;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(Pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == Pid) {
      Ended = true;
      Status = status;
    } else if (r < 0) {
      // ECHILD: someone else reaped it (a SIGCHLD handler set to ignore); the code is lost.
      Ended = true;
      Status = 0xFF00; // reported as exit code 255
    }
  }

  // Moves input into the child and output out of it; waits at most TimeoutMs for something
  // to happen (0: just what is possible now).
  void pump(int timeoutMs) {
    pollfd fds[2];
    int count = 0;
    int inIndex = -1, outIndex = -1;
    if (InFd >= 0) {
      inIndex = count;
      fds[count++] = pollfd{InFd, POLLOUT, 0};
    }
    if (OutFd >= 0) {
      outIndex = count;
      fds[count++] = pollfd{OutFd, POLLIN, 0};
    }
    if (count == 0) {
      if (timeoutMs > 0)
        ::poll(nullptr, 0, timeoutMs);
      return;
    }
    const int r = ::poll(fds, nfds_t(count), timeoutMs);
    if (r <= 0)
      return;
    if (inIndex >= 0 && fds[inIndex].revents) {
      while (InputDone < Input.size()) {
        const size_t chunk = size_t(std::min<qsizetype>(Input.size() - InputDone, 65536));
        const ssize_t n = writeNoSigPipe(InFd, Input.constData() + InputDone, chunk);
        if (n > 0) {
          InputDone += n;
          continue;
        }
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0 && errno == EAGAIN)
          break;
        InputDone = Input.size(); // the child closed its input: the rest is not wanted
      }
      if (InputDone >= Input.size())
        closeFd(InFd);
    }
    if (outIndex >= 0 && fds[outIndex].revents)
      drain();
  }

  void drain() {
    if (OutFd < 0)
      return;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(OutFd, buffer, sizeof buffer);
      if (n > 0) {
        Output.append(buffer, n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n == 0 || errno != EAGAIN)
        closeFd(OutFd); // end of file: every writer has gone
      return;
    }
  }

  void finishPipes() {
    // Once the child has ended, everything it wrote is in the pipe; a grandchild that keeps
    // the pipe open must not hold us, so only what is there now is read.
    drain();
    closeFd(OutFd);
    closeFd(InFd);
  }
};

TChildProcess::TChildProcess(QStringList Argv) : d(std::make_unique<Impl>()) {
  d->Argv = std::move(Argv);
}

TChildProcess::~TChildProcess() {
  if (d->Pid > 0 && !d->Ended) {
    kill(d->Pid, SIGKILL);
    d->reap(true);
  }
  closeFd(d->InFd);
  closeFd(d->OutFd);
}

void TChildProcess::SetCaptureOutput(bool Capture) { d->Capture = Capture; }

void TChildProcess::SetInput(const QByteArray &Input) {
  d->HasInput = true;
  d->Input = Input;
}

void TChildProcess::SetEnvironment(const QProcessEnvironment &Extra) { d->Extra = Extra; }

void TChildProcess::SetWorkingDirectory(const QString &Dir) { d->WorkDir = Dir; }

bool TChildProcess::Start() {
  if (d->Pid > 0) {
    d->Error = QStringLiteral("The process has been started already");
    return false;
  }
  if (d->Argv.isEmpty() || d->Argv.front().isEmpty()) {
    d->Error = QStringLiteral("No program to start");
    return false;
  }
  const QString program = d->Argv.front();

  std::vector<QByteArray> argBytes;
  for (const QString &a : d->Argv)
    argBytes.push_back(QFile::encodeName(a));
  std::vector<char *> argv;
  for (QByteArray &a : argBytes)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Secrets this program is given through its environment stay with it: otherwise every child
  // (a service's start, and the database server it runs) would hold them. A child that needs
  // one gets it from its caller explicitly, through its input or SetEnvironment.
  for (const char *secret : {"TOVEK_SYS_PASSWORD", "TOVEK_PACKAGE_PASSWORD"})
    env.remove(QLatin1String(secret));
  env.insert(d->Extra);
  std::vector<QByteArray> envBytes;
  for (const QString &entry : env.toStringList())
    envBytes.push_back(entry.toLocal8Bit());
  std::vector<char *> envp;
  for (QByteArray &e : envBytes)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  auto failPipes = [&](const QString &what) {
    d->Error = QStringLiteral("Cannot start \"%1\": %2: %3")
                   .arg(program, what, QString::fromLocal8Bit(strerror(errno)));
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
      if (fd >= 0)
        ::close(fd);
    return false;
  };
  if (d->HasInput && pipe2(inPipe, O_CLOEXEC) != 0)
    return failPipes(QStringLiteral("no pipe"));
  if (d->Capture && pipe2(outPipe, O_CLOEXEC) != 0)
    return failPipes(QStringLiteral("no pipe"));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (d->HasInput)
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (d->Capture) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO);
  }
  // Descriptors the program opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const QByteArray workDir = QFile::encodeName(d->WorkDir);
  if (!d->WorkDir.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, workDir.constData());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  // SIGXFSZ too: this program ignores it to see a file-size limit as a write error, and a child
  // must not inherit that without knowing.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGXFSZ})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &noSignals);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (missing program, no permission, bad working
  // folder) as its result, so such a child never looks like a program that ran.
  const int rc = program.contains(QLatin1Char('/'))
                     ? posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                     : posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return failPipes(d->WorkDir.isEmpty()
                         ? QStringLiteral("the program cannot be run")
                         : QStringLiteral("the program cannot be run in %1").arg(d->WorkDir));
  }
  d->Pid = pid;
  d->Ended = false;
  if (d->HasInput) {
    ::close(inPipe[0]);
    d->InFd = inPipe[1];
    setNonBlocking(d->InFd);
    if (d->Input.isEmpty())
      closeFd(d->InFd);
  }
  if (d->Capture) {
    ::close(outPipe[1]);
    d->OutFd = outPipe[0];
    setNonBlocking(d->OutFd);
  }
  return true;
}

QString TChildProcess::ErrorText() const { return d->Error; }

bool TChildProcess::WaitFor(int Msecs) {
  if (d->Pid < 0)
    return false;
  if (d->Ended)
    return true;
  const QDeadlineTimer deadline(Msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                          : QDeadlineTimer(Msecs));
  for (;;) {
    d->reap(false);
    if (d->Ended) {
      d->finishPipes();
      return true;
    }
    const qint64 left = deadline.remainingTime(); // -1: for ever
    if (left == 0)
      return false;
    // Short slices: the child's end is noticed by polling waitpid, and the pipes are served
    // in between so neither side can block the other; a window waiting for the child answers.
    d->pump(int(left < 0 ? 20 : std::min<qint64>(left, 20)));
    ServeWaitHook();
  }
}

QByteArray TChildProcess::ReadOutput() {
  if (d->Pid > 0 && !d->Ended) {
    d->pump(0);
    d->reap(false);
    if (d->Ended)
      d->finishPipes();
  }
  QByteArray out;
  out.swap(d->Output);
  return out;
}

int TChildProcess::ExitCode() const {
  if (d->Pid < 0 || !d->Ended)
    return -1;
  if (WIFEXITED(d->Status))
    return WEXITSTATUS(d->Status);
  if (WIFSIGNALED(d->Status))
    return 128 + WTERMSIG(d->Status);
  return -1;
}

QStringList TChildProcess::SplitCommandLine(const QString &CommandLine) {
  // The rules of the Windows C runtime: blanks (space, tab) separate arguments outside quotes;
  // a double quote toggles quoting; 2n backslashes before a quote give n backslashes and the
  // quote toggles, 2n+1 give n backslashes and a literal quote; other backslashes are literal;
  // inside quotes "" gives a literal quote.
  QStringList args;
  QString current;
  bool inArg = false;
  bool quoted = false;
  const qsizetype n = CommandLine.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = CommandLine[i];
    if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inArg) {
        args.append(current);
        current.clear();
        inArg = false;
      }
      ++i;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('\\')) {
      qsizetype slashes = 0;
      while (i < n && CommandLine[i] == QLatin1Char('\\')) {
        ++slashes;
        ++i;
      }
      if (i < n && CommandLine[i] == QLatin1Char('"')) {
        current += QString(slashes / 2, QLatin1Char('\\'));
        if (slashes % 2 == 1) {
          current += QLatin1Char('"');
          ++i;
        }
        // an even count leaves the quote to toggle on the next round
      } else {
        current += QString(slashes, QLatin1Char('\\'));
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      if (quoted && i + 1 < n && CommandLine[i + 1] == QLatin1Char('"')) {
        current += QLatin1Char('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (inArg)
    args.append(current);
  return args;
}
