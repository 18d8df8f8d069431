// The wait window: a small top-most window with a line of text and a looping animation,
// shown (after an optional delay) while the program is busy, with the program's other windows
// disabled meanwhile. One process-wide instance, managed by ShowWaitForm and HideWaitForm.
//
// Windows live on the main thread only. ShowWaitForm and HideWaitForm may be called from any
// thread: off the main thread they are queued to it, and a hide that arrives before the window
// was created cancels the creation instead of waiting for it. To keep the window painting
// while long work runs, give the work to RunWithWaitForm: the work runs on a worker thread and
// the main thread keeps the windows alive until it ends.
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

// The system animations a wait or progress window can play.
enum TCommonAVI : uint8_t {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile
};

// The resource number the original animation of a kind had (0 for none); kept so that the
// kinds stay recognisable where they are stored or logged.
int CommonAVIResource(TCommonAVI Kind);

// A looping picture for an animation kind, drawn by the program itself: a sheet travelling
// between two folders, a magnifier sweeping over one, or a sheet falling into a bin.
class TAnimate : public QWidget {
  Q_OBJECT

public:
  explicit TAnimate(QWidget *Parent = nullptr);
  void SetCommonAVI(TCommonAVI Kind);
  TCommonAVI CommonAVI() const { return FKind; }
  void SetActive(bool Active);
  bool Active() const { return FTimer.isActive(); }
  int Frame() const { return FFrame; }
  // The frame size of the original copy-files clip.
  QSize sizeHint() const override { return {272, 60}; }

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  TCommonAVI FKind = aviNone;
  QTimer FTimer;
  int FFrame = 0;
};

// The plain wait window: a borderless top-most tool window of 367 by 150 pixels with the text.
class TWaitFormThread : public QWidget {
  Q_OBJECT

public:
  explicit TWaitFormThread(const QString &Text);
  ~TWaitFormThread() override;
  void SetText(const QString &Text);
  QString Text() const { return FLabel->text(); }
  QLabel *Label() const { return FLabel; }
  // Windows this one disabled when it was created; enabled again when it goes.
  const QList<QWidget *> &DisabledWindows() const { return FDisabled; }
  virtual void ShowWaitWindow();
  static QSize GetSize() { return {367, 150}; }

protected:
  QLabel *FLabel = nullptr;

private:
  QList<QWidget *> FDisabled;
};

// The wait window with an animation and a delay before it appears.
class TAnimatedWaitForm : public TWaitFormThread {
  Q_OBJECT

public:
  TAnimatedWaitForm(const QString &Text, TCommonAVI Kind, int Delay);
  void SetAnimation(TCommonAVI Kind);
  TAnimate *Animation() const { return FAnimate; }
  bool DelayRunning() const { return FDelayTimer.isActive(); }
  void ShowWaitWindow() override;
  void StopDelay() { FDelayTimer.stop(); }

private:
  TAnimate *FAnimate = nullptr;
  int FDelay = 0;
  QTimer FDelayTimer;
};

void ShowWaitForm(const QString &Caption, TCommonAVI Kind = aviNone, int Delay = 0);
void HideWaitForm();
// The window now in force (main thread), or nullptr.
TAnimatedWaitForm *WaitForm();
// Shows the wait window, runs Work on a worker thread while the main thread keeps every
// window painting, hides the window and rethrows what Work threw. Work must not touch windows.
void RunWithWaitForm(const QString &Caption, TCommonAVI Kind, int Delay,
                     const std::function<void()> &Work);
