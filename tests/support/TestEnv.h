// Helpers shared by the test programs: private scratch folders and the test database's address.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace testenv {

// Connection data of the throwaway cluster that the "pgcluster" fixture starts; empty when the
// test runs without it (the caller then skips with a visible reason).
struct DbAddress {
  QString host;
  int port = 0;
};
std::optional<DbAddress> TestDatabase();

// Skips the current test, visibly, when the fixture cluster is not there.
#define TOVEK_REQUIRE_DB()                                                                         \
  do {                                                                                             \
    if (!testenv::TestDatabase())                                                                  \
      GTEST_SKIP() << "no test database: run through ctest, which starts the pgcluster fixture";  \
  } while (0)

// Folder of the project's sources (fixtures beside the tests).
QString SourceDir();

} // namespace testenv
