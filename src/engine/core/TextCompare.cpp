#include "engine/core/TextCompare.h"

#include <QCollator>
#include <QLocale>

namespace {

// The collation of the user's locale. A locale that names no language (C, POSIX) carries no
// collation of its own but the code points, which would put І, Ї and Є before А and Ґ after
// Я; this system's users write Ukrainian, so its order stands in then.
QLocale collationLocale() {
  const QLocale user;
  if (user.language() == QLocale::C || user.language() == QLocale::AnyLanguage)
    return QLocale(QLocale::Ukrainian, QLocale::Ukraine);
  return user;
}

// One collator per locale in use; it is rebuilt only when the user's locale changes.
const QCollator &collator() {
  static QLocale current = collationLocale();
  static QCollator instance = [] {
    QCollator c(current);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
    return c;
  }();
  const QLocale wanted = collationLocale();
  if (wanted != current) {
    current = wanted;
    instance = QCollator(current);
    instance.setCaseSensitivity(Qt::CaseInsensitive);
    instance.setNumericMode(false);
    instance.setIgnorePunctuation(false);
  }
  return instance;
}

} // namespace

int AnsiCompareText(const QString &A, const QString &B) {
  const int order = collator().compare(A, B);
  if (order != 0)
    return order;
  // Texts the collation takes as equal but that differ other than in case still get a fixed
  // order, so that a sort never depends on the order the archive listed them in.
  const int folded = A.compare(B, Qt::CaseInsensitive);
  return folded < 0 ? -1 : (folded > 0 ? 1 : 0);
}

bool AnsiSameText(const QString &A, const QString &B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}
