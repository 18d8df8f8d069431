// Words of SQL texts in the form keywords are compared with, and sets of keywords, both without
// allocating. Invariant: a form is at most KeywordMaxLength ASCII characters, or empty when the
// word can equal no keyword.
#pragma once

#include <QStringView>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace SqlWalk {

// The longest keyword form a word is kept for.
constexpr int KeywordMaxLength = 31;

// A piece of a text in the form keywords are compared with, written to Buffer: upper-case when
// Upper (ASCII letters in place; a word beyond ASCII through the full Unicode mapping, which
// takes a few letters onto ASCII ones), as written otherwise. Empty when the form could equal
// no keyword: longer than Buffer or not all ASCII.
std::string_view keywordForm(QStringView Piece, bool Upper,
                             std::array<char, KeywordMaxLength> &Buffer);

// A set of keywords, looked up without allocating.
class TKeywords {
public:
  TKeywords(std::initializer_list<std::string_view> Words) : FWords(Words) {
    std::sort(FWords.begin(), FWords.end());
  }
  bool contains(std::string_view Word) const {
    return std::binary_search(FWords.begin(), FWords.end(), Word);
  }

private:
  std::vector<std::string_view> FWords;
};

} // namespace SqlWalk
