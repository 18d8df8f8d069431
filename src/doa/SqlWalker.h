// The walk every reader of SQL texts in this folder shares: a text cut into words, bind
// variables, quoted texts, comments and other marks. Invariant: the pieces step returns cover the
// text end to end, in order, without overlap, so a reader that copies each piece copies the text.
#pragma once

#include "doa/SqlLexer.h"

#include <QChar>
#include <QString>

namespace SqlWalk {

inline bool isAsciiLetter(char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }
inline bool isIdentStart(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x80 ? isAsciiLetter(u) || u == u'_' : c.isLetter();
}
inline bool isIdentChar(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80)
    return isAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_' || u == u'$' || u == u'#';
  return c.isLetterOrNumber();
}

// Walks a text and reports, for every character position outside literals, quoted names and
// comments, whether a bind variable starts there. The walker keeps each rule in one place for
// the scanner, the replacer and the classifier; where comments and quoted texts (dollar-quoted
// bodies included) open and end it asks the lexer.
class TSqlWalker {
public:
  explicit TSqlWalker(const QString &Text) : s(Text) {}

  // Steps over one lexical piece starting at i and returns its end. Kind tells what it was: a
  // word spans the whole piece, a bind variable's name all of it after the colon.
  enum TPiece { pText, pWord, pBind, pQuoted, pComment };
  int step(int i, TPiece &kind) const {
    const int n = s.size();
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    TSqlSpanOpening open = SqlSpanOpening(s, i);
    if (c == u'$')
      open = SqlDollarQuoteOpening(s, i);
    if (open.Kind != TSqlSpanKind::None) {
      kind = open.IsComment() ? pComment : pQuoted;
      const qsizetype end = SqlSpanEnd(s, i + open.Length, open);
      return end < 0 ? n : int(end);
    }
    if (isIdentStart(c)) {
      int j = i + 1;
      while (j < n && isIdentChar(s[j]))
        ++j;
      kind = pWord;
      return j;
    }
    if (c == u':') {
      if (next == u':' || next == u'=') {
        kind = pText;
        return i + 2;
      }
      if (!next.isNull() && isIdentStart(next)) {
        int j = i + 2;
        while (j < n && isIdentChar(s[j]))
          ++j;
        kind = pBind;
        return j;
      }
    }
    if (c.isDigit()) {
      // A number, so that "1e5" or "12abc" is not taken for a word.
      int j = i + 1;
      while (j < n && (s[j].isLetterOrNumber() || s[j] == u'.' || s[j] == u'_'))
        ++j;
      kind = pText;
      return j;
    }
    kind = pText;
    return i + 1;
  }

  const QString &s;
};

} // namespace SqlWalk
