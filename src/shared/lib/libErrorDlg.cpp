/*
 * Extends the memo box into the error window. The message goes into the memo, and the detail into
 * a second, hidden memo toggled by Детальніше. The Припинити роботу check box is read only when Ok
 * is pressed. ShowErrorDlg asks the user-interaction seam; when the seam reports that termination
 * was asked, terminateApplication runs the installed handler or queues the application's quit.
 * ExecErrorDlg is the window path and returns the check box state recorded at Ok.
 */
#include "shared/lib/libErrorDlg.h"

#include "shared/lib/uUserInteraction.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A function-local static, so the handler exists on first use whatever the order of static
// initialisation.
std::function<void()> &terminateHandler() {
  static std::function<void()> handler;
  return handler;
}

// An installed handler replaces the default entirely; with no application object nothing happens.
void terminateApplication() {
  if (terminateHandler()) {
    terminateHandler()();
    return;
  }
  // Queued, so the program stops when control returns to its main loop, as after any window.
  if (QCoreApplication *app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

// An empty function tests false in terminateApplication, so passing nullptr brings the default
// back.
void SetTerminateHandler(std::function<void()> Handler) { terminateHandler() = std::move(Handler); }

TfrmErrorDlg::TfrmErrorDlg(QWidget *Owner) : TfrmMessageMemo(Owner) {
  setObjectName(QStringLiteral("frmErrorDlg"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  setFixedSize(483, 398);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  // Unlike the base memo, scroll bars appear only as needed, and long lines scroll instead of
  // wrapping.
  memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Neither the default nor the Esc button here: Esc must not dismiss an error unread.
  btnOk->setDefault(false);
  btnOk->setAutoDefault(false);

  cbTerminate = new QCheckBox(QStringLiteral("Припинити роботу"), pnlBottom);
  cbTerminate->setObjectName(QStringLiteral("cbTerminate"));
  cbTerminate->setMinimumSize(121, 17);
  btnDetail = new QPushButton(QStringLiteral("Детальніше"), pnlBottom);
  btnDetail->setObjectName(QStringLiteral("btnDetail"));
  btnDetail->setFixedSize(75, 25);
  btnDetail->setAutoDefault(false);
  FFooterLayout->setContentsMargins(14, 8, 8, 8);
  // The footer starts as [stretch, Ok]. Inserting the check box first gives [check box, stretch,
  // Ok], and index 2 then puts Детальніше between the stretch and Ok.
  FFooterLayout->insertWidget(0, cbTerminate);
  FFooterLayout->insertWidget(2, btnDetail);

  memErrorDetail = new QPlainTextEdit(this);
  memErrorDetail->setObjectName(QStringLiteral("memErrorDetail"));
  memErrorDetail->setReadOnly(true);
  memErrorDetail->setFocusPolicy(Qt::ClickFocus);
  memErrorDetail->setLineWrapMode(QPlainTextEdit::NoWrap);
  memErrorDetail->setFixedHeight(124);
  memErrorDetail->setBackgroundRole(QPalette::Button);
  memErrorDetail->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(button); }"));
  memErrorDetail->hide();
  WatchMemo(memErrorDetail);
  // Appended after the button panel, so the detail shows below the buttons. Within the fixed
  // window height, the message memo, which holds the stretch, gives up the room.
  FFormLayout->addWidget(memErrorDetail);

  // Drops the base class's Ok connection so that Ok records the check box before accepting.
  // FTerminate is set only here, so closing the window any other way leaves it False.
  disconnect(btnOk, nullptr, this, nullptr);
  connect(btnOk, &QPushButton::clicked, this, [this] {
    FTerminate = cbTerminate->isChecked();
    accept();
  });
  connect(btnDetail, &QPushButton::clicked, this, [this] { btnDetailClick(); });
}

void TfrmErrorDlg::SetError(const QString &Caption, const QString &Msg, const QString &Detail) {
  // An empty detail disables Детальніше, so the detail memo cannot be shown.
  btnDetail->setEnabled(!Detail.isEmpty());
  // Texts of the database and of the system come with Windows line ends.
  memDetail->setPlainText(QString(Msg).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  memErrorDetail->setPlainText(
      QString(Detail).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  setWindowTitle(Caption);
}

void TfrmErrorDlg::btnDetailClick() { memErrorDetail->setVisible(!memErrorDetail->isVisible()); }

void TfrmErrorDlg::keyPressEvent(QKeyEvent *Event) {
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  // No button answers Enter for the whole window, but the focused one does, as any focused
  // push button (the buttons leave Enter to the window, not being default buttons).
  const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  // Enter with no modifier other than keypad clicks the focused, enabled push button; anything
  // else goes to the base handling.
  if (enter && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
    if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isEnabled()) {
      Event->accept();
      button->click();
      return;
    }
  TfrmMessageMemo::keyPressEvent(Event);
}

// The window lives on the stack and is freed on return.
bool ExecErrorDlg(const QString &Caption, const QString &Msg, const QString &Detail) {
  TfrmErrorDlg form;
  form.SetError(Caption, Msg, Detail);
  form.exec();
  return form.TerminateRequested();
}

void ShowErrorDlg(const QString &Caption, const QString &Msg, const QString &Detail,
                  int /*HelpCtx: accepted, not used*/) {
  if (UserInteraction().ShowErrorDetail(Caption, Msg, Detail))
    terminateApplication();
}
