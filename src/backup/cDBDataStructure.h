// What the backup, the restore and their callers share: the exceptions of the connection logic,
// the archive checks and the script generator; an interfaced object whose lifetime belongs to
// its owner; a progress object that shows nothing; the questions around a restart of the
// database service; and the registry key of the installed database server.
#pragma once

#include "platform/Exceptions.h"
#include "shared/lib/uInterfaceShared.h"

#include <QString>
#include <exception>
#include <functional>

// The rename-script generator was asked for a result before it generated its script.
class ENotScriptMaked : public Exception {
public:
  using Exception::Exception;
};

// The description member of a backup archive is missing parts or malformed.
class EBadArchivIniFile : public Exception {
public:
  using Exception::Exception;
};

// Common parent of the connection failures that are reported and end a wait.
class ETestConnectException : public Exception {
public:
  using Exception::Exception;
};

// The host may not show a logon dialog.
class EMustntQuest : public ETestConnectException {
public:
  EMustntQuest();
  using ETestConnectException::ETestConnectException;
};

// The user cancelled the logon dialog.
class EUserRejectQuest : public Exception {
public:
  EUserRejectQuest();
};

// Too many logon requests.
class EManyWrongAnswers : public Exception {
public:
  EManyWrongAnswers();
};

// The rename-script generator met a file group it does not handle.
class ENotEnableFileGroup : public Exception {
public:
  explicit ENotEnableFileGroup(int Group);
};

// A connection failure other than an invalid logon or a server starting or stopping. It keeps
// the exception that caused it; the message is "Помилка підключення до БД ", CR LF and the
// cause's message unchanged.
class EUnknownServerConnectError : public Exception {
public:
  // CausePtr defaults to the exception being handled, so `catch (EOracleError &e) { throw
  // EUnknownServerConnectError(e); }` keeps the very object.
  explicit EUnknownServerConnectError(const Exception &Cause,
                                      std::exception_ptr CausePtr = std::current_exception());
  std::exception_ptr Cause() const { return FCause; }
  const QString &CauseMessage() const { return FCauseMessage; }

private:
  std::exception_ptr FCause;
  QString FCauseMessage;
};

// The server is starting or stopping (Oracle error 1033): worth waiting for.
class ESusspectedWaitStartupException : public EUnknownServerConnectError {
public:
  using EUnknownServerConnectError::EUnknownServerConnectError;
};

// Result of a query for an interface that the object does not implement.
constexpr long E_NOINTERFACE_RESULT = static_cast<long>(0x80004002L);
constexpr long S_OK_RESULT = 0;

// An object that implements interfaces but whose lifetime belongs to its owner: adding and
// releasing references changes nothing until AllowFree was called; the first release after
// that destroys the object. Such objects are created with new.
class TcNullInterfacedObject {
public:
  TcNullInterfacedObject() = default;
  virtual ~TcNullInterfacedObject() = default;
  TcNullInterfacedObject(const TcNullInterfacedObject &) = delete;
  TcNullInterfacedObject &operator=(const TcNullInterfacedObject &) = delete;

  int _AddRef();
  // 1 and nothing happens until AllowFree; then the object is destroyed and 0 is answered.
  int _Release();
  void AllowFree();
  bool FreeOnRelease() const { return FFreeOnRelease; }
  // S_OK_RESULT with Obj set when the class implements the interface of that GUID, else
  // E_NOINTERFACE_RESULT with Obj null.
  long QueryInterface(const QString &IID, void **Obj);

protected:
  // The object seen as the interface of that GUID, or nullptr; descendants add theirs.
  virtual void *GetInterface(const QString &IID);

private:
  bool FFreeOnRelease = false;
};

// A progress display that shows nothing; Done lets the next release free it.
class TcNullIShowProgressImp : public TcNullInterfacedObject, public IShowProgress {
public:
  void Init(const QString &TotalTitle, const QString &DetailTitle) override;
  void SetTotalProgress(int Min, int Max, int Position) override;
  void SetDetailProgress(int Min, int Max, int Position) override;
  void SetTotalTitle(const QString &Text) override;
  void SetDetailTitle(const QString &Text) override;
  void SetTotalPosition(int Position) override;
  void SetDetailPosition(int Position) override;
  bool IsCanceled() override;
  void Done() override;

protected:
  void *GetInterface(const QString &IID) override;
};

using TNotifyAction = std::function<void()>;

// What the backup and restore need from the user interface while they restart the database
// service and wait for it to accept connections.
class IStartupRequestController {
public:
  static constexpr const char *IID = "{03C40CDA-75E2-46F6-A2F1-0A1900F32569}";
  virtual ~IStartupRequestController() = default;
  // May the database service be restarted now.
  virtual bool AskRestartServer() = 0;
  // The server is starting or stopping: shall the caller wait until it accepts connections.
  virtual bool AskWaitForStartup() = 0;
  // The connection test after the restart failed: may the operation go on.
  virtual bool AskContinueWithoutConnection() = 0;
  // Runs the restart action, for example behind a wait window.
  virtual void RunRestart(const TNotifyAction &Action) = 0;
  // Drives the wait: runs Step, which loops until the server answers or the wait is cancelled.
  virtual void RunWait(const TNotifyAction &Step) = 0;
  virtual void SetWaitText(const QString &Text) = 0;
  virtual void BeginWait() = 0;
  virtual bool IsWaitCanceled() = 0;
  virtual void EndWait() = 0;
};

// Asks nothing: restarts are allowed, waits and going on without a connection are not.
class TNullStartupRequestControler : public IStartupRequestController {
public:
  bool AskRestartServer() override;
  bool AskWaitForStartup() override;
  bool AskContinueWithoutConnection() override;
  void RunRestart(const TNotifyAction &Action) override;
  void RunWait(const TNotifyAction &Step) override;
  void SetWaitText(const QString &Text) override;
  void BeginWait() override;
  bool IsWaitCanceled() override;
  void EndWait() override;
};

// The registry path, under HKEY_LOCAL_MACHINE, of the installed database server: the key ending
// in "SERVER" when it exists, else the one ending in "SERVER_Wenlo". Its value "PATH" holds
// the server's installation folder.
QString GetInstalledServerKey();
