// Deleting files by masks in a real folder tree: masks, recursion to any depth, read-only files,
// symbolic links (removed, never followed), folders left in place.
#include "TestFiles.h"
#include "shared/util/libFSUtils.h"
#include "shared/util/uKeyboardLayouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// root/ holds files, a read-only file, links to a folder and a file outside the tree, and two
// levels of subfolders; outside/ must survive everything.
struct Tree {
  // tmp is declared first. When a Tree is destroyed it removes the whole folder, links included.
  QTemporaryDir tmp;
  QString root, outside;
  Tree() {
    root = tmp.path() + "/root";
    outside = tmp.path() + "/outside";
    for (const char *name : {"a.tmp", "b.log", "c.txt", "README", ".hidden.tmp", "X.TMP",
                             "sub/d.tmp", "sub/e.log", "sub/deep/f.tmp", "sub/deep/g.txt"})
      WriteTestFile(root + "/" + name);
    WriteTestFile(root + "/ro.tmp");
    // Only the owner may read, so deleting this file checks that read-only files are removed too.
    QFile::setPermissions(root + "/ro.tmp", QFile::ReadOwner);
    WriteTestFile(outside + "/keep.txt");
    WriteTestFile(outside + "/keep.tmp");
    // QFile::link makes a symbolic link. One points at the outside folder and one at a file there.
    QFile::link(outside, root + "/dirlink");
    QFile::link(outside + "/keep.tmp", root + "/filelink.tmp");
  }
  bool has(const QString &rel) const {
    const QFileInfo fi(root + "/" + rel);
    // exists follows links, so a link whose target is gone would read as absent. isSymLink still
    // counts it.
    return fi.exists() || fi.isSymLink();
  }
};

TEST(DeleteFiles, MasksAndRecursion) {
  struct Case {
    const char *title;
    QStringList masks;
    bool recursive;
    QStringList gone;
    QStringList kept;
  };
  // The first case shows that matching ignores case (X.TMP), includes hidden names (.hidden.tmp)
  // and removes a matching link (filelink.tmp). The "*" case removes the folder link but keeps
  // real folders.
  const Case cases[] = {
      {"two masks, top level only",
       {"*.tmp", "*.log"},
       false,
       {"a.tmp", "b.log", "ro.tmp", ".hidden.tmp", "X.TMP", "filelink.tmp"},
       {"c.txt", "README", "dirlink", "sub/d.tmp", "sub/e.log", "sub/deep/f.tmp"}},
      {"a mask that matches nothing does not stop the next",
       {"*.none", "*.log"},
       true,
       {"b.log", "sub/e.log"},
       {"a.tmp", "c.txt", "sub/d.tmp", "sub/deep/f.tmp"}},
      {"recursion reaches every depth",
       {"*.tmp"},
       true,
       {"a.tmp", "sub/d.tmp", "sub/deep/f.tmp", "filelink.tmp"},
       {"c.txt", "sub/e.log", "sub/deep/g.txt", "dirlink"}},
      {"star removes every file and link, folders stay",
       {"*"},
       true,
       {"a.tmp", "README", "dirlink", "filelink.tmp", "sub/e.log", "sub/deep/g.txt"},
       {"sub", "sub/deep"}},
      {"star-dot-star also takes names without a dot",
       {"*.*"},
       false,
       {"README", "c.txt"},
       {"sub/d.tmp"}},
      {"question mark is one character",
       {"?.tmp"},
       false,
       {"a.tmp", "X.TMP"},
       {"ro.tmp", ".hidden.tmp"}},
  };
  for (const Case &c : cases) {
    // A fresh tree for each case, since every case deletes files.
    Tree t;
    EXPECT_TRUE(DeleteFiles(t.root, c.masks, c.recursive)) << c.title;
    for (const QString &rel : c.gone)
      EXPECT_FALSE(t.has(rel)) << c.title << ": " << rel.toStdString();
    for (const QString &rel : c.kept)
      EXPECT_TRUE(t.has(rel)) << c.title << ": " << rel.toStdString();
    // Whatever the links pointed at is untouched.
    EXPECT_TRUE(QFileInfo::exists(t.outside + "/keep.txt")) << c.title;
    EXPECT_TRUE(QFileInfo::exists(t.outside + "/keep.tmp")) << c.title;
  }
}

// A folder that does not exist is treated as success with nothing to delete.
TEST(DeleteFiles, MissingFolderIsNothingToDo) {
  QTemporaryDir tmp;
  EXPECT_TRUE(DeleteFiles(tmp.path() + "/no/such/folder", {"*"}, true));
}

TEST(DeleteFiles, SubfolderThatCannotBeClearedStopsWithFalse) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root may delete from any folder";
  Tree t;
  // Read and search only: the files in sub can be listed but not removed, so DeleteFiles answers
  // false. The top-level a.tmp surviving shows that subfolders are handled before the top level.
  ASSERT_TRUE(QFile::setPermissions(t.root + "/sub", QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_FALSE(DeleteFiles(t.root, {"*"}, true));
  EXPECT_TRUE(t.has("sub/d.tmp"));
  // Stopped before the top level was touched.
  EXPECT_TRUE(t.has("a.tmp"));
  // Write permission is given back so that QTemporaryDir can remove the tree.
  QFile::setPermissions(t.root + "/sub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The mask must match the whole name, without case (including Cyrillic). "*.*" also matches names
// without a dot, "*" matches the empty name, and "?" is exactly one character.
TEST(MatchesFileMask, Wildcards) {
  struct Case {
    const char *name, *mask;
    bool match;
  };
  const Case cases[] = {
      {"a.tmp", "*.tmp", true},
      {"A.TMP", "*.tmp", true},
      {"a.tmpx", "*.tmp", false},
      {"tmp", "*.tmp", false},
      {"README", "*.*", true},
      {"README", "*", true},
      {"", "*", true},
      {"ab", "?", false},
      {"ab", "??", true},
      {"abc.log", "a*c.l?g", true},
      {"aXbYc", "a*b*c", true},
      {"aXbY", "a*b*c", false},
      {"файл.tmp", "ФАЙЛ.*", true},
      {"x.tmp.bak", "*.tmp", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchesFileMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
        << c.name << " ~ " << c.mask;
}

TEST(KeyboardLayouts, UkrainianThenEnglish) {
  // Compared as exact strings, leading zeros included.
  EXPECT_EQ(KeyboardLayouts().Ukrainian, "00000422");
  EXPECT_EQ(KeyboardLayouts().English, "00000409");
}

} // namespace
