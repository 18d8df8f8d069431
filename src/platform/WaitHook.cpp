#include "platform/WaitHook.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Served at most this often: a window needs no more to answer, and a copy that offers the hook
// for every chunk must not pay for an event loop each time.
constexpr auto kServeInterval = std::chrono::milliseconds(20);

std::mutex hookLock;
TWaitHook hook;
std::thread::id hookThread;

thread_local bool serving = false;
thread_local std::chrono::steady_clock::time_point lastServed;

} // namespace

void SetWaitHook(TWaitHook Hook) {
  std::lock_guard<std::mutex> guard(hookLock);
  hook = std::move(Hook);
  hookThread = std::this_thread::get_id();
}

void ServeWaitHook() {
  if (serving)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastServed < kServeInterval)
    return;
  TWaitHook current;
  {
    std::lock_guard<std::mutex> guard(hookLock);
    if (!hook || hookThread != std::this_thread::get_id())
      return;
    current = hook;
  }
  lastServed = now;
  serving = true;
  const auto reset = qScopeGuard([] { serving = false; });
  current();
}

void SleepServing(int Msecs) {
  const QDeadlineTimer deadline(Msecs);
  for (;;) {
    ServeWaitHook();
    const qint64 left = deadline.remainingTime();
    if (left <= 0)
      return;
    QThread::msleep(unsigned(std::min<qint64>(left, 10)));
  }
}
