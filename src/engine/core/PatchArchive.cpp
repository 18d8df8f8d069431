#include "engine/core/PatchArchive.h"

#include "platform/CodePage.h"
#include "shared/util/uUtilites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>

QByteArray PatchArchivePassword(const QString &PackagePassword) {
  return DerivePassword(PackagePassword) + ToCp1251(PackagePassword);
}

namespace {

// The entry of a file below Root, read when the archive is written; a file that cannot be read
// fails here, before anything is written.
TZipEntry readableEntry(const QDir &Root, const QString &Name) {
  QFile file(Root.filePath(Name));
  if (!file.open(QIODevice::ReadOnly))
    throw EZipError(QStringLiteral("Не вдалося прочитати файл \"%1\": %2")
                        .arg(file.fileName(), file.errorString()));
  return TZipEntry{Name, QByteArray(), file.fileName()};
}

} // namespace

QList<TZipEntry> CollectPatchEntries(const QString &Folder) {
  // Absolute, so that the names found below it are relative to the folder itself also when it
  // was given relative to the working directory.
  const QDir root(QDir(Folder).absolutePath());
  if (!root.exists())
    throw EZipError(QStringLiteral("Каталог \"%1\" не існує").arg(Folder));
  QStringList files;
  QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << root.relativeFilePath(it.next());
  std::sort(files.begin(), files.end());

  QList<TZipEntry> entries;
  QString manifest;
  for (const QString &name : files) {
    if (!name.contains(QLatin1Char('/'))) {
      if (name.compare(QLatin1String("Init.ini"), Qt::CaseInsensitive) != 0 || !manifest.isEmpty())
        throw EZipError(
            QStringLiteral("Файл \"%1\" лежить поза каталогом версії").arg(root.filePath(name)));
      manifest = name;
      continue;
    }
    entries.append(readableEntry(root, name));
  }
  if (manifest.isEmpty())
    throw EZipError(QStringLiteral("У каталозі \"%1\" немає файлу настроек Init.ini").arg(Folder));
  entries.append(readableEntry(root, manifest));
  return entries;
}

void BuildPatchArchive(const QString &Folder, const QString &Target,
                       const QString &PackagePassword) {
  WriteZipArchive(Target, CollectPatchEntries(Folder), PatchArchivePassword(PackagePassword));
}
