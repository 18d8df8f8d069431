// The rename-script generator: which archived files get rename statements and where they go,
// the final places, the live files left over and the failures of mismatched lists.
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBDataStructure.h"
#include "backup/cMoveScriptGenerator.h"
#include "shared/util/uUtilites.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// "@" in a case stands for the test's scratch folder, where every live file is created.
class MoveScriptTest : public ::testing::Test {
protected:
  // Scratch folder of one test; every "@" in a case's paths becomes its path, and it is removed
  // with the test object, so live files of all cases in a test share it.
  QTemporaryDir tmp;
  // Archive reader handed to each generator; prepare points it at a freshly written archive and
  // reads its directory before any generator is made.
  TVCLUnZip zip;

  // Works on a copy because QString::replace edits in place; every "@" is replaced, e.g. "@/xe"
  // becomes "<scratch>/xe", while archive paths such as "/OLD/XE" pass through unchanged.
  QString at(const QString &s) const { return QString(s).replace(QLatin1Char('@'), tmp.path()); }
  QStringList at(const QStringList &list) const {
    QStringList out;
    for (const QString &s : list)
      out.append(at(s));
    return out;
  }
  // Only the folder is rewritten; the name and group of the file keep their values.
  TDBFile at(TDBFile file) const {
    file.Folder = at(file.Folder);
    return file;
  }
  TDBFileMap at(const TDBFileMap &map) const {
    TDBFileMap out;
    for (const TDBFile &file : map)
      out.append(at(file));
    return out;
  }
  // Creates each live file (non-empty) and opens an archive holding the given members.
  void prepare(const TDBFileMap &live, const QList<TMember> &members = {}) {
    // A folder with or without a trailing slash gets exactly one, so "@/home/database/" and "@/a"
    // both form valid paths; the content "data" keeps each file non-empty, since the generator's
    // constructor rejects missing and zero-size live files.
    for (const TDBFile &file : live) {
      QString folder = file.Folder;
      if (!folder.endsWith('/'))
        folder += '/';
      WriteTestFile(folder + file.Name, "data");
    }
    // With no members given the archive still gets one member named "x".
    WriteZip(tmp.filePath("a.bkp"), members.isEmpty() ? QList<TMember>{{"x", "x"}} : members);
    zip.SetZipName(tmp.filePath("a.bkp"));
    zip.ReadZip();
  }
};

struct ScriptCase {
  const char *name;
  TDBFileMap archive;
  TDBFileMap live;
  bool made;
  QStringList script;
  QStringList locations;
  QStringList extraLive;
};

QString renameStmt(const QString &from, const QString &to) {
  return "ALTER DATABASE RENAME FILE '" + from + "' to '" + to + "'\r\n/";
}

} // namespace

TEST_F(MoveScriptTest, ScriptsLocationsAndLeftoversFollowTheLists) {
  // In the third case VYR_X.DBF has no live match and goes to "@/b", which holds two live data
  // files (USERS, UNDO) against one in "@/a"; those two then count as leftovers, while the
  // duplicated group 4 file never does. Locations are keyed by the archived name ("users.dbf") and
  // point at the live path ("USERS.DBF").
  const ScriptCase cases[] = {
      {"identical lists need nothing",
       {{"SYSTEM.DBF", "@/xe", 0}, {"CONTROL.DBF", "@/xe", 2}},
       {{"CONTROL.DBF", "@/xe", 2}, {"SYSTEM.DBF", "@/xe", 0}},
       true,
       {},
       {},
       {}},
      {"every moved data, redo and temp file is renamed; control and parameter files are not",
       {{"SYSTEM.DBF", "/OLD/XE", 0},
        {"users.dbf", "/OLD/XE", 0},
        {"REDO1.LOG", "/OLD/LOG", 1},
        {"CONTROL.DBF", "/OLD/XE", 2},
        {"TEMP.DBF", "/OLD/XE", 3},
        {"PWDXE.ORA", "/OLD/HOME/database/", 4}},
       {{"SYSTEM.DBF", "@/oradata/XE", 0},
        {"USERS.DBF", "@/oradata/XE", 0},
        {"REDO1.LOG", "@/log", 1},
        {"CONTROL.DBF", "@/oradata/XE", 2},
        {"TEMP.DBF", "@/oradata/XE", 3},
        {"PWDXE.ORA", "@/home/database/", 4}},
       true,
       {renameStmt("/OLD/XE/users.dbf", "@/oradata/XE/USERS.DBF"),
        renameStmt("/OLD/XE/TEMP.DBF", "@/oradata/XE/TEMP.DBF"),
        renameStmt("/OLD/XE/SYSTEM.DBF", "@/oradata/XE/SYSTEM.DBF"),
        renameStmt("/OLD/LOG/REDO1.LOG", "@/log/REDO1.LOG")},
       {"CONTROL.DBF=@/oradata/XE/CONTROL.DBF", "PWDXE.ORA=@/home/database/PWDXE.ORA",
        "REDO1.LOG=@/log/REDO1.LOG", "SYSTEM.DBF=@/oradata/XE/SYSTEM.DBF",
        "TEMP.DBF=@/oradata/XE/TEMP.DBF", "users.dbf=@/oradata/XE/USERS.DBF"},
       {}},
      {"a data file the server lacks goes to the folder holding most data files; the server's "
       "own parameter files are never leftovers",
       {{"SYSTEM.DBF", "@/a", 0}, {"VYR_X.DBF", "/OLD", 0}, {"CONTROL.DBF", "@/a", 2}},
       {{"SYSTEM.DBF", "@/a", 0},
        {"USERS.DBF", "@/b", 0},
        {"UNDO.DBF", "@/b", 0},
        {"CONTROL.DBF", "@/a", 2},
        {"initXE.ora", "@/h/", 4},
        {"initXE.ora", "@/h/", 4}},
       true,
       {renameStmt("/OLD/VYR_X.DBF", "@/b/VYR_X.DBF")},
       {"CONTROL.DBF=@/a/CONTROL.DBF", "SYSTEM.DBF=@/a/SYSTEM.DBF", "VYR_X.DBF=@/b/VYR_X.DBF"},
       {"@/b/UNDO.DBF", "@/b/USERS.DBF"}},
      {"an unmatched file already in the busiest folder stays without a statement",
       {{"SYSTEM.DBF", "@/a", 0}, {"NEW.DBF", "@/a", 0}, {"CONTROL.DBF", "@/a", 2}},
       {{"SYSTEM.DBF", "@/a", 0}, {"CONTROL.DBF", "@/a", 2}},
       true,
       {},
       {"CONTROL.DBF=@/a/CONTROL.DBF", "NEW.DBF=@/a/NEW.DBF", "SYSTEM.DBF=@/a/SYSTEM.DBF"},
       {}},
      {"a folder that differs only in letter case is another folder here",
       {{"SYSTEM.DBF", "@/XE", 0}, {"CONTROL.DBF", "@/xe", 2}},
       {{"SYSTEM.DBF", "@/xe", 0}, {"CONTROL.DBF", "@/xe", 2}},
       true,
       {renameStmt("@/XE/SYSTEM.DBF", "@/xe/SYSTEM.DBF")},
       {"CONTROL.DBF=@/xe/CONTROL.DBF", "SYSTEM.DBF=@/xe/SYSTEM.DBF"},
       {}},
      {"a quote inside a path is doubled, so it cannot end the literal",
       {{"SYSTEM.DBF", "/O'LD", 0}},
       {{"SYSTEM.DBF", "@/x", 0}},
       true,
       {renameStmt("/O''LD/SYSTEM.DBF", "@/x/SYSTEM.DBF")},
       {"SYSTEM.DBF=@/x/SYSTEM.DBF"},
       {}},
  };
  // prepare runs per case in the same scratch folder, so files of earlier cases stay on disk; no
  // case depends on their absence.
  for (const ScriptCase &c : cases) {
    SCOPED_TRACE(c.name);
    prepare(at(c.live));
    // The live files must exist before this line, because construction checks them.
    TcScriptGenerator gen(&zip, at(c.archive), at(c.live));
    gen.Generate();
    EXPECT_EQ(gen.Made(), c.made);
    // Made and HasScript differ: the first and fourth cases are made yet have no statements.
    EXPECT_EQ(gen.HasScript(), !c.script.isEmpty());
    QStringList script, locations, extra;
    gen.GetScript(&script);
    gen.GetLocations(&locations);
    gen.GetExtraLiveFiles(&extra);
    // Expected texts get the same "@" expansion, so the scratch path can be compared literally.
    EXPECT_EQ(script, at(c.script));
    EXPECT_EQ(locations, at(c.locations));
    EXPECT_EQ(extra, at(c.extraLive));
  }
}

// Here Made stays false although every archived file is at its place, unlike the identical lists
// of the first test, because the server has USERS.DBF that the archive lacks.
TEST_F(MoveScriptTest, ResultsBeforeOrWithoutAScriptRaiseNotMade) {
  // Every file at its place but the server has one more: nothing to rename, nothing generated.
  const TDBFileMap archive = at(TDBFileMap{{"SYSTEM.DBF", "@/a", 0}, {"CONTROL.DBF", "@/a", 2}});
  const TDBFileMap live =
      at(TDBFileMap{{"SYSTEM.DBF", "@/a", 0}, {"USERS.DBF", "@/a", 0}, {"CONTROL.DBF", "@/a", 2}});
  prepare(live);
  TcScriptGenerator gen(&zip, archive, live);
  QStringList dest;
  // Exact message text of ENotScriptMaked, compared whole for GetScript only; the other two
  // getters are checked by type alone.
  const QString text = QStringLiteral("Розробнику. Операція генерування скриптів повинна "
                                      "виконуватись\r\nраніше, ніж операція "
                                      "TcScriptGenerator.IsScriptExists ");
  // Round 0 asks before any Generate, round 1 after one Generate that produced nothing; both must
  // throw the same way.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before Generate" : "after a Generate with nothing to do");
    try {
      gen.GetScript(&dest);
      FAIL() << "no ENotScriptMaked";
    } catch (const ENotScriptMaked &e) {
      EXPECT_EQ(e.Message(), text);
    }
    EXPECT_THROW(gen.GetLocations(&dest), ENotScriptMaked);
    EXPECT_THROW(gen.GetExtraLiveFiles(&dest), ENotScriptMaked);
    // Runs Generate again in the second round, showing that repeating it still yields no script.
    gen.Generate();
    EXPECT_FALSE(gen.HasScript());
  }
  EXPECT_FALSE(gen.Made());
}

TEST_F(MoveScriptTest, MismatchedListsStopTheGeneration) {
  struct Case {
    const char *name;
    TDBFileMap archive;
    TDBFileMap live;
    // Matched with contains, so the expected text may be any part of the full message.
    QString message; // a part of the message
  } cases[] = {
      {"control files named differently",
       {{"SYSTEM.DBF", "@/a", 0}, {"CONTROL1.DBF", "@/a", 2}},
       {{"SYSTEM.DBF", "@/a", 0}, {"CONTROL2.DBF", "@/a", 2}},
       "Неспівпадання найменування контрольних файлів \r\nбази даних та архіву\r\n"},
      {"an archived file of an unknown group",
       {{"SYSTEM.DBF", "@/a", 0}, {"ODD.DAT", "/OLD", 5}},
       {{"SYSTEM.DBF", "@/b", 0}},
       "Розробнику. Тип файлу '5' не очікується"},
      {"an unmatched file of a group the server has none of",
       {{"SYSTEM.DBF", "@/a", 0}, {"TEMP.DBF", "/OLD", 3}},
       {{"SYSTEM.DBF", "@/b", 0}},
       "Група не входить в визначений перелік. Зверніться до розробників"},
      {"a live file of an unknown group",
       {{"SYSTEM.DBF", "@/a", 0}},
       {{"SYSTEM.DBF", "@/b", 0}, {"ODD.DAT", "@/b", 7}},
       "Вказаний тип файлу не вкючений в обробку"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prepare(at(c.live));
    TcScriptGenerator gen(&zip, at(c.archive), at(c.live));
    try {
      gen.Generate();
      // ADD_FAILURE keeps the loop going to the remaining cases, where FAIL would return from the
      // test.
      ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(c.message)) << e.what();
    }
  }
}

// Generate succeeds with the extra live control file; only asking for the leftovers throws,
// whereas extra data files (third script case) are simply listed.
TEST_F(MoveScriptTest, AnExtraLiveControlFileCannotBeLeftOver) {
  const TDBFileMap archive = at(TDBFileMap{{"SYSTEM.DBF", "/OLD", 0}, {"CONTROL.DBF", "/OLD", 2}});
  const TDBFileMap live = at(
      TDBFileMap{{"SYSTEM.DBF", "@/a", 0}, {"CONTROL.DBF", "@/a", 2}, {"CONTROL2.DBF", "@/a", 2}});
  prepare(live);
  TcScriptGenerator gen(&zip, archive, live);
  gen.Generate();
  QStringList extra;
  EXPECT_THROW(gen.GetExtraLiveFiles(&extra), EDoesntLikeCntrFile);
}

// Both a missing file and a zero-byte file fail at construction with one message, whose path is
// Folder + "/" + Name.
TEST_F(MoveScriptTest, MissingOrEmptyLiveFilesStopTheCreation) {
  // Only the archive is written; no live file is created here.
  prepare({});
  WriteTestFile(tmp.filePath("empty/E.DBF"), "");
  for (const TDBFile &live :
       {at(TDBFile{"GONE.DBF", "@/nowhere", 0}), at(TDBFile{"E.DBF", "@/empty", 0})}) {
    SCOPED_TRACE(live.Name.toStdString());
    const QString path = live.Folder + "/" + live.Name;
    try {
      TcScriptGenerator gen(&zip, {{"SYSTEM.DBF", "/OLD", 0}}, {live});
      ADD_FAILURE() << "created";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Некорректный размер файла \"%1\". Размер файла = 0 "
                                            "Кб или файл поврежден.\r\n")
                                 .arg(path));
    }
  }
}

// Needed space counts only archive members that match a listed file: OLD/SYSTEM.DBF adds 10000
// bytes, while README.TXT and backup.inf add nothing. Used space counts the live file, whose
// "data" is 4 bytes; "/" is the single drive key on this platform.
TEST_F(MoveScriptTest, SpaceIsCountedForListedMembersAndLiveFiles) {
  const QByteArray big(10000, 'x');
  prepare(at(TDBFileMap{{"SYSTEM.DBF", "@/a", 0}}),
          {{"OLD/SYSTEM.DBF", big}, {"OLD/README.TXT", big}, {"backup.inf", "x"}});
  TcScriptGenerator gen(&zip, {{"SYSTEM.DBF", "/OLD", 0}},
                        at(TDBFileMap{{"SYSTEM.DBF", "@/a", 0}}));
  EXPECT_EQ(gen.NeededPerDrive().value("/"), BytesToKBytes(10000));
  EXPECT_EQ(gen.NeededPerDrive().size(), 1);
  EXPECT_EQ(gen.UsedPerDrive().value("/"), BytesToKBytes(4));
}

// The constructor's folder counts as one use. GetPath("") gives the top folder, GetPath(f) the
// next after f, and the last gives "": here b, c, a, d, then empty.
TEST(GroupPathTest, FoldersAreRankedByUse) {
  TcGroupPath g(0, "/a");
  g.AddPath("/b");
  g.AddPath("/b");
  g.AddPath("/c");
  g.AddPath("/c");
  g.AddPath("/d");
  // Counts: a 1, b 2, c 2, d 1; among equals the folder seen first ranks higher.
  struct {
    QString current;
    QString expected;
  } steps[] = {{"", "/b"}, {"/b", "/c"}, {"/c", "/a"}, {"/a", "/d"}, {"/d", ""}};
  for (const auto &s : steps)
    EXPECT_EQ(g.GetPath(s.current), s.expected) << s.current.toStdString();
  EXPECT_EQ(g.Count("/b"), 2);
  // Asking after a folder never added, or adding an empty folder, fails an assertion.
  EXPECT_THROW(g.GetPath("/unknown"), EAssertionFailed);
  EXPECT_THROW(g.AddPath(""), EAssertionFailed);
  // Two more uses give "/d" a count of 3, moving it above b and c.
  g.AddPath("/d");
  g.AddPath("/d");
  EXPECT_EQ(g.GetPath(""), "/d");
}
