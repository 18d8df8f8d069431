/*
 * Compiles the mask into pieces once, upper-casing literals and range bounds. Names are then
 * matched by walking pieces and characters together, with backtracking only at "*".
 */
#include "engine/core/Masks.h"

TMask::TMask(const QString &Mask) : FMask(Mask) {
  for (int i = 0; i < Mask.size(); ++i) {
    const QChar c = Mask.at(i);
    TPiece piece{TPiece::Literal, c.toUpper(), false, {}};
    if (c == QLatin1Char('*')) {
      piece.kind = TPiece::AnyRun;
    } else if (c == QLatin1Char('?')) {
      piece.kind = TPiece::AnyChar;
    } else if (c == QLatin1Char('[')) {
      piece.kind = TPiece::Set;
      // "[]" closes an empty set that matches nothing; "[!]" matches any one character.
      int j = i + 1;
      if (j < Mask.size() && Mask.at(j) == QLatin1Char('!')) {
        piece.negate = true;
        ++j;
      }
      bool closed = false;
      for (; j < Mask.size(); ++j) {
        const QChar from = Mask.at(j);
        if (from == QLatin1Char(']')) {
          closed = true;
          break;
        }
        QChar to = from;
        // A "-" makes a range only before a character other than "]", so "[a-]" holds "a" and "-".
        // A reversed range such as "[z-a]" matches nothing.
        if (j + 2 < Mask.size() && Mask.at(j + 1) == QLatin1Char('-') &&
            Mask.at(j + 2) != QLatin1Char(']')) {
          to = Mask.at(j + 2);
          j += 2;
        }
        piece.ranges.append({from.toUpper(), to.toUpper()});
      }
      if (!closed)
        throw EMaskException(QStringLiteral("Невірна маска \"%1\"").arg(Mask));
      // The outer loop goes on after the closing "]".
      i = j;
    }
    FPieces.append(piece);
  }
}

bool TMask::Matches(const QString &FileName) const { return MatchFrom(0, FileName, 0); }

bool TMask::MatchFrom(int piece, const QString &name, int pos) const {
  for (; piece < FPieces.size(); ++piece) {
    const TPiece &p = FPieces.at(piece);
    if (p.kind == TPiece::AnyRun) {
      // Tries every run length from empty to the whole rest. Each try matches all later pieces, so
      // a failure here is final.
      for (int k = pos; k <= name.size(); ++k)
        if (MatchFrom(piece + 1, name, k))
          return true;
      return false;
    }
    if (pos >= name.size())
      return false;
    const QChar c = name.at(pos).toUpper();
    if (p.kind == TPiece::Literal && c != p.ch)
      return false;
    if (p.kind == TPiece::Set) {
      bool inside = false;
      for (const auto &range : p.ranges)
        if (c >= range.first && c <= range.second)
          inside = true;
      if (inside == p.negate)
        return false;
    }
    ++pos;
  }
  // Once every piece is used, the name must be used up too, so "a?" fails on "abc".
  return pos == name.size();
}
