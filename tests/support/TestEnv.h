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

// Logon of a role of the test cluster: the password comes from the pgpass file (PGPASSFILE)
// that the fixture wrote. Database: the application database db/setup created ("tovek").
struct DbLogon {
  QString user;
  QString password;
  QString database;
};
// The schema owner that db/setup created, and the cluster's superuser; nullopt without the
// fixture.
std::optional<DbLogon> OwnerLogon();
std::optional<DbLogon> SuperuserLogon();
// Makes the test cluster this process's local instance (PGHOST, PGPORT, TOVEK_DATABASE), so
// that an empty logon database reaches it. False without the fixture.
bool UseTestDatabaseAsLocal();

// Why a database test is skipped without the fixture cluster.
inline constexpr const char *NoTestDatabase =
    "no test database: run through ctest, which starts the pgcluster fixture";

// Skips the current test, visibly, when the fixture cluster is not there.
#define TOVEK_REQUIRE_DB()                                                                         \
  do {                                                                                             \
    if (!testenv::TestDatabase())                                                                  \
      GTEST_SKIP() << testenv::NoTestDatabase;                                                     \
  } while (0)

// The logon of the schema owner (or the superuser) for a helper that opens a session. Without
// the fixture cluster the running test is skipped with the same reason, also when it forgot
// TOVEK_REQUIRE_DB: the skip is recorded and the exception gtest takes as a result already
// reported leaves SetUp or the test body at once, so nothing after the call runs without a
// database.
DbLogon RequiredLogon(bool Superuser = false);

// Folder of the project's sources (fixtures beside the tests).
QString SourceDir();

} // namespace testenv
