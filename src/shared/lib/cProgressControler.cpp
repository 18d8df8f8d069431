/*
 * Keeps at most one TProgressControler in a function-local static, driven by free functions that
 * do nothing while none exists. Click handlers live in a named TClickHandler child of the button,
 * so a button's handler can be read and swapped as a whole. A controller swaps in its own
 * confirming cancel handler and attaches a resize filter to each bar that refits the last full
 * text. Its destructor undoes all of it.
 */
#include "shared/lib/cProgressControler.h"

#include "shared/lib/libDialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <memory>

namespace {

std::unique_ptr<TProgressControler> &instance() {
  static std::unique_ptr<TProgressControler> controler;
  return controler;
}

const QString ellipsis = QStringLiteral("...");

// Holds a button's click handler; a child of the button, connected once to its click.
class TClickHandler : public QObject {
public:
  // The object name is how clickHandler finds this holder again, so a second SetOnClick reuses it
  // instead of connecting the click a second time.
  explicit TClickHandler(QAbstractButton *Button) : QObject(Button) {
    setObjectName(QStringLiteral("OnClick"));
    QObject::connect(Button, &QAbstractButton::clicked, this, [this] {
      // A copy: the handler may replace itself while it runs.
      if (TNotifyEvent handler = Handler)
        handler();
    });
  }
  TNotifyEvent Handler;
};

// Calls Refit whenever the bar it watches is resized; a child of the bar.
class TRefitOnResize : public QObject {
public:
  // Being a child of the bar, the filter is deleted with the bar if the bar goes first; the
  // controller's QPointer then reads null.
  TRefitOnResize(QProgressBar *Bar, std::function<void()> Refit)
      : QObject(Bar), FRefit(std::move(Refit)) {
    Bar->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::Resize)
      FRefit();
    return false;
  }

private:
  std::function<void()> FRefit;
};

// Only direct children are searched, so a holder on a nested button is not taken for this
// button's.
TClickHandler *clickHandler(QAbstractButton *Button) {
  return Button->findChild<TClickHandler *>(QStringLiteral("OnClick"), Qt::FindDirectChildrenOnly);
}

} // namespace

// An empty Handler is stored too, so clicks then do nothing.
void SetOnClick(QAbstractButton *Button, TNotifyEvent Handler) {
  TClickHandler *holder = clickHandler(Button);
  if (!holder)
    holder = new TClickHandler(Button);
  holder->Handler = std::move(Handler);
}

TNotifyEvent OnClick(QAbstractButton *Button) {
  const TClickHandler *holder = clickHandler(Button);
  return holder ? holder->Handler : TNotifyEvent();
}

TProgressControler::TProgressControler(QProgressBar *TotalBar, QProgressBar *DetailBar,
                                       QLabel *TotalLabel, const QString &DetailTitle,
                                       const QString &TotalTitle, QAbstractButton *CancelButton,
                                       QLabel *DetailLabel)
    : TotalBar(TotalBar), DetailBar(DetailBar), TotalLabel(TotalLabel), DetailLabel(DetailLabel),
      CancelButton(CancelButton) {
  // The old handler must be read before SetOnClick replaces it, or the destructor would restore
  // the controller's own lambda.
  if (CancelButton) {
    SavedOnClick = OnClick(CancelButton);
    SetOnClick(CancelButton, [this] { CancelClick(); });
  }
  Cancelled = false;
  // A null bar gets no filter, and its Refitters slot stays null.
  for (int bar : {0, 1})
    if (QProgressBar *watched = bar == 0 ? TotalBar : DetailBar)
      Refitters[bar] = new TRefitOnResize(watched, [this, bar] {
        // After SetTitle clears FullText, a resize leaves the bare title in place instead of
        // refitting an empty text.
        if (!FullText[bar].isEmpty())
          ShowText(bar, FullText[bar]);
      });
  SetTitle(0, TotalTitle);
  SetTitle(1, DetailTitle);
}

TProgressControler::~TProgressControler() {
  // The filters capture this and the bars usually outlive the controller, so they go first. A
  // filter already deleted with its bar reads as null, and deleting null does nothing.
  for (const QPointer<QObject> &refitter : Refitters)
    delete refitter.data();
  if (CancelButton)
    SetOnClick(CancelButton, SavedOnClick);
  TotalTitle.clear();
  DetailTitle.clear();
  for (QLabel *label : {TotalLabel.data(), DetailLabel.data()})
    if (label)
      label->clear();
  for (QProgressBar *bar : {TotalBar.data(), DetailBar.data()})
    if (bar)
      bar->setValue(0);
}

void TProgressControler::CancelClick() {
  if (MessageDlgEx(QStringLiteral("Ви справді бажаєте зупинити процес?"), mdtWarning,
                   MsgButtons({mbkYes, mbkNo})) == mrYes)
    Cancelled = true;
}

// Example: title "Copy" and text "50%" make "Copy: 50%". If that plus "..." is too wide, one
// character is chopped per round, say down to "Copy: 5", giving "Copy: 5...". A fitting text with
// a trailing space still changes length when trimmed, so it gains "..." too.
QString TProgressControler::FitText(const QString &Title, const QString &Text, const QFont &Font,
                                    int Width) {
  QString line = Title.isEmpty() ? Text : Title + QStringLiteral(": ") + Text;
  const qsizetype before = line.size();
  const QFontMetrics metrics(Font);
  // Stops when nothing is left: a bar narrower than "..." would otherwise never be satisfied.
  while (!line.isEmpty() && metrics.horizontalAdvance(line + ellipsis) > Width)
    line.chop(1);
  line = line.trimmed();
  if (line.size() != before)
    line += ellipsis;
  return line;
}

void TProgressControler::ShowText(int Bar, const QString &Text) {
  QLabel *label = Bar == 0 ? TotalLabel.data() : DetailLabel.data();
  QProgressBar *bar = Bar == 0 ? TotalBar.data() : DetailBar.data();
  // Without a label nothing is shown or remembered, so a resize of that bar has nothing to refit.
  if (!label)
    return;
  FullText[Bar] = Text;
  const QString &title = Bar == 0 ? TotalTitle : DetailTitle;
  label->setText(FitText(title, Text, label->font(), bar ? bar->width() : label->width()));
}

// The label shows Position with "%" whatever the range: Min 0, Max 200, Position 100 shows "100%".
void TProgressControler::SetProgress(int Bar, int Min, int Max, int Position) {
  if (Bar != 0 && Bar != 1)
    return;
  if (QProgressBar *bar = Bar == 0 ? TotalBar.data() : DetailBar.data()) {
    bar->setRange(Min, Max);
    bar->setValue(Position);
  }
  ShowText(Bar, QString::number(Position) + QLatin1Char('%'));
  // Lets the bar and label repaint while the caller keeps the main thread busy in its own loop.
  QCoreApplication::processEvents();
}

void TProgressControler::SetPosition(int Bar, int Position) {
  if (Bar != 0 && Bar != 1)
    return;
  if (QProgressBar *bar = Bar == 0 ? TotalBar.data() : DetailBar.data())
    bar->setValue(Position);
  ShowText(Bar, QString::number(Position) + QLatin1Char('%'));
}

void TProgressControler::SetText(int Bar, const QString &Text, int Position) {
  if (Bar != 0 && Bar != 1)
    return;
  if (QProgressBar *bar = Bar == 0 ? TotalBar.data() : DetailBar.data())
    bar->setValue(Position);
  ShowText(Bar, Text);
  QCoreApplication::processEvents();
}

void TProgressControler::SetTitle(int Bar, const QString &Title) {
  if (Bar != 0 && Bar != 1)
    return;
  (Bar == 0 ? TotalTitle : DetailTitle) = Title;
  // The title stands alone until the next text, and the empty FullText keeps a resize from
  // bringing back the old text.
  FullText[Bar].clear();
  if (QLabel *label = Bar == 0 ? TotalLabel.data() : DetailLabel.data())
    label->setText(Title);
}

TProgressControler *ProgressControler() { return instance().get(); }

void InitProgressControler(QProgressBar *TotalBar, QProgressBar *DetailBar, QLabel *TotalLabel,
                           const QString &DetailTitle, const QString &TotalTitle,
                           QAbstractButton *CancelButton, QLabel *DetailLabel) {
  // The old controller must go first. A new one built before that would save the old CancelClick
  // as the button's handler, and the old destructor would then put its own saved handler over the
  // new one's.
  instance().reset();
  instance() = std::make_unique<TProgressControler>(TotalBar, DetailBar, TotalLabel, DetailTitle,
                                                    TotalTitle, CancelButton, DetailLabel);
}

void DoneProgressControler() { instance().reset(); }

// All eight wrappers look up the controller on each call, so they are harmless before
// InitProgressControler and after DoneProgressControler.
void SetTotalProgress(int Min, int Max, int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetProgress(0, Min, Max, Position);
}
void SetDetailProgress(int Min, int Max, int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetProgress(1, Min, Max, Position);
}
void SetTotalPosition(int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetPosition(0, Position);
}
void SetDetailPosition(int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetPosition(1, Position);
}
void SetTotalText(const QString &Text, int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetText(0, Text, Position);
}
void SetDetailText(const QString &Text, int Position) {
  if (TProgressControler *c = ProgressControler())
    c->SetText(1, Text, Position);
}
void SetTotalTitle(const QString &Title) {
  if (TProgressControler *c = ProgressControler())
    c->SetTitle(0, Title);
}
void SetDetailTitle(const QString &Title) {
  if (TProgressControler *c = ProgressControler())
    c->SetTitle(1, Title);
}
