// The one rule for archive member names that decide where a file is written.
#include "CaseName.h"
#include "platform/ArchiveMemberName.h"

#include <gtest/gtest.h>

namespace {

// One name to judge, in UTF-8, with the answer expected and a title that names the case.
struct MemberNameCase {
  const char *title;
  const char *name;
  bool safe;
};

// Prints only the title, so a failing case is named by its title rather than by its raw bytes.
std::ostream &operator<<(std::ostream &os, const MemberNameCase &c) { return os << c.title; }

class MemberNameTest : public ::testing::TestWithParam<MemberNameCase> {};

// The name is decoded from UTF-8 first, so the Cyrillic case reaches the rule as letters.
TEST_P(MemberNameTest, DecidesWhetherTheNameMayPlaceAFile) {
  const MemberNameCase &c = GetParam();
  EXPECT_EQ(IsSafeMemberName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

// A ".." standing as a whole level is refused wherever it stands, even in "a/../b", which would
// come back inside the folder. Dots within a name ("a..b", "name..") and a "." level are accepted.
// Any backslash or colon is refused outright, so Windows separators and drive letters never reach
// the check of levels. An empty name, a leading "/", or "/" alone is refused too. A trailing "/"
// for a folder, a leading dot for a hidden file, and non-ASCII letters are all accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberNameTest,
    ::testing::Values(
        MemberNameCase{"an empty name is refused", "", false},
        MemberNameCase{"an absolute name is refused", "/etc/passwd", false},
        MemberNameCase{"the root alone is refused", "/", false},
        MemberNameCase{"a parent level alone is refused", "..", false},
        MemberNameCase{"a name starting at the parent is refused", "../escaped.txt", false},
        MemberNameCase{"a parent level at the end is refused", "a/..", false},
        MemberNameCase{"a name that climbs out after normalisation is refused", "a/../../b", false},
        MemberNameCase{"a parent level that seems to come back is refused too", "a/../b", false},
        MemberNameCase{"a backslash is refused", "a\\b.sql", false},
        MemberNameCase{"a parent level behind backslashes is refused", "..\\..\\b", false},
        MemberNameCase{"a colon is refused", "a:b", false},
        MemberNameCase{"a drive letter is refused", "C:", false},
        MemberNameCase{"a drive with a path is refused", "C:/Windows/win.ini", false},
        MemberNameCase{"a drive with a relative path is refused", "d:b.sql", false},
        MemberNameCase{"a plain name is accepted", "backup.inf", true},
        MemberNameCase{"a name in a folder is accepted", "a/b.sql", true},
        MemberNameCase{"a folder entry is accepted", "dir/", true},
        MemberNameCase{"Cyrillic letters are accepted", "звіти/Звіт №1.xml", true},
        MemberNameCase{"dots inside a name are accepted", "a..b", true},
        MemberNameCase{"a name ending in dots is accepted", "dir/name..", true},
        MemberNameCase{"a current-folder level is accepted", "./a/b.sql", true},
        MemberNameCase{"a hidden file is accepted", "dir/.hidden", true}),
    CaseTitle());

} // namespace
