#include "TestEnv.h"

#include <QDir>

namespace testenv {

std::optional<DbAddress> TestDatabase() {
  const QString host = qEnvironmentVariable("TOVEK_TEST_PGHOST");
  const int port = qEnvironmentVariableIntValue("TOVEK_TEST_PGPORT");
  if (host.isEmpty() || port == 0 || !QDir(host).exists())
    return std::nullopt;
  return DbAddress{host, port};
}

QString SourceDir() {
  const QString dir = qEnvironmentVariable("TOVEK_SOURCE_DIR");
  return dir.isEmpty() ? QStringLiteral(TOVEK_SOURCE_DIR_FALLBACK) : dir;
}

} // namespace testenv
