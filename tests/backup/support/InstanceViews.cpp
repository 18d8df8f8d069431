/*
 * Sets up the database side of the backup tests on a shared test cluster by running psql as its
 * superuser: the constructor loads db/instance.sql, then asks the server for its data directory
 * and deletes any list file left there. WriteList writes the instance file list into that
 * directory, and the destructor deletes it; both do nothing when setup failed, which Error
 * reports.
 */
#include "InstanceViews.h"

#include "TestEnv.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>

namespace {
// Runs psql as the cluster's superuser; its output, Ok False on failure.
QString psqlAsSuperuser(const QStringList &Arguments, bool &Ok) {
  // Cleared first so every early return reports failure.
  Ok = false;
  const auto db = testenv::TestDatabase();
  const auto super = testenv::SuperuserLogon();
  if (!db || !super)
    return QStringLiteral("no test database");
  // -X skips the user's psqlrc, -At gives bare unaligned rows, and ON_ERROR_STOP makes a failing
  // statement end psql with a nonzero exit code.
  TChildProcess process(
      QStringList{QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-At"),
                  QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                  db->host, QStringLiteral("-p"), QString::number(db->port), QStringLiteral("-U"),
                  super->user, QStringLiteral("-d"), super->database} +
      Arguments);
  process.SetCaptureOutput(true);
  if (!process.Start())
    return process.ErrorText();
  QByteArray out;
  // Output is read between short waits, then once more after exit to collect what remains.
  while (!process.WaitFor(50))
    out += process.ReadOutput();
  out += process.ReadOutput();
  Ok = process.ExitCode() == 0;
  return QString::fromUtf8(out).trimmed();
}
} // namespace

TInstanceViews::TInstanceViews() {
  bool ok = false;
  const QString out = psqlAsSuperuser({QStringLiteral("-q"), QStringLiteral("-f"),
                                       testenv::SourceDir() + QStringLiteral("/db/instance.sql")},
                                      ok);
  if (!ok) {
    FError = QStringLiteral("instance.sql: ") + out;
    return;
  }
  const QString dataDir =
      psqlAsSuperuser({QStringLiteral("-c"), QStringLiteral("show data_directory")}, ok);
  if (!ok || !QDir(dataDir).exists()) {
    FError = QStringLiteral("data directory: ") + dataDir;
    return;
  }
  // Set only after both steps succeed; an empty FDataDir makes WriteList and the destructor do
  // nothing.
  FDataDir = dataDir;
  QFile::remove(ListFile());
}

TInstanceViews::~TInstanceViews() {
  if (!FDataDir.isEmpty())
    QFile::remove(ListFile());
}

QString TInstanceViews::ListFile() const {
  return FDataDir + QStringLiteral("/tovek_instance.list");
}

bool TInstanceViews::WriteList(const QStringList &Lines) {
  if (FDataDir.isEmpty())
    return false;
  QFile f(ListFile());
  if (!f.open(QIODevice::WriteOnly))
    return false;
  // Lines are joined with newlines and the file ends with one, e.g. {"a","b"} becomes "a\nb\n".
  f.write((Lines.join(u'\n') + u'\n').toUtf8());
  f.close();
  // The server reads it as its own user.
  return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
}
