/*
 * Reads the test cluster's address and its roles' logons from the environment variables that the
 * test main sets, and can point this process's local connection at that cluster. TestDatabase is
 * the gate: the logon lookups and UseTestDatabaseAsLocal give nothing when it does. RequiredLogon
 * turns a missing logon into a recorded gtest skip.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace testenv {

std::optional<DbAddress> TestDatabase() {
  const QString host = qEnvironmentVariable("TOVEK_TEST_PGHOST");
  const int port = qEnvironmentVariableIntValue("TOVEK_TEST_PGPORT");
  // The host is the cluster's socket folder, so a host that is no existing folder counts as no
  // fixture; port 0 also covers an unset or non-numeric variable.
  if (host.isEmpty() || port == 0 || !QDir(host).exists())
    return std::nullopt;
  return DbAddress{host, port};
}

namespace {
std::optional<DbLogon> logonFromPgpass(const QString &user) {
  if (!TestDatabase())
    return std::nullopt;
  QFile f(qEnvironmentVariable("PGPASSFILE"));
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  while (!f.atEnd()) {
    // A pgpass line is host:port:database:user:password; the fourth field is matched against the
    // role and the fifth is taken as the password, while lines with another field count are passed
    // over.
    const QStringList fields = QString::fromUtf8(f.readLine()).trimmed().split(u':');
    if (fields.size() == 5 && fields[3] == user)
      return DbLogon{user, fields[4], QStringLiteral("tovek")};
  }
  return std::nullopt;
}
} // namespace

std::optional<DbLogon> OwnerLogon() { return logonFromPgpass(QStringLiteral("tovek_owner")); }
std::optional<DbLogon> SuperuserLogon() { return logonFromPgpass(QStringLiteral("tovek_super")); }

DbLogon RequiredLogon(bool Superuser) {
  const std::optional<DbLogon> logon = Superuser ? SuperuserLogon() : OwnerLogon();
  if (logon)
    return *logon;
  // GTEST_SKIP returns from the function it stands in: a lambda of its own records the skip.
  [] { GTEST_SKIP() << NoTestDatabase; }();
  // The function has no logon to return, so this exception ends the caller instead.
  throw ::testing::AssertionException(::testing::TestPartResult(
      ::testing::TestPartResult::kSkip, __FILE__, __LINE__, NoTestDatabase));
}

bool UseTestDatabaseAsLocal() {
  const std::optional<DbAddress> db = TestDatabase();
  if (!db)
    return false;
  qputenv("PGHOST", db->host.toUtf8());
  qputenv("PGPORT", QByteArray::number(db->port));
  qputenv("TOVEK_DATABASE", "tovek");
  return true;
}

QString SourceDir() { return QStringLiteral(TOVEK_SOURCE_DIR); }

} // namespace testenv
