// The interfaces through which the backup and restore classes reach the program that hosts
// them: a connection manager, a channel for errors, log lines and yes/no questions, and a
// two-level progress display. Each interface keeps its GUID as IID; querying for an interface
// is a dynamic_cast. Lifetimes are the holders' (std::shared_ptr or a window that owns itself).
#pragma once

#include <QString>

class TOracleSession;

class IStartManageBaseConnect {
public:
  static constexpr const char *IID = "{57844387-81E9-43BF-9CD9-26A79930E63F}";
  virtual ~IStartManageBaseConnect() = default;
  virtual bool IsConnected() = 0;
  virtual void Disconnect() = 0;
  // Opens the session with the logon data it holds; a logon failure raises the session's error.
  virtual void Connect() = 0;
};

class IManageBaseConnect : public IStartManageBaseConnect {
public:
  static constexpr const char *IID = "{F737C738-44B7-49D0-9A9B-8BFC66CD5268}";
  virtual TOracleSession *GetSession() = 0;
  virtual QString GetLogonUser() = 0;
  virtual QString GetLogonPassword() = 0;
  // Asks the host for logon data; True when the user confirmed. A host that may not ask
  // raises EMustntQuest (declared with the backup classes).
  virtual bool RequestLoginPassword(QString &UserName, QString &Password) = 0;
};

// Only a base: it has no GUID of its own.
class ILogMessageManager {
public:
  virtual ~ILogMessageManager() = default;
  virtual void ShowError(const QString &Text) = 0;
  virtual void AddLog(const QString &Text) = 0;
  // A Yes/No question: 6 Yes, 7 No.
  virtual int AskQuestion(const QString &Text) = 0;
};

class IApplicationParams : public ILogMessageManager {
public:
  static constexpr const char *IID = "{011AE964-EC5B-4377-A46A-A61F7501297E}";
  // Registry path, under HKEY_LOCAL_MACHINE, of the installed database server component.
  virtual QString GetServerRegKey() = 0;
};

class IShowProgress {
public:
  static constexpr const char *IID = "{ABCDD18A-464D-416F-8751-ED2D9CFB79C7}";
  virtual ~IShowProgress() = default;
  virtual void Init(const QString &TotalTitle, const QString &DetailTitle) = 0;
  virtual void SetTotalProgress(int Min, int Max, int Position) = 0;
  virtual void SetDetailProgress(int Min, int Max, int Position) = 0;
  virtual void SetTotalTitle(const QString &Text) = 0;
  virtual void SetDetailTitle(const QString &Text) = 0;
  virtual void SetTotalPosition(int Position) = 0;
  virtual void SetDetailPosition(int Position) = 0;
  virtual bool IsCanceled() = 0;
  virtual void Done() = 0;
};
