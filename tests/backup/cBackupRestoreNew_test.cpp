// The common base of the backup and restore without a database: construction, the installed
// server's folder, the logon retry limit, the archive error collector and its report, the texts
// that describe a database and an archive, service stop and start in every state of the
// service, the archiving progress and cancel, the archive test and the restart with its wait.
#include "ScopedEnv.h"
#include "backup/cBackupRestoreNew.h"
#include "backup/cDBInformation.h"
#include "doa/OracleError.h"
#include "support/BackupTestDoubles.h"
#include "support/BackupUnitDoubles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {
// The name GetServiceName is expected to give for the XE database set up by UseXE. Every service
// case keys the fake service layer's state and error maps by it, so a case only acts on the
// service the object asks for.
const QString serviceName = QStringLiteral("OracleServiceXE");

// The base with the descendants' operations scripted.
class TTestBackupRestore : public TcBaseBackupRestore {
public:
  using TcBaseBackupRestore::TcBaseBackupRestore;

  // What CheckArchive does: answer, or throw EUserCanceled when CheckCancels.
  bool CheckResult = true;
  // When set, CheckArchive throws EUserCanceled instead of answering. This lets TestArchive's
  // cancel path be driven apart from a check that merely fails.
  bool CheckCancels = false;
  // Counts AbortArchiving calls, so a test can tell whether progress handling or TestArchive
  // aborted the archiving, and how often.
  int AbortCalls = 0;
  // Names returned by GetArchivFileName by index; QStringList::value gives an empty string for an
  // index out of range.
  QStringList FileNames;
  // When set, it replaces the connection test, so the base's own TestConnection runs only when
  // this is empty.
  std::function<bool()> OnTestConnection;

  bool CheckArchivName(const QString &) override { return true; }
  QString GetArchivFileName(int Index) override { return FileNames.value(Index); }
  // Encodes stage and percent in one number so the recorded bar positions show both. For example,
  // stage 2 at 40 percent becomes 2*1000+40 = 2040, as the progress test expects.
  int GetTotalPosition(int Stage, int Percent) override { return Stage * 1000 + Percent; }
  // Same idea for the detail bar: stage 2 at 40 percent becomes 2*100+40 = 240.
  int GetDetailPosition(int Stage, int Percent) override { return Stage * 100 + Percent; }
  // Clears the base's FArchiveValid as well as counting. This is why a progress call that aborts
  // leaves ArchiveValid() false.
  void AbortArchiving() override {
    ++AbortCalls;
    FArchiveValid = false;
  }
  bool CheckArchive() override {
    if (CheckCancels)
      throw EUserCanceled();
    return CheckResult;
  }
  bool TestConnection() override {
    return OnTestConnection ? OnTestConnection() : TcBaseBackupRestore::TestConnection();
  }
  // Exposes the protected SetDBInfo, so tests can install a static database description in place
  // of one read from a server.
  void UseInfo(std::unique_ptr<TcParentDBInformation> Info) { SetDBInfo(std::move(Info)); }
};

// The doubles are declared before Object and so are destroyed after it. Object holds raw pointers
// to Params and Progress, which must outlive it.
struct TBase {
  std::shared_ptr<TRecordingParams> Params = std::make_shared<TRecordingParams>();
  std::shared_ptr<TFakeConnect> Connect = std::make_shared<TFakeConnect>();
  std::shared_ptr<TRecordingProgress> Progress = std::make_shared<TRecordingProgress>();
  std::unique_ptr<TTestBackupRestore> Object;

  // With WithProgress false a null progress is passed, and the base then creates and owns a
  // progress of its own.
  explicit TBase(bool WithProgress = true) {
    Object = std::make_unique<TTestBackupRestore>(WithProgress ? Progress.get() : nullptr, Connect,
                                                  Params.get(),
                                                  std::make_shared<TNullStartupRequestControler>());
  }
  // An XE database described by a static information whose home lies under Home.
  void UseXE(const QString &Home, const TDBFileMap &Files = {}) {
    // Describes a database with SID "XE" whose home is Home and whose files are the given map.
    // GetDBInfoText and GetServiceName draw on this description.
    Object->UseInfo(std::make_unique<TcStaticDBInformation>(Params.get(), QStringLiteral("XE"),
                                                            Home, QStringLiteral("10.2.0.1.0"),
                                                            QStringLiteral("dbhost"), true, Files));
  }
};

// Each of the three required pointers being null, or an empty server key, must make construction
// throw EAssertionFailed.
TEST(TcBaseBackupRestore, RequiresItsInterfacesAndTheServerKey) {
  auto params = std::make_shared<TRecordingParams>();
  auto connect = std::make_shared<TFakeConnect>();
  auto controller = std::make_shared<TNullStartupRequestControler>();
  EXPECT_THROW(TTestBackupRestore(nullptr, nullptr, params.get(), controller), EAssertionFailed);
  EXPECT_THROW(TTestBackupRestore(nullptr, connect, nullptr, controller), EAssertionFailed);
  EXPECT_THROW(TTestBackupRestore(nullptr, connect, params.get(), nullptr), EAssertionFailed);
  // Only the key is emptied here and the other arguments stay valid. This isolates the key check
  // from the pointer checks above.
  params->RegKey.clear();
  EXPECT_THROW(TTestBackupRestore(nullptr, connect, params.get(), controller), EAssertionFailed);

  TBase withProgress;
  // A progress passed in is used as is and not owned. Without one, the object owns a fresh,
  // uncancelled progress.
  EXPECT_FALSE(withProgress.Object->OwnsProgress());
  EXPECT_EQ(withProgress.Object->Progress(), withProgress.Progress.get());
  TBase without(false);
  EXPECT_TRUE(without.Object->OwnsProgress());
  ASSERT_NE(without.Object->Progress(), nullptr);
  EXPECT_FALSE(without.Object->Progress()->IsCanceled());
  EXPECT_EQ(without.Object->ServerRegKey(), without.Params->RegKey);
  EXPECT_FALSE(without.Object->ArchiveValid());
  EXPECT_FALSE(without.Object->Prepared());
  // The data connection starts from the fake host connection's logon, with no logon request made
  // yet.
  EXPECT_EQ(without.Object->DataConnect().UserName, QStringLiteral("owner"));
  EXPECT_EQ(without.Object->DataConnect().Password, QStringLiteral("secret"));
  EXPECT_EQ(without.Object->DataConnect().RequestCount(), 0);
}

TEST(TcBaseBackupRestore, AnswersForTheInterfacesItImplements) {
  TBase base;
  void *obj = nullptr;
  // The returned pointer must equal the object cast to IServiceInfo. With several bases that
  // interface pointer need not be the object's own address.
  EXPECT_EQ(base.Object->QueryInterface(QLatin1String(IServiceInfo::IID), &obj), S_OK_RESULT);
  EXPECT_EQ(obj, static_cast<IServiceInfo *>(base.Object.get()));
  // For an interface it does not implement, the result is E_NOINTERFACE and the out pointer is
  // reset to null.
  EXPECT_EQ(base.Object->QueryInterface(QLatin1String(IShowProgress::IID), &obj),
            E_NOINTERFACE_RESULT);
  EXPECT_EQ(obj, nullptr);
}

TEST(TcBaseBackupRestore, FindsTheInstalledServersFolderInTheRegistry) {
  struct TCase {
    const char *Name;
    bool KeyExists;
    QString Path; // null: no PATH value; "@" stands for an existing folder
    bool Installed;
    QString ServerPath; // "@" as above
  };
  // Each case pairs an optional PATH value with whether the server counts as installed and what
  // ServerPath reports. A missing folder still reports its path, while an empty PATH reports none.
  const TCase cases[] = {
      {"no key", false, QString(), false, QString()},
      {"key without PATH", true, QString(), false, QString()},
      {"PATH of a missing folder", true, QStringLiteral("/no/such/server"), false,
       QStringLiteral("/no/such/server")},
      {"PATH of an existing folder", true, QStringLiteral("@"), true, QStringLiteral("@")},
      {"PATH with blanks around", true, QStringLiteral("  @  "), true, QStringLiteral("@")},
      {"empty PATH", true, QStringLiteral(""), false, QString()},
  };
  for (const TCase &c : cases) {
    // A new environment for each case, and a folder name with a blank, so paths with spaces are
    // covered.
    TPrivateEnvironment env;
    const QString folder = env.Path() + QStringLiteral("/server home");
    QDir().mkpath(folder);
    // Replaces every '@' with the real folder. For example, "  @  " becomes the folder with blanks
    // around it, which must come back trimmed.
    const auto expand = [&folder](QString S) { return S.replace(u'@', folder); };
    if (c.KeyExists)
      TPrivateEnvironment::AddMachineKey(
          QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER"),
          c.Path.isNull() ? QString() : expand(c.Path));
    // The object is built only after the key is in place, so whatever it reads from the key sees
    // this case's value.
    TBase base;
    EXPECT_EQ(base.Object->IsServerInstalled(), c.Installed) << c.Name;
    EXPECT_EQ(base.Object->ServerPath(), expand(c.ServerPath)) << c.Name;
  }
}

TEST(TcDataConnect, AsksAgainUpToTheLimitAndThenGivesUp) {
  TFakeConnect connect;
  // Answer i is named by i, so the answer taken at request n is user(n-1). That is why the 999th
  // request leaves user998/pw998.
  for (int i = 0; i < TcDataConnect::MaxLogonRequests; ++i)
    connect.Answers.append({QStringLiteral("user%1").arg(i), QStringLiteral("pw%1").arg(i)});
  TcDataConnect data(&connect);
  for (int i = 0; i < 999; ++i)
    ASSERT_TRUE(data.RequestLogon()) << "request " << i + 1;
  EXPECT_EQ(data.UserName, QStringLiteral("user998"));
  EXPECT_EQ(data.Password, QStringLiteral("pw998"));
  // An answer is still queued, so the refusal that follows comes from the request count and not
  // from an empty queue.
  connect.Answers.append({QStringLiteral("late"), QStringLiteral("late")});
  try {
    data.RequestLogon();
    FAIL() << "the 1000th request was answered";
  } catch (const EManyWrongAnswers &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Перевищений ліміт правильних спроб підключення"));
  }
  EXPECT_EQ(connect.Requests, 999) << "the host is not asked a 1000th time";
  // Once over the limit, every later request throws again rather than resetting the count.
  EXPECT_THROW(data.RequestLogon(), EManyWrongAnswers);
}

TEST(TcDataConnect, ACancelledLogonDialogEndsTheAttempt) {
  TFakeConnect connect;
  // Only one answer is queued. The fake treats the second request, with nothing left to answer, as
  // a cancelled dialog.
  connect.Answers.append({QStringLiteral("u"), QStringLiteral("p")});
  TcDataConnect data(&connect);
  EXPECT_TRUE(data.RequestLogon());
  try {
    data.RequestLogon();
    FAIL() << "a cancel was taken as an answer";
  } catch (const EUserRejectQuest &e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Користувач відмовився від вводу параметрів підключення"));
  }
  // The cancelled request is counted too, giving two requests in all.
  EXPECT_EQ(data.RequestCount(), 2);
}

// A reference that names archive members "member<index>", so the checksum report can show names in
// place of indexes.
class TNamedEntries : public IArchivFileReference {
public:
  QString GetArchivFileName(int Index) override { return QStringLiteral("member%1").arg(Index); }
};

// Report writes at most one error: the heading, then each non-empty list under its own title, with
// the list entries joined by commas.
TEST(TcBadArchivHandler, ReportsWhatWasGatheredInOneMessage) {
  struct TCase {
    const char *Name;
    std::function<void(TcBadArchivHandler &)> Gather;
    QString Report; // empty: nothing is shown
  };
  TNamedEntries names;
  const QString head = QStringLiteral("Помилка при створенні архівного файлу");
  const TCase cases[] = {
      {"nothing gathered", [](TcBadArchivHandler &) {}, QString()},
      {"skipped files by reason",
       [](TcBadArchivHandler &h) {
         // Reason codes 2, 3 and 1 each get their own text. The entries keep the order of the
         // calls, not the order of the codes.
         h.DoSkippingFile(2, QStringLiteral("/a/SYSTEM.DBF"));
         h.DoSkippingFile(3, QStringLiteral("/a/UNDO.DBF"));
         h.DoSkippingFile(1, QStringLiteral("/a/TEMP.DBF"));
       },
       head + QStringLiteral("\r\nПропущені файли:\r\n/a/SYSTEM.DBF - помилка при спробі "
                             "відкрити.,/a/UNDO.DBF - помилка при створенні.,/a/TEMP.DBF - інша "
                             "помилка.")},
      {"bad checksum without a reference", [](TcBadArchivHandler &h) { h.DoBadCRC(4); },
       head +
           QStringLiteral("\r\nНевірна контрольна сума:\r\nПомилка в файлі архіву з індексом 4")},
      {"bad checksum named by the reference",
       [&names](TcBadArchivHandler &h) {
         // With a reference set, bad checksums are listed by member name. Without one, as in the
         // case above, the report shows a generic line with the index.
         h.SetArchivFileReference(&names);
         h.DoBadCRC(1);
         h.DoBadCRC(3);
       },
       head + QStringLiteral("\r\nНевірна контрольна сума:\r\nmember1,member3")},
      {"incomplete archive modes",
       [](TcBadArchivHandler &h) {
         // Modes 0, 1 and 2 each add their own note. Any other mode is rejected, as the next test
         // shows.
         h.DoInCompleteZip(0);
         h.DoInCompleteZip(1);
         h.DoInCompleteZip(2);
       },
       head + QStringLiteral("\r\nНесподіваний кінець файла:\r\nНе знайдено всіх файлів "
                             "архіву,Файл архіву неповний,Файл архіву має не zip-формат")},
      {"every list, in order",
       [](TcBadArchivHandler &h) {
         // The calls come in the order incomplete, checksum, skipped, yet the expected report
         // lists skipped, checksum, incomplete. The order of the sections is fixed by Report, not
         // by the calls.
         h.DoInCompleteZip(1);
         h.DoBadCRC(0);
         h.DoSkippingFile(2, QStringLiteral("x"));
       },
       head + QStringLiteral("\r\nПропущені файли:\r\nx - помилка при спробі відкрити.") +
           QStringLiteral("\r\nНевірна контрольна сума:\r\nПомилка в файлі архіву з індексом 0") +
           QStringLiteral("\r\nНесподіваний кінець файла:\r\nФайл архіву неповний")},
      {"cleared lists still report the failure",
       [](TcBadArchivHandler &h) {
         // Clear empties the lists but leaves the handler marked as failed, so the report is the
         // heading alone.
         h.DoBadCRC(0);
         h.Clear();
       },
       head},
  };
  for (const TCase &c : cases) {
    TcBadArchivHandler handler;
    TRecordingParams log;
    c.Gather(handler);
    // HasErrors is expected to be true exactly when some report is expected.
    EXPECT_EQ(handler.HasErrors(), !c.Report.isEmpty()) << c.Name;
    handler.Report(&log);
    if (c.Report.isEmpty())
      EXPECT_TRUE(log.Errors.isEmpty()) << c.Name;
    else
      EXPECT_EQ(log.Errors, QStringList{c.Report}) << c.Name;
  }
}

TEST(TcBadArchivHandler, AnUnknownIncompleteModeIsAProgrammingError) {
  TcBadArchivHandler handler;
  try {
    // Mode 3 must throw before anything is recorded, leaving InCompleteNotes empty.
    handler.DoInCompleteZip(3);
    FAIL() << "mode 3 was accepted";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().contains(
        QStringLiteral("No such IncopleteZipMode in procedure TDbBackup.DoInCompleteZip")));
  }
  EXPECT_TRUE(handler.InCompleteNotes.isEmpty());
}

TEST(TcBaseBackupRestore, DescribesTheDatabaseAndTheArchiveForTheLog) {
  TPrivateEnvironment env;
  // The home holds a blank, so paths under it must be quoted in the file list.
  const QString home = env.Path() + QStringLiteral("/ora home");
  QDir().mkpath(home + QStringLiteral("/database"));
  TBase base;
  // SYSTEM.DBF's full path has no blank and stays unquoted, while "REDO 1.LOG" does and is quoted.
  // The password file, derived as home/database/PWD<sid>.ora, is appended last and quoted because
  // the home holds a blank.
  base.UseXE(home, {TDBFile{"SYSTEM.DBF", "/u01/data", 0}, TDBFile{"REDO 1.LOG", "/u01/redo", 1}});
  const QString pwd = home + QStringLiteral("/database/PWDXE.ora");
  EXPECT_EQ(base.Object->GetDBInfoText(),
            QStringLiteral("Версія oracle: 10.2.0.1.0 (XE)\r\nOracle sid: XE\r\nOracle home: ") +
                home + QStringLiteral("\r\nLocalhost: dbhost\r\nInit.ora файл: ") + home +
                QStringLiteral("/database/initXE.ora\r\nФайл паролів: ") + pwd +
                QStringLiteral("\r\nФайли БД: /u01/data/SYSTEM.DBF,\"/u01/redo/REDO 1.LOG\",\"") +
                pwd + u'"');

  struct TCase {
    int Size;
    QString Shown;
  };
  // The shown size fits integer division by 6 plus one. For example, 600 gives 100+1 = 101, 599
  // gives 99+1 = 100, 5 gives 0+1 = 1, and 0 also shows 1.
  const TCase sizes[] = {{600, QStringLiteral("101")},
                         {599, QStringLiteral("100")},
                         {0, QStringLiteral("1")},
                         {5, QStringLiteral("1")},
                         {6, QStringLiteral("2")}};
  // The disk line is taken from the archive name's root, which is "/" for this absolute path.
  base.Object->SetArchiveName(QStringLiteral("/backups/UpdateBackup.bkp"));
  base.Object->SetDate(QStringLiteral("14.12.2026"));
  base.Object->SetTime(QStringLiteral("06:40:00"));
  base.Object->SetVersion(QStringLiteral("1.1.4.0"));
  base.Object->SetComment(QStringLiteral("перед оновленням"));
  for (const TCase &c : sizes) {
    base.Object->SetSize(c.Size);
    EXPECT_EQ(base.Object->GetArchivInfoText(),
              QStringLiteral("     Назва архіву: /backups/UpdateBackup.bkp\r\n"
                             "     Сервер: dbhost\r\n"
                             "     Диск: /\r\n"
                             "     Розмір: ") +
                  c.Shown +
                  QStringLiteral(" (Mb)\r\n"
                                 "     Дата створення копії: 14.12.2026\r\n"
                                 "     Час створення копії: 06:40:00\r\n"
                                 "     Версія програми: 1.1.4.0\r\n"
                                 "     Коментар: перед оновленням"))
        << c.Size;
  }
  // After UseXE the service name is built from the SID, matching serviceName.
  EXPECT_EQ(base.Object->GetServiceName(), serviceName);
}

// Without database information there is no SID to build the name from, so the call asserts.
TEST(TcBaseBackupRestore, ServiceNameNeedsTheDatabasesName) {
  TBase base;
  EXPECT_THROW(base.Object->GetServiceName(), EAssertionFailed);
}

// Any partial megabyte rounds up. For example, 1048577 bytes gives 2, while zero stays zero. 5 GiB
// is past the 32-bit range in bytes, so the input has to be 64-bit, and it yields 5120.
TEST(TcBaseBackupRestore, RoundsBytesUpToWholeMegabytes) {
  const QPair<int64_t, int> cases[] = {
      {0, 0},       {1, 1},         {1048575, 1},   {1048576, 1},
      {1048577, 2}, {10485760, 10}, {10485761, 11}, {int64_t(5) * 1024 * 1024 * 1024, 5120},
  };
  for (const auto &[bytes, mb] : cases)
    EXPECT_EQ(TcBaseBackupRestore::BytesToMBytesCeil(bytes), mb) << bytes;
}

TEST(TcBaseBackupRestore, SupportsArchivesOfMajorVersionTenOnTheSameEdition) {
  struct TCase {
    const char *Version;
    bool IsXE;
    bool Supported;
  };
  // Supported only when the major part is exactly 10 and followed by more parts, and the edition
  // flag matches the XE database. A bare "10", other majors, a non-numeric major and an empty
  // string are all refused.
  const TCase cases[] = {
      {"10.2.0.1.0", true, true},  {"10.1.0.5.0", true, true}, {"10", true, false},
      {"11.2.0.1.0", true, false}, {"9.2.0.1.0", true, false}, {"10.2.0.1.0", false, false},
      {"x.2", true, false},        {"", true, false},
  };
  TPrivateEnvironment env;
  TBase base;
  base.UseXE(env.Path());
  for (const TCase &c : cases)
    EXPECT_EQ(base.Object->IsArchiveVersionSupported(QLatin1String(c.Version), c.IsXE), c.Supported)
        << c.Version << (c.IsXE ? " XE" : " SE");
}

// Shared by the stop and start tests. In each test, Commands counts the calls of the command that
// test exercises.
struct TServiceCase {
  const char *Name;
  bool Exists;
  unsigned QueryError; // non-zero: the state cannot be read
  TServiceState State;
  bool CommandFails;
  // Expected
  bool Result;
  int Commands; // Stop (Start) calls of the service layer
  QString Error;
  TServiceState After;
};

// StopServer is true only when the service ends up stopped. Pending states are refused without a
// stop command, and a missing or unreadable service is reported as a failure.
TEST(TcBaseBackupRestore, StopServerOnlyAnswersTrueForAStoppedService) {
  const QString failed = QStringLiteral("Операцію перервано. Сервер не вдалося зупинити");
  using S = TServiceState;
  const TServiceCase cases[] = {
      {"running", true, 0, S::ssRunning, false, true, 1, QString(), S::ssStopped},
      {"paused", true, 0, S::ssPaused, false, true, 1, QString(), S::ssStopped},
      {"already stopped", true, 0, S::ssStopped, false, true, 0, QString(), S::ssStopped},
      {"stop fails, still running", true, 0, S::ssRunning, true, false, 1, failed, S::ssRunning},
      {"start pending", true, 0, S::ssStartPending, false, false, 0, failed, S::ssStartPending},
      // A stop that did not finish is not at rest, and is brought back to running.
      {"stop pending", true, 0, S::ssStopPending, false, false, 0, failed, S::ssRunning},
      {"continue pending", true, 0, S::ssContinuePending, false, false, 0, failed,
       S::ssContinuePending},
      {"pause pending", true, 0, S::ssPausePending, false, false, 0, failed, S::ssPausePending},
      {"no such service", false, 0, S::ssStopped, false, false, 0, failed, S::ssStopped},
      {"state cannot be read", true, ERROR_BAD_CONFIGURATION, S::ssRunning, false, false, 0, failed,
       S::ssRunning},
  };
  TPrivateEnvironment env;
  for (const TServiceCase &c : cases) {
    // Installs a fresh fake service layer for each case, so call counts and states begin empty.
    TFakeServiceScope services;
    if (c.Exists)
      services.Control->States[serviceName] = c.State;
    if (c.QueryError)
      services.Control->Unreadable[serviceName] = c.QueryError;
    services.Control->StopFails = c.CommandFails;
    TBase base;
    base.UseXE(env.Path());
    EXPECT_EQ(base.Object->StopServer(), c.Result) << c.Name;
    EXPECT_EQ(services.Control->StopCalls, c.Commands) << c.Name;
    // Only an existing stop-pending service gets a start: the unfinished stop is brought back to
    // running instead of being left half-way.
    EXPECT_EQ(services.Control->StartCalls, c.State == S::ssStopPending && c.Exists ? 1 : 0)
        << c.Name;
    EXPECT_EQ(base.Params->Errors, c.Error.isEmpty() ? QStringList() : QStringList{c.Error})
        << c.Name;
    if (c.Exists) {
      EXPECT_EQ(services.Control->States.value(serviceName), c.After) << c.Name;
    }
  }
}

// Unlike stop, start-pending and continue-pending count as success with no command. A missing or
// unreadable service returns false without logging an error.
TEST(TcBaseBackupRestore, StartServerStartsAStoppedServiceAndLogsSuccess) {
  const QString started = QStringLiteral("Запуск серверу БД виконано успішно");
  const QString failed = QStringLiteral("Не вдалося запустити сервер БД");
  using S = TServiceState;
  const TServiceCase cases[] = {
      {"stopped", true, 0, S::ssStopped, false, true, 1, QString(), S::ssRunning},
      {"paused", true, 0, S::ssPaused, false, true, 1, QString(), S::ssRunning},
      {"already running", true, 0, S::ssRunning, false, true, 0, QString(), S::ssRunning},
      {"start fails", true, 0, S::ssStopped, true, false, 1, failed, S::ssStopped},
      {"start pending", true, 0, S::ssStartPending, false, true, 0, QString(), S::ssStartPending},
      {"continue pending", true, 0, S::ssContinuePending, false, true, 0, QString(),
       S::ssContinuePending},
      // A stop that did not finish ends only by a start.
      {"stop pending", true, 0, S::ssStopPending, false, true, 1, QString(), S::ssRunning},
      {"stop pending, start fails", true, 0, S::ssStopPending, true, false, 1, failed,
       S::ssStopPending},
      {"pause pending", true, 0, S::ssPausePending, false, false, 0, failed, S::ssPausePending},
      {"no such service", false, 0, S::ssStopped, false, false, 0, QString(), S::ssStopped},
      {"state cannot be read", true, ERROR_BAD_CONFIGURATION, S::ssStopped, false, false, 0,
       QString(), S::ssStopped},
  };
  TPrivateEnvironment env;
  for (const TServiceCase &c : cases) {
    TFakeServiceScope services;
    if (c.Exists)
      services.Control->States[serviceName] = c.State;
    if (c.QueryError)
      services.Control->Unreadable[serviceName] = c.QueryError;
    services.Control->StartFails = c.CommandFails;
    TBase base;
    base.UseXE(env.Path());
    EXPECT_EQ(base.Object->StartServer(), c.Result) << c.Name;
    EXPECT_EQ(services.Control->StartCalls, c.Commands) << c.Name;
    // Starting never issues a stop, in any state.
    EXPECT_EQ(services.Control->StopCalls, 0) << c.Name;
    EXPECT_EQ(base.Params->Errors, c.Error.isEmpty() ? QStringList() : QStringList{c.Error})
        << c.Name;
    // The success message is logged exactly when StartServer returns true.
    EXPECT_EQ(base.Params->Logs.contains(started), c.Result) << c.Name;
    if (c.Exists) {
      EXPECT_EQ(services.Control->States.value(serviceName), c.After) << c.Name;
    }
  }
}

TEST(TcBaseBackupRestore, ClosesAndReopensTheApplicationsConnection) {
  for (const bool open : {true, false}) {
    TBase base;
    base.Connect->ConnectedFlag = open;
    // Closing records whether the connection was open. The restore reconnects only in that case,
    // then clears the flag.
    base.Object->CloseApplicationConnection();
    EXPECT_FALSE(base.Connect->IsConnected());
    EXPECT_EQ(base.Object->WasConnected(), open);
    base.Object->RestoreApplicationConnection();
    EXPECT_EQ(base.Connect->IsConnected(), open);
    EXPECT_EQ(base.Connect->ConnectCalls, open ? 1 : 0);
    EXPECT_FALSE(base.Object->WasConnected());
    // A second restore finds the flag cleared and does not connect again.
    base.Object->RestoreApplicationConnection();
    EXPECT_EQ(base.Connect->ConnectCalls, open ? 1 : 0) << "reopened only once";
  }
}

TEST(TcBaseBackupRestore, ArchiveProgressMovesTheBarsStopsOnErrorsAndRaisesOnCancel) {
  {
    TBase base;
    // Through the scripted position functions, stage 2 at 40 percent lands at 240 on the detail
    // bar and 2040 on the total bar.
    base.Object->SetStage(2);
    base.Object->DoArchiveProgress(40);
    EXPECT_EQ(base.Progress->DetailPositions, QList<int>{240});
    EXPECT_EQ(base.Progress->TotalPositions, QList<int>{2040});
    EXPECT_EQ(base.Object->AbortCalls, 0);
  }
  {
    TBase base;
    QList<int> seen;
    // An external handler gets the raw percent, and the built-in bars are left untouched.
    base.Object->ExternalProgress = [&seen](int Percent) { seen.append(Percent); };
    base.Object->DoArchiveProgress(7);
    EXPECT_EQ(seen, QList<int>{7});
    EXPECT_TRUE(base.Progress->TotalPositions.isEmpty()) << "the external handler replaces it";
  }
  {
    TBase base;
    // An error already gathered makes the next progress call abort the archiving once. This clears
    // the validity set just before and moves no bar.
    base.Object->BadArchiveHandler().DoBadCRC(0);
    base.Object->SetArchiveValid(true);
    base.Object->DoArchiveProgress(50);
    EXPECT_EQ(base.Object->AbortCalls, 1);
    EXPECT_FALSE(base.Object->ArchiveValid());
    EXPECT_TRUE(base.Progress->TotalPositions.isEmpty());
  }
  {
    TBase base;
    // A progress that reports a cancel makes the call throw EUserCanceled before any bar moves.
    base.Progress->CancelWhen = [](int) { return true; };
    try {
      base.Object->DoArchiveProgress(10);
      FAIL() << "a cancel went unnoticed";
    } catch (const EUserCanceled &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Операцію відмінено"));
    }
    EXPECT_TRUE(base.Progress->TotalPositions.isEmpty());
  }
}

TEST(TcBaseBackupRestore, TestArchiveTellsACancelFromAFailedCheck) {
  struct TCase {
    const char *Name;
    bool CheckResult;
    bool Cancels;
    bool Result;
    bool Valid;
    int Aborts;
  };
  const TCase cases[] = {
      {"check passes", true, false, true, true, 0},
      {"check fails", false, false, true, false, 0},
      {"user cancels", true, true, false, false, 1},
  };
  for (const TCase &c : cases) {
    TBase base;
    base.Object->CheckResult = c.CheckResult;
    base.Object->CheckCancels = c.Cancels;
    // Validity starts at the opposite of the expected value, so the test shows TestArchive itself
    // sets it.
    base.Object->SetArchiveValid(!c.Valid);
    // TestArchive returns false only on a cancel. A failed check still returns true but leaves the
    // archive invalid, while a cancel aborts once and logs its message.
    EXPECT_EQ(base.Object->TestArchive(), c.Result) << c.Name;
    EXPECT_EQ(base.Object->ArchiveValid(), c.Valid) << c.Name;
    EXPECT_EQ(base.Object->AbortCalls, c.Aborts) << c.Name;
    EXPECT_EQ(base.Params->Logs.contains(QStringLiteral("Операцію перервано користувачем.")),
              c.Cancels)
        << c.Name;
  }
}

// A controller that answers as scripted and cancels the wait after WaitChecks queries.
class TScriptedController : public IStartupRequestController {
public:
  // Answers to the three questions; Calls records the order of questions and wait steps; Texts
  // records each wait text shown.
  bool Restart = true;
  bool Wait = false;
  bool ContinueWithout = false;
  int WaitChecks = 1000;
  QStringList Calls;
  QStringList Texts;

  bool AskRestartServer() override {
    Calls.append(QStringLiteral("AskRestart"));
    return Restart;
  }
  bool AskWaitForStartup() override {
    Calls.append(QStringLiteral("AskWait"));
    return Wait;
  }
  bool AskContinueWithoutConnection() override {
    Calls.append(QStringLiteral("AskContinue"));
    return ContinueWithout;
  }
  // Runs the action inline, so the service is stopped and started within Restart itself.
  void RunRestart(const TNotifyAction &Action) override {
    Calls.append(QStringLiteral("RunRestart"));
    Action();
  }
  void RunWait(const TNotifyAction &Step) override {
    Calls.append(QStringLiteral("RunWait"));
    Step();
  }
  void SetWaitText(const QString &Text) override { Texts.append(Text); }
  void BeginWait() override { Calls.append(QStringLiteral("BeginWait")); }
  // Post-decrement: with WaitChecks at 2 the first two queries answer false and the third cancels.
  bool IsWaitCanceled() override { return WaitChecks-- <= 0; }
  void EndWait() override { Calls.append(QStringLiteral("EndWait")); }
};

// Connection tests answered in turn: "ok", "wait" (server starting), "unknown", "mustnt".
class TScriptedService : public IServiceInfo {
public:
  QStringList Answers;
  int Tests = 0;
  QString GetServiceName() override { return serviceName; }
  bool TestConnection() override {
    ++Tests;
    // Takes the next scripted answer, or "ok" once the script runs out.
    const QString answer = Answers.isEmpty() ? QStringLiteral("ok") : Answers.takeFirst();
    // A "wait" answer carries the code of a server starting or stopping; every other thrown answer
    // carries the no-listener code.
    const EOracleError cause(answer == QLatin1String("wait") ? oraStartingOrStopping
                                                             : oraNoListener,
                             QStringLiteral("cause"));
    if (answer == QLatin1String("wait"))
      throw ESusspectedWaitStartupException(cause, nullptr);
    if (answer == QLatin1String("unknown"))
      throw EUnknownServerConnectError(cause, nullptr);
    if (answer == QLatin1String("mustnt"))
      throw EMustntQuest();
    return true;
  }
};

TEST(TServerStartupController, RestartsTheServiceAndWaitsAsTheUserDecides) {
  struct TCase {
    const char *Name;
    bool Restart, Wait, ContinueWithout;
    int WaitChecks;
    QStringList Answers;
    // Expected
    bool Result;
    bool Connected;
    int Restarts; // stop-and-start cycles of the service
    QStringList Errors;
  };
  const QString mustnt =
      QStringLiteral("В даному режимі немає можливости \r\nотримати логін та пароль користувача");
  // Restarts is 1 whenever the user accepts the restart. Connected is true only when a test
  // finally answers "ok", even in cases where Restart returns true.
  const TCase cases[] = {
      {"user refuses the restart", false, false, false, 0, {}, false, false, 0, {}},
      {"server answers at once", true, false, false, 0, {"ok"}, true, true, 1, {}},
      {"unknown error, user goes on", true, false, true, 0, {"unknown"}, true, false, 1, {}},
      {"unknown error, user stops", true, false, false, 0, {"unknown"}, false, false, 1, {}},
      {"starting, no wait, user goes on", true, false, true, 0, {"wait"}, true, false, 1, {}},
      {"starting, wait until it answers",
       true,
       true,
       false,
       100,
       {"wait", "wait", "wait", "ok"},
       true,
       true,
       1,
       {}},
      {"starting, wait cancelled",
       true,
       true,
       false,
       2,
       {"wait", "wait", "wait", "wait"},
       false,
       false,
       1,
       {}},
      {"starting, then a reported failure",
       true,
       true,
       false,
       100,
       {"wait", "mustnt"},
       false,
       false,
       1,
       {mustnt}},
      {"reported failure at once", true, false, false, 0, {"mustnt"}, false, false, 1, {mustnt}},
  };
  for (const TCase &c : cases) {
    TFakeServiceScope services;
    services.Control->States[serviceName] = TServiceState::ssRunning;
    TScriptedController controller;
    controller.Restart = c.Restart;
    controller.Wait = c.Wait;
    controller.ContinueWithout = c.ContinueWithout;
    controller.WaitChecks = c.WaitChecks;
    TScriptedService service;
    service.Answers = c.Answers;
    TRecordingParams params;
    TServerStartupController startup(&controller, &params, &service);
    // A clock that moves on 61 seconds at each reading, from just before midnight.
    qint64 now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 30)).toMSecsSinceEpoch();
    // std::exchange returns the reading before the step, so each reading is 61000 ms after the
    // previous one.
    startup.Clock = [&now] { return std::exchange(now, now + 61000); };
    // Starts at the opposite of the expected value, so Restart must write it in every case.
    bool connected = !c.Connected;
    EXPECT_EQ(startup.Restart(connected), c.Result) << c.Name;
    EXPECT_EQ(connected, c.Connected) << c.Name;
    EXPECT_EQ(services.Control->StopCalls, c.Restarts) << c.Name;
    EXPECT_EQ(services.Control->StartCalls, c.Restarts) << c.Name;
    // Every case ends with the service running, because stop and start always come in pairs.
    EXPECT_EQ(services.Control->States.value(serviceName), TServiceState::ssRunning) << c.Name;
    EXPECT_EQ(params.Errors, c.Errors) << c.Name;
    if (c.Wait && c.Restart) {
      EXPECT_TRUE(controller.Calls.contains(QStringLiteral("BeginWait"))) << c.Name;
      EXPECT_EQ(controller.Calls.last(), QStringLiteral("EndWait")) << c.Name;
      ASSERT_FALSE(controller.Texts.isEmpty()) << c.Name;
      // The first text is read one tick after the wait began, past midnight.
      EXPECT_EQ(controller.Texts.first(),
                QStringLiteral("Перевірка підключення триває 00:01:01..."));
    }
  }
}
} // namespace

namespace {
// An unknown error during the wait leaves Restart as an exception, yet the wait display is still
// closed. Here that happens after three tests: two "wait" answers and then the unknown one.
TEST(TServerStartupController, AnUnexpectedErrorDuringTheWaitPassesButClosesTheWaitDisplay) {
  TFakeServiceScope services;
  services.Control->States[serviceName] = TServiceState::ssRunning;
  TScriptedController controller;
  controller.Wait = true;
  TScriptedService service;
  service.Answers = {QStringLiteral("wait"), QStringLiteral("wait"), QStringLiteral("unknown")};
  TRecordingParams params;
  TServerStartupController startup(&controller, &params, &service);
  bool connected = true;
  EXPECT_THROW(startup.Restart(connected), EUnknownServerConnectError);
  EXPECT_EQ(service.Tests, 3);
  ASSERT_FALSE(controller.Calls.isEmpty());
  EXPECT_EQ(controller.Calls.last(), QStringLiteral("EndWait"));
  // The wait is begun only once even though the server answered "wait" twice.
  EXPECT_EQ(controller.Calls.count(QStringLiteral("BeginWait")), 1);
}
} // namespace

namespace {
TEST(TcBaseBackupRestore, SqlToolProbeAnswersWhetherTheToolCouldBeStarted) {
  const ScopedEnv tool("TOVEK_SQLPLUS");
  QTemporaryDir dir;
  const QString script = dir.path() + QStringLiteral("/sqlplus-args");
  {
    // A stand-in tool that records its arguments, so the probe's command line is seen.
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho \"$@\" > \"$0.out\"\nexit 3\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  struct TCase {
    const char *Name;
    QString Program;
    bool Available;
  };
  const TCase cases[] = {
      {"a tool that runs, whatever its exit code", script, true},
      {"no such program", dir.path() + QStringLiteral("/missing-sqlplus"), false},
  };
  for (const TCase &c : cases) {
    qputenv("TOVEK_SQLPLUS", QFile::encodeName(c.Program));
    // SqlPlusProgram returns the variable's value unchanged.
    EXPECT_EQ(SqlPlusProgram(), c.Program) << c.Name;
    TBase base;
    EXPECT_EQ(base.Object->IsSqlPlusAvailable(), c.Available) << c.Name;
  }
  QFile out(script + QStringLiteral(".out"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  // Only the first case runs a program, so the file holds the probe's arguments "/nolog" and
  // "exit".
  EXPECT_EQ(out.readAll(), QByteArray("/nolog exit\n"));
}

TEST(ExtractFileDrive, IsTheRootOfAnAbsolutePath) {
  const QPair<const char *, const char *> cases[] = {
      {"/u01/oradata/XE", "/"}, {"/", "/"}, {"relative/path", ""}, {"", ""}, {"C:\\oracle", ""},
  };
  for (const auto &[path, drive] : cases)
    EXPECT_EQ(ExtractFileDrive(QString::fromUtf8(path)), QString::fromUtf8(drive)) << path;
}
} // namespace
