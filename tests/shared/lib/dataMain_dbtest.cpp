// The data module: a fresh session is left without logon, and every logon gets the Ukrainian
// session settings, the trace name and the seed.
#include "DbModule.h"
#include "DbSession.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "shared/lib/dataMain.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Each test builds its own TdmMain only after the database check and the switch to the test
// database as the local one, and points the global dmMain at it, so code that reaches the module
// through that global uses this instance.
class DataMainTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    Module = std::make_unique<TdmMain>();
    dmMain = Module.get();
  }
  // The module is destroyed first, then the global query debug hook is reset, so a hook installed
  // by one test never reaches the next one.
  void TearDown() override {
    Module.reset();
    ResetOracleQueryDebugHook();
  }
  void logOn() { LogOnAsOwner(*Module->ossnMain); }
  std::unique_ptr<TdmMain> Module;
};

TEST_F(DataMainTest, StartsDisconnectedWithoutLogon) {
  EXPECT_FALSE(Module->ossnMain->Connected());
  EXPECT_TRUE(Module->ossnMain->LogonUsername.isEmpty());
  EXPECT_TRUE(Module->ossnMain->LogonPassword.isEmpty());
  EXPECT_TRUE(Module->ossnMain->LogonDatabase.isEmpty());
  EXPECT_TRUE(Module->ossnMain->RollbackOnDisconnect);
  EXPECT_EQ(dmMain, Module.get());
}

// The module names dict_messages as its message table. A row there for constraint
// DICT_SETTING_PKEY with action 'I' replaces the server's text for a duplicate insert, giving
// "ORA-00001: " followed by the row's text.
TEST_F(DataMainTest, ConstraintErrorsTakeTheirTextFromDictMessages) {
  EXPECT_EQ(Module->ossnMain->MessageTable, QStringLiteral("dict_messages"));
  logOn();
  TOracleSession &s = *Module->ossnMain;
  // Leftover probe rows from an earlier run are removed first, so the two inserts below cannot hit
  // the key themselves.
  Exec(s, QStringLiteral("delete from dict_setting where setting_id like 'DM_PROBE%'"));
  Exec(s, QStringLiteral("insert into dict_setting values ('DM_PROBE', '1'), ('DM_PROBE2', '2')"));
  Exec(s, QStringLiteral("insert into dict_messages values ('DICT_SETTING_PKEY', 'I', null, "
                         "'Такий параметр уже записано')"));
  struct Case {
    const char *statement;
    const char *message;
  } cases[] = {
      {"insert into dict_setting values ('DM_PROBE', '2')",
       "ORA-00001: Такий параметр уже записано"},
      // The row names inserts only: an update keeps the server's text.
      {"update dict_setting set setting_id = 'DM_PROBE' where setting_id = 'DM_PROBE2'", nullptr},
  };
  // Every statement must raise the unique violation, so ADD_FAILURE is reached only when one did
  // not.
  for (const Case &c : cases) {
    try {
      Exec(s, QString::fromUtf8(c.statement));
      ADD_FAILURE() << c.statement;
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), oraUniqueViolated);
      if (c.message) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
      } else {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("dict_setting_pkey"))) << e.what();
      }
    }
  }
  // The failed statements undid only themselves.
  EXPECT_EQ(Scalar(s, QStringLiteral("select setting_value from dict_setting where setting_id = "
                                     "'DM_PROBE'"))
                .toString(),
            QStringLiteral("1"));
  // This rollback undoes the probe rows and the message row, leaving the shared database as it
  // was.
  s.Rollback();
}

// After logon, timestamps read as dd.mm.yyyy hh:mi:ss, the Ukrainian letters sort in alphabet
// order (а, г, ґ, є, і, ї, я), and application_name is TOVEK_OWNER_ followed by twelve digits.
TEST_F(DataMainTest, LogonPreparesDatesSortingAndTraceName) {
  logOn();
  TOracleSession &s = *Module->ossnMain;
  EXPECT_EQ(Scalar(s, QStringLiteral("select timestamp '2024-01-02 03:04:05'::text")).toString(),
            QStringLiteral("02.01.2024 03:04:05"));
  EXPECT_EQ(Scalar(s, QStringLiteral("select string_agg(x, '' order by x) from (values ('я'), "
                                     "('ї'), ('і'), ('є'), ('ґ'), ('г'), ('а')) v(x)"))
                .toString(),
            QStringLiteral("агґєіїя"));
  const QString trace =
      Scalar(s, QStringLiteral("select current_setting('application_name')")).toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^TOVEK_OWNER_\\d{12}$")).match(trace).hasMatch())
      << trace.toStdString();
  // Logon leaves no transaction open, so the rollback below can only undo the lock this test
  // takes.
  EXPECT_FALSE(s.InTransaction());
  // Settings stay after the application's own work is rolled back.
  Scalar(s, QStringLiteral("select * from dict_setting for update"));
  s.Rollback();
  EXPECT_EQ(Scalar(s, QStringLiteral("select current_setting('application_name')")).toString(),
            trace);
  // Lock waits are bounded.
  EXPECT_EQ(Scalar(s, QStringLiteral("select current_setting('lock_timeout')")).toString(),
            QStringLiteral("5s"));
}

// A superuser revokes access to the dbms_random schema so that the seed step of the logon fails.
// The grant is restored on both paths before anything is checked, and a failed logon is rethrown.
// The session must still be connected, outside a transaction, and with its date format applied.
TEST_F(DataMainTest, FailingSeedBlockDoesNotStopTheLogon) {
  TOracleSession admin;
  admin.LogonUsername = testenv::SuperuserLogon()->user;
  admin.LogonPassword = testenv::SuperuserLogon()->password;
  admin.LogOn();
  auto run = [&admin](const char *sql) {
    TOracleQuery q(&admin);
    q.SetSQL(QString::fromUtf8(sql));
    q.Execute();
  };
  run("revoke usage on schema dbms_random from public");
  try {
    logOn();
  } catch (...) {
    run("grant usage on schema dbms_random to public");
    throw;
  }
  run("grant usage on schema dbms_random to public");
  EXPECT_TRUE(Module->ossnMain->Connected());
  EXPECT_FALSE(Module->ossnMain->InTransaction());
  EXPECT_EQ(Scalar(*Module->ossnMain, QStringLiteral("select date '2024-05-06'::timestamp::text"))
                .toString(),
            QStringLiteral("06.05.2024 00:00:00"));
}

// For each SQLTrace value, the statements that pass the hook during one logon and logoff are
// counted. There are six with stUnchanged or stFalse and seven with stTrue, where only the extra
// last one mentions 10046. The first is always the nls_sort setting.
TEST_F(DataMainTest, StatementTraceOnlyWithSQLTraceOn) {
  const struct {
    TSQLTrace Trace;
    int Statements;
  } cases[] = {{stUnchanged, 6}, {stFalse, 6}, {stTrue, 7}};
  for (const auto &c : cases) {
    QStringList run;
    // The hook is replaced on each pass, so run holds only the statements of this case.
    SetOracleQueryDebugHook([&run](TOracleQuery &q) { run << q.SQL(); });
    Module->ossnMain->Debug = true; // every statement of the handler passes the hook
    Module->ossnMain->SQLTrace = c.Trace;
    logOn();
    // Logging off lets the next case log on again with the same module.
    Module->ossnMain->LogOff();
    ASSERT_EQ(run.size(), c.Statements) << run.join(u'\n').toStdString();
    EXPECT_EQ(run.first(), QStringLiteral("alter session set nls_sort=UKRAINIAN"));
    EXPECT_EQ(run.last().contains(QStringLiteral("10046")), c.Trace == stTrue);
  }
}

// For each date and generator seed, LogonSeed must lie in [0, Bound) and repeat for the same
// inputs. At 30.12.1899 the bound is 1, so only 0 fits. From the next day on, the seed may reach
// 2147483646.
TEST(LogonSeed, StaysBelowTheBoundAndFitsAnInteger) {
  const struct {
    QDateTime Now;
    qint64 Bound;
  } cases[] = {{QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 1},
               {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), 2147483647},
               {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2147483647},
               {QDateTime(QDate(2026, 12, 14), QTime(5, 41)), 2147483647}};
  for (const auto &c : cases)
    for (quint32 generator : {1u, 77u, 123456u}) {
      const qint64 seed = LogonSeed(c.Now, generator);
      EXPECT_GE(seed, 0);
      EXPECT_LT(seed, c.Bound) << c.Now.toString().toStdString();
      EXPECT_EQ(seed, LogonSeed(c.Now, generator)); // the same generator seed, the same value
    }
}

} // namespace
