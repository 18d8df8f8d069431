// Test doubles of the interfaces the backup classes talk through: a host that records log lines,
// errors and questions, and a connection manager over its own session.
#pragma once

#include "doa/OracleSession.h"
#include "shared/lib/uInterfaceShared.h"

#include <QStringList>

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

class TSessionConnect : public IManageBaseConnect {
public:
  TSessionConnect(QString User, QString Password) {
    Session.LogonUsername = std::move(User);
    Session.LogonPassword = std::move(Password);
  }
  TOracleSession Session;
  // Logons handed out by RequestLoginPassword, in turn; none left: the user cancels.
  QList<QPair<QString, QString>> Answers;
  int Requests = 0;

  bool IsConnected() override { return Session.Connected(); }
  void Disconnect() override { Session.LogOff(); }
  void Connect() override { Session.LogOn(); }
  TOracleSession *GetSession() override { return &Session; }
  QString GetLogonUser() override { return Session.LogonUsername; }
  QString GetLogonPassword() override { return Session.LogonPassword; }
  bool RequestLoginPassword(QString &UserName, QString &Password) override {
    ++Requests;
    if (Answers.isEmpty())
      return false;
    UserName = Answers.first().first;
    Password = Answers.takeFirst().second;
    return true;
  }
};
