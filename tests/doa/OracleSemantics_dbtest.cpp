// What an Oracle user's statements see on the test cluster: transaction outcomes of blocks
// that commit or roll back, error numbers, and session settings. Each case gives Oracle's
// outcome beside it; where the layer cannot give it, the row says what it gives and why.
#include "CaseName.h"
#include "DbSession.h"
#include "doa/OracleError.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Checks, against a live test database, that statements an Oracle user sends through
// TOracleSession and TOracleQuery give the outcomes listed in the case tables here. The tables
// cover which rows survive blocks that commit, roll back or fail; which Oracle error numbers and
// message prefixes arrive; and how session settings behave. Each parameterised fixture runs a
// case's statements one by one, through runAll or its own loop. It then reads tx_probe through
// probeRows, in the working session and in a second observer session, before and after a caller's
// rollback. The transaction fixtures share TxProbeTest's SetUp, which rebuilds the table, sequence
// and routines before every case, so each case starts from an empty tx_probe and a fresh sequence.
QString q(const char *s) { return QString::fromUtf8(s); }

// The rows of tx_probe as "10,11" in order, read by the given session.
QString probeRows(TOracleSession &Session) {
  // A query on the given session, so the read runs inside that session and also shows its pending
  // rows; read through the observer session, it shows only committed ones.
  TOracleQuery query(&Session);
  // Ordering by a keeps the joined text stable, so cases can compare it against literals such as
  // "10,11".
  query.SetSQL(q("select a from tx_probe order by a"));
  query.Execute();
  QStringList rows;
  // Reads rows until Eof; an empty table leaves the list empty and the join gives "", which is how
  // the cases write "no rows".
  for (; !query.Eof(); query.Next())
    rows << query.Field(0).toString();
  return rows.join(u',');
}

// Runs each statement on its own; the Oracle numbers of those that failed, in order.
QList<int> runAll(TOracleSession &Session, const QStringList &Statements) {
  // Errors are collected rather than thrown, so a failing statement does not stop the next: with
  // "insert 10", "insert 10", "insert 11", the second fails with 1 and the third still runs,
  // giving {1}.
  QList<int> errors;
  for (const QString &sql : Statements) {
    // Only EOracleError is caught; any other exception leaves runAll and fails the test.
    try {
      Exec(Session, sql);
    } catch (const EOracleError &e) {
      errors << e.ErrorCode();
    }
  }
  // The order follows the statements, and statements that succeed add nothing, so {} means every
  // one of them ran.
  return errors;
}

// One row of the transaction table. The statements run in a single session; the row gives the
// expected failures and what the observer sees before and after the caller's rollback, all written
// as probeRows formats them.
struct TTxCase {
  const char *Name;
  const char *Statements; // separated by lines holding only "/"
  QList<int> Errors;      // Oracle numbers of the statements that fail
  const char *Committed;  // rows another session sees right after the statements
  const char *Remaining;  // rows left after the caller then rolls back
  const char *Oracle;     // Oracle's outcome where the layer's differs, and why
};
// googletest prints a parameter through this overload, so a failing case is reported by its Name
// rather than by the bytes of the struct.
void PrintTo(const TTxCase &c, std::ostream *os) { *os << c.Name; }

// Two sessions on tx_probe: the one that runs the statements and one that sees what they
// committed.
class TxProbeTest : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    // Two separate sessions: what Observer reads shows only what Session has committed, while
    // Session's own reads also show its pending rows.
    Session = OpenTestSession();
    Observer = OpenTestSession();
    // The drops and creates go through runAll, so the failure of any one is discarded and the rest
    // still run. Recreating tx_seq makes nextval start at 1 again for every case, which the
    // sequence cases rely on (2, 1 and 102 below). Dropping tx_fn and tx_load lets the cases that
    // create them without "or replace" succeed. tx_commits inserts 20 and commits, the row many
    // cases expect.
    runAll(*Session,
           {q("drop table if exists tx_probe"), q("drop table if exists tx_ddl"),
            q("drop procedure if exists tx_commits"), q("drop sequence if exists tx_seq"),
            q("drop function if exists tx_fn()"), q("drop procedure if exists tx_load(integer)"),
            q("create sequence tx_seq"), q("create table tx_probe (a integer primary key)"),
            q("create procedure tx_commits() language plpgsql as $$ begin insert "
              "into tx_probe values (20); commit; end $$")});
  }
  // Owned by the fixture, so both sessions are released after each case.
  std::unique_ptr<TOracleSession> Session, Observer;
};

// Joins the two-session fixture with a TTxCase parameter: one test for each row of the table
// below.
class TransactionOutcomeTest : public TxProbeTest, public ::testing::WithParamInterface<TTxCase> {};

// Runs the statements, then checks in order: the failure numbers, what the observer sees before
// the caller ends the transaction, and what both sessions see after Session->Rollback(). The
// Oracle text is printed only when a row comparison fails.
TEST_P(TransactionOutcomeTest, BlockOutcomeIsOracles) {
  const TTxCase &c = GetParam();
  // Splits on a line that holds only "/": "insert 10\n/\ncall tx_commits()" becomes two
  // statements. The separator needs a newline on each side, so the "/" in "1 / 0" does not split a
  // statement.
  const QStringList statements = q(c.Statements).split(q("\n/\n"));
  EXPECT_EQ(runAll(*Session, statements), c.Errors);
  // Observer reads committed rows only, so this shows what the statements committed on their own,
  // before the caller decides anything.
  EXPECT_EQ(probeRows(*Observer), q(c.Committed)) << c.Oracle;
  // The caller's rollback undoes only what is still pending in Session; anything the statements
  // committed must survive it.
  Session->Rollback();
  EXPECT_EQ(probeRows(*Observer), q(c.Remaining)) << c.Oracle;
  // After the rollback Session has nothing pending, so its own view must match the observer's.
  EXPECT_EQ(probeRows(*Session), q(c.Remaining));
}

// RollbackThenCommitInOneBlock: 10 is pending, the block inserts 11, rolls back (dropping 10 and
// 11), inserts 12 and commits, so both views show "12". FailureAfterCommitsEveryNRows: rows 1 to 4
// are committed at i = 4, then i = 6 divides by zero; the handler's rollback drops 5 and 6 and
// raise reports 1476, leaving "1,2,3,4". CommitEveryNRows commits at 4 and 8, and the final commit
// takes 9 and 10. BlockRollbackUndoesThePendingWork gets {1} from the second insert of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransactionOutcomeTest,
    ::testing::Values(
        TTxCase{"BlockRollbackUndoesThePendingWork",
                "insert into tx_probe values (10)\n/\ninsert into tx_probe values (10)\n/\n"
                "insert into tx_probe values (11)\n/\nbegin insert into tx_probe values (12); "
                "rollback; end;",
                {1},
                "",
                "",
                "the same"},
        TTxCase{"HandlersRollbackAndRaiseUndoesAllAndFails",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "perform 1 / 0; exception when others then rollback; raise; end;",
                {1476},
                "",
                "",
                "the same"},
        TTxCase{"RollbackAfterAFailureCausedByThePendingWork",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (10); "
                "exception when others then rollback; raise; end;",
                {},
                "10",
                "10",
                "expected to differ: Oracle fails with ORA-00001 and keeps nothing; the block "
                "runs again after the rollback, where nothing stops its insert"},
        TTxCase{"BlockCommitCommitsThePendingWork",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "commit; end;",
                {},
                "10,11",
                "10,11",
                "the same"},
        TTxCase{"BlockFailingBeforeItsCommitCommitsNothing",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "insert into tx_probe values (11); commit; end;",
                {1},
                "",
                "",
                "the same"},
        TTxCase{"BlockWithoutCommitLeavesItsWorkPending",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); end;",
                {},
                "",
                "",
                "the same"},
        TTxCase{"HandledErrorAfterRollbackSucceeds",
                "insert into tx_probe values (10)\n/\ndeclare v integer; begin insert into "
                "tx_probe values (11); v := 1 / 0; exception when others then rollback; end;",
                {},
                "",
                "",
                "the same"},
        TTxCase{"DoBlockCommitCommits",
                "insert into tx_probe values (10)\n/\ndo $$ begin insert into tx_probe values "
                "(11); commit; end $$",
                {},
                "10,11",
                "10,11",
                "the same"},
        TTxCase{"DynamicDDLStaysInTheTransaction",
                "insert into tx_probe values (10)\n/\nbegin execute 'create table tx_ddl (a "
                "integer)'; end;",
                {},
                "",
                "",
                "expected to differ: Oracle commits 10 and the table; the server's DDL is part "
                "of the transaction, and the caller's rollback undoes both"},
        TTxCase{"ProcedureThatCommitsCommitsThePendingWork",
                "insert into tx_probe values (10)\n/\ncall tx_commits()",
                {},
                "10,20",
                "10,20",
                "the same"},
        TTxCase{"ProcedureCalledFromABlockCommits",
                "insert into tx_probe values (10)\n/\nbegin call tx_commits(); end;",
                {},
                "10,20",
                "10,20",
                "the same"},
        TTxCase{"WorkAfterTheLastCommitIsCommittedWithIt",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "commit; insert into tx_probe values (12); end;",
                {},
                "10,11,12",
                "10,11,12",
                "expected to differ: Oracle leaves 12 pending (committed 10,11; 10,11 after the "
                "caller's rollback); the server cannot end a transaction inside a block that "
                "runs in the caller's"},
        TTxCase{"FailureAfterACommitKeepsWhatItCommitted",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "commit; insert into tx_probe values (11); end;",
                {1},
                "10,11",
                "10,11",
                "the same"},
        TTxCase{"RollbackThenCommitInOneBlockCommitsTheLaterWork",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "rollback; insert into tx_probe values (12); commit; end;",
                {},
                "12",
                "12",
                "the same"},
        TTxCase{"CommitInAFunctionIsRefused",
                "create or replace function tx_fn() returns integer language plpgsql as $$ "
                "begin insert into tx_probe values (30); commit; return 1; end $$\n/\n"
                "insert into tx_probe values (10)\n/\nbegin perform tx_fn(); end;",
                {14552, 904},
                "",
                "",
                "expected to differ: Oracle commits 10,30 when a block assigns the function's "
                "value (ORA-14552 only inside a query); the server ends no transaction inside a "
                "function, whose CREATE is therefore refused (the call then finds none)"},
        TTxCase{"ProcedureCalledThroughDynamicSqlIsRefused",
                "insert into tx_probe values (10)\n/\nbegin execute 'call tx_commits()'; end;",
                {14552},
                "",
                "",
                "expected to differ: Oracle commits 10,20; the server refuses transaction "
                "control under dynamic SQL"},
        TTxCase{"SequenceNumbersOfTheFirstRunAreSkipped",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values "
                "(nextval('tx_seq')); commit; end;",
                {},
                "2,10",
                "2,10",
                "expected to differ: Oracle takes 1; the block's first run took it"},
        TTxCase{"CommitUnderAnInnerHandlerIsRefusedBeforeItRuns",
                "insert into tx_probe values (10)\n/\nbegin for i in 11 .. 13 loop begin insert "
                "into tx_probe values (i); commit; exception when others then null; end; end "
                "loop; end;",
                {14552},
                "",
                "",
                "expected to differ: Oracle commits 10,11,12,13; the server ends no transaction "
                "under a handler, which would catch the refusal: the block is refused before "
                "any of it runs, the pending 10 left as it was"},
        TTxCase{"CommittingProcedureUnderAnInnerHandlerIsRefusedBeforeItRuns",
                "create or replace procedure tx_outer() language plpgsql as $$ begin call "
                "tx_commits(); end $$\n/\ninsert into tx_probe values (10)\n/\nbegin for i in "
                "1 .. 2 loop begin call tx_outer(); exception when others then null; end; end "
                "loop; end;",
                {14552},
                "",
                "",
                "expected to differ: Oracle commits 10,20 (and fails on the second 20); the "
                "procedure's COMMIT, through the one it calls, would be refused under the "
                "handler, which would catch the refusal"},
        TTxCase{"ProcedureWithoutCommitUnderAnInnerHandlerRuns",
                "create or replace procedure tx_plain() language plpgsql as $$ begin insert into "
                "tx_probe values (30); end $$\n/\ninsert into tx_probe values (10)\n/\nbegin "
                "begin call tx_plain(); exception when others then null; end; end;\n/\ncommit",
                {},
                "10,30",
                "10,30",
                "the same"},
        TTxCase{"CommitUnderRollbackAndRaiseCommits",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "commit; exception when others then rollback; raise; end;",
                {},
                "10,11",
                "10,11",
                "the same"},
        TTxCase{"FailureUnderRollbackAndRaiseUndoesThePendingWorkToo",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "perform 1 / 0; commit; exception when others then rollback; raise; end;",
                {1476},
                "",
                "",
                "the same"},
        TTxCase{"CommitEveryNRowsUnderAnOuterHandlerCommitsAll",
                "begin for i in 1 .. 10 loop insert into tx_probe values (i); if mod(i, 4) = 0 "
                "then commit; end if; end loop; commit; exception when others then rollback; "
                "raise; end;",
                {},
                "1,2,3,4,5,6,7,8,9,10",
                "1,2,3,4,5,6,7,8,9,10",
                "the same"},
        TTxCase{"FailureAfterCommitsEveryNRowsKeepsWhatWasCommitted",
                "begin for i in 1 .. 10 loop insert into tx_probe values (i); if i = 6 then "
                "perform 1 / 0; end if; if mod(i, 4) = 0 then commit; end if; end loop; commit; "
                "exception when others then rollback; raise; end;",
                {1476},
                "1,2,3,4",
                "1,2,3,4",
                "the same"},
        TTxCase{"RaiseApplicationErrorHandlerOverACommitCommits",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "commit; exception when others then perform raise_application_error(-20001, "
                "'load failed: ' || sqlerrm); end;",
                {},
                "10,11",
                "10,11",
                "the same"},
        TTxCase{"RaiseApplicationErrorHandlerRaisesItsNumber",
                "insert into tx_probe values (10)\n/\nbegin insert into tx_probe values (11); "
                "perform 1 / 0; commit; exception when others then perform "
                "raise_application_error(-20001, 'load failed: ' || sqlerrm); end;",
                {20001},
                "",
                "",
                "the same: the block's work is undone, the pending 10 is left to the caller"},
        TTxCase{"CommittingProcedureUnderALoggingHandlerCommits",
                "insert into tx_probe values (10)\n/\nbegin call tx_commits(); exception when "
                "others then insert into tx_probe values (99); end;",
                {},
                "10,20",
                "10,20",
                "the same"},
        TTxCase{"FailingProcedureUnderALoggingHandlerKeepsItsCommits",
                "create or replace procedure tx_fails() language plpgsql as $$ begin insert "
                "into tx_probe values (21); commit; insert into tx_probe values (22); perform "
                "1 / 0; end $$\n/\nbegin call tx_fails(); exception when others then insert "
                "into tx_probe values (99); end;",
                {},
                "21",
                "21",
                "the same as far as the caller's rollback shows: Oracle leaves 22 and 99 "
                "pending, here the procedure's 22 is undone with its failure and 99 alone is "
                "pending"},
        TTxCase{"UpdateThenCommitWithNothingPendingRunsOnce",
                "begin insert into tx_probe values (nextval('tx_seq')); commit; end;",
                {},
                "1",
                "1",
                "the same: nothing pending, the block runs once, outside a transaction block"},
        TTxCase{"QueryWhoseFunctionWritesOpensTheTransaction",
                "create or replace function tx_writes() returns integer language plpgsql as $$ "
                "begin insert into tx_probe values (40); return 1; end $$\n/\n"
                "select tx_writes() from dual",
                {},
                "",
                "",
                "expected to differ: Oracle refuses DML inside a query (ORA-14551); here the "
                "rows belong to the transaction the query opened, as they would to one open "
                "before it"},
        TTxCase{"QueryWhoseFunctionWritesJoinsTheOpenTransaction",
                "create or replace function tx_writes() returns integer language plpgsql as $$ "
                "begin insert into tx_probe values (40); return 1; end $$\n/\n"
                "insert into tx_probe values (10)\n/\nselect tx_writes() from dual",
                {},
                "",
                "",
                "expected to differ: Oracle refuses DML inside a query (ORA-14551)"},
        TTxCase{"CallerLaterRollsBackOnlyWhatFollowsTheBlock",
                "insert into tx_probe values (10)\n/\ncall tx_commits()\n/\n"
                "insert into tx_probe values (11)",
                {},
                "10,20",
                "10,20",
                "the same"}),
    CaseTitle());

// The text a block's failure reaches its caller with: a handler run apart from its body reads
// the body's failure as the server's own handler would, and a refused block names the limit.
struct TBlockMessageCase {
  const char *Name;
  const char *Block;
  const char *Message; // the start of the error's text
};
void PrintTo(const TBlockMessageCase &c, std::ostream *os) { *os << c.Name; }

// Uses the two-session fixture for its setup and its observer; each block runs alone, with no work
// pending before it.
class BlockMessageTest : public TxProbeTest,
                         public ::testing::WithParamInterface<TBlockMessageCase> {};

// Runs one block that must fail, checks the start of its text, then checks that the observer sees
// no row from it.
TEST_P(BlockMessageTest, FailureTextIsTheOneTheHandlerGave) {
  const TBlockMessageCase &c = GetParam();
  try {
    Exec(*Session, q(c.Block));
    // Reached only when Exec returned normally, which fails the case.
    ADD_FAILURE() << "no failure";
  } catch (const EOracleError &e) {
    // A prefix check, so anything after the expected start of the text does not matter.
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(q(c.Message))) << e.what();
  }
  // In each case the failure comes before the block's COMMIT, or the block is refused before it
  // runs, so nothing reaches the observer.
  EXPECT_EQ(probeRows(*Observer), q("")) << "nothing of the block is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockMessageTest,
    ::testing::Values(
        TBlockMessageCase{"RaiseApplicationErrorReadsTheBodysFailure",
                          "begin insert into tx_probe values (1); perform 1 / 0; commit; "
                          "exception when others then perform raise_application_error(-20001, "
                          "'load failed: ' || sqlerrm); end;",
                          "ORA-20001: load failed: division by zero"},
        TBlockMessageCase{"RaiseAgainKeepsTheConstraintsNumber",
                          "begin insert into tx_probe values (1); insert into tx_probe values "
                          "(1); commit; exception when others then rollback; raise; end;",
                          "ORA-00001: duplicate key value violates unique constraint "
                          "\"tx_probe_pkey\""},
        TBlockMessageCase{"CommitUnderAnInnerHandlerNamesTheLimit",
                          "begin\n  for i in 1 .. 3 loop\n    begin\n      insert into "
                          "tx_probe values (i);\n      commit;\n    exception when others then "
                          "null;\n    end;\n  end loop;\nend;",
                          "ORA-14552: COMMIT at line 5 of the block stands under the exception "
                          "handler of an inner block: the server ends no transaction under an "
                          "exception handler, and the handler would hide that; the block was not "
                          "run"}),
    CaseTitle());

// The shapes of exception handlers around transaction control: what runs with Oracle's outcome,
// and what is refused (before any of it runs where its text shows it) or fails loudly, never
// hidden by the script's own handler. A routine created "outside the program" is created through
// dynamic SQL, which the layer does not read.
struct THandlerShapeCase {
  const char *Name;
  const char *Statements; // separated by lines holding only "/"
  QList<int> Errors;      // Oracle numbers of the statements that fail
  const char *Message;    // the start of the first failure's text, or ""
  const char *Seen;       // rows the session sees right after the statements
  const char *Committed;  // rows another session sees then
  const char *Remaining;  // rows left after the caller then rolls back
  const char *Oracle;     // Oracle's outcome where it differs, and why
};
void PrintTo(const THandlerShapeCase &c, std::ostream *os) { *os << c.Name; }

// Joins the two-session fixture with a THandlerShapeCase parameter, one test per row below.
class HandlerShapeTest : public TxProbeTest,
                         public ::testing::WithParamInterface<THandlerShapeCase> {};

// Runs each statement itself rather than through runAll, so it keeps the first failure's message
// as well as the numbers. It then compares what Session sees, what Observer sees, and what is left
// after the caller's rollback.
TEST_P(HandlerShapeTest, RefusalIsNeverHiddenByTheScriptsHandler) {
  const THandlerShapeCase &c = GetParam();
  QList<int> errors;
  QString first;
  // The same separator as in the transaction cases: a line holding only "/".
  for (const QString &sql : q(c.Statements).split(q("\n/\n"))) {
    try {
      Exec(*Session, sql);
    } catch (const EOracleError &e) {
      errors << e.ErrorCode();
      // Keeps the first message that is not empty; later failures add only their numbers.
      if (first.isEmpty())
        first = e.Message();
    }
  }
  // The first message is printed so a mismatch in the numbers shows which failure came first.
  EXPECT_EQ(errors, c.Errors) << first.toStdString();
  // An empty Message means no statement may fail, so first must stay empty. A non-empty Message
  // need only begin the first failure's text, as "ORA-14552: " does for the cases whose detail is
  // left open.
  if (*c.Message) {
    EXPECT_TRUE(first.startsWith(q(c.Message))) << first.toStdString();
  } else {
    EXPECT_EQ(first, QString());
  }
  // Session's view includes its own pending rows: for example "10" where a refused block left the
  // earlier insert pending, while the observer reads "".
  EXPECT_EQ(probeRows(*Session), q(c.Seen)) << c.Oracle;
  EXPECT_EQ(probeRows(*Observer), q(c.Committed)) << c.Oracle;
  // The caller's rollback; only committed rows may remain for the observer afterwards.
  Session->Rollback();
  EXPECT_EQ(probeRows(*Observer), q(c.Remaining)) << c.Oracle;
}

// A function and a procedure as another program would create them: the layer does not read
// dynamic SQL.
#define TX_FN_OUTSIDE                                                                              \
  "begin execute 'create function tx_fn() returns integer language plpgsql as $f$ begin insert "   \
  "into tx_probe values (30); commit; return 1; end $f$'; end;\n/\ncommit\n/\n"
#define TX_LOAD_OUTSIDE                                                                            \
  "begin execute 'create procedure tx_load(p integer) language plpgsql as $f$\nbegin\n  insert "   \
  "into tx_probe values (p);\n  commit;\nexception\n  when others then\n    insert into "          \
  "tx_probe values (99);\nend\n$f$'; end;\n/\ncommit\n/\n"

// SplitHandlerRunsTheDeclarationsAgain: the body takes 1 from tx_seq and fails on 1 / 0, so its
// insert is undone. The handler's block takes 2 and inserts 102; nothing fails and nothing is
// committed, so Session sees "102" and the rollback leaves "". ReturnBeforeTheTopLevelCommit: 10
// is committed first; the block deletes it and returns before its COMMIT, so Session sees "" while
// Observer still sees "10", which the rollback keeps. CallOfAProcedureWithACommit: both calls are
// refused, {14552, 14552}, and the pending 10 is visible to Session only.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerShapeTest,
    ::testing::Values(
        THandlerShapeCase{"DynamicCommitUnderAHandlerIsRefusedBeforeItRuns",
                          "insert into tx_probe values (10)\n/\nbegin insert into tx_probe "
                          "values (11); execute 'commit'; exception when others then null; end;",
                          {14552},
                          "ORA-14552: EXECUTE at line 1 of the block runs a transaction command",
                          "10",
                          "",
                          "",
                          "expected to differ: Oracle commits 10,11; the server never runs a "
                          "COMMIT as dynamic SQL"},
        THandlerShapeCase{"DynamicCommitThroughAVariableFailsLoudly",
                          "insert into tx_probe values (10)\n/\ndeclare q text := 'commit'; "
                          "begin insert into tx_probe values (11); execute q; exception when "
                          "others then null; end;",
                          {20000},
                          "ORA-20000: EXECUTE of transaction commands is not implemented",
                          "10",
                          "",
                          "",
                          "expected to differ: Oracle commits 10,11; the text does not show the "
                          "command, and the server's refusal passes the handler that runs apart"},
        THandlerShapeCase{"CommittingFunctionUnderAHandlerFailsLoudly",
                          TX_FN_OUTSIDE "insert into tx_probe values (10)\n/\nbegin perform "
                                        "tx_fn(); exception when others then raise notice '%', "
                                        "sqlerrm; end;",
                          {14552},
                          "ORA-14552: ",
                          "10",
                          "",
                          "",
                          "expected to differ: Oracle commits 10,30; the server ends no "
                          "transaction inside a function, and its refusal passes the handler"},
        THandlerShapeCase{"CommittingFunctionUnderABatchLoopsInnerHandlerFailsLoudly",
                          TX_FN_OUTSIDE "insert into tx_probe values (10)\n/\nbegin for i in 1 "
                                        ".. 2 loop begin perform tx_fn(); exception when others "
                                        "then null; end; end loop; end;",
                          {14552},
                          "ORA-14552: ",
                          "10",
                          "",
                          "",
                          "expected to differ: Oracle commits 10,30 and fails on the second 30"},
        THandlerShapeCase{"CommittingFunctionIsRefusedAtCreate",
                          "create function tx_fn() returns integer language plpgsql as $$\nbegin\n"
                          "  commit;\n  return 1;\nend $$",
                          {14552},
                          "ORA-14552: COMMIT at line 3 of function TX_FN: the server ends no "
                          "transaction inside a function; the function was not created",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle creates it (and refuses it in a query)"},
        THandlerShapeCase{"ProcedureWithACommitUnderItsOwnHandlerIsRefusedAtCreate",
                          "create procedure tx_load(p integer) language plpgsql as $$\nbegin\n  "
                          "insert into tx_probe values (p);\n  commit;\nexception\n  when "
                          "others then\n    insert into tx_probe values (99);\nend $$",
                          {14552},
                          "ORA-14552: COMMIT at line 4 of procedure TX_LOAD stands under an "
                          "exception handler of the procedure: the server ends no transaction "
                          "under an exception handler, and the handler would hide that; the "
                          "procedure was not created",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle creates it, and each call commits"},
        THandlerShapeCase{"CallOfAProcedureWithACommitUnderItsOwnHandlerIsRefused",
                          TX_LOAD_OUTSIDE "insert into tx_probe values (10)\n/\ncall "
                                          "tx_load(1)\n/\ncall tx_load(2)",
                          {14552, 14552},
                          "ORA-14552: COMMIT at line 4 of procedure TX_LOAD stands under an "
                          "exception handler of the procedure: the server ends no transaction "
                          "under an exception handler, and the handler would hide that; the call "
                          "was not run",
                          "10",
                          "",
                          "",
                          "expected to differ: Oracle commits 10,1,2"},
        THandlerShapeCase{"BlockCallingThatProcedureIsRefused",
                          TX_LOAD_OUTSIDE "begin call tx_load(1); exception when others then "
                                          "raise; end;",
                          {14552},
                          "ORA-14552: COMMIT at line 4 of procedure TX_LOAD stands under an "
                          "exception handler of the procedure: the server ends no transaction "
                          "under an exception handler, and the handler would hide that; the "
                          "block was not run",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle commits 1"},
        THandlerShapeCase{"LoggingHandlerOverACommitCommits",
                          "insert into tx_probe values (10)\n/\ndeclare v_msg varchar(400); "
                          "begin insert into tx_probe values (11); commit; exception when others "
                          "then v_msg := substr(sqlerrm, 1, 400); insert into tx_probe values "
                          "(length(v_msg)); raise; end;",
                          {},
                          "",
                          "10,11",
                          "10,11",
                          "10,11",
                          "the same"},
        THandlerShapeCase{"LoggingHandlerRaisesTheBodysFailure",
                          "declare v_msg varchar(400); c_step constant integer := 7; begin "
                          "insert into tx_probe values (11); perform 1 / 0; commit; exception "
                          "when others then v_msg := substr(sqlerrm, 1, 400); insert into "
                          "tx_probe values (c_step); raise; end;",
                          {1476},
                          "ORA-01476: division by zero",
                          "",
                          "",
                          "",
                          "the same: the failure raised again undoes the block, its log row too"},
        THandlerShapeCase{"HandlerReadingWhatTheBodyAssignedIsRefused",
                          "declare n integer := 0; begin insert into tx_probe values (11); n := "
                          "1; commit; exception when others then insert into tx_probe values "
                          "(n); end;",
                          {14552},
                          "ORA-14552: COMMIT at line 1 of the block stands under an exception "
                          "handler that reads the block's variable N, which the block may have "
                          "assigned",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle commits 11"},
        THandlerShapeCase{"ReturnBeforeTheTopLevelCommitLeavesTheWorkPending",
                          "insert into tx_probe values (10)\n/\ncommit\n/\nbegin delete from "
                          "tx_probe; if (select count(*) from tx_probe) = 0 then return; end if; "
                          "commit; end;",
                          {},
                          "",
                          "",
                          "10",
                          "10",
                          "the same"},
        THandlerShapeCase{"SqlcodeIsRefusedBeforeTheBlockRuns",
                          "begin insert into tx_probe values (11); commit; exception when "
                          "others then insert into tx_probe values (sqlcode); raise; end;",
                          {6550},
                          "ORA-06550: line 1: SQLCODE is no name the server knows: write "
                          "SQLSTATE (the failure's five-character code) instead; the block was "
                          "not run",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle commits 11"},
        THandlerShapeCase{"OracleExceptionNameIsRefusedBeforeTheBlockRuns",
                          "begin\n  insert into tx_probe values (11);\n  commit;\nexception\n  "
                          "when dup_val_on_index then\n    null;\nend;",
                          {6550},
                          "ORA-06550: line 5: DUP_VAL_ON_INDEX is no name the server knows: "
                          "write UNIQUE_VIOLATION instead; the block was not run",
                          "",
                          "",
                          "",
                          "expected to differ: Oracle commits 11"},
        THandlerShapeCase{"SplitHandlerRunsTheDeclarationsAgain",
                          "declare n integer := nextval('tx_seq'); begin insert into tx_probe "
                          "values (n); perform 1 / 0; commit; exception when others then insert "
                          "into tx_probe values (n + 100); end;",
                          {},
                          "",
                          "102",
                          "",
                          "",
                          "expected to differ: Oracle leaves 1,101 pending; the handler's block "
                          "takes the next number and the body's insert is undone"}),
    CaseTitle());

// One statement that must fail, with the Oracle number and the start of its message. Every row
// gives at least "ORA-nnnnn: ", so the prefix check also requires the text to open with that
// number.
struct TErrorCase {
  const char *Name;
  const char *Sql;
  int Code;            // Oracle's number
  const char *Message; // the start of the message, when it matters
};
void PrintTo(const TErrorCase &c, std::ostream *os) { *os << c.Name; }

// A single session on err_probe; no observer is needed, since only the errors and the session's
// survival are checked.
class ErrorNumberTest : public ::testing::TestWithParam<TErrorCase> {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    Session = OpenTestSession();
    // Each column carries one limit for one case. code varchar(3) rejects 'abcd', which has four
    // characters; amount numeric(3) rejects 1234, which has four digits; the check rejects 'x';
    // need is not null; and the key already holds id 1. The two rows also make the subquery and
    // SELECT INTO cases find more than one row.
    runAll(*Session,
           {q("drop table if exists err_probe"),
            q("create table err_probe (id integer primary key, code varchar(3) check (code <> "
              "'x'), amount numeric(3), need integer not null default 0)"),
            q("insert into err_probe (id) values (1), (2)")});
  }
  std::unique_ptr<TOracleSession> Session;
};

TEST_P(ErrorNumberTest, ServerErrorCarriesOraclesNumber) {
  const TErrorCase &c = GetParam();
  try {
    Exec(*Session, q(c.Sql));
    // Reached only when the statement succeeded, which fails the case.
    ADD_FAILURE() << c.Sql << " did not fail";
  } catch (const EOracleError &e) {
    // The number is checked apart from the text, so a wrong number and a wrong message are
    // reported separately.
    EXPECT_EQ(e.ErrorCode(), c.Code) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().startsWith(q(c.Message))) << e.Message().toStdString();
  }
  // The session goes on after any of them.
  EXPECT_EQ(Scalar(*Session, q("select count(*) from err_probe")).toInt(), 2);
}

// NumericOverflow adds 1 to 2147483647, the largest 32-bit integer, so the sum leaves the integer
// range. UserRaisedNumberOutOfRange passes -1, outside the -20000 to -20999 range
// raise_application_error takes, and expects 21000 instead. The SELECT INTO cases count
// err_probe's two rows: id = 0 matches none, and the whole table matches two.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorNumberTest,
    ::testing::Values(
        TErrorCase{"ValueTooLargeForColumn", "insert into err_probe (id, code) values (3, 'abcd')",
                   12899, "ORA-12899: "},
        TErrorCase{"NumberTooLargeForColumn", "insert into err_probe (id, amount) values (3, 1234)",
                   1438, "ORA-01438: "},
        TErrorCase{"CheckConstraint", "insert into err_probe (id, code) values (3, 'x')", 2290,
                   "ORA-02290: "},
        TErrorCase{"NotNull", "insert into err_probe (id, need) values (3, null)", 1400,
                   "ORA-01400: "},
        TErrorCase{"Unique", "insert into err_probe (id) values (1)", 1, "ORA-00001: "},
        TErrorCase{"InvalidNumber", "select 'abc'::integer from dual", 1722, "ORA-01722: "},
        TErrorCase{"DateNotMatchingItsFormat", "select to_date('abc', 'DD.MM.YYYY') from dual",
                   1861, "ORA-01861: "},
        TErrorCase{"DateFieldOutOfRange", "select '2020-13-45'::date from dual", 1847,
                   "ORA-01847: "},
        TErrorCase{"NumericOverflow", "select 2147483647::integer + 1 from dual", 1426,
                   "ORA-01426: "},
        TErrorCase{"DivisionByZero", "select 1 / 0 from dual", 1476, "ORA-01476: "},
        TErrorCase{"MissingColumn", "select no_such_column from err_probe", 904, "ORA-00904: "},
        TErrorCase{"MissingTable", "select * from no_such_table", 942, "ORA-00942: "},
        TErrorCase{"SubqueryWithSeveralRows", "select (select id from err_probe) from dual", 1427,
                   "ORA-01427: "},
        TErrorCase{"UserRaisedNumberIsKept",
                   "begin perform raise_application_error(-20101, 'Рахунок закрито'); end;", 20101,
                   "ORA-20101: Рахунок закрито"},
        TErrorCase{"UserRaisedNumberOutOfRange",
                   "select raise_application_error(-1, 'x') from dual", 21000, "ORA-21000: "},
        TErrorCase{"SelectIntoWithoutRows",
                   "declare v integer; begin select id into v from err_probe where id = 0; end;",
                   1403, "ORA-01403: "},
        TErrorCase{"SelectIntoWithSeveralRows",
                   "declare v integer; begin select id into v from err_probe; end;", 1422,
                   "ORA-01422: "},
        TErrorCase{"DynamicSelectIntoWithoutRows",
                   "declare v integer; begin execute 'select id from err_probe where id = 0' "
                   "into v; end;",
                   1403, "ORA-01403: "}),
    CaseTitle());

// Two sessions that each hold a row the other wants: the server breaks the deadlock by failing
// one of them, as Oracle does.
TEST(ErrorNumberLocks, DeadlockAndBusyResourceCarryOraclesNumbers) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> a = OpenTestSession(), b = OpenTestSession();
  // Two rows, one for each session to lock.
  runAll(*a, {q("drop table if exists lock_probe"),
              q("create table lock_probe (id integer primary key, n integer)"),
              q("insert into lock_probe values (1, 0), (2, 0)")});
  // Commits the setup so that b can see and lock the rows, and so that a's next update starts a
  // transaction of its own.
  a->Commit();
  // From here a holds row 1 and b holds row 2, each in an open transaction.
  Exec(*a, q("update lock_probe set n = 1 where id = 1"));
  Exec(*b, q("update lock_probe set n = 1 where id = 2"));

  try {
    // NOWAIT makes b fail at once with 54 on a's row instead of waiting for it.
    Exec(*b, q("select * from lock_probe where id = 1 for update nowait"));
    ADD_FAILURE() << "a locked row was taken";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), 54) << e.Message().toStdString();
  }

  // Each side ends its transaction once its update returned, so the survivor goes on.
  QList<int> errors;
  // b waits for row 1, held by a, while a waits for row 2, held by b: a cycle the server must
  // break by failing one update. The thread lets both waits exist at once; on a single thread the
  // first wait would block for good.
  std::thread other([&] {
    errors = runAll(*b, {q("update lock_probe set n = 2 where id = 1")});
    b->Rollback();
  });
  // a's update runs on the main thread while b's waits in the other.
  const QList<int> own = runAll(*a, {q("update lock_probe set n = 2 where id = 2")});
  a->Rollback();
  // errors is written by the thread, so it is read only after join.
  other.join();
  errors << own;
  // Exactly one 60: one side was failed and the other completed its update.
  EXPECT_EQ(errors, QList<int>{60});
}

TEST(SessionSettings, AlterSessionAfterABannerCommentIsTaken) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> s = OpenTestSession();
  // A query object is used instead of Exec so that FunctionType can be read after Execute.
  TOracleQuery query(s.get());
  // The statement follows a line comment and a block comment and ends with another line comment;
  // the layer must still recognise and apply it.
  query.SetSQL(q("-- ============ 001: date format ============\n/* the loader's format */\n"
                 "alter session set nls_date_format = 'DD.MM.YYYY' -- as the reports print"));
  query.Execute();
  EXPECT_EQ(query.FunctionType(), 52);
  // datestyle shows the setting reached the server: DD.MM.YYYY is expected to appear as German,
  // DMY.
  EXPECT_EQ(Scalar(*s, q("show datestyle")).toString(), q("German, DMY"));
}

TEST(SessionSettings, SettingInsideATransactionOutlivesItsRollback) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> s = OpenTestSession();
  runAll(*s, {q("drop table if exists set_probe"), q("create table set_probe (a integer)")});
  // Three ways to end the work after the savepoint. Each round first sets DD.MM.YYYY and commits
  // it, so every round starts from the same committed setting.
  for (const char *ending : {"rollback", "rollback to savepoint before_setting", "failure"}) {
    Exec(*s, q("alter session set nls_date_format = 'DD.MM.YYYY'"));
    s->Commit();
    // The insert opens a transaction, so the next setting is changed inside it, after the
    // savepoint.
    Exec(*s, q("insert into set_probe values (1)"));
    Exec(*s, q("savepoint before_setting"));
    Exec(*s, q("alter session set nls_date_format = 'YYYY-MM-DD'"));
    // The failure round inserts 'x' into an integer column through runAll, so the error is
    // discarded and the round goes on.
    if (q(ending) == u"failure")
      runAll(*s, {q("insert into set_probe values ('x')")});
    else
      Exec(*s, q(ending));
    // The YYYY-MM-DD setting, shown as ISO, YMD, must survive the ending and then the full
    // rollback as well; ending is printed to tell the rounds apart.
    EXPECT_EQ(Scalar(*s, q("show datestyle")).toString(), q("ISO, YMD")) << ending;
    s->Rollback();
    EXPECT_EQ(Scalar(*s, q("show datestyle")).toString(), q("ISO, YMD")) << ending;
  }
}

TEST(SessionSettings, CurrentSchemaKeepsTheDictionaryViews) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> s = OpenTestSession();
  // current_schema is set to the logon user's own name; the queries that follow check that the
  // dictionary views and dual still resolve under it.
  Exec(*s, q("alter session set current_schema = ") + s->LogonUsername);
  // At least the test's own session must be listed.
  EXPECT_GE(Scalar(*s, q("select count(*) from v$session")).toInt(), 1);
  // ">= 0" only checks that the query runs, since the user may own no objects.
  EXPECT_GE(Scalar(*s, q("select count(*) from user_objects")).toInt(), 0);
  EXPECT_EQ(Scalar(*s, q("select count(*) from dual")).toInt(), 1);
}

} // namespace
