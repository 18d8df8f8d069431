#include "shared/util/libFSUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool MatchesFileMask(const QString &Name, const QString &Mask) {
  // "*.*" is everything, names without a dot included, as it always was on the original system.
  if (Mask == QLatin1String("*.*"))
    return true;
  // Classic wildcard match with back-tracking to the last "*".
  qsizetype n = 0, m = 0, starMask = -1, starName = 0;
  while (n < Name.size()) {
    if (m < Mask.size() &&
        (Mask[m] == QLatin1Char('?') || Mask[m].toCaseFolded() == Name[n].toCaseFolded())) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == QLatin1Char('*')) {
      starMask = m++;
      starName = n;
    } else if (starMask >= 0) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == QLatin1Char('*'))
    ++m;
  return m == Mask.size();
}

bool DeleteFiles(const QString &Folder, const QStringList &Masks, bool Recursive) {
  QDir dir(Folder);
  if (!dir.exists())
    return true;

  const QFileInfoList entries = dir.entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

  if (Recursive) {
    for (const QFileInfo &entry : entries) {
      if (entry.isSymLink() || !entry.isDir())
        continue;
      if (!DeleteFiles(entry.absoluteFilePath(), Masks, true))
        return false;
    }
  }

  bool result = true;
  for (const QString &mask : Masks) {
    for (const QFileInfo &entry : entries) {
      // A link to a folder is removed as a link; a real folder is never deleted here.
      if (!entry.isSymLink() && entry.isDir())
        continue;
      if (!MatchesFileMask(entry.fileName(), mask))
        continue;
      const QString path = entry.absoluteFilePath();
      // An earlier mask may have taken it already.
      if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        continue;
      if (!QFile::remove(path))
        result = false;
    }
  }
  return result;
}
