/*
 * Turns a logon's connect identifier into host, port and database, and opens a libpq connection
 * with them. ParseConnectIdentifier splits at the first slash, reads a bracketed IPv6 host or a
 * colon-led port, checks the port and names a default database. OpenConnection refuses SYSOPER
 * before connecting, passes only the non-empty keywords, and closes the connection before each
 * refusal it raises.
 */
#include "doa/Logon.h"

#include "doa/OracleError.h"
#include "doa/PgErrors.h"

#include <QList>
#include <libpq-fe.h>

TConnectTarget ParseConnectIdentifier(const QString &LogonDatabase, const QString &LogonUsername) {
  auto unresolved = [] {
    return EOracleError(oraUnknownIdentifier,
                        QStringLiteral("TNS:could not resolve the connect identifier specified"));
  };
  TConnectTarget t;
  const QString id = LogonDatabase.trimmed();
  QString hostPort = id;
  // The first slash splits: "db1:5432/sales" gives host "db1", port "5432" and database "sales";
  // "h/a/b" and a trailing "h/" are refused.
  const int slash = id.indexOf(u'/');
  if (slash >= 0) {
    hostPort = id.left(slash);
    t.DatabaseName = id.mid(slash + 1);
    if (t.DatabaseName.isEmpty() || t.DatabaseName.contains(u'/'))
      throw unresolved();
  }
  if (hostPort.startsWith(u'[')) { // [IPv6]:port
    const int close = hostPort.indexOf(u']');
    if (close < 0)
      throw unresolved();
    t.Host = hostPort.mid(1, close - 1);
    hostPort = hostPort.mid(close + 1);
    if (hostPort.startsWith(u':'))
      t.Port = hostPort.mid(1);
    else if (!hostPort.isEmpty())
      throw unresolved();
  } else {
    const int colon = hostPort.indexOf(u':');
    t.Host = colon >= 0 ? hostPort.left(colon) : hostPort;
    // "h:" leaves the port empty, so the range check below is skipped and libpq's default port is
    // used.
    if (colon >= 0)
      t.Port = hostPort.mid(colon + 1);
  }
  if (!t.Port.isEmpty()) {
    bool ok = false;
    const int port = t.Port.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
      throw unresolved();
  }
  if (t.DatabaseName.isEmpty()) {
    const QString configured = qEnvironmentVariable("TOVEK_DATABASE");
    t.DatabaseName = configured.isEmpty() ? LogonUsername.toLower() : configured;
  }
  return t;
}

PGconn *OpenConnection(const TLogon &Logon) {
  if (Logon.ConnectAs == caSYSOPER)
    throw EOracleError(oraInsufficientPrivileges,
                       QStringLiteral("insufficient privileges: this server has no SYSOPER "
                                      "logon; connect AS SYSDBA or as a normal user"));
  const TConnectTarget t = ParseConnectIdentifier(Logon.Database, Logon.Username);
  // The key and value lists hold pointers into these arrays, so the arrays must live until
  // PQconnectdbParams returns.
  const QByteArray host = t.Host.toUtf8(), port = t.Port.toUtf8(), db = t.DatabaseName.toUtf8(),
                   user = Logon.Username.toLower().toUtf8(), password = Logon.Password.toUtf8();
  QList<const char *> keys, values;
  auto add = [&](const char *k, const QByteArray &v) {
    // An empty value is left out, so libpq uses its own default for that keyword.
    if (!v.isEmpty()) {
      keys << k;
      values << v.constData();
    }
  };
  add("host", host);
  add("port", port);
  add("dbname", db);
  add("user", user);
  add("password", password);
  static const QByteArray appName("tovek"), encoding("UTF8"), timeout("10");
  add("application_name", appName);
  add("client_encoding", encoding);
  add("connect_timeout", timeout);
  keys << nullptr;
  values << nullptr;
  // The null entries end both arrays; an expand_dbname of 0 takes dbname literally, never as a
  // connection string.
  PGconn *conn = PQconnectdbParams(keys.constData(), values.constData(), 0);
  if (!conn)
    throw EOracleError(oraConnectFailed, QStringLiteral("out of memory"));
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message is copied before PQfinish frees the connection that owns it.
    const QString why = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    RaiseConnectError(why, Logon.Password);
  }
  // PQparameterStatus gives null for a setting the server did not report; that reads as not "on",
  // so the SYSDBA logon is refused then too.
  if (Logon.ConnectAs == caSYSDBA &&
      QByteArray(PQparameterStatus(conn, "is_superuser")) != QByteArrayLiteral("on")) {
    PQfinish(conn);
    throw EOracleError(oraInsufficientPrivileges,
                       QStringLiteral("insufficient privileges: a SYSDBA logon needs a role "
                                      "that is the server's superuser"));
  }
  // Server notices ("table does not exist, skipping", RAISE NOTICE) have no place in an
  // Oracle session: programs read their output through dbms_output. libpq would print them.
  PQsetNoticeProcessor(
      conn, [](void *, const char *) {}, nullptr);
  return conn;
}
