#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

qint64 FreeBytesOnVolume(const QString &Path) {
  if (Path.isEmpty())
    return -1;
  struct statvfs info {};
  if (statvfs(QFile::encodeName(Path).constData(), &info) != 0)
    return -1;
  // Both factors are widened first: volumes beyond 4 GB overflow 32-bit arithmetic.
  return qint64(quint64(info.f_bavail) * quint64(info.f_frsize));
}

QString WriteFailureReason(const QString &Path, const QString &Reason) {
  const QString folder = QFileInfo(Path).absolutePath();
  // A write fails for want of a whole block or more: less than this left is a full disk.
  constexpr qint64 nearlyFull = 1 << 20;
  const qint64 free = FreeBytesOnVolume(folder);
  if (free < 0 || free >= nearlyFull)
    return Reason;
  QString disk = QStorageInfo(folder).rootPath();
  if (disk.isEmpty())
    disk = folder;
  return QStringLiteral("диск %1 заповнено (вільно %2 байт), файл не вміщується в теці %3")
      .arg(disk)
      .arg(free)
      .arg(folder);
}

QString TempRoot() {
  QString root = qEnvironmentVariable("TEMP");
  if (root.isEmpty())
    root = qEnvironmentVariable("TMPDIR");
  if (root.isEmpty())
    root = QStringLiteral("/tmp");
  while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
    root.chop(1);
  return root;
}

bool CreatePrivateDir(const QString &Path) {
  if (Path.isEmpty())
    return false;
  const QString clean = QDir::cleanPath(Path);
  const QFileInfo info(clean);
  const QString parent = info.absolutePath();
  if (!QDir().mkpath(parent))
    return false;
  // mkdir fails with EEXIST on anything already there (a folder, a file or a link), which is
  // the point: a folder prepared by someone else is never taken over. umask may only narrow
  // 0700, and chmod makes sure it is exactly that.
  const QByteArray native = QFile::encodeName(clean);
  if (mkdir(native.constData(), 0700) != 0)
    return false;
  return chmod(native.constData(), 0700) == 0;
}

QString HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return QString();
  return QString::fromLocal8Bit(name);
}
