// The plan of an upgrade archive: which folders are due, which entries are skipped, and the
// failures of a badly laid out archive.
#include "engine/core/cParseArchiv.h"

#include "engine/archive/ZipArchive.h"
#include "platform/Exceptions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Priority checker stub: every folder has priority 0 and level 1, exactly two script names count
// as service scripts regardless of case, and the installed version is whatever Current holds.
class TChecker : public IPriorityChecker {
public:
  // Folders are due only when their version is above this one.
  QString Current = QStringLiteral("1.1.3.7");
  int32_t GetPriority(const QString &) override { return 0; }
  int32_t GetFolderLevel() override { return 1; }
  bool IsServiceScript(const QString &FileName) override {
    return FileName.compare(QLatin1String("930_obj_recompile.sql"), Qt::CaseInsensitive) == 0 ||
           FileName.compare(QLatin1String("960_purge_recyclebin.sql"), Qt::CaseInsensitive) == 0;
  }
  void GetCurrentVersion(QString &Version) override { Version = Current; }
};

// "FOLDER: item item" per due folder, items in run order; Range: the package's begin and end.
QStringList plan(const QStringList &names, const QString &current = QStringLiteral("1.1.3.7"),
                 const QStringList &Range = {}) {
  // The directory lives only while plan runs, so the archive is written, read and parsed inside
  // this call.
  QTemporaryDir dir;
  QList<TZipEntry> entries;
  for (const QString &name : names)
    entries.append(TZipEntry{name, QByteArray("select 1;")});
  const QString file = dir.filePath(QStringLiteral("p.zip"));
  WriteZipArchive(file, entries);
  TZipArchive zip;
  zip.SetZipName(file);
  zip.ReadZip();
  TChecker checker;
  checker.Current = current;
  TcParseArchiv parser(&zip, &checker);
  // The settings file at the archive root is excluded, so it is not taken for a stray root entry,
  // which would be refused like "readme.txt".
  parser.AddExcluded(QStringLiteral("Init.ini"));
  // A range needs both a begin and an end; without one, folders are judged against the installed
  // version only.
  if (!Range.isEmpty())
    parser.SetRange(Range.at(0), Range.at(1));
  TVersionFolders folders;
  parser.Parse(&folders);
  QStringList result;
  for (TVersionFolder &folder : folders) {
    QString line = folder.Name + QLatin1Char(':');
    // First yields the first group with its items and key. Next takes the last key and returns the
    // following group, key and items, returning false past the end. Each item is written as
    // group\name, and the expectations show names coming out in upper case.
    auto iterator = folder.Container->GetIterator();
    QString group, key;
    const TItemList *items = nullptr;
    iterator->First(group, items, key);
    for (;;) {
      for (const TItemEntry &item : *items)
        line += QLatin1Char(' ') + group + QLatin1Char('\\') + item.Name;
      QString g, k;
      if (!iterator->Next(key, g, k, items))
        break;
      group = g;
      key = k;
    }
    result << line;
  }
  return result;
}

// The version starts at the digits just before the first dot: "V2X12.3" gives "12.3". With no
// digit there it starts at the dot, so "UPDA.1" gives ".1". A name with no dot throws.
TEST(FolderVersion, TakesTheDigitsBeforeTheFirstDot) {
  const QPair<const char *, const char *> cases[] = {
      {"UPD1.1.4.0.6", "1.1.4.0.6"}, {"V2X12.3", "12.3"}, {"UPDA.1", ".1"}, {"1.2", "1.2"}};
  for (const auto &c : cases)
    EXPECT_EQ(GetFolderVersion(QString::fromUtf8(c.first)), QString::fromUtf8(c.second));
  EXPECT_THROW(GetFolderVersion(QStringLiteral("UPDATES")), EAssertionFailed);
}

TEST(ParseArchiv, PlansTheFoldersThatAreDue) {
  struct Case {
    const char *what;
    QStringList names;
    QStringList plan;
  };
  const Case cases[] = {
      {"only the settings file", {"Init.ini"}, {}},
      {"a newer folder is due, one equal up to the shorter version is not",
       {"Upd1.1.3.7.6/a.sql", "Upd1.1.4.0.6/b.sql", "Init.ini"},
       {"UPD1.1.4.0.6: UPD1.1.4.0.6\\B.SQL"}},
      {"service scripts are skipped in any case, the same words under another number run",
       {"Upd1.1.4.0.6/930_OBJ_recompile.SQL", "Upd1.1.4.0.6/961_purge_recyclebin.sql",
        "Upd1.1.4.0.6/960_purge_recyclebin.sql"},
       {"UPD1.1.4.0.6: UPD1.1.4.0.6\\961_PURGE_RECYCLEBIN.SQL"}},
      {"items in name order",
       {"Upd1.1.4.0.6/100_b.sql", "Upd1.1.4.0.6/020_a.sql", "Upd1.1.4.0.6/pck_x.pck"},
       {"UPD1.1.4.0.6: UPD1.1.4.0.6\\020_A.SQL UPD1.1.4.0.6\\100_B.SQL UPD1.1.4.0.6\\PCK_X.PCK"}},
      {"folders differing in case are one, in order of first appearance",
       {"upd1.1.5.0.0/1.sql", "Upd1.1.4.0.0/2.sql", "UPD1.1.5.0.0/3.sql"},
       {"UPD1.1.5.0.0: UPD1.1.5.0.0\\1.SQL UPD1.1.5.0.0\\3.SQL",
        "UPD1.1.4.0.0: UPD1.1.4.0.0\\2.SQL"}},
      {"directory entries are skipped, sub-folders are groups",
       {"Upd1.1.4.0.0/", "Upd1.1.4.0.0/sub/", "Upd1.1.4.0.0/020_b.sql",
        "Upd1.1.4.0.0/sub/010_a.sql"},
       {"UPD1.1.4.0.0: UPD1.1.4.0.0\\020_B.SQL SUB\\010_A.SQL"}},
      {"a folder that is not due is not examined", {"Upd1.1.1.0.0/a", "Upd1.1.1.0.0/A"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan(c.names), c.plan);
  }
}

// Messages must contain the case's text but must not mention a source file.
TEST(ParseArchiv, RefusesBadLayouts) {
  struct Case {
    const char *what;
    QStringList names;
    const char *message;
  };
  const Case cases[] = {
      {"an entry at the root", {"Upd1.1.4.0.0/a.sql", "readme.txt"}, "поза каталогом версії"},
      {"duplicate items, named",
       {"Upd1.1.1.0.0/010_a.sql", "Upd1.1.1.0.0/010_A.SQL"},
       "в патче присутствуют два файла с одинаковым названием!\r\nЕлемент UPD1.1.1.0.0\\010_A.SQL "
       "трапляється в каталозі двічі"},
      {"a folder without version", {"Updates/a.sql"}, "немає номера версії"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // With installed version 1.0, every 1.1 folder is due, so its items are examined and
      // duplicates differing only in case are caught.
      plan(c.names, QStringLiteral("1.0"));
      FAIL() << "accepted";
    } catch (const EAssertionFailed &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.what();
      // The package's author reads it: no position in the program's sources.
      EXPECT_FALSE(e.Message().contains(QStringLiteral(".cpp"))) << e.what();
    }
  }
}

// Versions are compared across all folders, due or not. "01" and "1" are equal, and 1.1.5 equals
// 1.1.5.0.6 because comparison stops at the shorter version. Unreadable versions are refused with
// the folder and version named.
TEST(ParseArchiv, RefusesFoldersWhoseVersionsCannotAllBeInstalled) {
  struct Case {
    const char *what;
    QStringList names;
    const char *message;
  };
  const Case cases[] = {
      {"two folders of one version, written differently",
       {"Upd1.1.4.0.0/a.sql", "Upd1.1.01.0.0/a.sql", "Upd1.1.1.0.0/b.sql"},
       "Каталоги \"Upd1.1.01.0.0\" і \"Upd1.1.1.0.0\" позначають одну версію (1.1.01.0.0 і "
       "1.1.1.0.0 при порівнянні версій рівні)"},
      {"a version that begins another: the longer is never due once the shorter is installed",
       {"Upd1.1.5.0.6/a.sql", "Upd1.1.5/b.sql"},
       "Каталоги \"Upd1.1.5.0.6\" і \"Upd1.1.5\" позначають одну версію"},
      {"two folders of one version that are not due",
       {"Upd1.0.1.0.0/a.sql", "V1.0.1.0.0/b.sql", "Upd1.1.5.0.0/c.sql"},
       "Каталоги \"Upd1.0.1.0.0\" і \"V1.0.1.0.0\" позначають одну версію"},
      {"a part that is not a number",
       {"Upd1.1.x/a.sql"},
       "Каталог \"Upd1.1.x\": номер версії \"1.1.x\" у його назві неможливо прочитати"},
      {"no digits before the dot", {"UpdA.1/a.sql"}, "номер версії \".1\""},
      {"an empty part", {"Upd1..2/a.sql"}, "номер версії \"1..2\""},
      {"a trailing dot", {"Upd1.2./a.sql"}, "номер версії \"1.2.\""},
      {"a part too large to compare", {"Upd1.1.99999999999/a.sql"}, "1.1.99999999999"},
      {"a version that cannot be read in a folder that is not due",
       {"Upd1.0.1a/a.sql", "Upd1.1.5.0.0/c.sql"},
       "Каталог \"Upd1.0.1a\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      plan(c.names);
      FAIL() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.what();
    }
  }
}

TEST(ParseArchiv, JudgesEveryFolderAgainstThePackagesRange) {
  struct Case {
    const char *what;
    QStringList range;
    QStringList names;
    const char *current;
    // The folders planned, or the message's beginning when the package is refused.
    QStringList plan;
    const char *message;
  };
  const Case cases[] = {
      {"a hot fix above the installed version's own parts is never due",
       {"1.1.4.0", "1.1.5.0"},
       {"Upd1.1.4.0.1/a.sql", "Upd1.1.4.0.2/a.sql"},
       "1.1.4.0",
       {},
       "Каталог \"Upd1.1.4.0.1\" не буде встановлено ніколи: його версія 1.1.4.0.1 не вища за "
       "початок діапазону модифікації \"1.1.4.0 - 1.1.5.0\" (версії порівнюються до кінця "
       "коротшої, тож 1.1.4.0.1 і 1.1.4.0 рівні)"},
      {"a folder below the range",
       {"1.1.0.0", "1.2.0.0"},
       {"Upd1.1.1.0.0/a.sql", "Upd1.0.1.0.0/a.sql"},
       "1.1.0.0",
       {},
       "Каталог \"Upd1.0.1.0.0\" не буде встановлено ніколи: його версія 1.0.1.0.0 не вища за "
       "початок діапазону модифікації \"1.1.0.0 - 1.2.0.0\" (1.0.1.0.0 нижча за 1.1.0.0)"},
      {"a folder above the range's end",
       {"1.0.0.0", "2.0.0.0"},
       {"Upd1.1.0.0.0/a.sql", "Upd2.0.0.0.0/a.sql", "Upd3.0.0.0.0/a.sql"},
       "1.0.0.0",
       {},
       "Каталог \"Upd3.0.0.0.0\" лежить за кінцем діапазону модифікації \"1.0.0.0 - 2.0.0.0\": "
       "його версія 3.0.0.0.0 вища за 2.0.0.0"},
      {"a folder above the end that the installed version would not take is refused too",
       {"1.1.3.0", "1.1.4.0"},
       {"Upd1.1.3.5.0/a.sql", "Upd1.1.5.0.0/a.sql"},
       "1.1.3.7",
       {},
       "Каталог \"Upd1.1.5.0.0\" лежить за кінцем діапазону"},
      {"folders at the end are allowed",
       {"1.0.0.0", "2.0.0.0"},
       {"Upd1.1.0.0.0/a.sql", "Upd2.0.0.0.0/a.sql", "Upd2.0.0.0.1/a.sql"},
       "1.0.0.0",
       {"UPD1.1.0.0.0: UPD1.1.0.0.0\\A.SQL", "UPD2.0.0.0.0: UPD2.0.0.0.0\\A.SQL",
        "UPD2.0.0.0.1: UPD2.0.0.0.1\\A.SQL"},
       nullptr},
      {"a hot fix above the installed version in its own parts",
       {"1.1.4.0", "1.1.5.0"},
       {"Upd1.1.4.1.0/a.sql", "Upd1.1.4.2.0/a.sql"},
       "1.1.4.0",
       {"UPD1.1.4.1.0: UPD1.1.4.1.0\\A.SQL", "UPD1.1.4.2.0: UPD1.1.4.2.0\\A.SQL"},
       nullptr},
      {"a folder inside the range that the installed version does not take is allowed",
       {"1.1.3.0", "1.1.4.0"},
       {"Upd1.1.3.5.0/a.sql", "Upd1.1.3.8.0/a.sql"},
       "1.1.3.7",
       {"UPD1.1.3.8.0: UPD1.1.3.8.0\\A.SQL"},
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A null message means the package is accepted and the plan is compared; otherwise the
    // message's beginning is checked.
    if (!c.message) {
      EXPECT_EQ(plan(c.names, QString::fromUtf8(c.current), c.range), c.plan);
      continue;
    }
    try {
      plan(c.names, QString::fromUtf8(c.current), c.range);
      FAIL() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.message))) << e.what();
    }
  }
}

// Parts are decimal numbers split on dots, and leading zeros are accepted. An empty part, a sign,
// a space, an empty string, or a value past 2147483647 yields an empty list.
TEST(FolderVersion, PartsAreNumbersOrNothing) {
  const struct {
    const char *version;
    QList<int> parts;
  } cases[] = {
      {"1.1.10.0.0", {1, 1, 10, 0, 0}},
      {"01.002", {1, 2}},
      {"7", {7}},
      {"2147483647.0", {2147483647, 0}},
      {"2147483648.0", {}},
      {".1", {}},
      {"1..2", {}},
      {"1.2.", {}},
      {"1.+2", {}},
      {"1. 2", {}},
      {"", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(VersionParts(QString::fromUtf8(c.version)), c.parts) << c.version;
}

TEST(FolderVersion, FoldersRunInVersionOrder) {
  const struct {
    const char *what;
    QStringList names; // in the order the archive lists them
    QStringList order;
  } cases[] = {
      {"a part of two digits after those of one",
       {"UPD1.1.10.0.0", "UPD1.1.2.0.0", "UPD1.1.1.0.0", "UPD1.1.12.0.0", "UPD1.1.9.0.0"},
       {"UPD1.1.1.0.0", "UPD1.1.2.0.0", "UPD1.1.9.0.0", "UPD1.1.10.0.0", "UPD1.1.12.0.0"}},
      {"one-digit parts keep the order of their names",
       {"UPD1.1.4.0.9", "UPD1.1.1.0.0", "UPD1.1.4.0.6", "UPD1.1.3.7.0"},
       {"UPD1.1.1.0.0", "UPD1.1.3.7.0", "UPD1.1.4.0.6", "UPD1.1.4.0.9"}},
      {"the version decides, not the prefix",
       {"UPD2.0", "V2X1.5", "A3.0"},
       {"V2X1.5", "UPD2.0", "A3.0"}},
      {"a version before the longer ones it begins",
       {"UPD1.2.1", "UPD1.2", "UPD1.10"},
       {"UPD1.2", "UPD1.2.1", "UPD1.10"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TVersionFolders folders;
    for (const QString &name : c.names)
      folders.push_back(TVersionFolder{name, nullptr});
    SortFoldersByVersion(folders);
    QStringList order;
    for (const TVersionFolder &folder : folders)
      order << folder.Name;
    EXPECT_EQ(order, c.order);
  }
}

} // namespace
