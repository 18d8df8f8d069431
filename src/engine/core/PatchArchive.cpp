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

QList<TZipEntry> CollectPatchEntries(const QString &Folder) {
  const QDir root(Folder);
  if (!root.exists())
    throw EZipError(QStringLiteral("Каталог \"%1\" не існує").arg(Folder));
  QStringList files;
  QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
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
    QFile file(root.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
      throw EZipError(QStringLiteral("Не вдалося прочитати файл \"%1\": %2")
                          .arg(file.fileName(), file.errorString()));
    entries.append(TZipEntry{name, file.readAll()});
  }
  if (manifest.isEmpty())
    throw EZipError(QStringLiteral("У каталозі \"%1\" немає файлу настроек Init.ini").arg(Folder));
  QFile file(root.filePath(manifest));
  if (!file.open(QIODevice::ReadOnly))
    throw EZipError(QStringLiteral("Не вдалося прочитати файл \"%1\": %2")
                        .arg(file.fileName(), file.errorString()));
  entries.append(TZipEntry{manifest, file.readAll()});
  return entries;
}

void BuildPatchArchive(const QString &Folder, const QString &Target,
                       const QString &PackagePassword) {
  WriteZipArchive(Target, CollectPatchEntries(Folder), PatchArchivePassword(PackagePassword));
}
