// File-name masks as the upgrade's manifest writes them: "*" any run of characters, "?" one
// character, "[...]" one character of a set with ranges ("[0-9]") or outside it ("[!a-c]"),
// letters compared without regard to case.
#pragma once

#include "platform/Exceptions.h"

#include <QList>
#include <QPair>
#include <QString>

// A mask that cannot be read (a set without its closing bracket).
class EMaskException : public Exception {
public:
  using Exception::Exception;
};

class TMask {
public:
  // EMaskException when the mask is malformed.
  explicit TMask(const QString &Mask);
  bool Matches(const QString &FileName) const;
  const QString &Mask() const { return FMask; }

private:
  struct TPiece {
    enum Kind { Literal, AnyChar, AnyRun, Set } kind;
    QChar ch;
    bool negate = false;
    QList<QPair<QChar, QChar>> ranges;
  };
  bool MatchFrom(int piece, const QString &name, int pos) const;
  QString FMask;
  QList<TPiece> FPieces;
};
