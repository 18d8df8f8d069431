// The one seam through which every message, question and error reaches the user. The window
// program installs the dialog implementation; a console run installs the console one (texts to
// standard error, every question answered with its safe answer); tests install a scripted one
// that records what was shown and answers from a list.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

// Kinds of message; they choose the caption and the icon.
enum TMsgDialogType : uint8_t {
  mdtWarning = 0,
  mdtError = 1,
  mdtInformation = 2,
  mdtConfirmation = 3,
  mdtCustom = 4
};

// Modal results, with the class library's numbers.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

// One button of a message dialog.
struct TMsgButtonInfo {
  uint8_t Kind = 0;
  QString Caption;     // "&" before the hot letter
  uint16_t HotKey = 0; // virtual-key code of the Latin key that carries the hot letter
  int ModalResult = 0; // 0: the button does not close the dialog
};
using TMsgBtnInfoArray = QList<TMsgButtonInfo>;

// What is asked of the user, exactly as the dialog would show it (the text already finished
// as a sentence by the caller).
struct TUserMessage {
  QString Text;
  TMsgDialogType DlgType = mdtInformation;
  TMsgBtnInfoArray Buttons;
  QString Caption; // empty: by type
};

class IUserInteraction {
public:
  virtual ~IUserInteraction() = default;
  // Shows the message and returns the modal result of the answer.
  virtual int ShowMessage(const TUserMessage &Message) = 0;
  // A long text (query, log) with a caption, shown for reading only.
  virtual void ShowText(const QString &Caption, const QString &Text) = 0;
  // An error with a technical detail that the user may open, and the choice to end the
  // program. True when the user asked to end it. Without a window of its own the message and
  // the detail go through ShowMessage as one error with an OK button, and nothing ends.
  virtual bool ShowErrorDetail(const QString &Caption, const QString &Msg, const QString &Detail);
  // True when windows may be shown (the window program's seam); windows that are more than a
  // message (the debug-query window) fall back to ShowText otherwise.
  virtual bool CanShowWindows() const { return false; }
  // The logon of a connection that came without a password (a script's CONNECT): the user
  // types the password and may change the user name. True when the user confirmed, and only
  // then are both texts changed. Without a window nobody can be asked: False, the safe
  // answer, and the connection fails.
  virtual bool RequestLogon(QString &UserName, QString &Password);
};

// Default caption of a dialog type (the application's title for mdtCustom).
QString MsgDialogCaption(TMsgDialogType DlgType);

// The answer that changes nothing: Cancel when offered, else No, else Abort, else the result
// of the only button; 2 (cancel) when there is no button.
int SafeAnswer(const TMsgBtnInfoArray &Buttons);

// Console: writes "Caption: text" lines to standard error in the console's charset and takes
// the safe answer to every question.
class TConsoleUserInteraction : public IUserInteraction {
public:
  int ShowMessage(const TUserMessage &Message) override;
  void ShowText(const QString &Caption, const QString &Text) override;
};

// Tests: records every message and answers from a queue; with the queue empty it takes the
// safe answer.
class TScriptedUserInteraction : public IUserInteraction {
public:
  std::deque<int> Answers;
  QList<TUserMessage> Shown;
  QStringList Texts;
  // Answers to logon requests in order: a password confirms, nullopt cancels; with none left
  // the request is cancelled. LogonRequests records the user names asked for.
  std::deque<std::optional<QString>> LogonAnswers;
  QStringList LogonRequests;
  int ShowMessage(const TUserMessage &Message) override;
  void ShowText(const QString &Caption, const QString &Text) override;
  bool RequestLogon(QString &UserName, QString &Password) override;
};

// The process-wide seam (the console one until something else is installed); nullptr resets it.
IUserInteraction &UserInteraction();
void SetUserInteraction(std::shared_ptr<IUserInteraction> Interaction);
