// Errors of the Oracle client layer: server errors carry an Oracle error number mapped from the
// server's SQLSTATE and a message "ORA-nnnnn: text"; misuse of the layer itself (an unknown
// variable or field, no session) raises EDOAError.
#pragma once

#include "platform/Exceptions.h"

#include <QString>

// Oracle numbers the system acts on, and those the layer gives to conditions of its own.
enum : int {
  oraUniqueViolated = 1,          // unique constraint violated
  oraNullPassword = 1005,         // null password given; logon denied
  oraNotAllVariablesBound = 1008, // a statement variable without a value
  oraCancelled = 1013,            // user requested cancel of current operation
  oraInvalidLogon = 1017,         // invalid username/password; logon denied
  oraStartingOrStopping = 1033,   // initialization or shutdown in progress
  oraInsufficientPrivileges = 1031,
  oraIllegalVariable = 1036, // illegal variable name/number
  oraNoDataFound = 1403,
  oraTooManyRows = 1422,
  oraDivisionByZero = 1476,
  oraInvalidNumber = 1722,
  oraCannotInsertNull = 1400,
  oraInvalidIdentifier = 904,
  oraTableNotExists = 942,
  oraParentKeyNotFound = 2291,
  oraChildRecordFound = 2292,
  oraResourceBusy = 54,     // a lock wait ran out (resource busy, NOWAIT or timeout)
  oraConnectionLost = 3113, // end-of-file on communication channel
  oraNotConnected = 3114,   // not connected to ORACLE
  oraNoListener = 12541,    // the server cannot be reached
  oraUnknownIdentifier = 12154,
  oraUnknownDatabase = 12514,
  oraConnectFailed = 12560,
  oraOtherError = 20000 // every server error without a closer Oracle counterpart
};

class EOracleError : public Exception {
public:
  // Text is the cause without the "ORA-nnnnn: " prefix, which the constructor adds.
  EOracleError(int ErrorCode, const QString &Text, const QString &SQLState = QString());
  int ErrorCode() const noexcept { return FErrorCode; }
  // The server's SQLSTATE when the error came from the server, else empty.
  const QString &SQLState() const noexcept { return FSQLState; }
  // The cause as the server (or the layer) worded it.
  const QString &ErrorText() const noexcept { return FText; }
  // The constraint a violation names (as the server spells it), else empty.
  const QString &ConstraintName() const noexcept { return FConstraintName; }
  void SetConstraintName(const QString &Name) { FConstraintName = Name; }

private:
  int FErrorCode;
  QString FText;
  QString FSQLState;
  QString FConstraintName;
};

// A call that the layer cannot carry out as asked (no session, unknown variable or field).
class EDOAError : public Exception {
public:
  using Exception::Exception;
};

// "ORA-00942: text": the number with five digits.
QString OracleErrorMessage(int ErrorCode, const QString &Text);
