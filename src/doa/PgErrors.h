// Oracle error numbers for what the server and libpq report: a failed statement (by its
// SQLSTATE) and a refused or lost connection (by libpq's message, which carries no SQLSTATE).
#pragma once

#include "doa/BlockPlan.h"

#include <QString>
#include <functional>
#include <libpq-fe.h>
#include <optional>

class EOracleError;

// The Oracle number for a SQLSTATE; PrimaryMessage tells the two directions of a foreign-key
// violation apart.
int OracleCodeForSQLState(const QString &SQLState, const QString &PrimaryMessage);

// A tablespace's name by its oid, for a message; empty when it cannot be told.
using TTablespaceNamer = std::function<QString(const QString &Oid)>;

// Raises the EOracleError of a failed statement result. A full disk under a tablespace of its
// own names the tablespace through TablespaceName (by its oid when that tells nothing).
[[noreturn]] void RaiseResultError(const PGresult *Result,
                                   const TTablespaceNamer &TablespaceName = {});

// The object a statement found busy (ORA-00054), upper-case: the relation the server's text
// names ("... in relation "t""), else the one the statement names (ALTER or DROP TABLE, INDEX,
// VIEW or SEQUENCE, TRUNCATE, LOCK TABLE, CREATE INDEX ... ON); empty when neither names one.
QString BusyObjectName(const QString &ServerText, const QString &Statement);

// Raises Error again with the busy object's name after the Oracle text when it is ORA-00054
// and the name is known; returns otherwise, leaving the caller to rethrow.
void RaiseNamingBusyObject(const EOracleError &Error, const QString &Statement);

// Raises the EOracleError of a connection attempt that failed (libpq's error text). A refused
// logon says Oracle's words and names no one; any other text has the logon's Password, in
// whatever case (the server lower-cases a user name that may be the password), masked.
[[noreturn]] void RaiseConnectError(const QString &LibpqMessage, const QString &Password = {});

// What the server told of a failed statement (none for a result without a SQLSTATE).
std::optional<TServerFailure> ServerFailureOf(const PGresult *Result);
