// Readable failure messages for Qt texts in the script runner's tests.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString &S, std::ostream *os) { *os << '"' << S.toStdString() << '"'; }

inline void PrintTo(const QStringList &L, std::ostream *os) {
  *os << '{';
  for (qsizetype i = 0; i < L.size(); ++i)
    *os << (i ? ", " : "") << '"' << L.at(i).toStdString() << '"';
  *os << '}';
}
