// Oracle transaction semantics, logon errors and lost connections against the test cluster.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <QScopeGuard>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

class OracleSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    Observer = OpenTestSession();
    // Dropping first lets the create succeed even when a table of that name is already there.
    Exec(*Session, QStringLiteral("drop table if exists tx_probe"));
    Exec(*Session, QStringLiteral("create table tx_probe (id integer primary key, note text)"));
  }
  void TearDown() override {
    // Leaves the schema as it was for the tests that list its objects; the tested session goes
    // first, so that its open transaction holds no lock on the table.
    Session.reset();
    if (Observer && Observer->Connected())
      Exec(*Observer, QStringLiteral("drop table if exists tx_probe"));
  }
  // What another session sees: only committed rows.
  QString committedIds() {
    // The aggregate is null when no rows are committed, so coalesce turns that into '' and an
    // empty table compares equal to QString(); ids committed as 3 then 1 read "1,3".
    return Scalar(*Observer, QStringLiteral("select coalesce(string_agg(id::text, ',' order "
                                            "by id), '') from tx_probe"))
        .toString();
  }
  // The tested session, whose transaction state each test drives; TearDown resets it before
  // Observer drops the table.
  std::unique_ptr<TOracleSession> Session;
  // A second logon that sees only what Session has committed, so it can show whether work is
  // pending or durable.
  std::unique_ptr<TOracleSession> Observer;
};

// A failed statement rolls back only its own effect: the transaction stays open and keeps row 1.
TEST_F(OracleSessionTest, FailedStatementUndoesOnlyItself) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'first')"));
  try {
    // Repeats primary key 1, so the server refuses it.
    Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'duplicate')"));
    FAIL() << "duplicate key accepted";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraUniqueViolated);
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ORA-00001: "))) << e.what();
  }
  // The session takes further statements after the error.
  Exec(*Session, QStringLiteral("insert into tx_probe values (3, 'third')"));
  EXPECT_TRUE(Session->InTransaction());
  // Observer sees nothing while the inserts of 1 and 3 are still pending.
  EXPECT_EQ(committedIds(), QString()); // nothing is committed yet
  Session->Commit();
  EXPECT_EQ(committedIds(), QStringLiteral("1,3"));
}

TEST_F(OracleSessionTest, RollbackUndoesWorkSinceLastCommit) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'kept')"));
  Session->Commit();
  Exec(*Session, QStringLiteral("insert into tx_probe values (2, 'undone')"));
  Exec(*Session, QStringLiteral("update tx_probe set note = 'changed' where id = 1"));
  // Undoes both the insert of 2 and the update of row 1, but not the row committed before them.
  Session->Rollback();
  // id || note concatenates each row, so the one committed row reads "1kept"; a surviving change
  // would show "1changed" or add "2undone".
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select string_agg(id || note, ',') from tx_probe"))
                .toString(),
            QStringLiteral("1kept"));
  EXPECT_FALSE(Session->InTransaction());
}

TEST_F(OracleSessionTest, DDLCommitsTheWorkBeforeIt) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'before ddl')"));
  // The index creation commits the pending insert, so the Rollback below finds nothing of row 1 to
  // undo.
  Exec(*Session, QStringLiteral("create index tx_probe_note on tx_probe (note)"));
  Session->Rollback();
  EXPECT_EQ(committedIds(), QStringLiteral("1"));
  // Outside a transaction block, so a concurrent index build works too.
  Exec(*Session, QStringLiteral("insert into tx_probe values (2, 'pending')"));
  // Row 2 is expected to be committed along with this statement, which Observer then sees.
  Exec(*Session, QStringLiteral("create index concurrently tx_probe_note2 on tx_probe (note)"));
  EXPECT_EQ(committedIds(), QStringLiteral("1,2"));
}

TEST_F(OracleSessionTest, DisconnectRollsBackUnlessToldToCommit) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'lost')"));
  // With RollbackOnDisconnect at its default, logging off discards the uncommitted row 1.
  Session->LogOff();
  EXPECT_FALSE(Session->Connected());
  EXPECT_EQ(committedIds(), QString());

  Session->LogOn();
  Session->RollbackOnDisconnect = false;
  Exec(*Session, QStringLiteral("insert into tx_probe values (2, 'kept')"));
  // Dropping the connection with the flag false commits the pending row 2 instead of discarding
  // it.
  Session->SetConnected(false);
  EXPECT_EQ(committedIds(), QStringLiteral("2"));
}

TEST_F(OracleSessionTest, SavepointsInsideTheTransaction) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'a')"));
  // Made in lower case and rolled back to in upper case below, so savepoint names are matched
  // case-blind.
  Session->Savepoint(QStringLiteral("before_two"));
  Exec(*Session, QStringLiteral("insert into tx_probe values (2, 'b')"));
  // Undoes only row 2; row 1 stays pending in the same transaction.
  Exec(*Session, QStringLiteral("rollback to savepoint BEFORE_TWO"));
  try {
    // An unknown savepoint raises code 1086 and, as the commit below shows, leaves the transaction
    // and row 1 in place.
    Exec(*Session, QStringLiteral("rollback to never_made"));
    FAIL() << "unknown savepoint accepted";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), 1086);
  }
  Exec(*Session, QStringLiteral("insert into tx_probe values (3, 'c')"));
  Session->Commit();
  EXPECT_EQ(committedIds(), QStringLiteral("1,3"));
}

TEST_F(OracleSessionTest, ErrorsKeepTheSessionUsable) {
  struct TCase {
    const char *Sql;
    int Code;
  } cases[] = {{"select * from no_such_table", oraTableNotExists},
               {"insert into no_such_table values (1)", oraTableNotExists},
               {"select 1/0 from dual", oraDivisionByZero},
               {"insert into tx_probe (id) values (null)", oraCannotInsertNull},
               {"select no_such_column from dual", oraInvalidIdentifier}};
  // A pending row that every failing statement below must leave untouched.
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'a')"));
  // ADD_FAILURE does not stop the loop, so each statement is checked even when an earlier one
  // gives the wrong code.
  for (const TCase &c : cases) {
    try {
      Exec(*Session, QString::fromUtf8(c.Sql));
      ADD_FAILURE() << c.Sql << " succeeded";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.Sql << ": " << e.what();
    }
  }
  Session->Commit();
  // Row 1 outlived all five errors in the same transaction.
  EXPECT_EQ(committedIds(), QStringLiteral("1"));
}

TEST_F(OracleSessionTest, LostConnectionIsReportedAndLeavesTheSessionDisconnected) {
  Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'in flight')"));
  std::unique_ptr<TOracleSession> admin = OpenTestSession(true);
  // The admin session ends the server process behind Session, found by the id Session reports.
  Exec(*admin, QStringLiteral("select pg_terminate_backend(%1)").arg(Session->ServerProcessId()));
  try {
    // The next statement meets the dead connection, reports oraConnectionLost and marks the
    // session disconnected.
    Exec(*Session, QStringLiteral("insert into tx_probe values (2, 'after')"));
    FAIL() << "statement on a killed connection succeeded";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraConnectionLost) << e.what();
  }
  EXPECT_FALSE(Session->Connected());
  try {
    // Once disconnected, statements fail at once with the distinct oraNotConnected code.
    Exec(*Session, QStringLiteral("select 1 from dual"));
    FAIL() << "statement without connection succeeded";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraNotConnected);
  }
  EXPECT_EQ(committedIds(), QString());
  Session->LogOn(); // usable again after a new logon
  // Counted from the new connection: row 1 died with the ended process and was never committed.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from tx_probe")).toInt(), 0);
}

TEST_F(OracleSessionTest, BreakCancelsTheRunningCall) {
  // A second thread breaks the call 300 ms into a 20 s server sleep, so the call must end with
  // oraCancelled well before the sleep would.
  std::thread breaker([this] {
    QThread::msleep(300);
    Session->BreakExecution();
  });
  try {
    Exec(*Session, QStringLiteral("select pg_sleep(20)"));
    ADD_FAILURE() << "the call was not cancelled";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraCancelled);
  }
  // A joinable std::thread must be joined before it is destroyed, or std::terminate is called.
  breaker.join();
  // A cancelled call leaves the session usable for the next statement.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select 7 from dual")).toInt(), 7);
}

// A long statement, outside and inside a transaction, is awaited through the wait hook: it is
// called with the waiting session about every 50 ms and may break the call, which then undoes
// only itself.
TEST_F(OracleSessionTest, AWaitHookIsServedWhileTheServerWorksAndMayBreakTheCall) {
  // The hook is static, so the guard clears it on every exit, including an early return from a
  // failed assertion, before its captured locals go out of scope.
  const auto unset = qScopeGuard([] { TOracleSession::SetWaitHook(nullptr); });
  struct HookCase {
    const char *Name;
    bool InTransaction;
    // Since calls is incremented before the comparison and starts at 1, the value 0 is never
    // reached.
    int BreakAfterCalls; // 0: never
  };
  const HookCase cases[] = {{"outside a transaction", false, 0},
                            {"inside a transaction", true, 0},
                            {"broken from the hook", true, 3}};
  for (const HookCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The pending row is removed by the Rollback at the end of each case, so id 1 can be inserted
    // again.
    if (c.InTransaction)
      Exec(*Session, QStringLiteral("insert into tx_probe values (1, 'pending')"));
    int calls = 0;
    TOracleSession *waiting = nullptr;
    // Installed for each case with fresh counters; it records the session it was handed and breaks
    // it on the chosen call.
    TOracleSession::SetWaitHook([&](TOracleSession &Waiting) {
      waiting = &Waiting;
      if (++calls == c.BreakAfterCalls)
        Waiting.BreakExecution();
    });
    try {
      // A 0.6 s sleep at about one hook call per 50 ms gives roughly 12 calls; the test asks for
      // at least 5 to leave room for timing.
      Exec(*Session, QStringLiteral("select pg_sleep(0.6)"));
      EXPECT_EQ(c.BreakAfterCalls, 0) << "the call was not cancelled";
      EXPECT_GE(calls, 5);
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), oraCancelled);
      EXPECT_GE(calls, c.BreakAfterCalls);
      EXPECT_NE(c.BreakAfterCalls, 0) << e.what();
    }
    EXPECT_EQ(waiting, Session.get());
    // A cancelled statement undid only itself.
    TOracleSession::SetWaitHook(nullptr);
    // In both transaction cases the pending insert is still there, even after the sleep was broken
    // in the third; outside a transaction the table is empty.
    EXPECT_EQ(Scalar(*Session, QStringLiteral("select count(*) from tx_probe")).toInt(),
              c.InTransaction ? 1 : 0);
    Session->Rollback();
  }
}

TEST_F(OracleSessionTest, OwnerSessionsAreRowsOfVSession) {
  const QString count =
      QStringLiteral("select count(*) from v$session where username = 'TOVEK_OWNER'");
  Observer->LogOff();
  // A closed session's server process leaves the list a moment after the client has gone.
  int rows = 0;
  // Polls up to 50 times at 100 ms, about 5 s, stopping at the first count of 1; rows keeps the
  // last value read.
  for (int i = 0; i < 50 && (rows = Scalar(*Session, count).toInt()) != 1; ++i)
    QThread::msleep(100);
  EXPECT_EQ(rows, 1);
  Observer->LogOn();
  EXPECT_EQ(Scalar(*Session, count).toInt(), 2);
  // Session's own row, looked up by the id it reports, is ACTIVE because it is running this very
  // query.
  EXPECT_EQ(Scalar(*Session, QStringLiteral("select status from v$session where sid = %1")
                                 .arg(Session->ServerProcessId()))
                .toString(),
            QStringLiteral("ACTIVE"));
}

class OracleLogonTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
  }
};

TEST_F(OracleLogonTest, RefusedLogonsCarryTheirOracleNumbers) {
  const std::optional<testenv::DbLogon> owner = testenv::OwnerLogon();
  struct TCase {
    QString User, Password, Database;
    int Code;
    const char *Why;
  } cases[] = {{owner->user, QStringLiteral("wrong"), QStringLiteral("/tovek"), oraInvalidLogon,
                "wrong password"},
               {QStringLiteral("KWKWKWKWKW"), QStringLiteral("KWKWKWKWKW"), QString(),
                oraInvalidLogon, "unknown user"},
               {owner->user, owner->password, QStringLiteral("/no_such_db"), oraUnknownDatabase,
                "unknown database"},
               {owner->user, owner->password, QStringLiteral("127.0.0.1:1/tovek"), oraNoListener,
                "no server"}};
  // Each case uses a fresh session and one logon attempt with that case's credentials.
  for (const TCase &c : cases) {
    TOracleSession s;
    s.LogonUsername = c.User;
    s.LogonPassword = c.Password;
    s.LogonDatabase = c.Database;
    try {
      s.LogOn();
      ADD_FAILURE() << c.Why << ": logon succeeded";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << c.Why << ": " << e.what();
      // Only the last two cases pass the real password, so these are where a message echoing it
      // would be caught.
      EXPECT_FALSE(e.Message().contains(owner->password)) << c.Why;
    }
    EXPECT_FALSE(s.Connected()) << c.Why;
  }
}

TEST_F(OracleLogonTest, WrongPasswordMessageIsOraclesAndNamesNoOne) {
  TOracleSession s;
  s.LogonUsername = testenv::OwnerLogon()->user;
  s.LogonPassword = QStringLiteral("wrong");
  s.LogonDatabase = QStringLiteral("/tovek");
  try {
    s.LogOn();
    FAIL() << "logon succeeded";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
  }
}

TEST_F(OracleLogonTest, FailingAfterLogOnLeavesTheSessionDisconnected) {
  const std::optional<testenv::DbLogon> owner = testenv::OwnerLogon();
  TOracleSession s;
  // The upper-cased name still logs on, so the failure below comes from AfterLogOn and not from
  // the logon itself.
  s.LogonUsername = owner->user.toUpper(); // Oracle names are case-blind
  s.LogonPassword = owner->password;
  int calls = 0;
  // Runs on the connected session; the statement's exception escapes from LogOn.
  s.AfterLogOn = [&calls](TOracleSession &session) {
    ++calls;
    EXPECT_TRUE(session.Connected());
    Exec(session, QStringLiteral("select * from no_such_table"));
  };
  EXPECT_THROW(s.LogOn(), EOracleError);
  EXPECT_EQ(calls, 1);
  // A failing AfterLogOn leaves the session disconnected rather than half logged on.
  EXPECT_FALSE(s.Connected());
}

} // namespace
