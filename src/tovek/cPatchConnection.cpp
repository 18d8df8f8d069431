/*
 * Connects the main session. Logon first tries the stored logon, and only an invalid-logon error
 * from the server sends it to AskPassword, whose loop ends on a connection, a cancel or any other
 * error. LogonRefused sorts each error into ConnectError and NotAnswering, which FailureText and
 * FailureReason read afterwards. A typed password that connects sets LoginGiven, which the next
 * RequestLogin uses up instead of showing the dialog.
 */
#include "tovek/cPatchConnection.h"

#include "doa/OracleError.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/libDialogs.h"
#include "tovek/fChangeLoginPassw.h"

bool TPatchConnection::Logon(bool Quiet) {
  // Cleared first so that FailureText speaks only of this call's failure; a quiet logon leaves it
  // empty, because Connect keeps its reason in ConnectError.
  NotAnswering.clear();
  Cancelled = false;
  if (Quiet)
    return Connect();
  try {
    FSession->SetConnected(true);
    return true;
  } catch (const EOracleError &e) {
    // The parameters' logon was refused: the user may type the password.
    if (!LogonRefused(e.Message(), e.ErrorCode()))
      return false;
  }
  return AskPassword();
}

bool TPatchConnection::AskPassword() {
  for (;;) {
    QString user = FSession->LogonUsername;
    QString password;
    if (!RequestLogin(user, password)) {
      Cancelled = true;
      return false;
    }
    FSession->LogonPassword = password;
    try {
      FSession->SetConnected(true);
      LoginGiven = true;
      return true;
    } catch (const EOracleError &retry) {
      if (!LogonRefused(retry.Message(), retry.ErrorCode()))
        return false;
      MessageDlgEx(QStringLiteral("Введено невірний пароль. Будь ласка, спробуйте ще раз."),
                   mdtError, MsgButtons({mbkOk}));
    }
  }
}

bool TPatchConnection::LogonRefused(const QString &Message, int ErrorCode) {
  ConnectError = Message;
  if (ErrorCode == oraInvalidLogon)
    return true;
  NotAnswering = Message;
  return false;
}

bool TPatchConnection::RequestLogin(QString &UserName, QString &Password) {
  // The typed logon is handed out once: clearing LoginGiven makes the next caller get the dialog.
  if (LoginGiven) {
    UserName = FSession->LogonUsername;
    Password = FSession->LogonPassword;
    LoginGiven = false;
    return true;
  }
  return ShowLoginDialog(UserName, Password);
}

QString TPatchConnection::FailureText() const {
  return QStringLiteral("Неможливо встановити з'єднання з БД зверніться до адміністратора.\r\n\r\n"
                        "Можливі причини проблеми: \r\n  - сервіс БД призупинено або він працює "
                        "некоректно\r\n  - cервер БД не використовується для обслуговування "
                        "%PROG_NAME%.") +
         (NotAnswering.isEmpty()
              ? QString()
              : QStringLiteral("\r\n\r\nСервер БД не відповідає: ") + NotAnswering);
}

bool TPatchConnection::Connect() {
  ConnectError.clear();
  try {
    FSession->SetConnected(true);
  } catch (const Exception &E) {
    ConnectError = E.Message();
  }
  // The result is read back from the session, so a caught exception yields False.
  return FSession->Connected();
}

bool TPatchConnection::IsSameUser(const QString &UserName) {
  if (!FSession->Connected())
    return false;
  return UserName.compare(FSession->LogonUsername, Qt::CaseInsensitive) == 0;
}
