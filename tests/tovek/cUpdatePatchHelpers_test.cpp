// The silent backup helper without a database: the steps with restore turned off, the copy of
// the archive over an existing file, the archive removed with the helper, the folder check and
// the choice of another backup file (its extension and its folder); the connection manager's
// refusal to ask for a logon without a callback.
#include "support/ShellTestSupport.h"

#include "TestFiles.h"
#include "backup/cDBBackup.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/uUserInteraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The host as the helper sees it; only the restore switch matters here.
class THost : public IPatchExecutor, public IApplicationParams, public IShowProgress {
public:
  // RestoreOnError starts as true. A test that needs the helper's steps to be no-ops sets it to
  // false before calling makeHelper.
  bool RestoreOnError = true;
  QStringList Errors;
  void SetRestoreOnError(bool Value) override { RestoreOnError = Value; }
  bool GetRestoreOnError() override { return RestoreOnError; }
  QString GetLogFileName() override { return QString(); }
  QString GetErrorText() override { return QString(); }
  bool HasErrors() override { return false; }
  bool Prepare(bool) override { return true; }
  void Execute() override {}
  // Texts passed to ShowError are collected so a test can check that no error was reported.
  void ShowError(const QString &Text) override { Errors << Text; }
  void AddLog(const QString &) override {}
  int AskQuestion(const QString &) override { return 7; }
  QString GetServerRegKey() override { return QStringLiteral("SOFTWARE\\Dalmek\\Missing"); }
  void Init(const QString &, const QString &) override {}
  void SetTotalProgress(int, int, int) override {}
  void SetDetailProgress(int, int, int) override {}
  void SetTotalTitle(const QString &) override {}
  void SetDetailTitle(const QString &) override {}
  void SetTotalPosition(int) override {}
  void SetDetailPosition(int) override {}
  bool IsCanceled() override { return false; }
  void Done() override {}
};

// This is only the beginning of the refusal text. The error dialog shows it with a full stop
// added, as the last test checks.
const QString extensionRefused =
    QStringLiteral("Операцію перервано. Розширення файла має бути .bkp");

class SilentBackupTest : public ::testing::Test {
protected:
  // Each test gets two temporary folders: Temp is the helper's working folder and Other stands for
  // the place the user copies backups to. Installing the scripted interaction makes every shown
  // message land in Ui->Shown, where the tests inspect it.
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    ASSERT_TRUE(Other.isValid());
    // TempDir keeps a trailing slash because the helper is given a folder prefix. The archive name
    // the helper reports is still compared against QDir(Temp.path()).filePath(...).
    TempDir = Temp.path() + QLatin1Char('/');
    Ui = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(Ui);
  }
  // Both hooks are cleared so that a save-dialog lambda holding references to one test's locals
  // cannot be called after that test ends.
  void TearDown() override {
    SetSaveDialogFunc(nullptr);
    SetUserInteraction(nullptr);
  }
  std::unique_ptr<TSilentBackupHelper> makeHelper() {
    return std::make_unique<TSilentBackupHelper>(&Session, nullptr, &Host, &Host, &Host, TempDir);
  }
  // Joins the texts of all shown messages, for use in failure output.
  QStringList shownTexts() const {
    QStringList texts;
    for (const TUserMessage &m : Ui->Shown)
      texts << m.Text;
    return texts;
  }

  QTemporaryDir Temp;
  QTemporaryDir Other;
  QString TempDir;
  TOracleSessionEx Session;
  THost Host;
  std::shared_ptr<TScriptedUserInteraction> Ui;
};

TEST_F(SilentBackupTest, ArchiveIsUpdateBackupInTheTemporaryFolder) {
  auto helper = makeHelper();
  // With no file chosen, the archive is UpdateBackup.bkp in the working folder. The helper's
  // Backup object reports that same name.
  EXPECT_EQ(helper->BackupArchiveName(), QDir(Temp.path()).filePath("UpdateBackup.bkp"));
  EXPECT_EQ(helper->Backup()->ArchiveName(), helper->BackupArchiveName());
}

TEST_F(SilentBackupTest, WithRestoreOffEveryStepAnswersTrueAndTouchesNothing) {
  // The flag must be set before makeHelper, since the helper is built with it.
  Host.RestoreOnError = false;
  auto helper = makeHelper();
  struct Step {
    const char *Name;
    // A pointer to a member function lets all three steps run through one loop body. SCOPED_TRACE
    // names the step that fails.
    bool (TSilentBackupHelper::*Run)();
  };
  const Step steps[] = {
      {"prepare", &TSilentBackupHelper::PrepareBackup},
      {"backup", &TSilentBackupHelper::DoBackup},
      {"restore", &TSilentBackupHelper::Restore},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.Name);
    // The session is not connected: a step that tried to work would fail or raise.
    bool result = false;
    EXPECT_NO_THROW(result = ((*helper).*step.Run)());
    EXPECT_TRUE(result);
  }
  // With restore off, nothing is written at all: no archive, an empty working folder, no error, no
  // message, and the session is still not connected.
  EXPECT_FALSE(QFile::exists(helper->BackupArchiveName()));
  EXPECT_EQ(QDir(Temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  EXPECT_TRUE(Host.Errors.isEmpty());
  EXPECT_TRUE(Ui->Shown.isEmpty());
  EXPECT_FALSE(Session.Connected());
}

TEST_F(SilentBackupTest, CopyReplacesWhatTheTargetHeld) {
  auto helper = makeHelper();
  const QByteArray archive("PK\x03\x04 the backup archive", 25);
  WriteTestFile(helper->BackupArchiveName(), archive);
  struct Case {
    const char *Name;
    QByteArray Existing; // empty: no file there
  };
  // A target longer than the archive would keep its old tail if the copy wrote over it without
  // truncating. The check that the target equals the archive catches that.
  const Case cases[] = {
      {"no file yet", {}},
      {"a longer file", QByteArray(100000, 'o')},
      {"a shorter file", "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = QDir(Other.path()).filePath("Backup_owner.bkp");
    // The target is removed first so one case's file cannot be mistaken for the next case's
    // result.
    QFile::remove(target);
    if (!c.Existing.isEmpty())
      WriteTestFile(target, c.Existing);
    EXPECT_TRUE(helper->CopyBackupTo(target));
    EXPECT_EQ(ReadTestFile(target), archive);
  }
}

// A file of the backup copy's name in the chosen folder is the user's own earlier backup when
// this run made none: it is neither deleted nor replaced.
TEST_F(SilentBackupTest, WithoutABackupOfThisRunTheUsersFileStays) {
  struct Case {
    const char *Name;
    bool RestoreOnError;
    bool ArchiveWritten;
  };
  // These are two ways a run ends up with no backup of its own: restore turned off, or the archive
  // never written.
  const Case cases[] = {
      {"restore off (fast, console): no backup is made", false, true},
      {"no archive was written", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Host.RestoreOnError = c.RestoreOnError;
    auto helper = makeHelper();
    if (c.ArchiveWritten)
      WriteTestFile(helper->BackupArchiveName(), "this run");
    const QString target = QDir(Other.path()).filePath("Backup_owner.bkp");
    WriteTestFile(target, "the user's earlier backup");
    // The refusal returns false and changes nothing. The target keeps its bytes, and no other file
    // appears beside it.
    EXPECT_FALSE(helper->CopyBackupTo(target));
    EXPECT_EQ(ReadTestFile(target), QByteArray("the user's earlier backup"));
    EXPECT_EQ(QDir(Other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Backup_owner.bkp"});
  }
}

// A copy that cannot be written raises with the reason and leaves the target as it was.
TEST_F(SilentBackupTest, FailedCopyLeavesTheTargetAsItWas) {
  auto helper = makeHelper();
  WriteTestFile(helper->BackupArchiveName(), "this run");
  // The target's parent folders do not exist. The copy raises EFileError and creates none of them.
  const QString missing = QDir(Other.path()).filePath("no/such/folder/Backup_owner.bkp");
  EXPECT_THROW(helper->CopyBackupTo(missing), EFileError);
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(SilentBackupTest, ArchiveGoesWithTheHelperAndTheCopyStays) {
  auto helper = makeHelper();
  const QString archive = helper->BackupArchiveName();
  WriteTestFile(archive, "backup");
  const QString copy = QDir(Other.path()).filePath("copy.bkp");
  helper->CopyBackupTo(copy);
  // Destroying the helper removes the archive from the working folder, but the copy made in Other
  // remains.
  helper.reset();
  EXPECT_FALSE(QFile::exists(archive));
  EXPECT_EQ(ReadTestFile(copy), QByteArray("backup"));
}

TEST_F(SilentBackupTest, FolderCheckCreatesTheFolderAndLeavesNothingBehind) {
  // "plain" is a file used where a folder is expected. foo.tmp is a user file that the check must
  // not overwrite or remove.
  WriteTestFile(Other.filePath("plain"), "a file");
  WriteTestFile(Other.filePath("foo.tmp"), "the user's own file");
  ASSERT_TRUE(QDir(Other.path()).mkdir("empty"));
  struct Case {
    const char *Name;
    QString Folder; // below the test folder
    bool Usable;
  };
  const Case cases[] = {
      {"an existing empty folder", "empty", true},
      {"an existing folder holding foo.tmp", "", true},
      {"a missing folder with missing parents", "a/b/c", true},
      {"a Cyrillic folder", "резерв", true},
      {"a folder below a file", "plain/sub", false},
      {"a file in place of the folder", "plain", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Ui->Shown.clear();
    // An empty Folder means Other itself, which already holds plain, foo.tmp and empty.
    const QString folder = c.Folder.isEmpty() ? Other.path() : Other.filePath(c.Folder);
    // The listing taken before the check is compared after it, so any file the check made and did
    // not remove would show up.
    const QStringList before =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(TSilentBackupHelper::CheckBackupFolder(folder), c.Usable);
    if (c.Usable) {
      EXPECT_TRUE(QFileInfo(folder).isDir());
      EXPECT_TRUE(Ui->Shown.isEmpty());
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                before);
    } else {
      // An unusable folder produces exactly one warning, whose text begins by naming that folder.
      ASSERT_EQ(Ui->Shown.size(), 1);
      EXPECT_EQ(Ui->Shown[0].DlgType, mdtWarning);
      EXPECT_TRUE(Ui->Shown[0].Text.startsWith(
          QStringLiteral("Директорiя \"%1\" не icнyє або вона недоступна для запису.\r\n"
                         "Оберiть директорiю для збереження файла резевної копiї")
              .arg(folder)))
          << Ui->Shown[0].Text.toStdString();
    }
  }
  // A file of that name that the check did not make is the user's: it stays as it was.
  EXPECT_EQ(ReadTestFile(Other.filePath("foo.tmp")), QByteArray("the user's own file"));
}

TEST_F(SilentBackupTest, ChosenBackupFileNeedsASmallBkpExtensionAndAUsableFolder) {
  WriteTestFile(Other.filePath("plain"), "a file");
  struct Case {
    const char *Name;
    bool Confirmed;
    QString Chosen; // below the test folder
    bool Accepted;
    QString Message; // the start of the one message shown; empty: none
  };
  const QString folderWarning = QStringLiteral("Директорiя \"");
  // Only a lowercase .bkp ending is accepted. The cases with BKP, Bkp, no extension and a .zip
  // after .bkp are all refused with the extension message.
  const Case cases[] = {
      {"a .bkp file", true, "db.bkp", true, {}},
      {"a .bkp file in a new folder", true, "new/db.bkp", true, {}},
      {"capital extension", true, "db.BKP", false, extensionRefused},
      {"mixed-case extension", true, "db.Bkp", false, extensionRefused},
      {"no extension", true, "db", false, extensionRefused},
      {"another extension after .bkp", true, "db.bkp.zip", false, extensionRefused},
      {"a folder below a file", true, "plain/db.bkp", false, folderWarning},
      {"dialog cancelled", false, "db.bkp", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Ui->Shown.clear();
    auto helper = makeHelper();
    const QString original = helper->BackupArchiveName();
    // seen records the request the helper hands to the save dialog, so its filter, default
    // extension, folder and file name can be checked.
    TSaveDialogRequest seen;
    const QString chosen = Other.filePath(c.Chosen);
    // The hook plays the user: it puts the chosen path into FileName and returns Confirmed, where
    // false means the dialog was cancelled.
    SetSaveDialogFunc([&](const TSaveDialogRequest &Request, QString &FileName) {
      seen = Request;
      FileName = chosen;
      return c.Confirmed;
    });
    EXPECT_EQ(helper->AskBackupFile(), c.Accepted);
    // The archive name changes to the chosen file only when the choice is accepted. Refused and
    // cancelled choices keep the original name.
    EXPECT_EQ(helper->BackupArchiveName(), c.Accepted ? chosen : original);
    if (c.Message.isEmpty()) {
      EXPECT_TRUE(Ui->Shown.isEmpty()) << shownTexts().join('\n').toStdString();
    } else {
      ASSERT_EQ(Ui->Shown.size(), 1);
      EXPECT_TRUE(Ui->Shown[0].Text.startsWith(c.Message)) << Ui->Shown[0].Text.toStdString();
    }
    // The dialog offers the current archive.
    EXPECT_EQ(seen.Filter, QStringLiteral("Архіви БД (*.bkp)|*.bkp|Всі файли (*.*)|*.*"));
    EXPECT_EQ(seen.DefaultExt, QStringLiteral("bkp"));
    EXPECT_EQ(seen.InitialDir, Temp.path());
    EXPECT_EQ(seen.FileName, QStringLiteral("UpdateBackup.bkp"));
  }
}

// A refused extension is shown as mdtError. The unusable-folder case is shown as mdtWarning
// instead.
TEST_F(SilentBackupTest, ExtensionRefusalIsAnErrorDialog) {
  auto helper = makeHelper();
  SetSaveDialogFunc([&](const TSaveDialogRequest &, QString &FileName) {
    FileName = Other.filePath("DB.BKP");
    return true;
  });
  EXPECT_FALSE(helper->AskBackupFile());
  ASSERT_EQ(Ui->Shown.size(), 1);
  EXPECT_EQ(Ui->Shown[0].DlgType, mdtError);
  EXPECT_EQ(Ui->Shown[0].Text, extensionRefused + QLatin1Char('.'));
}

// Without OnRequestLogin set, RequestLoginPassword must throw EMustntQuest. If it returns at all,
// ADD_FAILURE records that.
TEST(ManageBaseConnectTest, LogonRequestWithoutCallbackIsRefused) {
  TOracleSessionEx session;
  TManageBaseConnect manager(&session);
  QString user = QStringLiteral("owner"), password;
  try {
    manager.RequestLoginPassword(user, password);
    ADD_FAILURE() << "no refusal";
  } catch (const EMustntQuest &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("В даному режимі немає можливости \r\nотримати логін та "
                                          "пароль користувача"));
  }
  // Once a callback is set, the values it writes replace user and password, and its true becomes
  // the answer.
  manager.OnRequestLogin = [](QString &User, QString &Password) {
    User = QStringLiteral("other");
    Password = QStringLiteral("p");
    return true;
  };
  EXPECT_TRUE(manager.RequestLoginPassword(user, password));
  EXPECT_EQ(user, QStringLiteral("other"));
  EXPECT_EQ(password, QStringLiteral("p"));
  // The manager keeps the session it was constructed with.
  EXPECT_EQ(manager.GetSession(), &session);
}

} // namespace
