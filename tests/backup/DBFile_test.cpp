// A listed database file's folder: one plain form whatever the group or the way it was written,
// its full path, and the folder a backup's description line gives it.
#include "backup/DBFile.h"

#include <gtest/gtest.h>

namespace {

struct TFolderCase {
  const char *Name;
  QString Written; // as a description or the server gives it
  int Group;
  QString Plain;
  QString Path;      // of the file "F.DBF"
  QString Described; // as the description's line writes it back
};

TEST(DBFileFolder, OnePlainFormWhateverTheGroupAndTheDescriptionKeepsItsBytes) {
  const TFolderCase cases[] = {
      {"a data file's folder is already plain", "/u01/oradata/XE", 0, "/u01/oradata/XE",
       "/u01/oradata/XE/F.DBF", "/u01/oradata/XE"},
      {"a parameter file's folder loses its separator, and gets it back when described",
       "/u01/home/database/", 4, "/u01/home/database", "/u01/home/database/F.DBF",
       "/u01/home/database/"},
      {"a parameter file listed without the separator is described with it", "/u01/home/dbs", 4,
       "/u01/home/dbs", "/u01/home/dbs/F.DBF", "/u01/home/dbs/"},
      {"a data file at the root keeps the root as its folder", "/", 0, "/", "/F.DBF", "/"},
      {"a parameter file at the root", "/", 4, "/", "/F.DBF", "/"},
      {"blanks around the folder and repeated separators go", "  /u01/redo//  ", 1, "/u01/redo",
       "/u01/redo/F.DBF", "/u01/redo"},
  };
  for (const TFolderCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TDBFile file{QStringLiteral("F.DBF"), PlainFolder(c.Written), c.Group};
    EXPECT_EQ(file.Folder, c.Plain);
    EXPECT_EQ(file.Path(), c.Path);
    EXPECT_EQ(file.DescribedFolder(), c.Described);
    // Read back from its description line, the file is the same file again.
    EXPECT_EQ((TDBFile{file.Name, PlainFolder(file.DescribedFolder()), c.Group}), file);
  }
}

} // namespace
