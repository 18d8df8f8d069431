// Oracle error numbers for what the server and libpq report: a failed statement (by its
// SQLSTATE) and a refused or lost connection (by libpq's message, which carries no SQLSTATE).
#pragma once

#include <QString>
#include <libpq-fe.h>

// The Oracle number for a SQLSTATE; PrimaryMessage tells the two directions of a foreign-key
// violation apart.
int OracleCodeForSQLState(const QString &SQLState, const QString &PrimaryMessage);

// Raises the EOracleError of a failed statement result.
[[noreturn]] void RaiseResultError(const PGresult *Result);

// Raises the EOracleError of a connection attempt that failed (libpq's error text). A refused
// logon says Oracle's words and names no one; any other text has the logon's Password, in
// whatever case (the server lower-cases a user name that may be the password), masked.
[[noreturn]] void RaiseConnectError(const QString &LibpqMessage, const QString &Password = {});
