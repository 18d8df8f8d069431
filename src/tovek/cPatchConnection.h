// The wizard's connection as the schema owner, on the application's main session: logged on with
// the parameters' logon; when the server refuses it (and only then: a server that does not
// answer is not the password's fault), the user may type the password, as often as it is wrong.
// The password the user typed is handed once, without a dialog, to the backup classes that ask
// for the logon next; it is never kept anywhere else.
#pragma once

#include "engine/core/cPatchExecIntf.h"

#include <QString>

class TPatchConnection : public IParamServerConnection {
public:
  // Session is not owned and outlives the connection.
  explicit TPatchConnection(TOracleSessionEx *Session) : FSession(Session) {}

  // Connects; Quiet: without asking anything. False when no connection was made: the user
  // cancelled the logon (Cancelled), or the server did not answer (NotAnswering says why).
  bool Logon(bool Quiet);
  // The logon for whoever asks next: the one typed at Logon, given once, else the logon dialog.
  // True when the user confirmed.
  bool RequestLogin(QString &UserName, QString &Password);
  // Why Logon made no connection, for the user (with %PROG_NAME% for the program's name).
  QString FailureText() const;
  // The server's or the client library's word on the failure when FailureText does not hold it.
  QString FailureReason() const { return NotAnswering.isEmpty() ? ConnectError : QString(); }

  // IParamServerConnection
  TOracleSessionEx *GetSession() override { return FSession; }
  // A quiet connection only answers whether it worked; the reason is kept in ConnectError.
  bool Connect() override;
  bool IsSameUser(const QString &UserName) override;

  // Why the last connection failed (the server's or the client library's word).
  QString ConnectError;
  // Why the server did not answer at the last Logon (empty: it answered).
  QString NotAnswering;
  bool Cancelled = false;
  // The user typed the password that connected, and no one asked for the logon since.
  bool LoginGiven = false;

private:
  // Asks for the password while the server refuses the logon; whether it connected.
  bool AskPassword();
  // Keeps why the server refused; True when it was the logon it refused.
  bool LogonRefused(const QString &Message, int ErrorCode);

  TOracleSessionEx *FSession;
};
