// The backup's preparation against the test cluster described as an instance by its dictionary
// views: the steps it logs, the size of the database files, the free-space refusal, a listed
// file that is missing, and the information read afresh by a second preparation.
#include "TestEnv.h"
#include "backup/cDBBackup.h"
#include "doa/OracleSession.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"
#include "support/InstanceViews.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// The closing error that every failed preparation adds last, after any error that says why it
// failed.
const QString prepareFailed =
    QStringLiteral("Підготовка до резервного копіювання завершена з помилками");

// Overrides the free space and the clock, so the size check and the date and time texts do not
// depend on the machine running the tests.
class TSpaceBackup : public TcDBBackup {
public:
  using TcDBBackup::TcDBBackup;
  // Counted in megabytes, as the refusal message prints it; the default of 2^30 lets every check
  // pass until a test lowers it.
  qint64 FreeSpace = qint64(1) << 30;
  // A fixed clock: a morning in March, each part with a leading zero.
  QDateTime Clock{QDate(2024, 3, 5), QTime(7, 8, 9)};

protected:
  qint64 GetArchiveFreeSpace() const override { return FreeSpace; }
  QDateTime Now() const override { return Clock; }
};

class BackupPreparation : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    Views = std::make_unique<TInstanceViews>();
    ASSERT_TRUE(Views->Error().isEmpty()) << Views->Error().toStdString();
    // The server folder registered under the machine key below; preparation finds the server there
    // and logs this path.
    Home = Env.Path() + QStringLiteral("/ora/server");
    const QString data = Env.Path() + QStringLiteral("/oradata/XE");
    Files = {data + QStringLiteral("/SYSTEM.DBF"), data + QStringLiteral("/USERS.DBF"),
             Env.Path() + QStringLiteral("/redo/REDO1.LOG"), data + QStringLiteral("/CONTROL.DBF"),
             data + QStringLiteral("/TEMP.DBF")};
    // Every described file, plus the spfile and the password file, gets one byte, so each one
    // counts at the 4 MB minimum.
    for (const QString &path : Files + QStringList{Home + QStringLiteral("/dbs/spfileXE.ora"),
                                                   Home + QStringLiteral("/database/PWDXE.ora")})
      write(path, "x");
    TPrivateEnvironment::AddMachineKey(
        QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER"), Home);
    describe(QStringLiteral("XE"));
    Connect = std::make_shared<TFakeConnect>(testenv::OwnerLogon()->user,
                                             testenv::OwnerLogon()->password);
    Backup = std::make_unique<TSpaceBackup>(nullptr, Connect, Params.get(),
                                            std::make_shared<TNullStartupRequestControler>());
    // The archive's folder is Env.Path(), which the refusal message names as the disk.
    Archive = Env.Path() + QStringLiteral("/UpdateBackup.bkp");
  }
  static void write(const QString &Path, const QByteArray &Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
  }
  void describe(const QString &Edition) {
    // The group of each entry of Files by index: two data files in group 0, then the redo log, the
    // control file and the temporary file in groups 1 to 3.
    const int groups[] = {0, 0, 1, 2, 3};
    QStringList lines;
    // Each file becomes a "file|group|path" line; the spfile, SID, edition, version and host
    // follow as single lines.
    for (int i = 0; i < Files.size(); ++i)
      lines.append(QStringLiteral("file|%1|%2").arg(groups[i]).arg(Files[i]));
    lines += {QStringLiteral("spfile|") + Home + QStringLiteral("/dbs/spfileXE.ora"),
              QStringLiteral("sid|XE"), QStringLiteral("edition|") + Edition,
              QStringLiteral("version|10.2.0.1.0"), QStringLiteral("host|dbhost")};
    // Called again with another edition, so a second preparation can be seen to read the views
    // anew.
    ASSERT_TRUE(Views->WriteList(lines));
  }

  TPrivateEnvironment Env;
  std::unique_ptr<TInstanceViews> Views;
  QString Home;
  QStringList Files;
  QString Archive;
  std::shared_ptr<TRecordingParams> Params = std::make_shared<TRecordingParams>();
  std::shared_ptr<TFakeConnect> Connect;
  std::unique_ptr<TSpaceBackup> Backup;
};

TEST_F(BackupPreparation, ReadsTheDatabaseAndSumsItsFilesSizes) {
  ASSERT_TRUE(Backup->IsPrepare(Archive, QStringLiteral("перед оновленням")))
      << Params->Errors.join(u'\n').toStdString();
  EXPECT_TRUE(Params->Errors.isEmpty());
  EXPECT_TRUE(Backup->Prepared());
  // Preparation opens a session of its own and must close it again once it is done.
  EXPECT_FALSE(Backup->GetSession(false)->Connected()) << "the private session is closed";
  ASSERT_NE(Backup->DBInfo(), nullptr);
  EXPECT_EQ(Backup->DBInfo()->SID, QStringLiteral("XE"));
  EXPECT_TRUE(Backup->IsXE());
  // The five described files plus the spfile and the password file written in SetUp.
  EXPECT_EQ(Backup->DBInfo()->FilePaths.size(), 7);
  // Every non-empty file counts as at least 4 MB: seven one-byte files.
  EXPECT_EQ(Backup->Size(), 28);
  EXPECT_EQ(Backup->ArchiveName(), Archive);
  EXPECT_EQ(Backup->Comment(), QStringLiteral("перед оновленням"));
  // This system's formats whatever the desktop's language: day.month.year and hours:minutes:
  // seconds, as the log and the archive description show them.
  EXPECT_EQ(Backup->Date(), QStringLiteral("05.03.2024"));
  EXPECT_EQ(Backup->Time(), QStringLiteral("07:08:09"));
  EXPECT_FALSE(QFile::exists(Archive)) << "nothing is written before the execution";
  // The log lines in order; the database line reuses GetDBInfoText, so the format of that text is
  // not pinned here.
  const QStringList expected = {
      QStringLiteral("Підготовка до резервного копіювання..."),
      QStringLiteral("Перевірка, чи встановлений сервер Oracle"),
      QStringLiteral("Сервер знайдено за шляхом: \r\n") + Home,
      QStringLiteral("Перевірка можливості підключення до серверу"),
      QStringLiteral("Перевірка можливості підключення до серверу пройдена успішна"),
      QStringLiteral("Інформація про БД:\r\n") + Backup->GetDBInfoText(),
      QStringLiteral("Перевірка табличних просторів поза файлами БД"),
      QStringLiteral("Перевірка наяності необхідного місця на диску"),
      QStringLiteral("Підготовка до резервного копіювання успішно завершена"),
  };
  EXPECT_EQ(Params->Logs, expected);

  // A second preparation reads the database afresh.
  describe(QStringLiteral("SE"));
  // An empty comment replaces the earlier one, and the edition now reads SE, so IsXE turns false.
  ASSERT_TRUE(Backup->IsPrepare(Archive, QString()));
  EXPECT_FALSE(Backup->IsXE());
  EXPECT_TRUE(Backup->Comment().isEmpty());
}

TEST_F(BackupPreparation, RefusesWhenTheArchivesDiskIsShort) {
  // The 28 MB of files need more than 28 / 3 = 9.33 MB free, so 10 MB; only 4 is free, so
  // preparation refuses.
  Backup->FreeSpace = 4;
  EXPECT_FALSE(Backup->IsPrepare(Archive, QString()));
  EXPECT_FALSE(Backup->Prepared());
  // Three errors: the amounts, the disk of the archive's folder named by its path, and the closing
  // failure.
  const QStringList expected = {
      QStringLiteral("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: "
                     "10Mb\r\nДоступно: 4Mb"),
      QStringLiteral("На жорсткому диску ") + Env.Path() +
          QStringLiteral(" недостатньо місця\r\nдля створення архівної копії БД"),
      prepareFailed,
  };
  EXPECT_EQ(Params->Errors, expected);
  // The private session is closed on refusal as well.
  EXPECT_FALSE(Backup->GetSession(false)->Connected());
}

TEST_F(BackupPreparation, AListedFileThatIsMissingIsAProgrammingError) {
  // USERS.DBF is still listed by the views but no longer on disk; sizing it throws, yet the
  // closing failure is still recorded and the backup stays unprepared.
  QFile::remove(Files[1]);
  EXPECT_THROW(Backup->IsPrepare(Archive, QString()), EAssertionFailed);
  EXPECT_FALSE(Backup->Prepared());
  EXPECT_EQ(Params->Errors, QStringList{prepareFailed});
}
} // namespace
