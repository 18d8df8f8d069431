// The session's message table against the test cluster: which row's text a constraint
// violation takes, that the error keeps its number, and that looking the text up loses no
// pending work even when the table is missing; and the SYSDBA and SYSOPER logons.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <gtest/gtest.h>

namespace {

// Shortens QString::fromUtf8, which the Cyrillic literals below need to reach the session
// unchanged.
QString q(const char *s) { return QString::fromUtf8(s); }

// Session is the connection under test, with a message table set. Observer is a second connection
// that builds the tables, checks committed results and cleans up.
class MessageTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skips the test when the cluster is not there, before any session is opened.
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    Observer = OpenTestSession();
    // The message rows name MT_AMOUNT_CK twice, once for any action and once in lower case for
    // updates ('U'). They name MT_CHILD_FK once for the child side ('C') and once for a delete on
    // the parent side ('D', 'P'), so each case below picks one row over another.
    for (const char *sql :
         {"drop table if exists mt_child", "drop table if exists mt_parent",
          "drop table if exists mt_messages",
          "create table mt_messages (constraint_name varchar(128) not null, actiontype "
          "char(1), parent_child char(1), errormessage varchar(2000) not null)",
          "create table mt_parent (id integer constraint mt_parent_pk primary key, amount "
          "integer constraint mt_amount_ck check (amount > 0))",
          "create table mt_child (id integer, parent_id integer constraint mt_child_fk "
          "references mt_parent deferrable)",
          "insert into mt_parent values (1, 5)", "insert into mt_child values (1, 1)",
          "insert into mt_messages values "
          "('MT_PARENT_PK', null, null, 'Такий запис уже є'), "
          "('mt_amount_ck', 'U', null, 'Сума має бути додатною (зміна)'), "
          "('MT_AMOUNT_CK', null, null, 'Сума має бути додатною'), "
          "('MT_CHILD_FK', null, 'C', 'Немає батьківського запису'), "
          "('MT_CHILD_FK', 'D', 'P', 'Запис має підлеглі записи')"})
      Exec(*Observer, q(sql));
    // The tables are made on another connection, so they must be committed before Session can see
    // them.
    Observer->Commit();
    // Set only after the tables exist and are committed.
    Session->MessageTable = q("mt_messages");
  }
  // Session is dropped first, so its connection is gone before the tables it may have touched are
  // dropped. The Observer check covers a SetUp that was skipped before it opened one.
  void TearDown() override {
    Session.reset();
    if (Observer && Observer->Connected())
      for (const char *sql : {"drop table if exists mt_child", "drop table if exists mt_parent",
                              "drop table if exists mt_messages"})
        Exec(*Observer, q(sql));
  }
  std::unique_ptr<TOracleSession> Session;
  std::unique_ptr<TOracleSession> Observer;
};

// An update setting amount to 0 takes the 'U' row over the row for any action, while an insert of
// -1 takes the any-action row. The leading line comment before that insert does not stop the
// statement from being read.
TEST_F(MessageTableTest, ConstraintViolationTakesTheMostSpecificRow) {
  struct Case {
    const char *statement;
    // The number is kept and the table's text replaces only the server's text.
    int code;            // the violation's number, which the text keeps; 0: not checked here
    const char *message; // the text after the number; nullptr: the server's own
  } cases[] = {
      {"insert into mt_parent values (1, 7)", oraUniqueViolated, "Такий запис уже є"},
      {"-- a note first\ninsert into mt_parent values (2, -1)", 0, "Сума має бути додатною"},
      {"update mt_parent set amount = 0", 0, "Сума має бути додатною (зміна)"},
      {"insert into mt_child values (2, 99)", oraParentKeyNotFound, "Немає батьківського запису"},
      {"delete from mt_parent", oraChildRecordFound, "Запис має підлеглі записи"},
      // The only row for the parent side names the delete: an update finds none.
      {"update mt_parent set id = 3", oraChildRecordFound, nullptr},
      // In a block the statement is not known: only rows for any action apply.
      {"begin insert into mt_parent values (1, 1); end;", oraUniqueViolated, "Такий запис уже є"},
  };
  // Every statement fails on purpose, so a statement that succeeds is reported as a failure
  // instead of passing silently.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    try {
      Exec(*Session, q(c.statement));
      ADD_FAILURE() << "the statement did not fail";
    } catch (const EOracleError &e) {
      if (c.code) {
        EXPECT_EQ(e.ErrorCode(), c.code);
      }
      // The expected text is built by OracleErrorMessage from the code and the row's text. With no
      // row the server's own text, which names mt_child_fk, is kept.
      if (c.message) {
        EXPECT_EQ(e.Message(), OracleErrorMessage(e.ErrorCode(), q(c.message)));
      } else {
        EXPECT_TRUE(e.Message().contains(q("mt_child_fk"))) << e.what();
      }
    }
  }
}

// The foreign key is deferred, so the bad child row passes its insert and fails only at commit.
// The text is still taken from the 'C' row.
TEST_F(MessageTableTest, DeferredViolationAtCommitIsTranslatedToo) {
  Exec(*Session, q("insert into mt_child values (2, 1)"));
  Exec(*Session, q("set constraints mt_child_fk deferred"));
  Exec(*Session, q("insert into mt_child values (3, 42)"));
  try {
    Session->Commit();
    FAIL() << "the commit did not fail";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.Message(), q("ORA-02291: Немає батьківського запису"));
  }
  // After a commit that failed, no transaction is left open.
  EXPECT_FALSE(Session->InTransaction());
}

// The cases are the real table, a missing one, a name carrying a second statement, and an empty
// name. After a failed insert, the lookup must keep row 10 and the still-open transaction, so row
// 11 follows and both commit.
TEST_F(MessageTableTest, LookUpLosesNoPendingWork) {
  struct Case {
    const char *table;
  } cases[] = {{"mt_messages"}, {"mt_missing"}, {"mt_messages; drop table mt_parent"}, {""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.table);
    Session->MessageTable = q(c.table);
    Exec(*Session, q("insert into mt_child values (10, 1)"));
    EXPECT_THROW(Exec(*Session, q("insert into mt_parent values (1, 1)")), EOracleError);
    Exec(*Session, q("insert into mt_child values (11, 1)"));
    Session->Commit();
    EXPECT_EQ(Scalar(*Observer, q("select string_agg(id::text, ',' order by id) from mt_child "
                                  "where id >= 10"))
                  .toString(),
              q("10,11"));
    // Removes the rows, so the next case starts from the same state.
    Exec(*Observer, q("delete from mt_child where id >= 10"));
    Observer->Commit();
  }
  // mt_parent still holds its single row, so the name with a drop table in it never ran as SQL.
  EXPECT_EQ(Scalar(*Observer, q("select count(*) from mt_parent")).toInt(), 1);
}

// Each lookup happens after a statement failed outside any begun work. Once rolled back, Session
// must report no open transaction.
TEST_F(MessageTableTest, MessageOutsideATransactionLeavesNone) {
  try {
    Exec(*Session, q("update mt_parent set amount = -5"));
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorText(), q("Сума має бути додатною (зміна)"));
  }
  Session->Rollback();
  try {
    Exec(*Session, q("delete from mt_parent"));
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraChildRecordFound);
  }
  Session->Rollback();
  EXPECT_FALSE(Session->InTransaction());
}

// SYSDBA connects only as the superuser, and SYSOPER is refused even for the superuser. A
// refusal's text names the mode asked for.
TEST(ConnectAs, SysdbaNeedsTheSuperuserAndSysoperIsRefused) {
  TOVEK_REQUIRE_DB();
  testenv::UseTestDatabaseAsLocal();
  struct Case {
    const char *name;
    bool superuser;
    TConnectAs mode;
    int errorCode; // 0: connected
  } cases[] = {
      {"owner as a normal user", false, caNormal, 0},
      {"superuser AS SYSDBA", true, caSYSDBA, 0},
      {"owner AS SYSDBA", false, caSYSDBA, oraInsufficientPrivileges},
      {"superuser AS SYSOPER", true, caSYSOPER, oraInsufficientPrivileges},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const testenv::DbLogon logon =
        c.superuser ? *testenv::SuperuserLogon() : *testenv::OwnerLogon();
    TOracleSession session;
    session.LogonUsername = logon.user;
    session.LogonPassword = logon.password;
    session.LogonDatabase = QStringLiteral("/") + logon.database;
    session.ConnectAs = c.mode;
    bool afterLogOn = false;
    // Set to true only when LogOn reaches AfterLogOn; the last check ties it to connecting.
    session.AfterLogOn = [&](TOracleSession &) { afterLogOn = true; };
    try {
      session.LogOn();
      EXPECT_EQ(c.errorCode, 0);
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), c.errorCode);
      EXPECT_TRUE(e.Message().contains(c.mode == caSYSDBA ? q("SYSDBA") : q("SYSOPER")))
          << e.what();
    }
    // A refused logon must leave the session disconnected, with AfterLogOn never run.
    EXPECT_EQ(session.Connected(), c.errorCode == 0);
    EXPECT_EQ(afterLogOn, c.errorCode == 0);
  }
}

} // namespace
