// Where comments and quoted texts open and end in a statement's text, decided once for every
// reader of statement texts: this layer's translation, the script language's splitter, its
// comment filter, its substitution of variables and its reader of leading comments.
//
// The rules are Oracle's: a block comment ends at the first "*/" (comments do not nest), a line
// comment at the end of its line (LF, CR, or CR LF), a literal at its closing quote (a doubled
// quote stays inside; after a lone E, as the server writes it, a backslash escapes the character
// after it), a quoted name at its closing double quote (a doubled one stays inside), a q-quote
// (q'[...]', nq'<...>', q'!...!') at its closing delimiter followed by a quote. A q-quote or E
// literal opens only at the start of a word. The server's own dollar-quoted body ($$...$$,
// $tag$...$tag$) is asked for apart (SqlDollarQuoteOpening): only a reader of text meant for
// the server reads it.
//
// Every function reads a QStringView (UTF-16) or the UTF-8 bytes of the same text
// (QByteArrayView), in place, with positions in that view's own units. The marks are ASCII, so
// both read a text alike; in UTF-8 a character beyond ASCII counts as a letter of a word, and a
// q-quote's delimiter beyond ASCII is its character's bytes, as in UTF-16 a delimiter outside the
// basic plane is its two units.
//
// A reader that deliberately reads otherwise (the script's substitution ends a comment at a line
// break; its comment filter reads no dollar quote) says so in its own contract, and the table of
// cases every reader is tested on (tests/support/SqlSpanCases.h) holds each such row with why.
#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <array>
#include <cstdint>

enum class TSqlSpanKind : uint8_t {
  None,
  LineComment,
  BlockComment,
  Literal,
  EscapedLiteral,
  QuotedName,
  QQuote,
  DollarQuoted
};

struct TSqlSpanOpening {
  TSqlSpanKind Kind = TSqlSpanKind::None;
  // Units of the opening mark ("/*", "--", "'", "E'", "\"", "q'[", "nq'[", "$tag$").
  int Length = 0;
  // A q-quote's closing delimiter ("]" for "[", the same character for any other), CloserSize
  // units of it: the character's bytes in UTF-8; in UTF-16 one, or the two of a surrogate pair.
  std::array<char16_t, 4> Closer{};
  uint8_t CloserSize = 0;
  bool IsComment() const {
    return Kind == TSqlSpanKind::LineComment || Kind == TSqlSpanKind::BlockComment;
  }
};

// What comment or quoted text of Oracle's opens at I of Text, if any.
TSqlSpanOpening SqlSpanOpening(QStringView Text, qsizetype I);
TSqlSpanOpening SqlSpanOpening(QByteArrayView Utf8, qsizetype I);
// What dollar-quoted body opens at I, if any: "$", a tag (empty, or letters, digits and "_" not
// starting with a digit: "$1" is a positional parameter) and "$".
TSqlSpanOpening SqlDollarQuoteOpening(QStringView Text, qsizetype I);
TSqlSpanOpening SqlDollarQuoteOpening(QByteArrayView Utf8, qsizetype I);
// Where the span Opening opened ends, its inside read from From on: just past its closing mark
// (for a line comment: at its line break, which is no part of it); -1 when Text ends first. A
// dollar-quoted body's tag is read back from the Opening.Length units before From.
qsizetype SqlSpanEnd(QStringView Text, qsizetype From, const TSqlSpanOpening &Opening);
qsizetype SqlSpanEnd(QByteArrayView Utf8, qsizetype From, const TSqlSpanOpening &Opening);

// The unit at I of a text: a UTF-16 unit, or a byte of UTF-8.
inline char16_t SqlUnit(QStringView Text, qsizetype I) { return Text[I].unicode(); }
inline char16_t SqlUnit(QByteArrayView Utf8, qsizetype I) { return uchar(Utf8[I]); }

// Whether SqlSpanOpening may find a span at a character: a reader passes the others over in
// runs without asking.
constexpr bool SqlMayOpenSpan(char16_t Unit) {
  switch (Unit) {
  case u'\'':
  case u'"':
  case u'/':
  case u'-':
  case u'q':
  case u'Q':
  case u'n':
  case u'N':
  case u'e':
  case u'E':
    return true;
  default:
    return false;
  }
}

// Where the blanks and comments from From on end: the first unit that is neither; Text's size
// when there is none (a comment never closed runs to the end). IsBlank(char16_t unit) tells a
// blank, which each reader defines for itself.
template <typename TView, typename TIsBlank>
qsizetype SqlCommentsEnd(TView Text, qsizetype From, TIsBlank &&IsBlank) {
  const qsizetype n = Text.size();
  qsizetype i = From;
  while (i < n) {
    if (IsBlank(SqlUnit(Text, i))) {
      ++i;
      continue;
    }
    const TSqlSpanOpening open = SqlSpanOpening(Text, i);
    if (!open.IsComment())
      return i;
    const qsizetype end = SqlSpanEnd(Text, i + open.Length, open);
    i = end < 0 ? n : end;
  }
  return n;
}
