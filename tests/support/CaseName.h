// Names of the cases of parameterised tests, made from each case's own title.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <string_view>

// The title as a name gtest accepts: every character other than a Latin letter or a digit
// becomes "_" ("other author" is other_author); an empty title is "empty".
inline std::string CaseName(std::string_view Title) {
  std::string name;
  for (const char c : Title)
    name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  return name.empty() ? std::string("empty") : name;
}

// Names each case of a parameterised suite by its title as the suite prints it (its PrintTo or
// operator<<), through CaseName; the last argument of INSTANTIATE_TEST_SUITE_P.
struct CaseTitle {
  template <class T> std::string operator()(const ::testing::TestParamInfo<T> &Info) const {
    return CaseName(::testing::PrintToString(Info.param));
  }
};

// As CaseTitle, for tables whose titles are texts that may differ in punctuation alone: the
// case's place in the table follows its title, so that every name is its own.
struct CaseTitleAndPlace {
  template <class T> std::string operator()(const ::testing::TestParamInfo<T> &Info) const {
    return CaseTitle()(Info) + "_" + std::to_string(Info.index);
  }
};
