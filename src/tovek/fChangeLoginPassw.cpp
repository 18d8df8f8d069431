/*
 * Builds and runs the logon dialog: a password panel and a user name panel that starts hidden,
 * both placed in the client panel's vertical layout. FormCreate turns the third button into a
 * toggle for the user name panel, with a width that fits either caption. ShowLoginDialog fills
 * both edits, then runs the dialog or, when one is set, the test driver. It copies the texts back
 * only when the result is 1. The driver is one function-local static shared by every call.
 */
#include "tovek/fChangeLoginPassw.h"

#include "shared/form/FltButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The longest user name or password the dialog takes.
constexpr int MaxTextLength = 30;

// Built on first use and shared by every dialog; when it is empty the dialog is shown modally.
std::function<int(TfrmChangeLoginPassw &)> &loginDriver() {
  static std::function<int(TfrmChangeLoginPassw &)> driver;
  return driver;
}

// QLineEdit cuts any text longer than MaxTextLength, even text set by code, so a 40-character name
// passed to ShowLoginDialog comes back as 30 characters.
QLineEdit *textEdit(QWidget *Parent, const char *Name) {
  auto *edit = new QLineEdit(Parent);
  edit->setObjectName(QLatin1String(Name));
  edit->setMaxLength(MaxTextLength);
  return edit;
}

const QString CollapseCaption = QStringLiteral("Згорнути <<");
const QString ExpandCaption = QStringLiteral("Більше >>");

} // namespace

TfrmChangeLoginPassw::TfrmChangeLoginPassw(QWidget *Parent) : TfrmTemplatePBOk(Parent) {
  setWindowTitle(QStringLiteral("Зміна параметрів підключення"));
  resize(303, 139);

  pnlPassw = new QWidget(pnlClient);
  pnlPassw->setObjectName(QStringLiteral("pnlPassw"));
  lblUserPassword = new QLabel(QStringLiteral("Пароль:"), pnlPassw);
  lblUserPassword->setObjectName(QStringLiteral("lblUserPassword"));
  etUserPassword = textEdit(pnlPassw, "etUserPassword");
  etUserPassword->setEchoMode(QLineEdit::Password);
  auto *passwLayout = new QHBoxLayout(pnlPassw);
  passwLayout->addWidget(lblUserPassword);
  passwLayout->addWidget(etUserPassword, 1);

  pnlLogin = new QWidget(pnlClient);
  pnlLogin->setObjectName(QStringLiteral("pnlLogin"));
  pnlLogin->setFixedHeight(37);
  lblUserName = new QLabel(QStringLiteral("Користувач:"), pnlLogin);
  lblUserName->setObjectName(QStringLiteral("lblUserName"));
  etUserName = textEdit(pnlLogin, "etUserName");
  auto *loginLayout = new QHBoxLayout(pnlLogin);
  loginLayout->addWidget(lblUserName);
  loginLayout->addWidget(etUserName, 1);
  // UpdateToggleCaption reads this hidden state, so the first caption is ExpandCaption.
  pnlLogin->hide();

  // Reuses the client panel's layout when it is a QVBoxLayout; otherwise it makes one.
  auto *layout = qobject_cast<QVBoxLayout *>(pnlClient->layout());
  if (!layout)
    layout = new QVBoxLayout(pnlClient);
  layout->addWidget(pnlPassw, 1);
  layout->addWidget(pnlLogin);
}

void TfrmChangeLoginPassw::FormCreate() {
  TfrmTemplatePBOk::FormCreate();
  SetFormMode(12);
  UpdateToggleCaption();
  // ShowLoginDialog treats only the result 1 as confirmation.
  bbtnSave->ModalResult = 1; // "Застосувати" confirms the dialog
  bbtnSelectZero->ModalResult = 0;
  bbtnSelectZero->OnClick = [this] { bbtnSelectZeroClick(); };
  // One width for both captions, with room for the focus frame inside the button's edge.
  int widest = 0;
  for (const QString &caption : {CollapseCaption, ExpandCaption})
    widest = std::max(widest, bbtnSelectZero->fontMetrics().horizontalAdvance(caption));
  // For example, a widest caption of 70 px asks for at least 94 px, and never less than the
  // current minimum.
  bbtnSelectZero->setMinimumWidth(std::max(bbtnSelectZero->minimumWidth(), widest + 24));
  // The password is what the user came to type.
  etUserPassword->setFocus();
}

void TfrmChangeLoginPassw::UpdateToggleCaption() {
  // isVisibleTo gives the right answer even before the dialog itself is shown.
  bbtnSelectZero->SetCaption(pnlLogin->isVisibleTo(this) ? CollapseCaption : ExpandCaption);
}

void TfrmChangeLoginPassw::bbtnSelectZeroClick() {
  pnlLogin->setVisible(!pnlLogin->isVisibleTo(this));
  UpdateToggleCaption();
}

bool ShowLoginDialog(QString &UserName, QString &Password) {
  auto dialog = TfrmAnyForm::Create<TfrmChangeLoginPassw>(nullptr);
  dialog->etUserName->setText(UserName);
  dialog->etUserPassword->setText(Password);
  // The driver's return value takes the place of the modal result.
  const int result = loginDriver() ? loginDriver()(*dialog) : dialog->ShowModal();
  if (result != 1)
    return false;
  UserName = dialog->etUserName->text();
  Password = dialog->etUserPassword->text();
  return true;
}

void SetLoginDialogDriver(std::function<int(TfrmChangeLoginPassw &Dialog)> Driver) {
  loginDriver() = std::move(Driver);
}
