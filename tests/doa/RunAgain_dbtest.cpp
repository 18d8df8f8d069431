// A query run again and again with new values (the session keeps such statements prepared on
// its connection): each run still undoes only itself when it fails, and whatever happens to the
// transaction, the connection or the tables between runs, the next run does what the text says.
#include "DbSession.h"
#include "doa/OracleError.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class RunAgainTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    Observer = OpenTestSession();
    Exec(*Session, QStringLiteral("drop table if exists again_probe"));
    Exec(*Session,
         QStringLiteral("create table again_probe (id integer primary key, note varchar(5))"));
    Insert = std::make_unique<TOracleQuery>(Session.get());
    Insert->SetSQL(QStringLiteral("insert into again_probe (id, note) values (:id, :note)"));
    Insert->DeclareVariable(QStringLiteral("id"), otInteger);
    Insert->DeclareVariable(QStringLiteral("note"), otString);
  }
  void TearDown() override {
    Insert.reset();
    Session.reset();
    if (Observer && Observer->Connected())
      Exec(*Observer, QStringLiteral("drop table if exists again_probe"));
  }
  // Runs the insert; the Oracle error number it raised, 0 when it succeeded.
  int insert(int Id, const QString &Note = QStringLiteral("n")) {
    Insert->SetVariable(QStringLiteral("id"), Id);
    Insert->SetVariable(QStringLiteral("note"), Note);
    try {
      Insert->Execute();
      return 0;
    } catch (const EOracleError &e) {
      return e.ErrorCode();
    }
  }
  // What another session sees: only committed rows.
  QString committed() {
    return Scalar(*Observer, QStringLiteral("select coalesce(string_agg(id || ':' || note, ',' "
                                            "order by id), '') from again_probe"))
        .toString();
  }
  std::unique_ptr<TOracleSession> Session, Observer;
  std::unique_ptr<TOracleQuery> Insert;
};

TEST_F(RunAgainTest, ARunThatFailsUndoesOnlyItselfAndTheNextRunsGoOn) {
  const struct {
    int Id;
    const char *Note;
    int Error;
  } runs[] = {{1, "a", 0},
              {2, "b", 0},
              {2, "dup", oraUniqueViolated},
              {3, "toolong", 12899},
              {3, "c", 0},
              {1, "again", oraUniqueViolated},
              {4, "d", 0}};
  for (const auto &run : runs)
    EXPECT_EQ(insert(run.Id, QString::fromLatin1(run.Note)), run.Error) << run.Id << run.Note;
  EXPECT_TRUE(Session->InTransaction());
  EXPECT_EQ(committed(), QString());
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:a,2:b,3:c,4:d"));
}

TEST_F(RunAgainTest, TheNextRunWorksWhateverHappenedBetweenRuns) {
  struct TCase {
    const char *Between;
    std::function<void(TOracleSession &)> Do;
    const char *Committed; // after runs 1 and 2, the event, run 3 and a commit
  };
  const TCase cases[] = {
      {"a rollback", [](TOracleSession &s) { s.Rollback(); }, "3:n"},
      {"a commit", [](TOracleSession &s) { s.Commit(); }, "1:n,2:n,3:n"},
      {"a rollback to a savepoint made before the runs",
       [](TOracleSession &s) { s.RollbackToSavepoint(QStringLiteral("before")); }, "3:n"},
      {"a failed statement of another query",
       [](TOracleSession &s) {
         EXPECT_THROW(Exec(s, QStringLiteral("insert into again_probe values (1, 'x')")),
                      EOracleError);
       },
       "1:n,2:n,3:n"},
      {"the user deallocating every prepared statement",
       [](TOracleSession &s) { Exec(s, QStringLiteral("deallocate all")); }, "1:n,2:n,3:n"},
      {"a block that deallocates them",
       [](TOracleSession &s) { Exec(s, QStringLiteral("begin execute 'DEALLOCATE ALL'; end;")); },
       "1:n,2:n,3:n"},
      {"a new logon",
       [](TOracleSession &s) {
         s.LogOff();
         s.LogOn();
       },
       "3:n"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Between);
    Exec(*Session, QStringLiteral("delete from again_probe"));
    Session->Commit();
    Session->Savepoint(QStringLiteral("before"));
    ASSERT_EQ(insert(1), 0);
    ASSERT_EQ(insert(2), 0);
    c.Do(*Session);
    EXPECT_EQ(insert(3), 0);
    Session->Commit();
    EXPECT_EQ(committed(), QString::fromLatin1(c.Committed));
  }
}

TEST_F(RunAgainTest, ATableChangedOrDroppedBetweenRunsIsReadAgain) {
  ASSERT_EQ(insert(1), 0);
  ASSERT_EQ(insert(2), 0);
  Session->Commit();
  // Another session rebuilds the table with the columns in another order and of other types.
  Exec(*Observer, QStringLiteral("drop table again_probe"));
  Exec(*Observer, QStringLiteral("create table again_probe (note text, id numeric(9) unique)"));
  EXPECT_EQ(insert(3, QStringLiteral("three")), 0);
  EXPECT_EQ(insert(4, QStringLiteral("four")), 0);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("3:three,4:four"));

  // Gone: the run fails as the statement itself would, and the session's pending work stays.
  Exec(*Session, QStringLiteral("create table again_pending (x integer)"));
  Exec(*Observer, QStringLiteral("alter table again_probe rename to again_probe_away"));
  Exec(*Session, QStringLiteral("insert into again_pending values (7)"));
  EXPECT_EQ(insert(5), 942);
  Session->Commit();
  EXPECT_EQ(Scalar(*Observer, QStringLiteral("select count(*) from again_pending")).toInt(), 1);
  Exec(*Session, QStringLiteral("drop table again_pending"));

  Exec(*Observer, QStringLiteral("alter table again_probe_away rename to again_probe"));
  EXPECT_EQ(insert(5, QStringLiteral("five")), 0);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("3:three,4:four,5:five"));
}

TEST_F(RunAgainTest, RowsReturnedStayRightWhenAnotherSessionAddsAColumn) {
  TOracleQuery q(Session.get());
  q.SetSQL(QStringLiteral("insert into again_probe (id, note) values (:id, 'r') returning *"));
  q.DeclareVariable(QStringLiteral("id"), otInteger);
  for (int id : {1, 2}) {
    q.SetVariable(QStringLiteral("id"), id);
    q.Execute();
    ASSERT_EQ(q.FieldCount(), 2);
  }
  Session->Commit();
  Exec(*Observer, QStringLiteral("alter table again_probe add column extra integer default 9"));
  q.SetVariable(QStringLiteral("id"), 3);
  q.Execute();
  ASSERT_EQ(q.FieldCount(), 3);
  EXPECT_EQ(q.FieldName(2), QStringLiteral("EXTRA"));
  EXPECT_EQ(q.Field(2).toInt(), 9);
}

TEST_F(RunAgainTest, ManyDifferentStatementsRunAgainKeepTheServersMemoryBounded) {
  // Each statement is run twice by its own query, as a script's loop would.
  const int statements = 260;
  for (int n = 0; n < statements; ++n) {
    TOracleQuery q(Session.get());
    q.SetSQL(QStringLiteral("insert into again_probe (id, note) values (:id + %1, 'm')").arg(n));
    q.DeclareVariable(QStringLiteral("id"), otInteger);
    for (int run : {0, 1000}) {
      q.SetVariable(QStringLiteral("id"), run);
      q.Execute();
    }
  }
  Session->Commit();
  EXPECT_EQ(Scalar(*Observer, QStringLiteral("select count(*) from again_probe")).toInt(),
            2 * statements);
  // At most 200 of them stay prepared, beside the session's own two.
  EXPECT_LE(Scalar(*Session, QStringLiteral("select count(*) from pg_prepared_statements")).toInt(),
            202);
}

} // namespace

// What the server forgot or changed behind the session's back (a routine that deallocates
// every prepared statement, a column of another type, the temporary objects discarded)
// changes no statement's outcome, nor loses pending work.
TEST_F(RunAgainTest, WhatTheServerForgotOrChangedIsPreparedAgain) {
  Exec(*Session, QStringLiteral("create or replace function again_forget() returns integer "
                                "language plpgsql as $$ begin execute 'deallocate all'; return "
                                "1; end $$"));
  ASSERT_EQ(insert(1), 0);
  ASSERT_EQ(insert(2), 0);
  Exec(*Session, QStringLiteral("select again_forget() from dual"));
  EXPECT_EQ(insert(3), 0);
  EXPECT_EQ(insert(4), 0);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:n,2:n,3:n,4:n"));

  // The prepared insert took the note for a text; now it is a number, as a fresh client reads it.
  Exec(*Observer, QStringLiteral("alter table again_probe alter column note type integer using 0"));
  EXPECT_EQ(insert(5, QStringLiteral("7")), 0);
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:0,2:0,3:0,4:0,5:7"));

  TOracleQuery block(Session.get());
  block.SetSQL(QStringLiteral("begin :r := :a + 1; end;"));
  block.DeclareVariable(QStringLiteral("r"), otInteger);
  block.DeclareVariable(QStringLiteral("a"), otInteger);
  for (int a : {1, 2}) {
    SCOPED_TRACE(a);
    block.SetVariable(QStringLiteral("a"), a);
    block.Execute();
    EXPECT_EQ(block.GetVariable(QStringLiteral("r")).toInt(), a + 1);
    Exec(*Session, QStringLiteral("insert into again_probe values (%1, 1)").arg(10 + a));
    Exec(*Session, QStringLiteral("discard temp"));
  }
  Session->Commit();
  EXPECT_EQ(committed(), QStringLiteral("1:0,2:0,3:0,4:0,5:7,11:1,12:1"));
  Exec(*Session, QStringLiteral("drop function again_forget()"));
}
