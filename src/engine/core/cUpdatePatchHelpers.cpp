#include "engine/core/cUpdatePatchHelpers.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/SafeFile.h"
#include "shared/util/libFSUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// Removes the folders DeleteFiles has emptied, deepest first, then Dir itself.
void removeEmptyFolders(const QString &Dir) {
  const QFileInfoList entries =
      QDir(Dir).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries)
    if (!entry.isSymLink())
      removeEmptyFolders(entry.absoluteFilePath());
  // A folder that still holds something, or cannot be removed, stays: nothing is reported.
  QDir().rmdir(Dir);
}

} // namespace

QString TUpdateUtils::CreateTempDir() {
  const QString root = TempRoot();
  QString reason;
  bool rootFault = false;
  // Made through the handle of the TEMP folder reached without any link or folder another user
  // could change: the package, its libraries and the logs are written to and loaded from it.
  const QString dir = CreatePrivateFolderIn(root, CreateGUIDString(), reason, rootFault);
  if (dir.isEmpty()) {
    if (rootFault)
      throw EFileError(QStringLiteral("Тимчасовий каталог \"%1\" (змінна TEMP) не захищений від "
                                      "інших користувачів: %2. Вкажіть у TEMP каталог, у якому "
                                      "лише ви можете створювати й перейменовувати файли, або "
                                      "каталог з бітом sticky, як /tmp.")
                           .arg(root, reason));
    throw EFileError(QStringLiteral("Неможливо створити директорію в %1: %2.").arg(root, reason));
  }
  return dir + QLatin1Char('/');
}

QString TUpdateUtils::ExpandLineBreaks(const QString &S) {
  QString result = S;
  result.replace(QLatin1String("#13#10"), QLatin1String("\r\n"));
  return result;
}

QString TUpdateUtils::CreateGUIDString() {
  return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void TUpdateUtils::DeleteDirectory(const QString &Dir) {
  if (Dir.isEmpty())
    return;
  // Without its trailing "/", so that a link given as the folder is seen as a link.
  const QString dir = QDir::cleanPath(Dir);
  const QFileInfo info(dir);
  if (info.isSymLink()) {
    QFile::remove(dir);
    return;
  }
  if (!info.isDir())
    return;
  DeleteFiles(dir, QStringList{QStringLiteral("*")}, true);
  removeEmptyFolders(dir);
}

void TUpdateUtils::SaveRCDataToFile(const QString &ResName, const QString &FileName) {
  // Written beside the target and renamed over it at the end, so that a missing resource or a
  // failed copy leaves whatever was there before.
  TSafeFile file(FileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EFileError(
        QStringLiteral("Неможливо створити файл %1: %2").arg(FileName, file.errorString()));
  // Copied a piece at a time: the upgrade archive is the largest resource and is never needed
  // in memory as a whole.
  try {
    TResourceTable::Self().SaveRCData(ResName, file);
  } catch (const EFileError &) {
    // A failed write is the target's fault and is told as such; a failed read keeps its own
    // message.
    if (!file.HasFailed())
      throw;
    throw EFileError(QStringLiteral("Неможливо записати файл %1: %2")
                         .arg(FileName, WriteFailureReason(FileName, file.errorString())));
  }
  if (!file.commit())
    throw EFileError(QStringLiteral("Неможливо записати файл %1: %2")
                         .arg(FileName, WriteFailureReason(FileName, file.errorString())));
}
