#include "platform/ArchiveMemberName.h"

#include <QStringList>

bool IsSafeMemberName(const QString &Name) {
  if (Name.isEmpty() || Name.startsWith(QLatin1Char('/')) || Name.contains(QLatin1Char('\\')) ||
      Name.contains(QLatin1Char(':')))
    return false;
  // A ".." level is refused even where a later level would come back ("a/../b"): a rule that
  // needs no normalising cannot be got wrong by it.
  const QStringList parts = Name.split(QLatin1Char('/'));
  for (const QString &part : parts)
    if (part == QLatin1String(".."))
      return false;
  return true;
}
