// Sessions and one-line statements on the test cluster, for the database tests of the Oracle
// layer and of what is built on it.
#pragma once

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QVariant>
#include <memory>

// A session logged on as the schema owner (or the superuser), through the connect identifier
// "/tovek" with the cluster set up as the local instance. Without the cluster the running test
// stops there as skipped (testenv::RequiredLogon).
inline std::unique_ptr<TOracleSession> OpenTestSession(bool Superuser = false) {
  const testenv::DbLogon logon = testenv::RequiredLogon(Superuser);
  testenv::UseTestDatabaseAsLocal();
  auto s = std::make_unique<TOracleSession>();
  s->LogonUsername = logon.user;
  s->LogonPassword = logon.password;
  s->LogonDatabase = QStringLiteral("/") + logon.database;
  s->LogOn();
  return s;
}

// Logs the session on as the schema owner through the local instance (the test cluster, once
// testenv::UseTestDatabaseAsLocal has run), as the program's own logon does. Without the
// cluster the running test stops there as skipped (testenv::RequiredLogon).
inline void LogOnAsOwner(TOracleSession &Session) {
  const testenv::DbLogon logon = testenv::RequiredLogon();
  Session.LogonUsername = logon.user;
  Session.LogonPassword = logon.password;
  Session.LogOn();
}

// Runs one text and returns the first field of its first row (null without rows).
inline QVariant Scalar(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
  return q.Eof() || q.FieldCount() == 0 ? QVariant() : q.Field(0);
}

inline void Exec(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
}
