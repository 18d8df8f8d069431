/*
 * Name and path helpers: a comparison that ignores letter case, which IndexOfName uses to match
 * the name of each "NAME=VALUE" line, and the split of a path at its last "/".
 */
#include "platform/FileNames.h"

bool SameName(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

QString WithSlash(const QString &Folder) {
  return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

// Without a "/", lastIndexOf gives -1, and the +1 makes it 0.
QString FileNameOf(const QString &Path) { return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1); }

QString FolderOf(const QString &Path) { return Path.left(Path.lastIndexOf(QLatin1Char('/')) + 1); }

int IndexOfName(const QStringList &Lines, const QString &Name) {
  for (int i = 0; i < Lines.size(); ++i)
    if (SameName(Lines[i].section(QLatin1Char('='), 0, 0), Name))
      return i;
  return -1;
}
