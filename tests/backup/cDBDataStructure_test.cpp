// The shared types of the backup and restore: the installed server's registry key, the
// interfaced objects whose lifetime belongs to their owner, the controller that asks nothing and
// the messages of the connection exceptions.
#include "backup/cDBDataStructure.h"
#include "doa/OracleError.h"
#include "support/BackupUnitDoubles.h"

#include <gtest/gtest.h>

namespace {
const QString serverKey = QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER");
const QString wenloKey = QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER_Wenlo");

struct TKeyCase {
  const char *Name;
  QStringList MachineKeys; // created under HKEY_LOCAL_MACHINE
  QStringList UserKeys;    // created under HKEY_CURRENT_USER
  QString Expected;
};

// The cases show how the lookup decides: the key name is matched regardless of case, a subkey
// counts as proof that SERVER exists, a sibling that merely starts with SERVER (SERVER2) does not,
// and a SERVER key under HKEY_CURRENT_USER is ignored. In each of those failing cases the answer
// falls back to wenloKey.
TEST(GetInstalledServerKey, ChoosesTheServerKeyOnlyWhenItExistsOnTheMachine) {
  const TKeyCase cases[] = {
      {"neither key", {}, {}, wenloKey},
      {"only SERVER", {serverKey}, {}, serverKey},
      {"only SERVER_Wenlo", {wenloKey}, {}, wenloKey},
      {"both keys", {serverKey, wenloKey}, {}, serverKey},
      {"SERVER spelt in another case",
       {QStringLiteral("software\\dalmek\\installedcomponents\\server")},
       {},
       serverKey},
      {"a subkey of SERVER", {serverKey + QStringLiteral("\\Options")}, {}, serverKey},
      {"a sibling whose name starts with SERVER",
       {QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER2")},
       {},
       wenloKey},
      {"SERVER only for the current user", {}, {serverKey}, wenloKey},
  };
  for (const TKeyCase &c : cases) {
    // A new TPrivateEnvironment is built for each case. The later cases that expect wenloKey rely
    // on keys from earlier cases, such as "both keys", not carrying over into them.
    TPrivateEnvironment env;
    for (const QString &key : c.MachineKeys)
      TPrivateEnvironment::AddMachineKey(key);
    for (const QString &key : c.UserKeys) {
      TRegistry user(HKEY::HKEY_CURRENT_USER);
      // The key is opened with the second argument set to true under HKEY_CURRENT_USER only, so
      // the machine hive stays empty for this case.
      user.OpenKey(QStringLiteral("\\") + key, true);
    }
    EXPECT_EQ(GetInstalledServerKey(), c.Expected) << c.Name;
  }
}

// Reports its own destruction, so that a test sees when a release frees it.
class TWatchedProgress : public TcNullIShowProgressImp {
public:
  explicit TWatchedProgress(bool &Destroyed) : FDestroyed(Destroyed) {}
  ~TWatchedProgress() override { FDestroyed = true; }

private:
  // This refers to the caller's flag, so the flag must outlive the object. The destructor writes
  // to it when a release finally deletes the object.
  bool &FDestroyed;
};

// Before Done, _AddRef and _Release both return 1 and never free the object, however many times
// they are called. After Done, FreeOnRelease turns true: _AddRef still returns 1, and the next
// _Release returns 0 and deletes the object.
TEST(TcNullIShowProgressImp, SurvivesReleasesUntilDoneThenTheFirstReleaseFreesIt) {
  bool destroyed = false;
  auto *progress = new TWatchedProgress(destroyed);
  EXPECT_FALSE(progress->FreeOnRelease());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(progress->_AddRef(), 1);
    EXPECT_EQ(progress->_Release(), 1);
  }
  // An unpaired release before Done still reports 1 and leaves the object alive, because the count
  // is not really decremented in this mode.
  EXPECT_EQ(progress->_Release(), 1);
  EXPECT_FALSE(destroyed);
  // Every operation does nothing and the cancel query says no.
  progress->Init(QStringLiteral("a"), QStringLiteral("b"));
  progress->SetTotalProgress(0, 100, 50);
  progress->SetDetailProgress(0, 100, 50);
  progress->SetTotalTitle(QStringLiteral("t"));
  progress->SetDetailTitle(QStringLiteral("d"));
  progress->SetTotalPosition(1);
  progress->SetDetailPosition(1);
  EXPECT_FALSE(progress->IsCanceled());
  EXPECT_FALSE(destroyed);

  progress->Done();
  EXPECT_TRUE(progress->FreeOnRelease());
  // Done only switches the object into free-on-release mode. The deletion waits for the next
  // _Release.
  EXPECT_FALSE(destroyed) << "Done alone frees nothing";
  EXPECT_EQ(progress->_AddRef(), 1);
  EXPECT_FALSE(destroyed);
  // From here on the object has been deleted, so progress must not be touched again.
  EXPECT_EQ(progress->_Release(), 0);
  EXPECT_TRUE(destroyed);
}

// The IID is matched without regard to case, since the lowercased IShowProgress IID is accepted.
// An empty IID and the IIDs of unimplemented interfaces are refused.
TEST(TcNullInterfacedObject, AnswersOnlyForTheInterfacesItImplements) {
  TcNullIShowProgressImp progress;
  struct TCase {
    QString IID;
    bool Implemented;
  };
  const TCase cases[] = {
      {QLatin1String(IShowProgress::IID), true},
      {QString::fromLatin1(IShowProgress::IID).toLower(), true},
      {QLatin1String(IStartupRequestController::IID), false},
      {QLatin1String(IApplicationParams::IID), false},
      {QString(), false},
  };
  for (const TCase &c : cases) {
    // obj starts as a non-null value, so the test can see that a refusal writes nullptr into it
    // rather than leaving it unchanged.
    void *obj = reinterpret_cast<void *>(0x1);
    const long result = progress.QueryInterface(c.IID, &obj);
    if (c.Implemented) {
      EXPECT_EQ(result, S_OK_RESULT) << c.IID.toStdString();
      // The expected pointer is the IShowProgress subobject, cast explicitly, because under
      // multiple inheritance its address can differ from &progress.
      EXPECT_EQ(obj, static_cast<IShowProgress *>(&progress));
    } else {
      // 0x80004002 is the COM E_NOINTERFACE result.
      EXPECT_EQ(result, long(0x80004002L)) << c.IID.toStdString();
      EXPECT_EQ(obj, nullptr);
    }
  }
}

// RunRestart calls its action at once and synchronously, while RunWait never calls its step. The
// wait calls BeginWait, SetWaitText and EndWait have no visible effect.
TEST(TNullStartupRequestControler, AllowsTheRestartAndNothingElse) {
  TNullStartupRequestControler controller;
  EXPECT_TRUE(controller.AskRestartServer());
  EXPECT_FALSE(controller.AskWaitForStartup());
  EXPECT_FALSE(controller.AskContinueWithoutConnection());
  EXPECT_FALSE(controller.IsWaitCanceled());
  int restarts = 0;
  int steps = 0;
  controller.RunRestart([&restarts] { ++restarts; });
  controller.RunWait([&steps] { ++steps; });
  controller.BeginWait();
  controller.SetWaitText(QStringLiteral("x"));
  controller.EndWait();
  EXPECT_EQ(restarts, 1) << "the restart action runs at once";
  EXPECT_EQ(steps, 0) << "no wait is driven";
}

// Each message is checked through the common Exception base. ENotEnableFileGroup places its group
// number, here 7, inside quotes in the text.
TEST(BackupExceptions, CarryTheSystemsMessages) {
  struct TCase {
    const char *Name;
    std::function<void()> Raise;
    QString Message;
  };
  const TCase cases[] = {
      {"EMustntQuest", [] { throw EMustntQuest(); },
       QStringLiteral("В даному режимі немає можливости \r\nотримати логін та пароль користувача")},
      {"EUserRejectQuest", [] { throw EUserRejectQuest(); },
       QStringLiteral("Користувач відмовився від вводу параметрів підключення")},
      {"EManyWrongAnswers", [] { throw EManyWrongAnswers(); },
       QStringLiteral("Перевищений ліміт правильних спроб підключення")},
      {"ENotEnableFileGroup", [] { throw ENotEnableFileGroup(7); },
       QStringLiteral("Розробнику. Тип файлу '7' не очікується")},
  };
  for (const TCase &c : cases) {
    try {
      c.Raise();
      ADD_FAILURE() << c.Name << " raised nothing";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Name;
    }
  }
  // Only the host's refusal to ask ends a wait as a reported connection failure.
  EXPECT_THROW(throw EMustntQuest(), ETestConnectException);
}

// The wrapper's message is the fixed prefix "Помилка підключення до БД \r\n" followed by the
// cause's message. For example, cause text "could not connect…" yields that prefix plus the
// cause's full Message().
TEST(EUnknownServerConnectError, KeepsItsCauseAndItsCausesMessageUnchanged) {
  struct TCase {
    int Code;
    QString Text;
    bool StartingOrStopping;
  };
  const TCase cases[] = {
      {oraNoListener, QStringLiteral("could not connect to server: No such file"), false},
      {oraOtherError, QStringLiteral("текст з \r\n двома рядками"), false},
      {oraStartingOrStopping, QStringLiteral("the database system is starting up"), true},
  };
  for (const TCase &c : cases) {
    // The cause's message is taken from a separately built EOracleError, because Message() may
    // format the code and text together.
    const QString causeMessage = EOracleError(c.Code, c.Text).Message();
    try {
      try {
        throw EOracleError(c.Code, c.Text);
      } catch (EOracleError &e) {
        if (c.StartingOrStopping)
          throw ESusspectedWaitStartupException(e);
        throw EUnknownServerConnectError(e);
      }
    } catch (const EUnknownServerConnectError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Помилка підключення до БД \r\n") + causeMessage);
      EXPECT_EQ(e.CauseMessage(), causeMessage);
      EXPECT_EQ(dynamic_cast<const ESusspectedWaitStartupException *>(&e) != nullptr,
                c.StartingOrStopping);
      ASSERT_TRUE(e.Cause()) << "the cause is kept";
      try {
        // Cause() is kept as a std::exception_ptr, and rethrowing it is the only way to recover
        // the original type and code.
        std::rethrow_exception(e.Cause());
      } catch (const EOracleError &cause) {
        EXPECT_EQ(cause.ErrorCode(), c.Code);
        EXPECT_EQ(cause.Message(), causeMessage);
      } catch (...) {
        ADD_FAILURE() << "the kept cause is not the Oracle error";
      }
    }
  }
}
} // namespace
