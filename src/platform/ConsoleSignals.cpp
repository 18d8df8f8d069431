#include "platform/ConsoleSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Neither is ever destroyed: the watcher thread may still use them while static objects of the
// process are being destroyed at its end.
std::mutex &actionLock() {
  static auto *lock = new std::mutex;
  return *lock;
}
std::function<void()> &stopAction() {
  static auto *action = new std::function<void()>;
  return *action;
}

std::atomic<int> stopSignal{0};
// A stop signal that came before InstallConsoleSignals (see HoldEarlyStopSignals).
std::atomic<int> earlySignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used inside a signal handler");
int signalPipe[2] = {-1, -1};
// The stop signals whose handler was installed (the others kept what the program started
// with); set before any handler is, read by the watcher.
std::atomic<bool> installed[std::size(kStopSignals)] = {};

bool isInstalled(int Signal) {
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    if (kStopSignals[i] == Signal)
      return installed[i].load();
  return false;
}

void onSignal(int Signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(Signal);
  // A full pipe already holds a signal the watcher has yet to read: this one may go.
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void onEarlySignal(int Signal) {
  int none = 0;
  earlySignal.compare_exchange_strong(none, Signal);
}

// Ends the process by the signal as if it had never been caught.
[[noreturn]] void dieBy(int Signal) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(Signal, &plain, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, Signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), Signal);
  // The signal ends the process before kill returns to a thread that does not block it; should
  // it not, the conventional exit code of a death by signal says the same.
  _exit(128 + Signal);
}

void watch() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(signalPipe[0], &byte, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got != 1)
      return;
    const int signal = byte;
    // Only a byte the handler wrote means a signal: anything else in the pipe is ignored.
    if (!isInstalled(signal))
      continue;
    std::lock_guard<std::mutex> lock(actionLock());
    if (!stopAction())
      dieBy(signal);
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    stopAction()();
  }
}

// Gives the stop signals that HoldEarlyStopSignals caught their default back, and ends the
// process by one that came meanwhile.
void restoreDefaultStopSignals() {
  for (const int signal : kStopSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == onEarlySignal)
      std::signal(signal, SIG_DFL);
  }
  if (const int early = earlySignal.exchange(0))
    dieBy(early);
}

} // namespace

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free number is taken, which is fd itself: those below it are open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void HoldEarlyStopSignals() {
  struct sigaction held {};
  held.sa_handler = onEarlySignal;
  held.sa_flags = SA_RESTART;
  sigemptyset(&held.sa_mask);
  for (const int signal : kStopSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      sigaction(signal, &held, nullptr);
  }
}

void InstallConsoleSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    if (pipe2(signalPipe, O_CLOEXEC) != 0) {
      // Without the pipe the stop signals get their default back: they end the process.
      restoreDefaultStopSignals();
      return;
    }
    fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(watch).detach();
    struct sigaction caught {};
    caught.sa_handler = onSignal;
    // Calls the signal interrupts (a read of the console, a wait for the server) go on.
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      const int signal = kStopSignals[i];
      // A signal ignored when the program started stays ignored: "nohup tovek -execute ..."
      // is asked to survive the hang-up, a program started in the background an interrupt.
      struct sigaction before {};
      if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
        continue;
      installed[i].store(true);
      if (sigaction(signal, &caught, nullptr) != 0)
        installed[i].store(false);
    }
    // A signal held since the program's first moment is acted on now, as if it came now.
    if (const int early = earlySignal.exchange(0); early != 0 && isInstalled(early))
      onSignal(early);
  });
}

int StopSignal() { return stopSignal.load(); }

void ResetStopSignal() { stopSignal.store(0); }

QString SignalName(int Signal) {
  switch (Signal) {
  case SIGINT:
    return QStringLiteral("SIGINT");
  case SIGTERM:
    return QStringLiteral("SIGTERM");
  case SIGHUP:
    return QStringLiteral("SIGHUP");
  default:
    return QStringLiteral("signal %1").arg(Signal);
  }
}

TStopSignalScope::TStopSignalScope(std::function<void()> Action) {
  std::lock_guard<std::mutex> lock(actionLock());
  FOuter = std::move(stopAction());
  stopAction() = std::move(Action);
}

TStopSignalScope::~TStopSignalScope() {
  std::lock_guard<std::mutex> lock(actionLock());
  stopAction() = std::move(FOuter);
}
