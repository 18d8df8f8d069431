// The database file information read from the running test cluster through the instance's
// dictionary views: the server's own description without an instance file list, and the
// instance's files by group with this computer's parameter files when the list is there.
#include "RestoreTestSupport.h"
#include "TestEnv.h"
#include "backup/cDBInformation.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "support/BackupTestDoubles.h"
#include "support/InstanceViews.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// SetUp points the local database at the test cluster and builds the instance views. A views error
// fails the test before any case runs.
class LiveDBInformation : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    Views = std::make_unique<TInstanceViews>();
    ASSERT_TRUE(Views->Error().isEmpty()) << Views->Error().toStdString();
  }
  void writeList(const QStringList &Lines) { ASSERT_TRUE(Views->WriteList(Lines)); }
  // Each call logs on as the owner again, because reading disconnects the session (see 243). The
  // session and Params must outlive the returned object, which holds pointers to both.
  std::unique_ptr<TcLiveDBInformation> read() {
    Session.LogonUsername = testenv::OwnerLogon()->user;
    Session.LogonPassword = testenv::OwnerLogon()->password;
    Session.LogOn();
    return std::make_unique<TcLiveDBInformation>(&Params, &Session);
  }

  std::unique_ptr<TInstanceViews> Views;
  TOracleSession Session;
  TRecordingParams Params;
};

// When no instance file list has been written, the description comes from the server itself: SID
// "tovek", not XE, version 10.2.0.1.0, and no spfile.
TEST_F(LiveDBInformation, PlainClusterDescribesItselfAsAnotherEdition) {
  const auto info = read();
  EXPECT_FALSE(Session.Connected()) << "the session is disconnected after reading";
  EXPECT_EQ(info->SID, QStringLiteral("tovek"));
  EXPECT_FALSE(info->IsXE);
  EXPECT_EQ(info->OraVersion, QStringLiteral("10.2.0.1.0"));
  EXPECT_FALSE(info->Localhost.isEmpty());
  EXPECT_TRUE(info->GetSpFileName().isEmpty());
  // No database files are reported; the password file is listed all the same.
  ASSERT_EQ(info->FilePaths.size(), 1) << info->FilePaths.join(u';').toStdString();
  EXPECT_EQ(info->FilePaths[0], info->GetPwdFileName());
  EXPECT_EQ(info->FileList[0].Name, QStringLiteral("PWDtovek.ora"));
  // A plain folder, described with the "/" a parameter file's folder has always had there.
  EXPECT_TRUE(info->FileList[0].Folder.endsWith(QStringLiteral("/database")))
      << info->FileList[0].Folder.toStdString();
  // DescribedFolder differs from Folder by a trailing "/".
  EXPECT_TRUE(info->FileList[0].DescribedFolder().endsWith(QStringLiteral("/database/")));
  EXPECT_EQ(info->FileList[0].Group, fgParamFile);
}

// List lines have the form kind|value, and file lines carry group|path. Groups 0 to 3 come
// straight from the list in list order. After them, the parameter files are appended in group 4 in
// the order init, PWD, spfile, with init and spfile included only when they exist on disk.
TEST_F(LiveDBInformation, InstanceListGivesEveryFileByGroupAndTheParameterFiles) {
  struct TCase {
    const char *Name;
    QString Edition;
    bool InitExists;
    bool SpFileExists;
  };
  const TCase cases[] = {
      {"Express Edition with every parameter file", QStringLiteral("XE"), true, true},
      {"another edition without init file or spfile", QStringLiteral("SE"), false, false},
  };
  for (const TCase &c : cases) {
    // A temporary directory is made per case and removed at the end of each iteration, so the
    // files of one case never reach the next.
    QTemporaryDir dir;
    const QString root = dir.path();
    // The space in "ora home" checks that paths containing spaces are kept whole.
    const QString home = root + QStringLiteral("/ora home/server");
    const QString data = root + QStringLiteral("/oradata/XE");
    const QString spfile = home + QStringLiteral("/dbs/spfileXE.ora");
    QDir().mkpath(home + QStringLiteral("/dbs"));
    QDir().mkpath(home + QStringLiteral("/database"));
    if (c.InitExists) {
      QFile f(home + QStringLiteral("/database/initXE.ora"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (c.SpFileExists) {
      QFile f(spfile);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    writeList({QStringLiteral("file|0|") + data + QStringLiteral("/SYSTEM.DBF"),
               QStringLiteral("file|0|") + data + QStringLiteral("/USERS.DBF"),
               QStringLiteral("file|1|") + root + QStringLiteral("/redo/O1_MF_1_.LOG"),
               QStringLiteral("file|2|") + data + QStringLiteral("/CONTROL.DBF"),
               QStringLiteral("file|3|") + data + QStringLiteral("/TEMP.DBF"),
               QStringLiteral("spfile|") + spfile, QStringLiteral("sid|XE"),
               QStringLiteral("edition|") + c.Edition, QStringLiteral("version|10.2.0.1.0"),
               QStringLiteral("host|dbhost")});
    const auto info = read();
    EXPECT_EQ(info->SID, QStringLiteral("XE")) << c.Name;
    EXPECT_EQ(info->IsXE, c.Edition == QLatin1String("XE")) << c.Name;
    EXPECT_EQ(info->Localhost, QStringLiteral("dbhost")) << c.Name;
    // OracleHome is derived two levels up from the spfile: home/dbs/spfileXE.ora becomes home.
    EXPECT_EQ(info->OracleHome, home) << c.Name << ": two levels above the spfile";
    EXPECT_EQ(info->GetSpFileName(), spfile) << c.Name;

    TDBFileMap fileList = {
        {QStringLiteral("SYSTEM.DBF"), data, 0},
        {QStringLiteral("USERS.DBF"), data, 0},
        {QStringLiteral("O1_MF_1_.LOG"), root + QStringLiteral("/redo"), 1},
        {QStringLiteral("CONTROL.DBF"), data, 2},
        {QStringLiteral("TEMP.DBF"), data, 3},
    };
    QStringList paths = {data + QStringLiteral("/SYSTEM.DBF"), data + QStringLiteral("/USERS.DBF"),
                         root + QStringLiteral("/redo/O1_MF_1_.LOG"),
                         data + QStringLiteral("/CONTROL.DBF"), data + QStringLiteral("/TEMP.DBF")};
    if (c.InitExists) {
      fileList.append({QStringLiteral("initXE.ora"), home + QStringLiteral("/database"), 4});
      paths.append(home + QStringLiteral("/database/initXE.ora"));
    }
    // The password file is expected even though it is never created on disk, unlike init and
    // spfile.
    fileList.append({QStringLiteral("PWDXE.ora"), home + QStringLiteral("/database"), 4});
    paths.append(home + QStringLiteral("/database/PWDXE.ora"));
    if (c.SpFileExists) {
      fileList.append({QStringLiteral("spfileXE.ora"), home + QStringLiteral("/dbs"), 4});
      paths.append(spfile);
    }
    EXPECT_EQ(info->FileList, fileList) << c.Name;
    EXPECT_EQ(info->FilePaths, paths) << c.Name;
  }
}

TEST_F(LiveDBInformation, NeedsASession) {
  // Constructing without a session fails an assertion before anything is read.
  EXPECT_THROW(TcLiveDBInformation(&Params, nullptr), EAssertionFailed);
}
} // namespace
