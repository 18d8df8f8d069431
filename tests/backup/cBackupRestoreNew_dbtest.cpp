// The connection test of the backup and restore against the test cluster: a mistyped password
// is asked for again until it is right, a cancelled logon ends the attempt, and a server that
// cannot be reached is reported with the connection error that caused it.
#include "ScopedEnv.h"
#include "TestEnv.h"
#include "backup/cDBBackup.h"
#include "doa/OracleError.h"
#include "support/BackupTestDoubles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TConnectCase {
  const char *Name;
  QString FirstPassword;      // "@" stands for the right one
  QStringList LaterPasswords; // answers to the logon requests, in turn
  bool Connects;
  int Requests;
};

TEST(TcBaseBackupRestoreConnection, AsksForTheLogonAgainUntilItIsRightOrCancelled) {
  TOVEK_REQUIRE_DB();
  testenv::UseTestDatabaseAsLocal();
  const QString user = testenv::OwnerLogon()->user;
  const QString right = testenv::OwnerLogon()->password;
  const TConnectCase cases[] = {
      {"right at once", QStringLiteral("@"), {}, true, 0},
      {"mistyped twice, then right",
       QStringLiteral("wrong"),
       {QStringLiteral("still wrong"), QStringLiteral("@")},
       true,
       2},
      {"mistyped, then the dialog cancelled", QStringLiteral("wrong"), {}, false, 1},
  };
  for (const TConnectCase &c : cases) {
    auto params = std::make_shared<TRecordingParams>();
    auto connect = std::make_shared<TFakeConnect>(
        user, c.FirstPassword == QLatin1String("@") ? right : c.FirstPassword);
    for (const QString &password : c.LaterPasswords)
      connect->Answers.append({user, password == QLatin1String("@") ? right : password});
    TcDBBackup backup(nullptr, connect, params.get(),
                      std::make_shared<TNullStartupRequestControler>());
    if (c.Connects) {
      EXPECT_TRUE(backup.TestConnection()) << c.Name;
      EXPECT_FALSE(backup.GetSession(false)->Connected()) << c.Name << ": left disconnected";
      EXPECT_EQ(backup.DataConnect().Password, right) << c.Name;
    } else {
      EXPECT_THROW(backup.TestConnection(), EUserRejectQuest) << c.Name;
    }
    EXPECT_EQ(connect->Requests, c.Requests) << c.Name;
    EXPECT_TRUE(params->Errors.isEmpty()) << c.Name;
  }
}

TEST(TcBaseBackupRestoreConnection, AnUnreachableServerIsReportedWithItsCause) {
  TOVEK_REQUIRE_DB();
  testenv::UseTestDatabaseAsLocal();
  QTemporaryDir nowhere; // a socket folder where no server listens
  const ScopedEnv host("PGHOST", QFile::encodeName(nowhere.path()));
  auto params = std::make_shared<TRecordingParams>();
  auto connect =
      std::make_shared<TFakeConnect>(testenv::OwnerLogon()->user, testenv::OwnerLogon()->password);
  TcDBBackup backup(nullptr, connect, params.get(),
                    std::make_shared<TNullStartupRequestControler>());
  try {
    backup.TestConnection();
    ADD_FAILURE() << "a server that is not there answered";
  } catch (const ESusspectedWaitStartupException &) {
    ADD_FAILURE() << "an unreachable server is not one that is starting";
  } catch (const EUnknownServerConnectError &e) {
    ASSERT_TRUE(e.Cause());
    try {
      std::rethrow_exception(e.Cause());
    } catch (const EOracleError &cause) {
      EXPECT_NE(cause.ErrorCode(), oraInvalidLogon);
      EXPECT_EQ(e.Message(), QStringLiteral("Помилка підключення до БД \r\n") + cause.Message());
    } catch (...) {
      ADD_FAILURE() << "the cause is not the session's error";
    }
  }
  EXPECT_EQ(connect->Requests, 0) << "no logon is asked for";
}
} // namespace
