/*
 * Shows a progress window with an optional total bar, a detail bar, an optional cancel button and
 * an animation strip, and binds the shared progress controller to its bars. Shown as a window of
 * its own, it runs its Work once from the event loop after appearing and then closes itself;
 * embedded in a host, it only shows progress. One form at a time can be registered. The free
 * functions pass ranges and texts to it and read its cancel flag, doing nothing or returning False
 * when none is registered. Bar 0 is the total bar, 1 the detail bar.
 */
#include "shared/lib/libProgressBars.h"

#include "shared/lib/cProgressControler.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// Owns the registered form: registering another deletes the previous one, and registering nullptr
// deletes it and leaves none.
std::unique_ptr<TfrmProgress> &registered() {
  static std::unique_ptr<TfrmProgress> form;
  return form;
}

} // namespace

TfrmProgress::TfrmProgress(const QString &Caption, bool Cancelable, bool ShowTotal,
                           TCommonAVI AnimationKind, const QString &TotalText,
                           const QString &DetailText, const QString &CancelCaption)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ShowTotal(ShowTotal), Cancelable(Cancelable), AnimationKind(AnimationKind) {
  setObjectName(QStringLiteral("frmProgress"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  setFont(font);

  Animate = new TAnimate(this);
  Animate->setFixedHeight(50);
  bClient = new QFrame(this);
  bClient->setObjectName(QStringLiteral("bClient"));
  bClient->setFrameShape(QFrame::Box);
  bClient->hide();

  pnlGauges = new QWidget(this);
  pnlGauges->setObjectName(QStringLiteral("pnlGauges"));
  lblTotal = new QLabel(pnlGauges);
  lblTotal->setObjectName(QStringLiteral("lblTotal"));
  prgbTotal = new QProgressBar(pnlGauges);
  prgbTotal->setObjectName(QStringLiteral("prgbTotal"));
  lblDetail = new QLabel(pnlGauges);
  lblDetail->setObjectName(QStringLiteral("lblDetail"));
  prgbDetail = new QProgressBar(pnlGauges);
  prgbDetail->setObjectName(QStringLiteral("prgbDetail"));
  for (QProgressBar *bar : {prgbTotal, prgbDetail}) {
    bar->setTextVisible(false);
    bar->setFixedHeight(16);
    bar->setValue(0);
  }
  btnCancel = new QPushButton(pnlGauges);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // The designed 75 by 25 at least; a large font widens it to its caption.
  btnCancel->setMinimumSize(75, 25);
  btnCancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Cancel only raises the flag; the running work has to poll it through IsProgressFormCanceled
  // and stop on its own.
  SetOnClick(btnCancel, [this] { Cancelled = true; });

  auto *gauges = new QVBoxLayout(pnlGauges);
  gauges->setContentsMargins(8, 4, 8, 8);
  // Spare height goes above the bars: each label stays right above its bar.
  gauges->addStretch(1);
  gauges->addWidget(lblTotal);
  gauges->addWidget(prgbTotal);
  gauges->addWidget(lblDetail);
  gauges->addWidget(prgbDetail);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnCancel);
  gauges->addLayout(buttons);
  auto *form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(Animate);
  form->addWidget(pnlGauges, 1);

  setWindowTitle(Caption);
  lblTotal->setVisible(ShowTotal);
  prgbTotal->setVisible(ShowTotal);
  // The size follows what is shown: 190 or 150 pixels high with or without the total bar, and 410
  // or 320 wide with or without Cancel.
  const int height = ShowTotal ? 190 : 150;
  btnCancel->setEnabled(Cancelable);
  btnCancel->setVisible(Cancelable);
  const int width = Cancelable ? 410 : 320;
  // Without a cancel there is nothing to close the window with.
  setWindowFlag(Qt::WindowSystemMenuHint, Cancelable);
  setWindowFlag(Qt::WindowCloseButtonHint, Cancelable);
  setFixedSize(width, height);
  lblTotal->setText(TotalText);
  lblDetail->setText(DetailText);
  btnCancel->setText(CancelCaption);
  Animate->SetCommonAVI(AnimationKind);
  Animate->setVisible(AnimationKind != aviNone);
  InitProgressControler(prgbTotal, prgbDetail, lblTotal, QString(), QString(), nullptr, lblDetail);
  // The controller shows its (empty) titles; the window's own texts stand until progress comes.
  lblTotal->setText(TotalText);
  lblDetail->setText(DetailText);
}

// The controller is recognised as this window's by its total bar being this window's prgbTotal.
TfrmProgress::~TfrmProgress() {
  // Only our own controller: another window may have started one since.
  if (TProgressControler *c = ProgressControler(); c && c->TotalBar == prgbTotal)
    DoneProgressControler();
}

// A Bar other than 0 or 1 is ignored here and in SetProgressText.
void TfrmProgress::SetProgress(int Min, int Max, int Position, int Bar) {
  if (Bar == 0)
    SetTotalProgress(Min, Max, Position);
  else if (Bar == 1)
    SetDetailProgress(Min, Max, Position);
}

// Repaints and processes events at once, so the new text shows and a Cancel click can be handled
// while the work holds the thread.
void TfrmProgress::SetProgressText(const QString &Text, int Position, int Bar) {
  if (Bar == 0)
    SetTotalText(Text, Position);
  else if (Bar == 1)
    SetDetailText(Text, Position);
  repaint();
  QCoreApplication::processEvents();
}

void TfrmProgress::EmbedIn(QWidget *Host) {
  setParent(Host, Qt::Widget);
  // The host decides the size: the bars take the width it offers.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto *layout = qobject_cast<QBoxLayout *>(Host->layout());
  // A host without a box layout gets a new vertical one. An existing layout of another kind is
  // deleted first, and its widgets stay children of the host.
  if (!layout) {
    delete Host->layout();
    layout = new QVBoxLayout(Host);
  }
  layout->addWidget(this);
}

// The zero-delay single shot lets the window appear before Work starts.
void TfrmProgress::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Only a window of its own becomes active; embedded in another window it is a plain part of
  // that window and stays there for as long as the host shows it.
  if (!Activated && isWindow())
    QTimer::singleShot(0, this, [this] { Activate(); });
}

void TfrmProgress::Activate() {
  if (Activated)
    return;
  if (Work)
    Work();
  // Set only after Work returns, so closing the window while Work runs still counts as a cancel
  // when the window is Cancelable.
  Activated = true;
  // Closing is queued as well, so it happens after Activate has returned.
  QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmProgress::closeEvent(QCloseEvent *Event) {
  // A close before Work has finished sets Cancelled only when the window is Cancelable; the close
  // that Activate queues afterwards never does.
  if (Cancelable && !Activated)
    Cancelled = true;
  QDialog::closeEvent(Event);
}

// Takes ownership of Form.
void RegisterProgressForm(TfrmProgress *Form) { registered().reset(Form); }

TfrmProgress *RegisteredProgressForm() { return registered().get(); }

void SetProgressFormRange(int Min, int Max, int Position, int Bar) {
  if (TfrmProgress *form = RegisteredProgressForm())
    form->SetProgress(Min, Max, Position, Bar);
}

bool SetProgressFormText(const QString &Text, int Position, int Bar) {
  TfrmProgress *form = RegisteredProgressForm();
  if (!form)
    return false;
  form->SetProgressText(Text, Position, Bar);
  return true;
}

bool IsProgressFormCanceled() {
  TfrmProgress *form = RegisteredProgressForm();
  // False when no form is registered.
  return form && form->Cancelled;
}
