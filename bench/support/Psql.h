// Where the benchmarks find psql, the peer most of them are measured against.
#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace bench {

// psql on the PATH, else the newest server's own; empty when there is none.
inline QString FindPsql() {
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (!onPath.isEmpty())
    return onPath;
  const QStringList versions =
      QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (qsizetype i = versions.size() - 1; i >= 0; --i) {
    const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/psql").arg(versions[i]);
    if (QFile::exists(path))
      return path;
  }
  return QString();
}

} // namespace bench
