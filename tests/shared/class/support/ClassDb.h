// A session on the test cluster for the dataset tests, and a private registry store per test.
#pragma once

#include "TestEnv.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "shared/lib/uUserInteraction.h"

#include <QTemporaryDir>
#include <QVariant>
#include <memory>

inline std::unique_ptr<TOracleSession> OpenClassSession() {
  testenv::UseTestDatabaseAsLocal();
  const std::optional<testenv::DbLogon> logon = testenv::OwnerLogon();
  auto s = std::make_unique<TOracleSession>();
  s->LogonUsername = logon->user;
  s->LogonPassword = logon->password;
  s->LogonDatabase = QStringLiteral("/") + logon->database;
  s->LogOn();
  return s;
}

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

// Each test its own registry folder and a scripted user.
struct TPrivateStores {
  QTemporaryDir Dir;
  std::shared_ptr<TScriptedUserInteraction> User = std::make_shared<TScriptedUserInteraction>();
  TPrivateStores() {
    qputenv("TOVEK_REGISTRY_DIR", Dir.filePath(QStringLiteral("registry")).toUtf8());
    SetUserInteraction(User);
  }
  ~TPrivateStores() {
    SetUserInteraction(nullptr);
    qunsetenv("TOVEK_REGISTRY_DIR");
  }
};
