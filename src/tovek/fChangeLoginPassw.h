// The small dialog in which the user types the schema owner's password when the logon of the
// upgrade parameters is refused; a second panel, opened on request, lets the user name change.
#pragma once

#include "shared/form/TPOK.h"
#include "shared/lib/uUserInteraction.h"

#include <memory>

class QLabel;
class QLineEdit;

class TfrmChangeLoginPassw : public TfrmTemplatePBOk {
  Q_OBJECT

public:
  explicit TfrmChangeLoginPassw(QWidget *Parent = nullptr);

  QWidget *pnlPassw = nullptr;
  QLabel *lblUserPassword = nullptr;
  QLineEdit *etUserPassword = nullptr;
  QWidget *pnlLogin = nullptr;
  QLabel *lblUserName = nullptr;
  QLineEdit *etUserName = nullptr;

  // Shows or hides the user name panel and names the third button after its state.
  void bbtnSelectZeroClick();

protected:
  void FormCreate() override;

private:
  void UpdateToggleCaption();
};

// Shows the dialog modally; True when it closed with OK, and only then are both texts copied
// back (the user name as it stands, also when its panel stayed hidden).
bool ShowLoginDialog(QString &UserName, QString &Password);
// Tests: called with the dialog once it is filled, instead of showing it; its return value is
// the modal result. Empty restores showing the dialog.
void SetLoginDialogDriver(std::function<int(TfrmChangeLoginPassw &Dialog)> Driver);

// The window program's user-interaction seam: messages, texts and errors go to Inner, and a
// logon request (a script's CONNECT without a password) opens this dialog.
class TLoginDialogUserInteraction : public IUserInteraction {
public:
  explicit TLoginDialogUserInteraction(std::shared_ptr<IUserInteraction> Inner)
      : FInner(std::move(Inner)) {}
  int ShowMessage(const TUserMessage &Message) override { return FInner->ShowMessage(Message); }
  void ShowText(const QString &Caption, const QString &Text) override {
    FInner->ShowText(Caption, Text);
  }
  bool ShowErrorDetail(const QString &Caption, const QString &Msg, const QString &Detail) override {
    return FInner->ShowErrorDetail(Caption, Msg, Detail);
  }
  bool CanShowWindows() const override { return FInner->CanShowWindows(); }
  bool RequestLogon(QString &UserName, QString &Password) override {
    return ShowLoginDialog(UserName, Password);
  }

private:
  std::shared_ptr<IUserInteraction> FInner;
};
