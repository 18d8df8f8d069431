// Building paths and comparing names the way the system's lists hold them.
#include "platform/FileNames.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a path and the three results expected of it: the path with a trailing slash
// added, the part after the last slash, and the part up to and including that slash.
struct PathCase {
  const char *path;
  const char *withSlash, *fileName, *folder;
};

// The rows trace the cut at the last slash: "/srv//a" gives "a" and keeps "/srv//" as its folder.
// "/" is its own folder with an empty name. An empty path gets "/" from WithSlash but an empty
// name and folder.
TEST(FileNames, PathsAreCutAndJoinedAtTheLastSlash) {
  const PathCase cases[] = {
      {"/srv/a/SYSTEM.DBF", "/srv/a/SYSTEM.DBF/", "SYSTEM.DBF", "/srv/a/"},
      {"/srv/a/", "/srv/a/", "", "/srv/a/"},
      {"SYSTEM.DBF", "SYSTEM.DBF/", "SYSTEM.DBF", ""},
      {"/", "/", "", "/"},
      {"", "/", "", ""},
      {"/srv//a", "/srv//a/", "a", "/srv//"},
      {"/дані/Файл.dbf", "/дані/Файл.dbf/", "Файл.dbf", "/дані/"},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.path);
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(WithSlash(path), QString::fromUtf8(c.withSlash));
    EXPECT_EQ(FileNameOf(path), QString::fromUtf8(c.fileName));
    EXPECT_EQ(FolderOf(path), QString::fromUtf8(c.folder));
  }
}

// The case-blind match also covers Cyrillic letters, while a trailing space makes two names
// differ.
TEST(FileNames, NamesAreTheSameButForLetterCase) {
  struct Case {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"SYSTEM.DBF", "system.dbf", true},
      {"initXE.ora", "INITXE.ORA", true},
      {"Файл", "ФАЙЛ", true},
      {"SYSTEM.DBF", "SYSTEM.DBF ", false},
      {"", "", true},
      {"a", "b", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameName(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same);
  }
}

// A line matches when the text before its first '=' equals the name, regardless of case. The
// second line matches on "users.dbf", not on "users.dbf=/srv/b". "NOVALUE" has no '=', so its
// whole text is its name. "=/x" is the line of the empty name. A value such as "/srv/a" or a
// name's prefix finds nothing.
TEST(FileNames, LinesAreFoundByTheNameBeforeTheirFirstEquals) {
  const QStringList lines{"SYSTEM.DBF=/srv/a,0", "users.dbf=/srv/b=c,0", "NOVALUE", "=/x",
                          "SYSTEM.DBF=/srv/later,0"};
  struct Case {
    const char *name;
    int index;
  } cases[] = {
      {"system.dbf", 0}, // the first of two lines with the name
      {"USERS.DBF", 1},  {"NoValue", 2}, {"", 3}, {"/srv/a", -1}, {"SYSTEM", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IndexOfName(lines, QString::fromUtf8(c.name)), c.index);
  }
  EXPECT_EQ(IndexOfName({}, "a"), -1);
}

} // namespace
