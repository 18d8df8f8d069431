/*
 * Builds a file's full path and folder texts from its trimmed folder; only parameter files get a
 * trailing "/".
 */
#include "backup/DBFile.h"

#include "platform/FileNames.h"

QString TDBFile::Path() const { return WithSlash(Folder.trimmed()) + Name; }

QString TDBFile::DescribedFolder() const {
  return Group == fgParamFile ? WithSlash(Folder.trimmed()) : Folder.trimmed();
}

QString PlainFolder(const QString &Folder) {
  QString folder = Folder.trimmed();
  // For example, " /u01/ " gives "/u01", while "/" stays "/".
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}
