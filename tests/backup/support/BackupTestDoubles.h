// Test doubles of the interfaces the backup classes talk through: a host that records log lines,
// errors and questions, and a connection manager with or without a session of its own.
#pragma once

#include "doa/OracleSession.h"
#include "shared/lib/uInterfaceShared.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

class TRecordingParams : public IApplicationParams {
public:
  QStringList Logs;
  QStringList Errors;
  QStringList Questions;
  int Answer = 6;
  QString RegKey = QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER");

  void ShowError(const QString &Text) override { Errors.append(Text); }
  void AddLog(const QString &Text) override { Logs.append(Text); }
  int AskQuestion(const QString &Text) override {
    Questions.append(Text);
    return Answer;
  }
  QString GetServerRegKey() override { return RegKey; }
};

// The connection manager of the backup classes' tests, in one of two kinds. Made with a logon it
// works through its own session on the test server; made without one it has no database, and
// whether it is connected is a flag. Both kinds count their connects and disconnects, and hand
// out the queued logons to RequestLoginPassword, in turn, then report a cancel.
class TFakeConnect : public IManageBaseConnect {
public:
  // Without a database; the logon it reports is "owner"/"secret".
  TFakeConnect() : TFakeConnect(QStringLiteral("owner"), QStringLiteral("secret"), false) {}
  // Through its own session, which logs on as User.
  TFakeConnect(QString User, QString Password)
      : TFakeConnect(std::move(User), std::move(Password), true) {}

  // Whether the kind without a database is connected (the other kind asks its session).
  bool ConnectedFlag = false;
  int ConnectCalls = 0;
  int DisconnectCalls = 0;
  QList<QPair<QString, QString>> Answers;
  int Requests = 0;

  bool IsConnected() override { return FSession ? FSession->Connected() : ConnectedFlag; }
  void Disconnect() override {
    ++DisconnectCalls;
    if (FSession)
      FSession->LogOff();
    else
      ConnectedFlag = false;
  }
  void Connect() override {
    ++ConnectCalls;
    if (FSession)
      FSession->LogOn();
    else
      ConnectedFlag = true;
  }
  TOracleSession *GetSession() override { return FSession.get(); }
  QString GetLogonUser() override { return FSession ? FSession->LogonUsername : FUser; }
  QString GetLogonPassword() override { return FSession ? FSession->LogonPassword : FPassword; }
  bool RequestLoginPassword(QString &UserName, QString &Password) override {
    ++Requests;
    if (Answers.isEmpty())
      return false;
    UserName = Answers.first().first;
    Password = Answers.takeFirst().second;
    return true;
  }

private:
  TFakeConnect(QString User, QString Password, bool WithSession)
      : FUser(std::move(User)), FPassword(std::move(Password)) {
    if (!WithSession)
      return;
    FSession = std::make_unique<TOracleSession>();
    FSession->LogonUsername = FUser;
    FSession->LogonPassword = FPassword;
  }

  QString FUser;
  QString FPassword;
  std::unique_ptr<TOracleSession> FSession;
};
