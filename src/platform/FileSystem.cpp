#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QStorageInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

namespace {

// Owned by root or by this user, and letting no one else rename or delete its entries.
QString folderFault(const struct stat &St, const QString &Shown) {
  if (!S_ISDIR(St.st_mode))
    return QStringLiteral("\"%1\" не є каталогом").arg(Shown);
  if (St.st_uid != 0 && St.st_uid != geteuid())
    return QStringLiteral("каталог \"%1\" належить іншому користувачеві").arg(Shown);
  if ((St.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (St.st_mode & S_ISVTX) == 0)
    return QStringLiteral("у каталозі \"%1\" інші користувачі можуть перейменовувати й "
                          "видаляти чужі файли (запис дозволено всім, біта sticky немає)")
        .arg(Shown);
  return QString();
}

// A descriptor of the folder Path leads to, walked as CreatePrivateFolderIn says; -1 with
// Reason when the walk meets what another user could change.
int openSafeFolder(const QString &Path, QString &Reason) {
  const QString absolute = QFileInfo(Path).absoluteFilePath();
  QList<QByteArray> pending = QFile::encodeName(absolute).split('/');
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  QString shown = QStringLiteral("/");
  int links = 0;
  const auto fail = [&](const QString &Why) {
    if (fd >= 0)
      close(fd);
    Reason = Why;
    return -1;
  };
  const auto systemFault = [&](const QString &Where) {
    return QStringLiteral("каталог \"%1\" недоступний: %2")
        .arg(Where, QString::fromLocal8Bit(strerror(errno)));
  };
  if (fd < 0)
    return fail(systemFault(shown));
  struct stat st {};
  if (fstat(fd, &st) != 0)
    return fail(systemFault(shown));
  if (QString fault = folderFault(st, shown); !fault.isEmpty())
    return fail(fault);
  while (!pending.isEmpty()) {
    const QByteArray name = pending.takeFirst();
    if (name.isEmpty() || name == ".")
      continue;
    const QString here = shown.endsWith(QLatin1Char('/'))
                             ? shown + QFile::decodeName(name)
                             : shown + QLatin1Char('/') + QFile::decodeName(name);
    const int next = openat(fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 || fstat(next, &st) != 0) {
      const QString why = systemFault(here);
      if (next >= 0)
        close(next);
      return fail(why);
    }
    if (S_ISLNK(st.st_mode)) {
      close(next);
      // Another user could put a link of theirs elsewhere at any moment.
      if (st.st_uid != 0 && st.st_uid != geteuid())
        return fail(QStringLiteral("посилання \"%1\" належить іншому користувачеві").arg(here));
      if (++links > 40)
        return fail(QStringLiteral("забагато посилань на шляху \"%1\"").arg(absolute));
      char target[PATH_MAX] = {};
      const ssize_t size = readlinkat(fd, name.constData(), target, sizeof target - 1);
      if (size <= 0)
        return fail(systemFault(here));
      const QByteArray link(target, size);
      QList<QByteArray> parts = link.split('/');
      pending = parts + pending;
      if (link.startsWith('/')) {
        close(fd);
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        shown = QStringLiteral("/");
        if (fd < 0)
          return fail(systemFault(shown));
      }
      continue;
    }
    close(fd);
    fd = next;
    shown = name == ".." ? QFileInfo(shown).absolutePath() : here;
    if (QString fault = folderFault(st, here); !fault.isEmpty())
      return fail(fault);
  }
  return fd;
}

} // namespace

QString CreatePrivateFolderIn(const QString &Root, const QString &Name, QString &Reason,
                              bool &RootFault) {
  Reason.clear();
  RootFault = false;
  if (Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name == QLatin1String("..")) {
    Reason = QStringLiteral("недопустима назва каталогу \"%1\"").arg(Name);
    return QString();
  }
  // A TEMP that is not there yet is made private, as its missing parents are.
  QStringList missing;
  for (QString folder = QDir::cleanPath(QFileInfo(Root).absoluteFilePath());
       !QFileInfo::exists(folder) && folder != QLatin1String("/");
       folder = QFileInfo(folder).absolutePath())
    missing.prepend(folder);
  for (const QString &folder : missing)
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
      Reason = QStringLiteral("неможливо створити каталог \"%1\": %2")
                   .arg(folder, QString::fromLocal8Bit(strerror(errno)));
      return QString();
    }
  const int root = openSafeFolder(Root, Reason);
  if (root < 0) {
    RootFault = true;
    return QString();
  }
  const auto closeRoot = qScopeGuard([root] { close(root); });
  const QByteArray name = QFile::encodeName(Name);
  const QString path =
      QDir::cleanPath(QFileInfo(Root).absoluteFilePath()) + QLatin1Char('/') + Name;
  // mkdirat fails on anything already there: a folder prepared by someone else is never taken
  // over. umask may only narrow 0700, and fchmod makes sure it is exactly that.
  if (mkdirat(root, name.constData(), 0700) != 0) {
    Reason = QStringLiteral("неможливо створити каталог \"%1\": %2")
                 .arg(path, QString::fromLocal8Bit(strerror(errno)));
    return QString();
  }
  const int made = openat(root, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const auto closeMade = qScopeGuard([made] {
    if (made >= 0)
      close(made);
  });
  struct stat st {};
  if (made < 0 || fchmod(made, 0700) != 0 || fstat(made, &st) != 0 || st.st_uid != geteuid() ||
      (st.st_mode & 07777) != 0700) {
    Reason = QStringLiteral("каталог \"%1\" не є приватним каталогом цього користувача").arg(path);
    return QString();
  }
  // The path must lead to the folder just made; nothing on the way can change it any more.
  struct stat byPath {};
  if (stat(QFile::encodeName(path).constData(), &byPath) != 0 || byPath.st_dev != st.st_dev ||
      byPath.st_ino != st.st_ino) {
    Reason = QStringLiteral("шлях \"%1\" веде не до щойно створеного каталогу").arg(path);
    return QString();
  }
  return path;
}

QString UnsafeFileReason(const QString &File) {
  const int fd = open(QFile::encodeName(File).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return QString::fromLocal8Bit(strerror(errno));
  struct stat st {};
  const bool safe = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  close(fd);
  return safe ? QString()
              : QStringLiteral("файл %1 не є звичайним файлом цього користувача, закритим для "
                               "запису іншим")
                    .arg(File);
}

QString HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0)
    return QString();
  return QString::fromLocal8Bit(name);
}
