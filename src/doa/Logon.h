// A logon's way to the server: the connect identifier an Oracle logon names, the privilege it
// asks for, and the libpq connection they open.
//
// Logon database (the connect identifier):
//   ""                   the local instance: libpq's defaults from the environment (PGHOST,
//                        PGPORT, ...), database TOVEK_DATABASE when set, else the logon user's
//                        name in lower case
//   "host"               that host, default port, database as above
//   "host:port"          that host and port
//   "host[:port]/name"   and the database "name"; an empty host ("/name") means the local one
// The logon user name is lower-cased (Oracle names are case-blind, PostgreSQL roles are lower
// case); the password reaches libpq only as a keyword value, never inside a connect string.
#pragma once

#include <QString>

// libpq's connection (PGconn), named without its header: the layer's callers never see libpq.
struct pg_conn;

// The privilege a logon asks for. SYSDBA is the server's superuser: a logon that asks for it
// is refused (ORA-01031) unless the role is one. The server has no operator level, so SYSOPER
// is refused before any connection is tried.
enum TConnectAs { caNormal, caSYSDBA, caSYSOPER };

// The connection parameters a connect identifier stands for (empty fields: libpq's defaults).
struct TConnectTarget {
  QString Host;
  QString Port;
  QString DatabaseName;
};
// Raises EOracleError (12154) for an identifier that is not of the forms above.
TConnectTarget ParseConnectIdentifier(const QString &LogonDatabase, const QString &LogonUsername);

// The logon fields of a session.
struct TLogon {
  QString Username;
  QString Password;
  QString Database;
  TConnectAs ConnectAs = caNormal;
};
// Opens the connection Logon names, its server notices silenced; EOracleError (1017 invalid
// logon, 1031 a privilege refused, 1033 starting or stopping, 12541 unreachable, ...) when the
// server refuses.
pg_conn *OpenConnection(const TLogon &Logon);
