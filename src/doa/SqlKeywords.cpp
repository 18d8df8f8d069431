/*
 * Builds a word's keyword form in the caller's buffer, so the returned view stays valid only while
 * that buffer is unchanged.
 */
#include "doa/SqlKeywords.h"

#include <QString>

namespace SqlWalk {

std::string_view keywordForm(QStringView Piece, bool Upper,
                             std::array<char, KeywordMaxLength> &Buffer) {
  const qsizetype n = Piece.size();
  // Upper-casing never shortens a text: a longer piece cannot become a keyword.
  if (n > qsizetype(Buffer.size()))
    return {};
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = Piece[i].unicode();
    if (c >= 0x80) {
      if (!Upper)
        return {};
      // The whole piece is upper-cased again, overwriting the ASCII units already written; any
      // unit still beyond ASCII afterwards means no keyword.
      const QString upper = Piece.toString().toUpper();
      if (upper.size() > qsizetype(Buffer.size()))
        return {};
      for (qsizetype j = 0; j < upper.size(); ++j) {
        if (upper[j].unicode() >= 0x80)
          return {};
        Buffer[j] = char(upper[j].unicode());
      }
      return {Buffer.data(), size_t(upper.size())};
    }
    // For example, "select" with Upper gives "SELECT".
    Buffer[i] = char(Upper && c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
  }
  return {Buffer.data(), size_t(n)};
}

} // namespace SqlWalk
