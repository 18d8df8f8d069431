#include "backup/BackupWorkDir.h"

#include "platform/Exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QString lockName = QStringLiteral(".lock");
// A folder without its lock file is either one whose run was killed at once or one being made
// right now: only an old one is taken for abandoned.
constexpr qint64 unlockedGraceSeconds = 60;
} // namespace

TBackupWorkDir::TBackupWorkDir(const QString &Parent, const QString &Prefix)
    : FDir(QDir(Parent).filePath(Prefix + QStringLiteral("XXXXXX"))) {
  if (!FDir.isValid())
    throw EFileError(QStringLiteral("Не вдалося створити тимчасову папку в \"%1\": %2")
                         .arg(QDir::toNativeSeparators(Parent), FDir.errorString()));
  const QByteArray lock = QFile::encodeName(FDir.filePath(lockName));
  FLock = open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FLock < 0 || flock(FLock, LOCK_EX | LOCK_NB) != 0) {
    const QString reason = QString::fromLocal8Bit(strerror(errno));
    if (FLock >= 0)
      close(FLock);
    FLock = -1;
    throw EFileError(QStringLiteral("Не вдалося створити тимчасову папку в \"%1\": %2")
                         .arg(QDir::toNativeSeparators(Parent), reason));
  }
}

TBackupWorkDir::~TBackupWorkDir() {
  FDir.remove();
  if (FLock >= 0)
    close(FLock); // releases the lock after the folder is gone
}

void TBackupWorkDir::RemoveAbandoned(const QString &Parent, const QString &Prefix) {
  const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QRegularExpression::escape(Prefix) + "[A-Za-z0-9]{6}"));
  const QDir parent(Parent);
  const QStringList names =
      parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString &name : names) {
    if (!pattern.match(name).hasMatch())
      continue;
    const QString folder = parent.filePath(name);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || info.ownerId() != geteuid())
      continue; // only our own folders
    const QByteArray lock = QFile::encodeName(QDir(folder).filePath(lockName));
    const int fd = open(lock.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    bool abandoned = false;
    if (fd >= 0) {
      abandoned = flock(fd, LOCK_EX | LOCK_NB) == 0;
      close(fd);
    } else {
      abandoned = errno == ENOENT &&
                  info.lastModified().secsTo(QDateTime::currentDateTime()) > unlockedGraceSeconds;
    }
    // What cannot be removed now is tried again by the next run.
    if (abandoned)
      QDir(folder).removeRecursively();
  }
}
