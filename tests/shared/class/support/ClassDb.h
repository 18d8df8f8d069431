// The owner's session on the test cluster for the dataset tests, and a private registry store
// per test.
#pragma once

#include "DbSession.h"
#include "shared/lib/uUserInteraction.h"

#include <QTemporaryDir>
#include <memory>

inline std::unique_ptr<TOracleSession> OpenClassSession() { return OpenTestSession(); }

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
