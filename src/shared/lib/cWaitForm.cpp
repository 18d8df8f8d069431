/*
 * Keeps at most one TAnimatedWaitForm in a function-local static that only the main thread creates
 * and destroys. Calls from other threads are posted to the application object with a ticket, and a
 * queued show runs only while its ticket is still the live one. The form disables the visible
 * top-level windows on creation and re-enables those still present on destruction, while TAnimate
 * redraws its picture on a timer. RunWithWaitForm runs the work on its own thread and spins a
 * local event loop until it ends.
 */
#include "shared/lib/cWaitForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::unique_ptr<TAnimatedWaitForm> &instance() {
  static std::unique_ptr<TAnimatedWaitForm> form;
  return form;
}

// A show queued from another thread carries a ticket; a hide voids every ticket issued before
// it, so a show still waiting in the queue creates nothing.
std::mutex ticketMutex;
// Only grows, so each show gets a number no earlier show had; liveTicket 0 means no queued show
// may run.
quint64 lastTicket = 0;
quint64 liveTicket = 0;

bool onMainThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A plain QCoreApplication, or none, fails the cast, so ShowWaitForm does nothing.
bool windowsAvailable() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }

// A form already present stays as it is; the new caption, kind and delay are dropped.
void createOnMainThread(const QString &Caption, TCommonAVI Kind, int Delay) {
  if (instance())
    return;
  instance() = std::make_unique<TAnimatedWaitForm>(Caption, Kind, Delay);
  instance()->ShowWaitWindow();
}

void destroyOnMainThread() {
  if (!instance())
    return;
  instance()->StopDelay();
  instance().reset();
}

} // namespace

int CommonAVIResource(TCommonAVI Kind) {
  static const int numbers[] = {0, 150, 151, 152, 160, 161, 162, 163, 164};
  // Kinds past the last enumerator give 0 instead of reading beyond the table.
  return Kind <= aviDeleteFile ? numbers[Kind] : 0;
}

// ---------------------------------------------------------------------------------------------

TAnimate::TAnimate(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("Animate"));
  // Sixteen frames at 80 ms each make one loop of 1.28 seconds.
  FTimer.setInterval(80);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
    FFrame = (FFrame + 1) % 16;
    update();
  });
}

void TAnimate::SetCommonAVI(TCommonAVI Kind) {
  FKind = Kind;
  FFrame = 0;
  // A real kind starts at frame 0 and runs; aviNone stops the timer, and paintEvent then draws
  // nothing.
  SetActive(Kind != aviNone);
  update();
}

void TAnimate::SetActive(bool Active) {
  if (Active && FKind != aviNone)
    FTimer.start();
  else
    FTimer.stop();
}

void TAnimate::paintEvent(QPaintEvent *) {
  if (FKind == aviNone)
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  const QColor folder(0xE8, 0xC0, 0x50), sheet(Qt::white), edge(0x40, 0x40, 0x40);
  auto drawFolder = [&](int x) {
    p.setPen(edge);
    p.setBrush(folder);
    p.drawRect(x, h / 3, w / 5, h / 2);
  };
  auto drawSheet = [&](int x, int y) {
    p.setPen(edge);
    p.setBrush(sheet);
    p.drawRect(x, y, w / 10, h / 3);
  };
  const double t = FFrame / 15.0;
  switch (FKind) {
  case aviFindFolder:
  case aviFindFile:
  case aviFindComputer: {
    drawFolder(w / 3);
    const int cx = int(w / 4 + t * w / 2), cy = h / 2;
    p.setPen(QPen(edge, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(cx, cy), h / 5, h / 5);
    p.drawLine(cx + h / 7, cy + h / 7, cx + h / 3, cy + h / 3);
    break;
  }
  case aviCopyFiles:
  case aviCopyFile:
    drawFolder(2);
    drawFolder(w - w / 5 - 3);
    // In the form's 110-pixel animation the sheet's x runs from 22 to 77, between the two folders.
    // Its y follows a parabola that is highest on screen at t = 0.5 and lowest at both ends.
    drawSheet(int(w / 5 + t * (w - 2 * w / 5 - w / 10)), int(h / 6 + (t - 0.5) * (t - 0.5) * h));
    break;
  case aviRecycleFile:
  case aviEmptyRecycle:
  case aviDeleteFile:
    drawFolder(2);
    p.setPen(edge);
    p.setBrush(QColor(0xA0, 0xA0, 0xA0));
    p.drawRect(w - w / 5 - 3, h / 2, w / 5, h / 2 - 1);
    // The sheet drops from y 0 to h/3 as it crosses towards the bin.
    drawSheet(int(w / 5 + t * (w - 2 * w / 5 - w / 10)), int(t * h / 3));
    break;
  case aviNone:
    break;
  }
}

// ---------------------------------------------------------------------------------------------

TWaitFormThread::TWaitFormThread(const QString &Text)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("WaitForm"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(GetSize());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#WaitForm { background: palette(button); border: 1px solid palette(shadow); }"));
  FLabel = new QLabel(Text, this);
  FLabel->setObjectName(QStringLiteral("lblText"));
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FLabel->setWordWrap(true);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(9);
  FLabel->setFont(font);
  FLabel->setGeometry(20, 15, GetSize().width() - 20, GetSize().height() - 15);
  // The user must not act in the program while it is busy.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isEnabled()) {
      w->setEnabled(false);
      FDisabled.append(w);
    }
}

TWaitFormThread::~TWaitFormThread() {
  const QList<QWidget *> all = QApplication::topLevelWidgets();
  for (QWidget *w : FDisabled)
    if (all.contains(w)) // the window may have gone while we waited
      w->setEnabled(true);
}

void TWaitFormThread::SetText(const QString &Text) {
  if (QThread::currentThread() == thread())
    FLabel->setText(Text);
  else // from the busy caller's thread: the window's own thread sets it
    QMetaObject::invokeMethod(
        FLabel, [label = FLabel, Text] { label->setText(Text); }, Qt::QueuedConnection);
}

void TWaitFormThread::ShowWaitWindow() {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centred on the primary screen: on 1920 by 1080 the 367 by 150 form goes to 777, 465.
  move(screen.width() / 2 - width() / 2, screen.height() / 2 - height() / 2);
  show();
  // Paint now: the caller may block the main thread right after this.
  repaint();
}

TAnimatedWaitForm::TAnimatedWaitForm(const QString &Text, TCommonAVI Kind, int Delay)
    : TWaitFormThread(Text), FDelay(Delay) {
  FLabel->setGeometry(20, 15, GetSize().width() - 30, GetSize().height() - 45);
  FAnimate = new TAnimate(this);
  FAnimate->setGeometry(40, 50, 110, 40);
  FDelayTimer.setSingleShot(true);
  QObject::connect(&FDelayTimer, &QTimer::timeout, this,
                   [this] { TWaitFormThread::ShowWaitWindow(); });
  SetAnimation(Kind);
}

void TAnimatedWaitForm::SetAnimation(TCommonAVI Kind) {
  FAnimate->SetCommonAVI(Kind);
  FAnimate->setVisible(Kind != aviNone);
}

// With Delay 0 or less the window shows at once. Otherwise the timer shows it after Delay
// milliseconds, unless the form is destroyed first.
void TAnimatedWaitForm::ShowWaitWindow() {
  if (FDelay <= 0)
    TWaitFormThread::ShowWaitWindow();
  else
    FDelayTimer.start(FDelay);
}

// ---------------------------------------------------------------------------------------------

void ShowWaitForm(const QString &Caption, TCommonAVI Kind, int Delay) {
  if (!windowsAvailable())
    return; // a console run has no windows to show
  if (onMainThread()) {
    createOnMainThread(Caption, Kind, Delay);
    return;
  }
  quint64 ticket;
  {
    std::lock_guard<std::mutex> lock(ticketMutex);
    // Each show replaces liveTicket, so of several queued shows only the newest can create the
    // form.
    ticket = liveTicket = ++lastTicket;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [ticket, Caption, Kind, Delay] {
        {
          std::lock_guard<std::mutex> lock(ticketMutex);
          // A hide after this show zeroed liveTicket, or a later show replaced it.
          if (liveTicket != ticket)
            return;
        }
        createOnMainThread(Caption, Kind, Delay);
      },
      Qt::QueuedConnection);
}

void HideWaitForm() {
  {
    std::lock_guard<std::mutex> lock(ticketMutex);
    // Cleared before any destroy, so shows still queued find their ticket void.
    liveTicket = 0;
  }
  if (onMainThread())
    destroyOnMainThread();
  else if (QCoreApplication *app = QCoreApplication::instance())
    // Never waits: the main thread may itself be waiting for the caller.
    QMetaObject::invokeMethod(
        app, [] { destroyOnMainThread(); }, Qt::QueuedConnection);
}

TAnimatedWaitForm *WaitForm() { return instance().get(); }

void RunWithWaitForm(const QString &Caption, TCommonAVI Kind, int Delay,
                     const std::function<void()> &Work) {
  // Runs on the caller's thread; from the main thread the form exists before the work starts,
  // though a delay may keep it hidden.
  ShowWaitForm(Caption, Kind, Delay);
  std::exception_ptr failure;
  QEventLoop loop;
  std::atomic<bool> finished{false};
  // The worker captures locals by reference; the join below keeps them alive until it ends.
  std::thread worker([&] {
    try {
      Work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The quit may be posted before the loop starts; the flag covers that.
  if (!finished)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  // Hidden before the rethrow, so a failing Work still closes the window and re-enables the
  // others.
  HideWaitForm();
  if (failure)
    std::rethrow_exception(failure);
}
