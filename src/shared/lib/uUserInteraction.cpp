/*
 * Holds the process-wide seam behind a mutex, creating the console implementation on first use,
 * and supplies the shared fallbacks: an error with a detail shown as one plain message, a logon
 * refused, and the safe answer when nobody can answer.
 */
#include "shared/lib/uUserInteraction.h"

#include "platform/CodePage.h"

#include <QGuiApplication>
#include <cstdio>
#include <mutex>

namespace {

std::mutex seamMutex;
// A function-local static; the mutex guards it in UserInteraction and SetUserInteraction.
std::shared_ptr<IUserInteraction> &installed() {
  static std::shared_ptr<IUserInteraction> seam;
  return seam;
}

void writeConsoleLine(const QString &Text) {
  // Converted to the console's charset before writing, and flushed at once so the line is out
  // before the call returns.
  const QByteArray bytes = ToCharset(Text + QLatin1Char('\n'), ConsoleCharset());
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

QString captionFor(const TUserMessage &Message) {
  return Message.Caption.isEmpty() ? MsgDialogCaption(Message.DlgType) : Message.Caption;
}

} // namespace

bool IUserInteraction::ShowErrorDetail(const QString &Caption, const QString &Msg,
                                       const QString &Detail) {
  TUserMessage message;
  // With an empty detail only Msg is shown, otherwise the detail follows on its own line; the
  // result is always false, since the single OK button offers no way to end the program.
  message.Text = Detail.isEmpty() ? Msg : Msg + QLatin1Char('\n') + Detail;
  message.DlgType = mdtError;
  message.Buttons = {TMsgButtonInfo{0, QStringLiteral("О&К"), 0x52, mrOk}};
  message.Caption = Caption;
  ShowMessage(message);
  return false;
}

bool IUserInteraction::RequestLogon(QString &, QString &) { return false; }

QString MsgDialogCaption(TMsgDialogType DlgType) {
  switch (DlgType) {
  case mdtWarning:
    return QStringLiteral("Увага");
  case mdtError:
    return QStringLiteral("Помилка");
  case mdtInformation:
    return QStringLiteral("Інформація");
  case mdtConfirmation:
    return QStringLiteral("Підтвердження");
  case mdtCustom:
    break;
  }
  // The application's title: what the program set as its display name (the wizard sets its
  // caption), the program's name until then.
  const QString title = QGuiApplication::applicationDisplayName();
  return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

int SafeAnswer(const TMsgBtnInfoArray &Buttons) {
  // Preference goes by this order, not by the buttons' order: with both Cancel and No offered,
  // Cancel wins.
  for (int wanted : {int(mrCancel), int(mrNo), int(mrAbort)})
    for (const TMsgButtonInfo &b : Buttons)
      if (b.ModalResult == wanted)
        return wanted;
  // For example, a lone OK button answers 1; two buttons such as Yes and Ignore, neither of them
  // safe, give 2.
  if (Buttons.size() == 1)
    return Buttons.front().ModalResult;
  return mrCancel;
}

int TConsoleUserInteraction::ShowMessage(const TUserMessage &Message) {
  const QString caption = captionFor(Message);
  writeConsoleLine(caption.isEmpty() ? Message.Text
                                     : caption + QStringLiteral(": ") + Message.Text);
  return SafeAnswer(Message.Buttons);
}

void TConsoleUserInteraction::ShowText(const QString &Caption, const QString &Text) {
  writeConsoleLine(Caption.isEmpty() ? Text : Caption + QStringLiteral(":\n") + Text);
}

int TScriptedUserInteraction::ShowMessage(const TUserMessage &Message) {
  Shown.append(Message);
  if (Answers.empty())
    return SafeAnswer(Message.Buttons);
  const int answer = Answers.front();
  Answers.pop_front();
  return answer;
}

void TScriptedUserInteraction::ShowText(const QString &Caption, const QString &Text) {
  Texts.append(Caption + QLatin1Char('\n') + Text);
}

bool TScriptedUserInteraction::RequestLogon(QString &UserName, QString &Password) {
  LogonRequests.append(UserName);
  if (LogonAnswers.empty())
    return false;
  // A nullopt entry is consumed and cancels; only a password confirms, and the user name is left
  // unchanged.
  const std::optional<QString> answer = LogonAnswers.front();
  LogonAnswers.pop_front();
  if (!answer)
    return false;
  Password = *answer;
  return true;
}

IUserInteraction &UserInteraction() {
  std::lock_guard<std::mutex> lock(seamMutex);
  auto &seam = installed();
  // With nothing installed, or after nullptr was set, the console seam is created here on the next
  // call.
  if (!seam)
    seam = std::make_shared<TConsoleUserInteraction>();
  return *seam;
}

void SetUserInteraction(std::shared_ptr<IUserInteraction> Interaction) {
  std::lock_guard<std::mutex> lock(seamMutex);
  installed() = std::move(Interaction);
}
