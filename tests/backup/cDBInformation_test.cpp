// The database file information built from a backup archive's description: full paths of the
// listed files, the parameter files of this computer, refused entries, the fixed file names, and
// the check of an archive against the installed server.
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBInformation.h"
#include "backup/cMoveScriptGenerator.h"
#include "support/BackupTestDoubles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace restoretest;

namespace {

// "@" in a case stands for the test's scratch folder.
QString at(QString S, const QString &Root) { return S.replace(u'@', Root); }
// Applies the "@" substitution to each string in turn and keeps their order, so expected path
// lists can be written once and compared against the scratch folder of any run.
QStringList at(const QStringList &List, const QString &Root) {
  QStringList out;
  for (const QString &s : List)
    out.append(at(s, Root));
  return out;
}
// Replaces "@" only in each entry's Folder: names and group numbers are copied unchanged, so
// pwdEntry's "@/home/database" becomes "<scratch>/home/database" while "/u01/..." folders stay as
// they are.
TDBFileMap at(const TDBFileMap &Map, const QString &Root) {
  TDBFileMap out;
  for (TDBFile file : Map) {
    file.Folder = at(file.Folder, Root);
    out.append(file);
  }
  return out;
}

// Builds the object with host "host" and, unless told otherwise, SID "XE", version "10.2.0.1.0",
// the Express flag and no params object; only the archive check below passes a params object, so
// only that one has somewhere to record errors.
std::unique_ptr<TcStaticDBInformation> info(const QString &Home, const TDBFileMap &Files,
                                            const QString &SID = QStringLiteral("XE"),
                                            const QString &Version = QStringLiteral("10.2.0.1.0"),
                                            bool IsXE = true,
                                            IApplicationParams *Params = nullptr) {
  return std::make_unique<TcStaticDBInformation>(Params, SID, Home, Version, QStringLiteral("host"),
                                                 IsXE, Files);
}

// In every case the archive's entries come first in their given order, then the parameter files
// under the home with group 4. The password entry appears even where no file was written. The
// other parameter files appear only when present, in the order init, password, server parameters.
TEST(TcStaticDBInformation, ListsTheArchivedFilesThenThisComputersParameterFiles) {
  struct TCase {
    const char *Name;
    TDBFileMap Files;
    // Paths relative to "@/home"; one ending in "/" is made as a folder rather than a file.
    QStringList Present; // parameter files that exist under the home "@/home"
    TDBFileMap FileList;
    QStringList FilePaths;
  };
  // The password file sits in the home's "database" folder with group 4, the group every parameter
  // file gets here.
  const TDBFile pwdEntry{"PWDXE.ora", "@/home/database", 4};
  const QString pwdPath = QStringLiteral("@/home/database/PWDXE.ora");
  // In the third case the folder " /u01/temp dir/ " is trimmed to "/u01/temp dir/" and joined
  // without a second separator, giving "/u01/temp dir/TEMP 1.DBF". "/" with "A.DBF" gives
  // "/A.DBF". FileList still holds the untrimmed folder, since only FilePaths is trimmed.
  const TCase cases[] = {
      {"no parameter files: the password file all the same",
       {TDBFile{"SYSTEM.DBF", "/u01/oradata/XE", 0}},
       {},
       {TDBFile{"SYSTEM.DBF", "/u01/oradata/XE", 0}, pwdEntry},
       {QStringLiteral("/u01/oradata/XE/SYSTEM.DBF"), pwdPath}},
      {"every parameter file, in order",
       {TDBFile{"REDO1.LOG", "/u01/log", 1}, TDBFile{"CONTROL.DBF", "/u01/x", 2}},
       {QStringLiteral("dbs/spfileXE.ora"), QStringLiteral("database/initXE.ora"),
        QStringLiteral("database/PWDXE.ora")},
       {TDBFile{"REDO1.LOG", "/u01/log", 1}, TDBFile{"CONTROL.DBF", "/u01/x", 2},
        TDBFile{"initXE.ora", "@/home/database", 4}, pwdEntry,
        TDBFile{"spfileXE.ora", "@/home/dbs", 4}},
       {QStringLiteral("/u01/log/REDO1.LOG"), QStringLiteral("/u01/x/CONTROL.DBF"),
        QStringLiteral("@/home/database/initXE.ora"), pwdPath,
        QStringLiteral("@/home/dbs/spfileXE.ora")}},
      {"folders trimmed, a trailing separator kept single, blanks in names",
       {TDBFile{"TEMP 1.DBF", " /u01/temp dir/ ", 3}, TDBFile{"A.DBF", "/", 0}},
       {},
       {TDBFile{"TEMP 1.DBF", " /u01/temp dir/ ", 3}, TDBFile{"A.DBF", "/", 0}, pwdEntry},
       {QStringLiteral("/u01/temp dir/TEMP 1.DBF"), QStringLiteral("/A.DBF"), pwdPath}},
      {"a comma inside a folder",
       {TDBFile{"B.DBF", "/u01/a,b", 0}},
       {},
       {TDBFile{"B.DBF", "/u01/a,b", 0}, pwdEntry},
       {QStringLiteral("/u01/a,b/B.DBF"), pwdPath}},
      {"a folder where a parameter file should be does not count",
       {},
       {QStringLiteral("database/initXE.ora/")},
       {pwdEntry},
       {pwdPath}},
  };
  // Each case gets its own temporary folder, so parameter files written for one case cannot be
  // found by the next.
  for (const TCase &c : cases) {
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const QString &p : c.Present) {
      // The last case makes a folder named initXE.ora, which must not be listed as the init file.
      if (p.endsWith(u'/'))
        QDir().mkpath(root + QStringLiteral("/home/") + p);
      else
        WriteTestFile(root + QStringLiteral("/home/") + p, "x");
    }
    // The home is "<scratch>/home", which is what "@/home" in the expectations turns into.
    const auto made = info(root + QStringLiteral("/home"), c.Files);
    EXPECT_EQ(made->FileList, at(c.FileList, root)) << c.Name;
    EXPECT_EQ(made->FilePaths, at(c.FilePaths, root)) << c.Name;
  }
}

// Groups 0 to 4 pass in the other tests, while -1 and 5 are refused here, as are an empty or blank
// folder and an empty name. The last list shows that a bad entry after a good one still refuses
// the whole list.
TEST(TcStaticDBInformation, RefusesMalformedEntriesAndMissingData) {
  const TDBFileMap badEntries[] = {
      {TDBFile{"NOGROUP", "/u01", -1}}, {TDBFile{"EMPTY.DBF", "", 0}},
      {TDBFile{"BLANK.DBF", "   ", 0}}, {TDBFile{"ODD.DAT", "/u01", 5}},
      {TDBFile{"", "/u01", 0}},         {TDBFile{"GOOD.DBF", "/u01", 0}, TDBFile{"BAD", "", -1}},
  };
  // PrintToString puts the refused list into the failure message.
  for (const TDBFileMap &files : badEntries)
    EXPECT_THROW(info(QStringLiteral("/nowhere"), files), EAssertionFailed)
        << testing::PrintToString(files);
  // With a valid list, an empty SID, home, version or host name each refuses construction on its
  // own.
  const TDBFileMap ok = {TDBFile{"A.DBF", "/u01", 0}};
  EXPECT_THROW(std::make_unique<TcStaticDBInformation>(nullptr, QString(), QStringLiteral("/h"),
                                                       QStringLiteral("10"), QStringLiteral("h"),
                                                       true, ok),
               EAssertionFailed);
  EXPECT_THROW(std::make_unique<TcStaticDBInformation>(nullptr, QStringLiteral("XE"), QString(),
                                                       QStringLiteral("10"), QStringLiteral("h"),
                                                       true, ok),
               EAssertionFailed);
  EXPECT_THROW(std::make_unique<TcStaticDBInformation>(nullptr, QStringLiteral("XE"),
                                                       QStringLiteral("/h"), QString(),
                                                       QStringLiteral("h"), true, ok),
               EAssertionFailed);
  EXPECT_THROW(std::make_unique<TcStaticDBInformation>(nullptr, QStringLiteral("XE"),
                                                       QStringLiteral("/h"), QStringLiteral("10"),
                                                       QString(), true, ok),
               EAssertionFailed);
}

// A home with or without a trailing separator gives exactly one separator before "database" or
// "dbs", and the SID is set into each file name, e.g. "/srv/ora/database/initORCL.ora".
TEST(TcParentDBInformation, FixedFileNamesFollowTheHomeAndTheSID) {
  const QPair<QString, QString> homes[] = {
      {QStringLiteral("/srv/ora"), QStringLiteral("/srv/ora/")},
      {QStringLiteral("/srv/ora/"), QStringLiteral("/srv/ora/")},
  };
  for (const auto &[home, prefix] : homes) {
    const auto made = info(home, {}, QStringLiteral("ORCL"));
    EXPECT_EQ(made->GetInitFileName(), prefix + QStringLiteral("database/initORCL.ora"));
    EXPECT_EQ(made->GetPwdFileName(), prefix + QStringLiteral("database/PWDORCL.ora"));
    EXPECT_EQ(made->GetSpFileName(), prefix + QStringLiteral("dbs/spfileORCL.ora"));
    // These credentials, whose third field is empty, are expected to be refused by this object.
    EXPECT_FALSE(made->CanConnectAs({QStringLiteral("u"), QStringLiteral("p"), QString()}));
  }
}

// The check returns 0 when the archive is refused, 1 when it fits the server with files in the
// same places, and 2 when it fits but the files were elsewhere. A script generator is handed out
// only for 2.
TEST(TcParentDBInformation, ChecksAnArchiveAgainstTheInstalledServer) {
  const QString archiveMessage =
      QStringLiteral("Архів не являється архівом бази даних даної програми");
  const QString versionMessage = QStringLiteral(
      "Архів зроблений на версії сервера, що відрізняється \r\nвід встановленого на комп'ютері ");
  struct TCase {
    const char *Name;
    QString ArchiveSID, LiveSID;
    QString ArchiveVersion, LiveVersion;
    bool ArchiveXE, LiveXE;
    QString ArchiveFolder; // where the archive's files lay; the live ones lie under @/xe
    int Result;
    QString Error;
  };
  const QString same = QStringLiteral("@/xe");
  const QString moved = QStringLiteral("/old/place");
  const QString v10 = QStringLiteral("10.2.0.1.0");
  // The SID is compared with letter case: "xe" against "XE" is refused. A different edition or
  // major version gives the version message. "10.1.0.5.0" passes against "10.2.0.1.0", "10" fails
  // against "10.2.0.1.0", and "10" against "11" passes with result 1.
  const TCase cases[] = {
      {"another database name", "ORCL", "XE", v10, v10, true, true, same, 0, archiveMessage},
      {"name differs only in case", "xe", "XE", v10, v10, true, true, same, 0, archiveMessage},
      {"another edition, same name", "XE", "XE", v10, v10, false, true, same, 0, versionMessage},
      {"another major version", "XE", "XE", v10, "11.2.0.1.0", true, true, same, 0, versionMessage},
      {"a version with a dot against one without", "XE", "XE", "10", v10, true, true, same, 0,
       versionMessage},
      {"same major version, same places", "XE", "XE", "10.1.0.5.0", v10, true, true, same, 1,
       QString()},
      {"two versions without a dot", "XE", "XE", "10", "11", true, true, same, 1, QString()},
      {"same server, files elsewhere", "XE", "XE", v10, v10, false, false, moved, 2, QString()},
  };
  for (const TCase &c : cases) {
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString home = root + QStringLiteral("/home");
    // The password file for the live SID is written under the home's "database" folder before
    // either object is built.
    WriteTestFile(home + QStringLiteral("/database/PWD") + c.LiveSID + QStringLiteral(".ora"),
                  "pw");
    const QStringList names = {QStringLiteral("SYSTEM.DBF"), QStringLiteral("USERS.DBF")};
    TDBFileMap liveFiles, archiveFiles;
    QList<TMember> members;
    for (const QString &name : names) {
      // The live data files really exist under "<scratch>/xe"; the archive's copies are named
      // after its own folder.
      WriteTestFile(root + QStringLiteral("/xe/") + name, "data");
      liveFiles.append({name, root + QStringLiteral("/xe"), 0});
      const QString folder = at(c.ArchiveFolder, root);
      archiveFiles.append({name, folder, 0});
      // Members are stored under the full path minus its leading "/", e.g. "/old/place/SYSTEM.DBF"
      // is stored as "old/place/SYSTEM.DBF".
      members.append({(folder + u'/' + name).mid(1), "data"});
    }
    // The archive must be written and read before the check, which receives the opened reader.
    WriteZip(root + QStringLiteral("/a.bkp"), members);
    TVCLUnZip zip;
    zip.SetZipName(root + QStringLiteral("/a.bkp"));
    zip.ReadZip();
    // Only the archive-side object gets a params object, so every recorded message comes through
    // it.
    TRecordingParams params;
    const auto live = info(home, liveFiles, c.LiveSID, c.LiveVersion, c.LiveXE);
    const auto archive =
        info(home, archiveFiles, c.ArchiveSID, c.ArchiveVersion, c.ArchiveXE, &params);
    // The generator starts non-null; after the check it must be null unless the result is 2, so
    // the check replaces or clears whatever it was given.
    auto generator = std::make_unique<TcScriptGenerator>(&zip, TDBFileMap(), TDBFileMap());
    EXPECT_EQ(archive->CheckArchiveAgainstServer(live.get(), &zip, generator), c.Result) << c.Name;
    EXPECT_EQ(params.Errors, c.Error.isEmpty() ? QStringList() : QStringList{c.Error}) << c.Name;
    EXPECT_EQ(generator != nullptr, c.Result == 2) << c.Name << ": generator handed out";
    if (generator) {
      QStringList script;
      generator->GetScript(&script);
      // With two listed files the script has two lines, and one of them names SYSTEM.DBF at the
      // archive's old place.
      EXPECT_EQ(script.size(), 2) << c.Name;
      EXPECT_TRUE(script.join(u'\n').contains(moved + QStringLiteral("/SYSTEM.DBF"))) << c.Name;
    }
  }
  // Argument checks: a null live object or a null archive reader throws rather than returning 0.
  TRecordingParams params;
  const auto a =
      info(QStringLiteral("/h"), {}, QStringLiteral("XE"), QStringLiteral("10"), true, &params);
  std::unique_ptr<TcScriptGenerator> generator;
  TVCLUnZip zip;
  EXPECT_THROW(a->CheckArchiveAgainstServer(nullptr, &zip, generator), EAssertionFailed);
  EXPECT_THROW(a->CheckArchiveAgainstServer(a.get(), nullptr, generator), EAssertionFailed);
}
} // namespace
