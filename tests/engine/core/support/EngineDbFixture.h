// The fixture of the engine's database tests: the application's data module logged on as the
// schema owner of the test cluster, the shared script runner on its session, the shipped service
// scripts as the string table, and runs of archives the test builds.
#pragma once

#include "support/EngineTestSupport.h"

#include "engine/archive/ZipArchive.h"
#include "engine/core/cRunnerPath.h"
#include "shared/lib/dataMain.h"

#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class EngineDb : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs Sql on the data module's session (committed when it changes data).
  void exec(const QString &Sql);
  // The single value of a query; a null QVariant when it returns no row.
  QVariant value(const QString &Sql, const QVariantList &Binds = {});
  // The value of a dict_setting row; a null QVariant when there is no row.
  QVariant setting(const QString &Id);
  void setSetting(const QString &Id, const QString &Value);
  // Before each case of a script item: engine_items empty, and the shared script runner fresh on
  // the data module's session.
  void freshScriptItem();

  // Writes the archive (entries and the manifest last) and opens a runner on it; the fixture
  // keeps Progress alive as long as itself.
  std::unique_ptr<TcRunnerPath> runner(QList<TZipEntry> Entries, const TManifest &Manifest,
                                       std::shared_ptr<IProgressUpdater> Progress);
  TManifest manifest() const;

  QTemporaryDir dir;
  std::unique_ptr<TdmMain> module;
  TZipArchive zip;
  std::shared_ptr<TSessionConnection> connection;
  std::vector<std::shared_ptr<IProgressUpdater>> progresses;
};
