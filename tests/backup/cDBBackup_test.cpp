// The cold backup without a database: the replace question, the stage positions, the free-space
// rule and its texts, the description file backup.inf, the preparation's failures and the
// execution over synthetic database files with a service layer in memory (success, a service
// that does not stop, cancels while packing and while checking, unreadable files, a failed
// start).
#include "RestoreTestSupport.h"

#include "backup/BackupUnZip.h"
#include "backup/cDBBackup.h"
#include "doa/OracleError.h"
#include "platform/CodePage.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The Windows service that the backup stops before copying the files and starts again afterwards;
// the tests read its state from the in-memory service control.
const QString serviceName = QStringLiteral("OracleServiceXE");
const QString backupFailed = QStringLiteral("Під час створення резервної копії відбулись помилки");
const QString prepareFailed =
    QStringLiteral("Підготовка до резервного копіювання завершена з помилками");

// Opens protected setters to the tests and lets them replace the connection test and the free
// space.
class TTestBackup : public TcDBBackup {
public:
  using TcDBBackup::TcDBBackup;
  qint64 FreeSpace = qint64(1) << 30;
  // When set, it decides or throws in place of the real connection test, so each preparation
  // failure can be driven case by case.
  std::function<bool()> OnTestConnection;

  void UseInfo(std::unique_ptr<TcParentDBInformation> Info) { SetDBInfo(std::move(Info)); }
  // Sets the server folder directly, in place of the lookup that preparation does.
  void UseServerPath(const QString &Path) { FServerPath = Path; }
  // Lets IsExecute run without a preparation, which it otherwise refuses with an assertion.
  void MarkPrepared() { SetPrepared(true); }
  bool TestConnection() override {
    return OnTestConnection ? OnTestConnection() : TcDBBackup::TestConnection();
  }

protected:
  qint64 GetArchiveFreeSpace() const override { return FreeSpace; }
};

// One backup with recording doubles. Object keeps raw pointers to Progress and Params; members are
// destroyed in reverse order of declaration, so Object goes first and never outlives them.
struct TBackup {
  std::shared_ptr<TRecordingParams> Params = std::make_shared<TRecordingParams>();
  std::shared_ptr<TFakeConnect> Connect = std::make_shared<TFakeConnect>();
  std::shared_ptr<TRecordingProgress> Progress = std::make_shared<TRecordingProgress>();
  std::unique_ptr<TTestBackup> Object = std::make_unique<TTestBackup>(
      Progress.get(), Connect, Params.get(), std::make_shared<TNullStartupRequestControler>());
};

TEST(TcDBBackup, AsksBeforeReplacingAnExistingArchive) {
  TPrivateEnvironment env;
  const QString existing = env.Path() + QStringLiteral("/old.bkp");
  WriteTestFile(existing, "x");
  struct TCase {
    const char *Name;
    QString File;
    int Answer;
    bool Result;
    bool Asked;
  };
  // The answers follow the case names; a new file is accepted without a question even though the
  // answer set is No.
  const TCase cases[] = {
      {"new file", env.Path() + QStringLiteral("/new.bkp"), 7, true, false},
      {"existing, Yes", existing, 6, true, true},
      {"existing, No", existing, 7, false, true},
      {"existing, Cancel", existing, 2, false, true},
  };
  for (const TCase &c : cases) {
    TBackup backup;
    backup.Params->Answer = c.Answer;
    // The result says whether the backup may go on with this file name.
    EXPECT_EQ(backup.Object->CheckArchivName(c.File), c.Result) << c.Name;
    EXPECT_EQ(backup.Params->Questions,
              c.Asked ? QStringList{QStringLiteral("Вказаний файл вже існує. Замінити?")}
                      : QStringList())
        << c.Name;
  }
}

TEST(TcDBBackup, PositionsOfTheStages) {
  struct TCase {
    int Stage;
    int Percent;
    int Total;
  };
  // Stage 0 always gives 0. Stage 1 maps 0..100 onto 5..75 as 5 + 70 * percent / 100, truncated,
  // so 99 gives 74.3 and then 74. Stage 2 maps onto 75..95, so 33 gives 81.6 and then 81. Stage 4
  // stays at 95.
  const TCase cases[] = {
      {0, 0, 0},  {0, 100, 0}, {1, 0, 5},    {1, 50, 40}, {1, 99, 74},  {1, 100, 75},
      {2, 0, 75}, {2, 33, 81}, {2, 100, 95}, {4, 0, 95},  {4, 100, 95},
  };
  TBackup backup;
  for (const TCase &c : cases) {
    EXPECT_EQ(backup.Object->GetTotalPosition(c.Stage, c.Percent), c.Total)
        << c.Stage << "/" << c.Percent;
    // The detail bar shows the stage's own percent unchanged.
    EXPECT_EQ(backup.Object->GetDetailPosition(c.Stage, c.Percent), c.Percent);
  }
  // A stage other than 0, 1, 2 or 4 reaches the case-else branch and asserts with its message.
  for (const int stage : {3, 5, -1}) {
    try {
      backup.Object->GetTotalPosition(stage, 10);
      ADD_FAILURE() << "stage " << stage << " was accepted";
    } catch (const EAssertionFailed &e) {
      EXPECT_TRUE(
          e.Message().contains(QStringLiteral("Розробнику, не могли потрапити в case-else")));
    }
  }
}

// The archive, expected at a sixth of the files, is written twice over before the first copy
// goes: twice that must be free.
TEST(TcDBBackup, NeedsMoreThanTwiceASixthOfTheSizeFree) {
  struct TCase {
    int Size;
    qint64 Free;
    bool Enough;
    int Needed; // as the message says it
  };
  // Needed is the smallest whole number above Size / 3: 600 gives 201, 5 gives 2 (5 / 3 = 1.67), 6
  // gives 3, and 4000 gives 1334 (4000 / 3 = 1333.33). Free space exactly equal to a third is not
  // enough.
  const TCase cases[] = {
      {600, 201, true, 0}, {600, 200, false, 201}, {600, 0, false, 201},
      {5, 2, true, 0},     {5, 1, false, 2},       {6, 2, false, 3},
      {6, 3, true, 0},     {4000, 5000, true, 0},  {4000, 1333, false, 1334},
  };
  for (const TCase &c : cases) {
    TBackup backup;
    // The size and the free space are both in megabytes, as the message prints them.
    backup.Object->SetSize(c.Size);
    backup.Object->FreeSpace = c.Free;
    EXPECT_EQ(backup.Object->IsCheckNeedFreeSpace(), c.Enough) << c.Size << "/" << c.Free;
    if (c.Enough) {
      EXPECT_TRUE(backup.Params->Errors.isEmpty());
    } else {
      EXPECT_EQ(backup.Params->Errors,
                QStringList{QStringLiteral("Не вистачає місця на диску для створення файлу "
                                           "копії\r\nНеобхідно: %1Mb\r\nДоступно: %2Mb")
                                .arg(c.Needed)
                                .arg(c.Free)});
    }
  }
  TBackup backup;
  // A zero size is refused by an assertion rather than judged.
  backup.Object->SetSize(0);
  EXPECT_THROW(backup.Object->IsCheckNeedFreeSpace(), EAssertionFailed);
}

TEST(TcDBBackup, DescriptionFileHoldsTheArchivesDataAndEveryFileByGroup) {
  struct TCase {
    const char *Name;
    bool IsXE;
    QString Edition;
    QString Comment;
    QString Written;
  };
  // IsOraXE is written as -1 for an Express Edition and as 0 otherwise.
  const TCase cases[] = {
      {"Express Edition", true, QStringLiteral("-1"), QStringLiteral("перед оновленням"),
       QStringLiteral("перед оновленням")},
      {"Standard Edition", false, QStringLiteral("0"), QStringLiteral("перед оновленням"),
       QStringLiteral("перед оновленням")},
      {"comment typed on several lines", true, QStringLiteral("-1"),
       QStringLiteral("перед\r\nоновленням\nверсії\r1.2"),
       QStringLiteral("перед оновленням версії 1.2")},
  };
  for (const TCase &c : cases) {
    TPrivateEnvironment env;
    const QString home = env.Path() + QStringLiteral("/home");
    // The server's init file and spfile; the description lists them, with the password file, in
    // group 4 by the folder each belongs in.
    WriteTestFile(home + QStringLiteral("/database/initXE.ora"), "init");
    WriteTestFile(home + QStringLiteral("/dbs/spfileXE.ora"), "sp");
    // A stale description of an earlier backup is replaced, not merged into.
    WriteTestFile(env.TempDir() + QStringLiteral("/backup.inf"), "[9]\r\nOLD=/old\r\n");
    TBackup backup;
    // Two members of group 1 share the name REDO.LOG; the description holds only the later folder,
    // /u01/redo/b.
    backup.Object->UseInfo(std::make_unique<TcStaticDBInformation>(
        backup.Params.get(), QStringLiteral("XE"), home, QStringLiteral("10.2.0.1.0"),
        QStringLiteral("dbhost"), c.IsXE,
        TDBFileMap{TDBFile{"SYSTEM.DBF", "/u01/oradata/XE", 0},
                   TDBFile{"USERS.DBF", "/u01/oradata/XE", 0},
                   TDBFile{"REDO.LOG", "/u01/redo/a", 1}, TDBFile{"REDO.LOG", "/u01/redo/b", 1},
                   TDBFile{"CONTROL.DBF", "/u01/oradata/XE", 2},
                   TDBFile{"TEMP.DBF", "/u01/oradata/XE", 3}}));
    backup.Object->UseServerPath(home);
    // Date and time are written exactly as set, with no padding of the hour.
    backup.Object->SetDate(QStringLiteral("14.12.2026"));
    backup.Object->SetTime(QStringLiteral("6:40:00"));
    backup.Object->SetSize(624);
    backup.Object->SetComment(c.Comment);
    backup.Object->SetVersion(QStringLiteral("1.1.4.0"));
    // Writes the description to the file that ArchivInformationFileName names.
    backup.Object->SaveArchivInformation();

    const QString infName = backup.Object->ArchivInformationFileName();
    const QFileInfo infInfo(infName);
    EXPECT_EQ(infInfo.fileName(), QStringLiteral("backup.inf"));
    // section(u'/', 0, -2) drops the last path part, leaving the parent of the description's own
    // folder.
    EXPECT_EQ(infInfo.dir().absolutePath().section(u'/', 0, -2), QDir(env.TempDir()).absolutePath())
        << "a folder of its own under TEMP";
    // 0x0077 masks the group and other bits of QFileDevice::Permissions, leaving only the owner's.
    EXPECT_EQ(QFileInfo(infInfo.dir().absolutePath()).permissions() & 0x0077, 0)
        << "nobody else may read or change the description";
    QFile inf(infName);
    ASSERT_TRUE(inf.open(QIODevice::ReadOnly));
    const QByteArray bytes = inf.readAll();
    // The comment is checked as raw bytes, so the test depends on the encoding and not on how the
    // text is decoded.
    EXPECT_TRUE(bytes.contains(ToCp1251(QStringLiteral("Comment=") + c.Written)))
        << "written in Windows-1251";
    // Lines are split on CR LF or LF and blank ones dropped, so blank separators between sections
    // do not matter.
    QStringList lines = FromCp1251(bytes).split(QRegularExpression(QStringLiteral("\r?\n")));
    lines.removeAll(QString());
    const QString xe = c.Edition;
    const QStringList expected = {
        QStringLiteral("[BackUpInfo]"),
        QStringLiteral("Date=14.12.2026"),
        QStringLiteral("Time=6:40:00"),
        QStringLiteral("Drive=/"),
        QStringLiteral("Size(MByte)=624"),
        QStringLiteral("Comment=") + c.Written,
        QStringLiteral("Localhost=dbhost"),
        QStringLiteral("Version=1.1.4.0"),
        QStringLiteral("OraVersion=10.2.0.1.0"),
        QStringLiteral("IsOraXE=") + xe,
        QStringLiteral("OracleHome=") + home,
        QStringLiteral("OracleSID=XE"),
        QStringLiteral("[0]"),
        QStringLiteral("SYSTEM.DBF=/u01/oradata/XE"),
        QStringLiteral("USERS.DBF=/u01/oradata/XE"),
        QStringLiteral("[1]"),
        QStringLiteral("REDO.LOG=/u01/redo/b"),
        QStringLiteral("[2]"),
        QStringLiteral("CONTROL.DBF=/u01/oradata/XE"),
        QStringLiteral("[3]"),
        QStringLiteral("TEMP.DBF=/u01/oradata/XE"),
        QStringLiteral("[4]"),
        QStringLiteral("initXE.ora=") + home + QStringLiteral("/database/"),
        QStringLiteral("PWDXE.ora=") + home + QStringLiteral("/database/"),
        QStringLiteral("spfileXE.ora=") + home + QStringLiteral("/dbs/"),
    };
    EXPECT_EQ(lines, expected) << c.Name;
  }
}

// UseServerPath is not called, so the server path stays empty and writing the description asserts.
TEST(TcDBBackup, DescriptionNeedsTheServersFolder) {
  TPrivateEnvironment env;
  TBackup backup;
  backup.Object->UseInfo(std::make_unique<TcStaticDBInformation>(
      backup.Params.get(), QStringLiteral("XE"), env.Path(), QStringLiteral("10.2.0.1.0"),
      QStringLiteral("h"), true, TDBFileMap()));
  EXPECT_THROW(backup.Object->SaveArchivInformation(), EAssertionFailed);
}

TEST(TcDBBackup, PreparationStopsAtTheFirstFailureAndSaysSo) {
  struct TCase {
    const char *Name;
    bool Installed;
    std::function<bool()> Connection;
    QStringList Errors;
    bool Throws;
  };
  // Builds a connection test that throws a copy of the given exception.
  const auto raise = [](auto E) { return std::function<bool()>([E]() -> bool { throw E; }); };
  const EOracleError refused(oraNoListener, QStringLiteral("refused"));
  // Each failing step stops preparation at once with its own message and then the closing failure;
  // the unknown connection error has no message of its own and escapes IsPrepare after the closing
  // failure is recorded.
  const TCase cases[] = {
      {"no server installed",
       false,
       [] { return true; },
       {QStringLiteral("На даному компьютері не встановлений сервер Oracle"), prepareFailed},
       false},
      {"host may not ask for a logon",
       true,
       raise(EMustntQuest()),
       {EMustntQuest().Message(), prepareFailed},
       false},
      {"too many logon requests",
       true,
       raise(EManyWrongAnswers()),
       {EManyWrongAnswers().Message(), prepareFailed},
       false},
      {"logon dialog cancelled",
       true,
       raise(EUserRejectQuest()),
       {EUserRejectQuest().Message(), prepareFailed},
       false},
      {"connection test says no",
       true,
       [] { return false; },
       {QStringLiteral("Неможливо приєднатися до сервера Oracle"), prepareFailed},
       false},
      {"other connection error",
       true,
       raise(EUnknownServerConnectError(refused, nullptr)),
       {prepareFailed},
       true},
  };
  for (const TCase &c : cases) {
    TPrivateEnvironment env;
    const QString home = env.Path() + QStringLiteral("/server");
    // The folder exists in every case; only its registration under the machine key makes the
    // server installed.
    QDir().mkpath(home);
    if (c.Installed)
      TPrivateEnvironment::AddMachineKey(
          QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER"), home);
    TBackup backup;
    backup.Object->OnTestConnection = c.Connection;
    bool result = true;
    if (c.Throws) {
      EXPECT_THROW(result = backup.Object->IsPrepare(env.Path() + QStringLiteral("/b.bkp"), {}),
                   EUnknownServerConnectError)
          << c.Name;
    } else {
      result = backup.Object->IsPrepare(env.Path() + QStringLiteral("/b.bkp"), {});
      EXPECT_FALSE(result) << c.Name;
    }
    EXPECT_FALSE(backup.Object->Prepared()) << c.Name;
    EXPECT_EQ(backup.Params->Errors, c.Errors) << c.Name;
    // The opening log line comes first however early preparation stops.
    ASSERT_FALSE(backup.Params->Logs.isEmpty());
    EXPECT_EQ(backup.Params->Logs.first(),
              QStringLiteral("Підготовка до резервного копіювання..."));
    // The server-found line appears only when the server is registered, which shows how far
    // preparation got.
    EXPECT_EQ(
        backup.Params->Logs.contains(QStringLiteral("Сервер знайдено за шляхом: \r\n") + home),
        c.Installed)
        << c.Name;
    // No case gets far enough to write the archive.
    EXPECT_FALSE(QFile::exists(env.Path() + QStringLiteral("/b.bkp"))) << c.Name;
  }
  TBackup backup;
  // An empty archive name asserts, and the closing failure is still recorded.
  EXPECT_THROW(backup.Object->IsPrepare(QString(), {}), EAssertionFailed);
  EXPECT_EQ(backup.Params->Errors, QStringList{prepareFailed});
}

// A backup that was killed left its private folders behind: the next one removes them, whether
// or not its preparation succeeds, and leaves alone those of a backup still running and
// everything else in the folders.
TEST(TcDBBackup, TheNextBackupRemovesWhatAKilledOneLeft) {
  TPrivateEnvironment env;
  const QString out = env.Path() + QStringLiteral("/out");
  // Work folders are hidden and prefixed ".tovek-backup-" in the archive's folder; description
  // folders use "tovek-backup-" under TEMP. Each killed one keeps its .lock file.
  const QString killedWork = out + QStringLiteral("/.tovek-backup-Ab12Cd");
  const QString killedInfo = env.TempDir() + QStringLiteral("/tovek-backup-Zz9Yy8");
  WriteTestFile(killedWork + QStringLiteral("/.lock"), "");
  WriteTestFile(killedWork + QStringLiteral("/b.bkp"), "a partial archive");
  WriteTestFile(killedInfo + QStringLiteral("/.lock"), "");
  WriteTestFile(killedInfo + QStringLiteral("/backup.inf"), "[BackUpInfo]");
  // This entry shares the prefix but is a file, so it is not taken for a work folder.
  WriteTestFile(out + QStringLiteral("/.tovek-backup-notes.txt"), "the user's");
  WriteTestFile(out + QStringLiteral("/older.bkp"), "the user's");
  // A work folder held by a live TBackupWorkDir stands for a backup still running and must
  // survive.
  const TBackupWorkDir running(out, QStringLiteral(".tovek-backup-"));
  WriteTestFile(running.FilePath(QStringLiteral("b.bkp")), "being written");

  TBackup backup;
  // Preparation fails for want of a registered server; the cleanup has already run.
  EXPECT_FALSE(backup.Object->IsPrepare(out + QStringLiteral("/b.bkp"), {})) << "no server";
  EXPECT_FALSE(QFileInfo::exists(killedWork));
  EXPECT_FALSE(QFileInfo::exists(killedInfo));
  EXPECT_TRUE(QFileInfo::exists(running.FilePath(QStringLiteral("b.bkp"))));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/.tovek-backup-notes.txt")));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/older.bkp")));
}

// Synthetic database files of an XE server under a private folder, described statically.
struct TBackupBench {
  // Keeps the service control in memory for the bench's lifetime.
  TPrivateEnvironment Env;
  TFakeServiceScope Services;
  TBackup Backup;
  QString Home;
  QString Archive;
  QStringList Paths;

  TBackupBench() {
    Home = Env.Path() + QStringLiteral("/oraclexe/server");
    const QString data = Env.Path() + QStringLiteral("/oradata/XE");
    const QString redo = Env.Path() + QStringLiteral("/redo");
    WriteTestFile(data + QStringLiteral("/SYSTEM.DBF"), NoiseBytes(300000, 1));
    WriteTestFile(data + QStringLiteral("/USERS.DBF"), NoiseBytes(120000, 2));
    // An empty file adds nothing to the size, which leaves seven files at 4 MB each, 28 MB.
    WriteTestFile(data + QStringLiteral("/EMPTY.DBF"), QByteArray());
    WriteTestFile(redo + QStringLiteral("/REDO1.LOG"), NoiseBytes(70000, 3));
    WriteTestFile(data + QStringLiteral("/CONTROL.DBF"), NoiseBytes(5000, 4));
    WriteTestFile(data + QStringLiteral("/TEMP.DBF"), QByteArray(200000, 't'));
    WriteTestFile(Home + QStringLiteral("/database/PWDXE.ora"), "pwd");
    WriteTestFile(Home + QStringLiteral("/dbs/spfileXE.ora"), "spfile");
    Backup.Object->UseInfo(std::make_unique<TcStaticDBInformation>(
        Backup.Params.get(), QStringLiteral("XE"), Home, QStringLiteral("10.2.0.1.0"),
        QStringLiteral("dbhost"), true,
        TDBFileMap{TDBFile{"SYSTEM.DBF", data, 0}, TDBFile{"USERS.DBF", data, 0},
                   TDBFile{"EMPTY.DBF", data, 0}, TDBFile{"REDO1.LOG", redo, 1},
                   TDBFile{"CONTROL.DBF", data, 2}, TDBFile{"TEMP.DBF", data, 3}}));
    // The paths of the files to pack, in the order the archive must hold them; Paths[1] is the
    // file that a failure case removes.
    Paths = Backup.Object->DBInfo()->FilePaths;
    Archive = Env.Path() + QStringLiteral("/out/UpdateBackup.bkp");
    QDir().mkpath(Env.Path() + QStringLiteral("/out"));
    Backup.Object->UseServerPath(Home);
    Backup.Object->SetArchiveName(Archive);
    // The preparation's estimate; execution measures the files again once the service has stopped.
    Backup.Object->SetSize(24);
    Backup.Object->MarkPrepared();
    // The connection is marked open, so execution has one to close before stopping the service and
    // to reopen afterwards.
    Backup.Connect->ConnectedFlag = true;
    Services.Control->States[serviceName] = TServiceState::ssRunning;
  }
};

TEST(TcDBBackup, ExecutionWithoutPreparationIsAProgrammingError) {
  TBackup backup;
  // Without IsPrepare or MarkPrepared the backup is not prepared, and execution asserts.
  EXPECT_THROW(backup.Object->IsExecute(), EAssertionFailed);
}

TEST(TcDBBackup, SuccessfulBackupPacksEveryFileThenTheDescriptionAndRestartsTheService) {
  TBackupBench bench;
  ASSERT_TRUE(bench.Backup.Object->IsExecute())
      << bench.Backup.Params->Errors.join(u'\n').toStdString();
  EXPECT_TRUE(bench.Backup.Params->Errors.isEmpty());
  EXPECT_EQ(bench.Services.Control->StopCalls, 1);
  EXPECT_EQ(bench.Services.Control->StartCalls, 1);
  EXPECT_EQ(bench.Services.Control->States.value(serviceName), TServiceState::ssRunning);
  EXPECT_TRUE(bench.Backup.Connect->IsConnected());
  // There is one disconnect to release the files, yet the connection is open at the end, so it is
  // opened again after the restart.
  EXPECT_EQ(bench.Backup.Connect->DisconnectCalls, 1);
  EXPECT_TRUE(bench.Backup.Progress->DoneCalled);
  EXPECT_TRUE(bench.Backup.Object->ArchiveValid());

  TVCLUnZip zip;
  zip.SetZipName(bench.Archive);
  zip.ReadZip();
  QStringList names;
  for (int i = 0; i < zip.Count(); ++i)
    names.append(zip.FullName(i));
  QStringList expected;
  // Members carry the full file path without its leading slash, in the order of FilePaths, and the
  // description comes last.
  for (const QString &path : bench.Paths)
    expected.append(path.mid(1));
  expected.append(QStringLiteral("backup.inf"));
  EXPECT_EQ(names, expected);
  for (int i = 0; i < bench.Paths.size(); ++i) {
    QFile original(bench.Paths[i]);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The data of each member must match the file on disk byte for byte.
    EXPECT_EQ(zip.UnZipToBuffer(i), original.readAll()) << names[i].toStdString();
  }
  // The description is read back in Windows-1251, the encoding SaveArchivInformation writes it in.
  const QString inf = FromCp1251(zip.UnZipToBuffer(int(zip.Count() - 1)));
  EXPECT_TRUE(inf.contains(QStringLiteral("OracleSID=XE")));
  // Measured once the service has stopped, not the preparation's 24: at least 4 MB for each of
  // the seven files that are not empty.
  EXPECT_TRUE(inf.contains(QStringLiteral("Size(MByte)=28")));

  const QStringList &logs = bench.Backup.Params->Logs;
  const QStringList steps = {
      QStringLiteral("Розпочинається процес створення резервної копії"),
      QStringLiteral("Зупинка сервера"),
      QStringLiteral("Генерація файлу параметрів архіву"),
      QStringLiteral("Налаштування параметрів архіватора"),
      QStringLiteral("Архівація"),
      QStringLiteral("Перевірка архіву"),
      QStringLiteral("Відновлення роботи сервера"),
      QStringLiteral("Запуск серверу БД виконано успішно"),
  };
  qsizetype at = -1;
  for (const QString &step : steps) {
    // Searching from one past the previous match requires the steps in this order, not merely
    // somewhere in the log.
    const qsizetype next = logs.indexOf(step, at + 1);
    EXPECT_GT(next, at) << step.toStdString();
    at = next;
  }
  EXPECT_TRUE(logs.last().startsWith(
      QStringLiteral("Створення резервної копії успішно завершено.\r\nІнформація про архів: "
                     "\r\n     Назва архіву: ") +
      bench.Archive));
  EXPECT_EQ(bench.Backup.Progress->Calls.first(),
            QStringLiteral("Init:Створення резервної копії; сумарно|"));
  // 95 is where stage 2 ends in the position table.
  EXPECT_TRUE(bench.Backup.Progress->Calls.contains(QStringLiteral("Total:0-100:95")));
  // Packing moved the bars through the archiving stage, the check through its own.
  EXPECT_TRUE(bench.Backup.Progress->TotalPositions.contains(75));
  EXPECT_TRUE(bench.Backup.Progress->TotalPositions.contains(95));
}

TEST(TcDBBackup, FailedBackupsLeaveNoArchiveAndTheServiceRunning) {
  struct TCase {
    const char *Name;
    std::function<void(TBackupBench &)> Arrange;
    QStringList Errors; // in order, the final failure message last
    QString Log;        // a log line the failure leaves
    int Starts;
    bool BackupInfWritten;
  };
  // The message for a service that could not be stopped; in these cases no start is attempted and
  // no description is written.
  const QString stopFailed = QStringLiteral("Операцію перервано. Сервер не вдалося зупинити");
  const TCase cases[] = {
      {"service does not stop",
       [](TBackupBench &b) { b.Services.Control->StopFails = true; },
       {stopFailed, backupFailed},
       QString(),
       0,
       false},
      {"service state cannot be read",
       [](TBackupBench &b) {
         // Reading the service state fails with this Windows error code, and that counts as a
         // failure to stop.
         b.Services.Control->Unreadable[serviceName] = ERROR_BAD_CONFIGURATION;
       },
       {stopFailed, backupFailed},
       QString(),
       0,
       false},
      {"cancel while packing",
       [](TBackupBench &b) {
         TTestBackup *object = b.Backup.Object.get();
         // Stage 1 is packing; the description is already written by then, and the stopped service
         // is started again.
         b.Backup.Progress->CancelWhen = [object](int) { return object->Stage() == 1; };
       },
       {backupFailed},
       QStringLiteral("Операцію відмінено"),
       1,
       true},
      {"cancel while adding the description",
       [](TBackupBench &b) {
         // The archive file appears as the packing of the database files ends (its last
         // progress report); the next report comes from adding the description.
         TTestBackup *object = b.Backup.Object.get();
         const QString out = QFileInfo(b.Archive).absolutePath();
         auto seen = std::make_shared<int>(0);
         // The archive is built inside the hidden work folder, not at its final name, so the check
         // looks there; seen is shared between calls to count the reports.
         b.Backup.Progress->CancelWhen = [object, out, seen](int) {
           const QStringList work =
               QDir(out).entryList({QStringLiteral(".tovek-backup-*")}, QDir::Dirs | QDir::Hidden);
           return object->Stage() == 1 && !work.isEmpty() &&
                  QFile::exists(out + u'/' + work.first() + QStringLiteral("/UpdateBackup.bkp")) &&
                  ++*seen == 2;
         };
       },
       {backupFailed},
       QStringLiteral("Операцію відмінено"),
       1,
       true},
      {"cancel while checking",
       [](TBackupBench &b) {
         TTestBackup *object = b.Backup.Object.get();
         // Stage 2 is the archive check; cancelling there reports an invalid archive rather than a
         // cancelled one.
         b.Backup.Progress->CancelWhen = [object](int) { return object->Stage() == 2; };
       },
       {QStringLiteral("Не вдалося створити валідний архів.\r\n"), backupFailed},
       QStringLiteral("Операцію перервано користувачем."),
       1,
       true},
      // The preparation's estimate fitted; the files measured once the service has stopped
      // (at least 4 MB for each of the seven that are not empty) do not.
      {"the stopped database's files need more space than is free",
       [](TBackupBench &b) {
         // The measured 28 MB need 10 MB free and only 2 MB is free. The service was already
         // stopped, so it is started again, and no description is written.
         b.Backup.Object->SetSize(6);
         b.Backup.Object->FreeSpace = 2;
       },
       {QStringLiteral("Не вистачає місця на диску для створення файлу копії\r\nНеобхідно: "
                       "10Mb\r\nДоступно: 2Mb"),
        backupFailed},
       QString(),
       1,
       false},
      // Found out before the service is stopped.
      {"the archive's folder is gone",
       [](TBackupBench &b) { QDir(QFileInfo(b.Archive).absolutePath()).removeRecursively(); },
       {QStringLiteral("Не вдалося створити тимчасову папку в \"%2\": "), backupFailed},
       QString(),
       0,
       false},
      {"a database file cannot be read",
       [](TBackupBench &b) { QFile::remove(b.Paths[1]); },
       {QStringLiteral("Помилка при створенні архівного файлу\r\nПропущені файли:\r\n") +
            QStringLiteral("%1 - помилка при спробі відкрити."),
        backupFailed},
       QStringLiteral("Операцію відмінено"),
       1,
       true},
  };
  for (const TCase &c : cases) {
    TBackupBench bench;
    c.Arrange(bench);
    QStringList errors = c.Errors;
    // %1 becomes the removed file's path, and %2 becomes the archive's folder.
    for (QString &e : errors)
      if (e.contains(QStringLiteral("%1")))
        e = e.arg(bench.Paths[1]);
      else if (e.contains(QStringLiteral("%2")))
        e = e.arg(QFileInfo(bench.Archive).absolutePath());
    EXPECT_FALSE(bench.Backup.Object->IsExecute()) << c.Name;
    // A text that ends in ": " is followed by the system's reason, in the user's language:
    // any non-empty reason will do.
    const QStringList &shown = bench.Backup.Params->Errors;
    // An expected text that ends in ": " is replaced by the shown one when the shown one starts
    // with it and adds a reason.
    for (qsizetype i = 0; i < errors.size() && i < shown.size(); ++i)
      if (errors[i].endsWith(QStringLiteral(": ")) && shown[i].startsWith(errors[i]) &&
          shown[i].size() > errors[i].size())
        errors[i] = shown[i];
    EXPECT_EQ(shown, errors) << c.Name;
    if (!c.Log.isEmpty()) {
      EXPECT_TRUE(bench.Backup.Params->Logs.contains(c.Log)) << c.Name;
    }
    EXPECT_FALSE(QFile::exists(bench.Archive)) << c.Name;
    // A missing folder lists nothing, so this also holds in the case where the folder was removed.
    EXPECT_TRUE(QDir(QFileInfo(bench.Archive).absolutePath())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << c.Name << ": an unfinished archive or its work folder is left";
    EXPECT_EQ(bench.Services.Control->StartCalls, c.Starts) << c.Name;
    // Where the state cannot be read there is none to compare.
    if (!bench.Services.Control->Unreadable.contains(serviceName)) {
      EXPECT_EQ(bench.Services.Control->States.value(serviceName), TServiceState::ssRunning)
          << c.Name;
    }
    // Every failure ends with the connection open again.
    EXPECT_TRUE(bench.Backup.Connect->IsConnected()) << c.Name;
    EXPECT_TRUE(bench.Backup.Progress->DoneCalled) << c.Name;
    // The description is still on disk after a failure that came after it was written.
    EXPECT_EQ(QFile::exists(bench.Backup.Object->ArchivInformationFileName()), c.BackupInfWritten)
        << c.Name;
  }
}

TEST(TcDBBackup, AServiceThatDoesNotStartAgainFailsTheBackupButKeepsTheValidArchive) {
  TBackupBench bench;
  // The restart fails after the archive was checked, so the archive stays at its final name while
  // the backup still fails.
  bench.Services.Control->StartFails = true;
  EXPECT_FALSE(bench.Backup.Object->IsExecute());
  EXPECT_EQ(bench.Backup.Params->Errors,
            (QStringList{QStringLiteral("Не вдалося запустити сервер БД"), backupFailed}));
  EXPECT_TRUE(QFile::exists(bench.Archive));
  EXPECT_FALSE(
      bench.Backup.Params->Logs.contains(QStringLiteral("Запуск серверу БД виконано успішно")));
}
} // namespace

namespace {
// A backup archive with stored members, one of whose data is then damaged.
QString damagedArchive(const QString &Folder, int DamagedIndex) {
  // The members are stored without compression, so their data appear verbatim in the file and can
  // be found and changed.
  const QList<QPair<QString, QByteArray>> members = {
      {QStringLiteral("u01/oradata/XE/SYSTEM.DBF"), QByteArray(3000, 'S')},
      {QStringLiteral("u01/oradata/XE/USERS.DBF"), QByteArray(3000, 'U')},
      {QStringLiteral("backup.inf"), QByteArray("[BackUpInfo]\r\n")},
  };
  QList<restoretest::TMember> list;
  for (const auto &[name, data] : members)
    list.append({name, data});
  const QString path = Folder + QStringLiteral("/damaged.bkp");
  restoretest::WriteZip(path, list, true);
  if (DamagedIndex >= 0) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The first 100 bytes of the member's data locate it; each member's data is a single repeated
    // letter, so only that member matches.
    const qsizetype at = bytes.indexOf(members[DamagedIndex].second.left(100));
    EXPECT_GE(at, 0);
    // Changing one byte inside the data leaves the headers intact but breaks that member's CRC.
    bytes[at + 50] = 'X';
    f.seek(0);
    f.write(bytes);
  }
  return path;
}
} // namespace

TEST(TcDBBackup, ArchiveCheckNamesTheMembersThatFailTheirChecksum) {
  struct TCase {
    const char *Name;
    int Damaged; // index of the damaged member, -1 none
    bool NotAZip;
    bool Valid;
    QStringList BadCRC;
    QStringList Incomplete;
  };
  const TCase cases[] = {
      {"sound archive", -1, false, true, {}, {}},
      {"damaged data file", 1, false, false, {QStringLiteral("u01/oradata/XE/USERS.DBF")}, {}},
      {"not a ZIP archive", -1, true, false, {}, {QStringLiteral("Файл архіву має не zip-формат")}},
  };
  for (const TCase &c : cases) {
    TPrivateEnvironment env;
    TBackup backup;
    QString path;
    if (c.NotAZip) {
      path = env.Path() + QStringLiteral("/plain.bkp");
      WriteTestFile(path, QByteArray(5000, 'z'));
    } else {
      path = damagedArchive(env.Path(), c.Damaged);
    }
    backup.Object->SetArchiveName(path);
    // The handler names members through the backup, so it must be linked before the check.
    backup.Object->BadArchiveHandler().SetArchivFileReference(backup.Object.get());
    EXPECT_EQ(backup.Object->CheckArchive(), c.Valid) << c.Name;
    EXPECT_EQ(backup.Object->BadArchiveHandler().BadCRCFiles, c.BadCRC) << c.Name;
    EXPECT_EQ(backup.Object->BadArchiveHandler().InCompleteNotes, c.Incomplete) << c.Name;
    // The handler reports errors exactly when the check fails.
    EXPECT_EQ(backup.Object->BadArchiveHandler().HasErrors(), !c.Valid) << c.Name;
  }
  // Without an open archive an index is named as the collector would name it.
  TBackup backup;
  // With no archive read, the index cannot be turned into a member name, so the text carries the
  // index instead.
  EXPECT_EQ(backup.Object->GetArchivFileName(3),
            QStringLiteral("Помилка в файлі архіву з індексом 3"));
}
