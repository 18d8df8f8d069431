// The progress window (a total and a detail bar with their labels, an animation and a cancel
// button, driven through the progress controller) and the routines that forward progress to a
// registered progress window.
#pragma once

#include "shared/lib/cWaitForm.h"

#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TfrmProgress : public QDialog {
  Q_OBJECT

public:
  // What the original's CreateProgress took; the window starts the progress controller over
  // its own bars.
  TfrmProgress(const QString &Caption, bool Cancelable, bool ShowTotal, TCommonAVI AnimationKind,
               const QString &TotalText, const QString &DetailText,
               const QString &CancelCaption = QStringLiteral("Перервати"));
  ~TfrmProgress() override;

  // Makes the window a part of Host (added to Host's box layout, or a new vertical one): no
  // border, no fixed size, and no activation step, so it stays shown with its host.
  void EmbedIn(QWidget *Host);

  virtual void SetProgress(int Min, int Max, int Position, int Bar);
  virtual void SetProgressText(const QString &Text, int Position, int Bar);

  QWidget *pnlGauges = nullptr;
  QLabel *lblTotal = nullptr;
  QProgressBar *prgbTotal = nullptr;
  QLabel *lblDetail = nullptr;
  QProgressBar *prgbDetail = nullptr;
  QPushButton *btnCancel = nullptr;
  QFrame *bClient = nullptr;
  TAnimate *Animate = nullptr;

  bool ShowTotal = true;
  bool Cancelable = true;
  TCommonAVI AnimationKind = aviNone;
  bool Cancelled = false;
  bool Activated = false;
  // Run when the window, shown as a window of its own, first becomes active; then the window
  // closes itself.
  std::function<void()> Work;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  void Activate();
};

// Hands the window to the routines below (the unit owns it from then on); nullptr frees the
// window registered before.
void RegisterProgressForm(TfrmProgress *Form);
TfrmProgress *RegisteredProgressForm();
void SetProgressFormRange(int Min, int Max, int Position, int Bar);
bool SetProgressFormText(const QString &Text, int Position, int Bar);
bool IsProgressFormCanceled();
