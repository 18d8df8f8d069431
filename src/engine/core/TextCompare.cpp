#include "engine/core/TextCompare.h"

namespace {

// Class of a character in the order: blanks and punctuation, digits, letters, the rest.
int charClass(QChar c) {
  if (c.isLetter())
    return 2;
  if (c.isDigit())
    return 1;
  if (c.isSpace() || c.isPunct() || c.isSymbol())
    return 0;
  return 3;
}

} // namespace

int AnsiCompareText(const QString &A, const QString &B) {
  const qsizetype n = qMin(A.size(), B.size());
  for (qsizetype i = 0; i < n; ++i) {
    const QChar a = A.at(i).toUpper();
    const QChar b = B.at(i).toUpper();
    if (a == b)
      continue;
    const int ca = charClass(a);
    const int cb = charClass(b);
    if (ca != cb)
      return ca < cb ? -1 : 1;
    return a.unicode() < b.unicode() ? -1 : 1;
  }
  if (A.size() == B.size())
    return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool AnsiSameText(const QString &A, const QString &B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}
