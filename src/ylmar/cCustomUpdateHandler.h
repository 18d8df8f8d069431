// The frame of the verification library: the abstract event handler with its own database
// session, the one handler instance of the loaded library, and the splitting of the logon
// text that the program hands over.
#pragma once

#include "ylmar/uUpdateHandlerInterfaces.h"

#include <QString>
#include <cstdint>
#include <memory>

class TOracleSessionEx;

// The parts of "user/password@database" (a trailing " as role" dropped).
struct TConnectStringParts {
  QString Username;
  QString Password;
  QString Database;
};
// The user name runs to the first "/", the password from there to the last "@" (a database
// address never holds one, a password may), the database after it; "/" and "@" inside
// double-quoted stretches do not separate; quotes stay as written.
TConnectStringParts SplitConnectString(const QString &ConnectionStr);

class TCustomUpdateHandler {
public:
  TCustomUpdateHandler();
  virtual ~TCustomUpdateHandler(); // releases the log keeper, frees the session
  TCustomUpdateHandler(const TCustomUpdateHandler &) = delete;
  TCustomUpdateHandler &operator=(const TCustomUpdateHandler &) = delete;

  // Made on first use, not logged on.
  virtual TOracleSessionEx &GetSession();
  virtual ILogKeeper &GetLogKeeper() = 0;
  // Sets the session's logon from the text; does not log on. EAssertionFailed when the text
  // has neither a password nor a database.
  virtual void SetConnectionString(const QString &ConnectionStr);
  // The handler's answer to one event.
  virtual bool HandleEvent(uint8_t Event, int32_t Param) = 0;

  // What the export HandleEvent does: logs on (a failure leaves at once), runs the handler's
  // HandleEvent and, whatever happened there, leaves the session connected only when
  // KeepConnected.
  bool ProcessEvent(uint8_t Event, bool KeepConnected, int32_t Param);

protected:
  // EAssertionFailed without a logon user name; logs on when not connected.
  virtual void ConnectSession();
  virtual void RestoreConnection();

  std::unique_ptr<TOracleSessionEx> Session;
  bool FKeepConnected = false;
  std::shared_ptr<ILogKeeper> LogKeeper;
};

// Stands for the class reference of the original: makes the concrete handler. The verifier's
// unit sets it when the library starts.
using TUpdateHandlerClass = std::unique_ptr<TCustomUpdateHandler> (*)();
extern TUpdateHandlerClass UpdateHandlerClass;

// The library's one handler, alive while the library is loaded.
TCustomUpdateHandler *UpdateHandler();
// Process attach: EAssertionFailed when no handler class is set. Process detach frees it.
void CreateUpdateHandler();
void FreeUpdateHandler();
