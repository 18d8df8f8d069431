#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <climits>
#include <cstring>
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

namespace {

// The reason why Dir or a folder above it (as the path reads, links followed) lets another user
// change its entries; empty when none does.
QString unsafeChain(QString Dir) {
  for (;;) {
    struct stat st {};
    if (stat(QFile::encodeName(Dir).constData(), &st) != 0)
      return QStringLiteral("каталог \"%1\" недоступний: %2")
          .arg(Dir, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(st.st_mode))
      return QStringLiteral("\"%1\" не є каталогом").arg(Dir);
    if (st.st_uid != 0 && st.st_uid != geteuid())
      return QStringLiteral("каталог \"%1\" належить іншому користувачеві").arg(Dir);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
      return QStringLiteral("у каталозі \"%1\" інші користувачі можуть перейменовувати й "
                            "видаляти чужі файли (запис дозволено всім, біта sticky немає)")
          .arg(Dir);
    if (Dir == QLatin1String("/"))
      return QString();
    Dir = QFileInfo(Dir).absolutePath();
  }
}

} // namespace

QString UnsafeFolderReason(const QString &Folder) {
  const QString path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
  if (QString reason = unsafeChain(path); !reason.isEmpty())
    return reason;
  // The folders a link on the way leads through are the ones that hold the entries.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() || canonical == path ? QString() : unsafeChain(canonical);
}

bool CreatePrivateDir(const QString &Path) {
  if (Path.isEmpty())
    return false;
  const QString clean = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
  const QString parent = QFileInfo(clean).absolutePath();
  // Missing parents are made private too: made under the caller's umask, they could let others
  // in, and the check below would rightly refuse them.
  QStringList missing;
  for (QString folder = parent; !QFileInfo::exists(folder) && folder != QLatin1String("/");
       folder = QFileInfo(folder).absolutePath())
    missing.prepend(folder);
  for (const QString &folder : missing)
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
      return false;
  if (!UnsafeFolderReason(parent).isEmpty())
    return false;
  // mkdir fails with EEXIST on anything already there (a folder, a file or a link), which is
  // the point: a folder prepared by someone else is never taken over. umask may only narrow
  // 0700, and chmod makes sure it is exactly that.
  const QByteArray native = QFile::encodeName(clean);
  if (mkdir(native.constData(), 0700) != 0 || chmod(native.constData(), 0700) != 0)
    return false;
  // What stands there now is looked at without following a link: this user's folder of mode
  // 0700, or it is not used.
  struct stat st {};
  return lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == 0700;
}

QString HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return QString();
  return QString::fromLocal8Bit(name);
}
