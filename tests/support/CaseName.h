// Names of the cases of parameterised tests, made from each case's own title.
#pragma once

#include <string>
#include <string_view>

// The title as a name gtest accepts: every character other than a Latin letter or a digit
// becomes "_" ("other author" is other_author).
inline std::string CaseName(std::string_view Title) {
  std::string name;
  for (const char c : Title)
    name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
  return name;
}
