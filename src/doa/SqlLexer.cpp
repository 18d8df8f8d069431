#include "doa/SqlLexer.h"

#include <QChar>
#include <type_traits>

namespace {

template <typename TView> constexpr bool isUtf8 = std::is_same_v<TView, QByteArrayView>;

bool isAsciiLetter(char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Whether a unit is part of a word, so that a q-quote or E literal cannot open after it.
template <typename TView> bool isWordUnit(char16_t u) {
  if (u < 0x80)
    return isAsciiLetter(u) || isAsciiDigit(u) || u == u'_' || u == u'$' || u == u'#';
  if constexpr (isUtf8<TView>)
    return true;
  else
    return QChar(u).isLetterOrNumber();
}

// Whether a unit is part of a dollar quote's tag.
template <typename TView> bool isTagUnit(char16_t u) {
  if constexpr (isUtf8<TView>)
    return u >= 0x80 || isAsciiLetter(u) || isAsciiDigit(u) || u == u'_';
  else
    return QChar(u).isLetterOrNumber() || u == u'_';
}

template <typename TView> bool isDigitUnit(char16_t u) {
  if constexpr (isUtf8<TView>)
    return isAsciiDigit(u);
  else
    return QChar(u).isDigit();
}

// How many bytes a UTF-8 character takes, from its first byte (one for a byte that starts none).
int utf8Size(char16_t Lead) {
  if (Lead >= 0xF0 && Lead <= 0xF7)
    return 4;
  if (Lead >= 0xE0 && Lead <= 0xEF)
    return 3;
  if (Lead >= 0xC0 && Lead <= 0xDF)
    return 2;
  return 1;
}

// A q-quote's closing delimiter for its opening one: the closing bracket of a bracket, the same
// character otherwise; none for a character that cannot open one.
char16_t qQuoteCloser(char16_t Open) {
  switch (Open) {
  case u'[':
    return u']';
  case u'{':
    return u'}';
  case u'<':
    return u'>';
  case u'(':
    return u')';
  case u' ':
  case u'\t':
  case u'\r':
  case u'\n':
  case 0:
    return 0;
  default:
    return Open;
  }
}

// How many units the character at At takes as a q-quote's delimiter: its bytes in UTF-8; in
// UTF-16 two for a surrogate pair (a character outside the basic plane, which the closing
// delimiter must repeat whole), one otherwise (a lone surrogate too).
template <typename TView> int delimiterUnits(TView Text, qsizetype At) {
  if constexpr (isUtf8<TView>) {
    return utf8Size(uchar(Text[At]));
  } else {
    const bool pair = QChar::isHighSurrogate(Text[At].unicode()) && At + 1 < Text.size() &&
                      QChar::isLowSurrogate(Text[At + 1].unicode());
    return pair ? 2 : 1;
  }
}

// The q-quote whose "q'" lies at Q (its mark opened at I), if its delimiter can open one.
template <typename TView> TSqlSpanOpening qQuoteOpening(TView Text, qsizetype I, qsizetype Q) {
  const qsizetype n = Text.size();
  const qsizetype at = Q + 2;
  const char16_t open = at < n ? SqlUnit(Text, at) : char16_t(0);
  TSqlSpanOpening out{TSqlSpanKind::QQuote, 0, {qQuoteCloser(open)}, 1};
  if (out.Closer[0] == 0)
    return {};
  out.CloserSize = uint8_t(delimiterUnits(Text, at));
  if (at + out.CloserSize > n)
    return {};
  for (int k = 1; k < out.CloserSize; ++k)
    out.Closer[k] = SqlUnit(Text, at + k);
  out.Length = int(at + out.CloserSize - I);
  return out;
}

template <typename TView> TSqlSpanOpening spanOpening(TView Text, qsizetype I) {
  const qsizetype n = Text.size();
  const auto at = [&](qsizetype J) { return J < n ? SqlUnit(Text, J) : char16_t(0); };
  const auto wordStart = [&] { return I == 0 || !isWordUnit<TView>(SqlUnit(Text, I - 1)); };
  const char16_t c = SqlUnit(Text, I);
  switch (c) {
  case u'-':
    return at(I + 1) == u'-' ? TSqlSpanOpening{TSqlSpanKind::LineComment, 2} : TSqlSpanOpening{};
  case u'/':
    return at(I + 1) == u'*' ? TSqlSpanOpening{TSqlSpanKind::BlockComment, 2} : TSqlSpanOpening{};
  case u'\'':
    return {TSqlSpanKind::Literal, 1};
  case u'"':
    return {TSqlSpanKind::QuotedName, 1};
  case u'E':
  case u'e':
    return at(I + 1) == u'\'' && wordStart() ? TSqlSpanOpening{TSqlSpanKind::EscapedLiteral, 2}
                                             : TSqlSpanOpening{};
  case u'N':
  case u'n':
  case u'Q':
  case u'q': {
    if (!wordStart())
      return {};
    // nq'...' is a q-quote too; n'...' a plain literal, read as one from its quote.
    const qsizetype q = (c == u'N' || c == u'n') ? I + 1 : I;
    if ((at(q) != u'Q' && at(q) != u'q') || at(q + 1) != u'\'')
      return {};
    return qQuoteOpening(Text, I, q);
  }
  default:
    return {};
  }
}

template <typename TView> TSqlSpanOpening dollarQuoteOpening(TView Text, qsizetype I) {
  const qsizetype n = Text.size();
  if (SqlUnit(Text, I) != u'$')
    return {};
  qsizetype j = I + 1;
  if (j >= n || isDigitUnit<TView>(SqlUnit(Text, j)))
    return {};
  while (j < n && isTagUnit<TView>(SqlUnit(Text, j)))
    ++j;
  if (j >= n || SqlUnit(Text, j) != u'$')
    return {};
  return {TSqlSpanKind::DollarQuoted, int(j - I + 1)};
}

// Where the first "*/" from From on lies; -1 without.
qsizetype blockCommentClose(QStringView Text, qsizetype From) { return Text.indexOf(u"*/", From); }
qsizetype blockCommentClose(QByteArrayView Utf8, qsizetype From) {
  return Utf8.indexOf(QByteArrayView("*/"), From);
}

// Past the closing quote of a literal or quoted name whose inside starts at From; -1 without.
template <typename TView>
qsizetype quotedEnd(TView Text, qsizetype From, char16_t Quote, bool Escapes) {
  const qsizetype n = Text.size();
  for (qsizetype j = From; j < n; ++j) {
    const char16_t c = SqlUnit(Text, j);
    if (Escapes && c == u'\\') {
      ++j;
      continue;
    }
    if (c != Quote)
      continue;
    if (j + 1 < n && SqlUnit(Text, j + 1) == Quote) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return -1;
}

template <typename TView>
qsizetype qQuoteEnd(TView Text, qsizetype From, const TSqlSpanOpening &Opening) {
  const qsizetype n = Text.size();
  const int size = Opening.CloserSize;
  for (qsizetype j = From; j + size < n; ++j) {
    int k = 0;
    while (k < size && SqlUnit(Text, j + k) == Opening.Closer[k])
      ++k;
    if (k == size && SqlUnit(Text, j + size) == u'\'')
      return j + size + 1;
  }
  return -1;
}

template <typename TView>
qsizetype spanEnd(TView Text, qsizetype From, const TSqlSpanOpening &Opening) {
  const qsizetype n = Text.size();
  switch (Opening.Kind) {
  case TSqlSpanKind::None:
    return From;
  case TSqlSpanKind::LineComment:
    for (qsizetype j = From; j < n; ++j)
      if (SqlUnit(Text, j) == u'\n' || SqlUnit(Text, j) == u'\r')
        return j;
    return -1;
  case TSqlSpanKind::BlockComment: {
    const qsizetype close = blockCommentClose(Text, From);
    return close < 0 ? -1 : close + 2;
  }
  case TSqlSpanKind::Literal:
    return quotedEnd(Text, From, u'\'', false);
  case TSqlSpanKind::EscapedLiteral:
    return quotedEnd(Text, From, u'\'', true);
  case TSqlSpanKind::QuotedName:
    return quotedEnd(Text, From, u'"', false);
  case TSqlSpanKind::QQuote:
    return qQuoteEnd(Text, From, Opening);
  case TSqlSpanKind::DollarQuoted: {
    const TView tag = Text.sliced(From - Opening.Length, Opening.Length);
    const qsizetype close = Text.indexOf(tag, From);
    return close < 0 ? -1 : close + Opening.Length;
  }
  }
  return -1;
}

} // namespace

TSqlSpanOpening SqlSpanOpening(QStringView Text, qsizetype I) { return spanOpening(Text, I); }
TSqlSpanOpening SqlSpanOpening(QByteArrayView Utf8, qsizetype I) { return spanOpening(Utf8, I); }

TSqlSpanOpening SqlDollarQuoteOpening(QStringView Text, qsizetype I) {
  return dollarQuoteOpening(Text, I);
}
TSqlSpanOpening SqlDollarQuoteOpening(QByteArrayView Utf8, qsizetype I) {
  return dollarQuoteOpening(Utf8, I);
}

qsizetype SqlSpanEnd(QStringView Text, qsizetype From, const TSqlSpanOpening &Opening) {
  return spanEnd(Text, From, Opening);
}
qsizetype SqlSpanEnd(QByteArrayView Utf8, qsizetype From, const TSqlSpanOpening &Opening) {
  return spanEnd(Utf8, From, Opening);
}
