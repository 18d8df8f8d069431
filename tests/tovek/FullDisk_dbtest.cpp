// What the real program writes for the user, on a full disk and through a link planted at the
// target's name: the log copy of "-execute" and the archive of "-extract". A failed write keeps
// the user's earlier file whole, ends with a non-zero exit code and names the system's reason; a
// link is replaced by the file, never written through.
#include "support/ShellTestSupport.h"

#include "FullFolder.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The program's standard output and error as one text, for the checks and their messages.
QString textOf(const TExecuteRun &Run) {
  return Run.Finished ? QString::fromUtf8(Run.Output + '\n' + Run.Errors)
                      : QStringLiteral("<timed out>");
}

class FullDiskDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = testenv::OwnerLogon()->user;
    OwnerSql(QStringLiteral("drop table if exists fulldisk_items"));
    OwnerSql(QStringLiteral("create table fulldisk_items (id integer primary key)"));
    TTestParams params;
    params.SchemeLogin = owner;
    package = WriteTestPackage(
        dir.path(),
        BuildTestPatch({{"Upd1.1.1.0.0/010_a.sql",
                         QStringLiteral("insert into fulldisk_items values (1);\r\n")}},
                       TestManifest(owner), params.PackagePassword),
        params.Ini(), QStringLiteral(TOVEK_PROGRAM), QStringLiteral("tovek-package"));
  }
  // The database as the package expects it before each run.
  void resetDatabase() {
    OwnerSql(QStringLiteral("delete from fulldisk_items"));
    ResetInstalledVersion();
  }
  QString items() {
    return OwnerSql(QStringLiteral("select coalesce(string_agg(id::text, ','), '') from "
                                   "fulldisk_items"))
        .toString();
  }

  QString owner, package;
  QTemporaryDir dir;
  TTestRegistry registry;
  TTestTempFolder temp;
};

// The user's earlier file of 3,000 bytes under the name the command writes.
const QByteArray earlier = QByteArray(3000, 'e');

TEST_F(FullDiskDb, AFullDiskKeepsTheUsersFileAndSaysWhy) {
  struct TCase {
    const char *Name;
    QStringList Args; // "<target>" is the file on the full disk
    int ExitCode;
    QString Rows; // fulldisk_items afterwards
  };
  const TCase cases[] = {
      // The upgrade itself ran: only its log could not be kept.
      {"the log copy of -execute", {"-execute", "<target>"}, 5, "1"},
      {"the archive of -extract", {"-extract", "<target>"}, 1, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    resetDatabase();
    TFullFolder full;
    const QString target = full.FilePath(QStringLiteral("patch.out"));
    WriteTestFile(target, earlier);
    full.Fill();
    const TExecuteRun run = RunProgram(
        package, QStringList(c.Args).replaceInStrings("<target>", target), full.Environment());
    EXPECT_EQ(run.ExitCode, c.ExitCode) << textOf(run).toStdString();
    // The system's reason, or on a disk that is really full the disk named as full.
    const bool namedFull = full.Mounted() && textOf(run).contains(QStringLiteral(" заповнено"));
    EXPECT_TRUE(textOf(run).contains(TFullFolder::Reason()) || namedFull)
        << textOf(run).toStdString();
    EXPECT_EQ(ReadTestFile(target), earlier);
    EXPECT_EQ(QDir(full.Path()).entryList(QDir::Files | QDir::Hidden).filter(u"patch.out"),
              QStringList{QStringLiteral("patch.out")})
        << "nothing of the attempt is left beside the file";
    EXPECT_EQ(items(), c.Rows);
  }
}

TEST_F(FullDiskDb, ALinkAtTheTargetIsReplacedNeverFollowed) {
  struct TCase {
    const char *Name;
    QStringList Args;
    bool LogArchive; // the target is then this run's log archive, else the upgrade archive
  };
  const TCase cases[] = {
      {"the log copy of -execute", {"-execute", "<target>"}, true},
      {"the archive of -extract", {"-extract", "<target>"}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    resetDatabase();
    QTemporaryDir out;
    const QString victim = out.filePath(QStringLiteral("someone-elses"));
    WriteTestFile(victim, earlier);
    const QString target = out.filePath(QStringLiteral("patch.out"));
    ASSERT_TRUE(QFile::link(victim, target));
    const TExecuteRun run =
        RunProgram(package, QStringList(c.Args).replaceInStrings("<target>", target));
    EXPECT_EQ(run.ExitCode, 0) << textOf(run).toStdString();
    EXPECT_EQ(ReadTestFile(victim), earlier);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_TRUE(QFileInfo(target).isFile());
    // Read back by the archive reader: the log archive's members are there.
    if (c.LogArchive)
      EXPECT_FALSE(ZipMembers(target).isEmpty());
    else
      EXPECT_GT(QFileInfo(target).size(), 0);
  }
}

} // namespace

// Under a caller's file-size limit the program is not killed mid-run (SIGXFSZ, exit 153, no
// log): the write past the limit fails and is told with the system's reason, and the run ends
// with a code of the README's table, the log file holding what that code promises.
TEST_F(FullDiskDb, AFileSizeLimitFailsTheWriteNotTheProgram) {
  resetDatabase();
  const QString log = dir.filePath(QStringLiteral("limited.out"));
  WriteTestFile(log, earlier);
  // In blocks of 512 bytes (dash's unit): far less than the run's log needs.
  const TExecuteRun run =
      RunProgram(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("ulimit -f 2; exec \"$0\" -execute \"$1\""),
                  package, log});
  const std::string told = std::to_string(run.ExitCode) + '\n' + textOf(run).toStdString();
  EXPECT_TRUE(textOf(run).contains(QString::fromLocal8Bit(strerror(EFBIG)))) << told;
  if (run.ExitCode == 255) {
    // The run failed on its log: the log file is this run's archive as far as it was written,
    // a whole archive the reader opens.
    EXPECT_FALSE(ZipMembers(log).isEmpty()) << told;
  } else {
    EXPECT_TRUE(run.ExitCode == 1 || run.ExitCode == 5) << told;
    EXPECT_EQ(ReadTestFile(log), earlier) << told;
  }
}
