// The wait window: one instance, the delay, the caller's windows disabled while it exists, calls
// from another thread (a hide before the queued show must cancel it, never hang), and running
// work on a worker while the window stays alive.
#include "shared/lib/cWaitForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

struct WaitWindow : ::testing::Test {
  void TearDown() override { HideWaitForm(); }
};

void spin(int Msecs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Msecs)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST_F(WaitWindow, SecondShowKeepsTheFirstWindow) {
  ShowWaitForm(QStringLiteral("Зачекайте, йде експорт"), aviCopyFiles, 0);
  TAnimatedWaitForm *first = WaitForm();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(first->size(), QSize(367, 150));
  EXPECT_EQ(first->Label()->geometry(), QRect(20, 15, 337, 105));
  EXPECT_EQ(first->Animation()->geometry(), QRect(40, 50, 110, 40));
  EXPECT_TRUE(first->Animation()->Active());
  ShowWaitForm(QStringLiteral("Інший текст"), aviNone, 0);
  EXPECT_EQ(WaitForm(), first);
  EXPECT_EQ(first->Text(), QStringLiteral("Зачекайте, йде експорт"));
  HideWaitForm();
  EXPECT_EQ(WaitForm(), nullptr);
  HideWaitForm(); // nothing to hide
  EXPECT_EQ(WaitForm(), nullptr);
}

TEST_F(WaitWindow, DelayKeepsItHiddenUntilItRunsOut) {
  // Nothing here depends on how fast the machine runs: the window's state is read before any
  // event is processed, and a window due to appear is waited for (the bound only ends a test
  // that went wrong).
  const struct {
    int delay;
    bool hideBeforeItRunsOut;
    bool seen;
  } cases[] = {{500, true, false}, {50, false, true}, {0, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.delay);
    ShowWaitForm(QStringLiteral("Зачекайте"), aviNone, c.delay);
    ASSERT_NE(WaitForm(), nullptr);
    EXPECT_EQ(WaitForm()->isVisible(), c.delay == 0) << "shown at once only without a delay";
    EXPECT_EQ(WaitForm()->DelayRunning(), c.delay > 0);
    bool seen = WaitForm()->isVisible();
    if (c.hideBeforeItRunsOut) {
      HideWaitForm();
    } else {
      QElapsedTimer bound;
      bound.start();
      while (!seen && bound.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        seen = WaitForm() && WaitForm()->isVisible();
      }
      HideWaitForm();
    }
    // A delay stopped by the hide never shows a window afterwards.
    QApplication::processEvents();
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(WaitForm(), nullptr);
  }
}

TEST_F(WaitWindow, CallersWindowsAreDisabledWhileItExists) {
  QWidget shown, alreadyDisabled, hidden;
  shown.show();
  alreadyDisabled.setEnabled(false);
  alreadyDisabled.show();
  ShowWaitForm(QStringLiteral("Зачекайте"), aviNone, 0);
  EXPECT_FALSE(shown.isEnabled());
  EXPECT_TRUE(WaitForm()->DisabledWindows().contains(&shown));
  EXPECT_FALSE(WaitForm()->DisabledWindows().contains(&alreadyDisabled));
  EXPECT_FALSE(WaitForm()->DisabledWindows().contains(&hidden));
  HideWaitForm();
  EXPECT_TRUE(shown.isEnabled());
  EXPECT_FALSE(alreadyDisabled.isEnabled());
  EXPECT_TRUE(hidden.isEnabled());
}

TEST_F(WaitWindow, FromAnotherThreadAHideBeforeTheWindowCancelsIt) {
  std::thread caller([] {
    ShowWaitForm(QStringLiteral("Зачекайте"), aviNone, 0);
    HideWaitForm();
  });
  caller.join(); // returned without the main thread's help
  spin(50);
  EXPECT_EQ(WaitForm(), nullptr);

  std::thread shower([] { ShowWaitForm(QStringLiteral("Із потоку"), aviNone, 0); });
  shower.join();
  spin(50);
  ASSERT_NE(WaitForm(), nullptr);
  EXPECT_EQ(WaitForm()->Text(), QStringLiteral("Із потоку"));
  std::thread hider([] { HideWaitForm(); });
  hider.join();
  spin(50);
  EXPECT_EQ(WaitForm(), nullptr);
}

TEST_F(WaitWindow, RunWithWaitFormRunsTheWorkBesideALiveWindow) {
  const auto mainThread = std::this_thread::get_id();
  // Ticks of a main-thread timer prove that the windows kept being served during the work.
  std::atomic<int> ticks = 0;
  std::atomic<bool> windowDuringWork = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ++ticks;
    if (WaitForm() && WaitForm()->isVisible())
      windowDuringWork = true;
  });
  probe.start(20);
  std::thread::id workThread;
  RunWithWaitForm(QStringLiteral("Експорт"), aviCopyFile, 0, [&] {
    workThread = std::this_thread::get_id();
    // The work lasts until the main thread has served its timer a few times (on a busy machine
    // that may take longer than any fixed time), with a limit so that a frozen loop fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks < 5 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  probe.stop();
  EXPECT_NE(workThread, mainThread);
  EXPECT_GE(ticks, 5);
  EXPECT_TRUE(windowDuringWork);
  EXPECT_EQ(WaitForm(), nullptr);

  EXPECT_THROW(RunWithWaitForm(QStringLiteral("Експорт"), aviNone, 0,
                               [] { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_EQ(WaitForm(), nullptr);
}
