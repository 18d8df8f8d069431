// Each test its own registry folder and a scripted user, for tests of what keeps settings in
// the registry or asks the user; both go back to what they were when the object goes.
#pragma once

#include "ScopedEnv.h"
#include "shared/lib/uUserInteraction.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct TPrivateStores {
  // The test's own folder: the registry lives in its "registry" subfolder, the rest is free.
  QTemporaryDir Dir;
  std::shared_ptr<TScriptedUserInteraction> User = std::make_shared<TScriptedUserInteraction>();
  ScopedEnv RegistryDir{"TOVEK_REGISTRY_DIR",
                        QFile::encodeName(Dir.filePath(QStringLiteral("registry")))};

  TPrivateStores() { SetUserInteraction(User); }
  ~TPrivateStores() { SetUserInteraction(nullptr); }
  TPrivateStores(const TPrivateStores &) = delete;
  TPrivateStores &operator=(const TPrivateStores &) = delete;
};
