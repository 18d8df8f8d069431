// Where a block's COMMIT and ROLLBACK stand to its exception handlers, read from its text alone:
// which blocks are refused before they run, whose outermost handler runs apart from its body,
// and which end the transaction at their top level.
#include "CaseName.h"
#include "doa/BlockPlan.h"

#include <gtest/gtest.h>

namespace {

// One row of the block table: a block's text and what PlanBlock should read from it; an empty
// Refusal means the block may run, and an empty Body means the block is not taken apart.
struct TPlanCase {
  const char *Name;
  const char *Block;
  const char *Refusal; // the refusal's text, or "" when the block may run
  // Expected true only where a COMMIT or ROLLBACK stands in the outermost statement list with no
  // earlier way out: a commit inside a loop, an IF, an inner block, or after a RETURN or an exit
  // from the block gives false, and each refused row here also expects false.
  bool EndsAtTopLevel;
  const char *Body; // the body of a block taken apart, or "" when it is not
  // Passed as PlanBlock's second argument; only the bind-variable row sets it, and that row is
  // refused although the same text with false would be taken apart.
  bool Routine = false;
};
// Google Test prints a failing parameter through this; printing only the name keeps the report
// readable instead of dumping the pointers.
void PrintTo(const TPlanCase &c, std::ostream *os) { *os << c.Name; }

// Each instance runs the one test below against one TPlanCase from the table that follows.
class BlockPlanTest : public ::testing::TestWithParam<TPlanCase> {};

// Split is not listed in the table but taken from Body, so a row can never expect a split with no
// body or a body with no split.
TEST_P(BlockPlanTest, PlanIsRead) {
  const TPlanCase &c = GetParam();
  const TBlockPlan plan = PlanBlock(QString::fromUtf8(c.Block), c.Routine);
  EXPECT_EQ(plan.Refusal, QString::fromUtf8(c.Refusal));
  EXPECT_EQ(plan.EndsAtTopLevel, c.EndsAtTopLevel);
  // The first character decides: a row like the rollback-and-raise one, whose Body is "begin
  // insert into t values (1); commit; end;", expects Split true, while every row with "" expects
  // false.
  EXPECT_EQ(plan.Split, *c.Body != 0);
  EXPECT_EQ(plan.Body, QString::fromUtf8(c.Body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockPlanTest,
    ::testing::Values(
        TPlanCase{"update then commit ends at the top level",
                  "begin update big set v = v + 1; commit; end;", "", true, ""},
        TPlanCase{"rollback at the top level too", "begin delete from t; rollback; end;", "", true,
                  ""},
        TPlanCase{"a commit in a loop may never be reached",
                  "begin for i in 1..3 loop insert into t values (i); commit; end loop; end;", "",
                  false, ""},
        TPlanCase{"a commit in a condition may never be reached",
                  "begin update t set a = 1; if found then commit; end if; end;", "", false, ""},
        TPlanCase{"a commit in an inner block without a handler is no top-level one",
                  "begin begin insert into t values (1); commit; end; end;", "", false, ""},
        TPlanCase{"a commit under an inner handler is refused with its line",
                  "begin\n  for i in 1..3 loop\n    begin\n      insert into t values (i);\n"
                  "      commit;\n    exception when others then null;\n    end;\n  end loop;\n"
                  "end;",
                  "COMMIT at line 5 of the block stands under the exception handler of an inner "
                  "block: the server ends no transaction under an exception handler, and the "
                  "handler would hide that; the block was not run",
                  false, ""},
        TPlanCase{"lines are counted from the block's first word",
                  "-- banner\n/* of the item */\n\nbegin\n  begin\n    commit;\n  exception when "
                  "others then null;\n  end;\nend;",
                  "COMMIT at line 3 of the block stands under the exception handler of an inner "
                  "block: the server ends no transaction under an exception handler, and the "
                  "handler would hide that; the block was not run",
                  false, ""},
        TPlanCase{"an inner handler is refused under an outer one too",
                  "begin begin rollback; exception when no_data_found then null; end; "
                  "exception when others then raise; end;",
                  "ROLLBACK at line 1 of the block stands under the exception handler of an "
                  "inner block: the server ends no transaction under an exception handler, and "
                  "the handler would hide that; the block was not run",
                  false, ""},
        TPlanCase{"rollback and raise over a commit is taken apart",
                  "begin insert into t values (1); commit; exception when others then rollback; "
                  "raise; end;",
                  "", true, "begin insert into t values (1); commit; end;"},
        TPlanCase{"a commit every hundred rows under an outer handler is taken apart",
                  "declare n integer := 0;\nbegin\n  for i in 1..1000 loop\n    insert into t "
                  "values (i);\n    if mod(i, 100) = 0 then commit; end if;\n  end loop;\n"
                  "  commit;\nexception\n  when others then\n    rollback;\n    raise;\nend;",
                  "", true,
                  "declare n integer := 0;\nbegin\n  for i in 1..1000 loop\n    insert into t "
                  "values (i);\n    if mod(i, 100) = 0 then commit; end if;\n  end loop;\n"
                  "  commit;\nend;"},
        TPlanCase{"a procedure call under the outer handler is taken apart",
                  "begin call load_batch(); exception when others then insert into batch_log "
                  "values (sqlerrm); end;",
                  "", false, "begin call load_batch(); end;"},
        TPlanCase{"dynamic SQL under the outer handler is taken apart",
                  "begin execute 'call load_batch()'; exception when others then null; end;", "",
                  false, "begin execute 'call load_batch()'; end;"},
        TPlanCase{"a handler reading the block's variable cannot run apart",
                  "declare step text; begin step := 'load'; commit; exception when others then "
                  "raise notice '%', step; end;",
                  "COMMIT at line 1 of the block stands under an exception handler that reads "
                  "the block's variable STEP, which the block may have assigned: the server ends "
                  "no transaction under an exception handler, and the handler would hide that; "
                  "the block was not run",
                  false, ""},
        TPlanCase{"a routine's handler cannot run apart",
                  "begin insert into t values (tovek_bind_1); commit; exception when others then "
                  "rollback; raise; end;",
                  "COMMIT at line 1 of the block stands under the exception handler of a block "
                  "with bind variables: the server ends no transaction under an exception "
                  "handler, and the handler would hide that; the block was not run",
                  false, "", true},
        TPlanCase{"a rollback only in the handler needs nothing",
                  "begin insert into t values (1); perform 1 / 0; exception when others then "
                  "rollback; raise; end;",
                  "", false, ""},
        TPlanCase{"raise exception is no exception section, but may leave before the commit",
                  "begin if x then raise exception 'bad'; end if; commit; end;", "", false, ""},
        TPlanCase{"a case expression's end closes no block",
                  "begin update t set a = case when a > 0 then 1 else 2 end; commit; end;", "",
                  true, ""},
        TPlanCase{"if exists inside a statement opens no condition",
                  "begin create table if not exists t (a integer); commit; end;", "", true, ""},
        TPlanCase{"words in literals and comments are no statements",
                  "begin insert into t values ('commit'); -- rollback\n/* commit; */ end;", "",
                  false, ""},
        TPlanCase{"a labelled block with declarations",
                  "<<main>> declare n integer; begin n := 1; commit; end main;", "", true, ""},
        // The handler's shapes: what it may read when it runs apart from its body.
        TPlanCase{"the logging handler assigns its variable before it reads it",
                  "declare v_msg varchar(400); begin insert into t values (1); commit; exception "
                  "when others then v_msg := substr(sqlerrm, 1, 400); insert into load_log "
                  "values ('step', v_msg); raise; end;",
                  "", true,
                  "declare v_msg varchar(400); begin insert into t values (1); commit; end;"},
        TPlanCase{"a variable the body only reads keeps its declared value in the handler",
                  "declare step text := 'load'; begin insert into t values (step); commit; "
                  "exception when others then insert into load_log values (step, sqlerrm); end;",
                  "", true,
                  "declare step text := 'load'; begin insert into t values (step); commit; end;"},
        TPlanCase{"constants, exceptions and columns are no variables",
                  "declare c_step constant text := 'load'; e_bad exception; msg text; begin "
                  "msg := 'x'; commit; exception when e_bad then null; when others then insert "
                  "into load_log (step, msg) values (c_step, sqlerrm); end;",
                  "", true,
                  "declare c_step constant text := 'load'; e_bad exception; msg text; begin "
                  "msg := 'x'; commit; end;"},
        TPlanCase{"a variable assigned by the body and read by the handler is refused",
                  "declare n integer; begin select count(*) into n from t; commit; exception "
                  "when others then insert into load_log values (n); end;",
                  "COMMIT at line 1 of the block stands under an exception handler that reads "
                  "the block's variable N, which the block may have assigned: the server ends no "
                  "transaction under an exception handler, and the handler would hide that; the "
                  "block was not run",
                  false, ""},
        TPlanCase{"an assignment that reads the variable reads it first",
                  "declare v_msg text; begin v_msg := 'step 1'; commit; exception when others "
                  "then v_msg := v_msg || sqlerrm; raise; end;",
                  "COMMIT at line 1 of the block stands under an exception handler that reads "
                  "the block's variable V_MSG, which the block may have assigned: the server "
                  "ends no transaction under an exception handler, and the handler would hide "
                  "that; the block was not run",
                  false, ""},
        TPlanCase{"an assignment under a condition may not happen, nor one of another clause",
                  "declare v text; begin v := 'a'; commit; exception when no_data_found then v "
                  ":= 'none'; when others then if true then v := sqlerrm; end if; raise notice "
                  "'%', v; end;",
                  "COMMIT at line 1 of the block stands under an exception handler that reads "
                  "the block's variable V, which the block may have assigned: the server ends "
                  "no transaction under an exception handler, and the handler would hide that; "
                  "the block was not run",
                  false, ""},
        // Ways out of the block before its top-level COMMIT: it then runs as any other.
        TPlanCase{"a return before the commit",
                  "begin delete from t; if (select count(*) from t) = 0 then return; end if; "
                  "commit; end;",
                  "", false, ""},
        TPlanCase{"an exit from the block before the commit",
                  "<<main>> begin delete from t; if x then exit main; end if; commit; end;", "",
                  false, ""},
        TPlanCase{"an exit of a loop stays in the block",
                  "begin loop delete from t where a = 1; exit when not found; end loop; commit; "
                  "end;",
                  "", true, ""},
        TPlanCase{"a notice raised before the commit, and a return after it",
                  "begin raise notice 'deleting'; delete from t; commit; return; end;", "", true,
                  ""},
        TPlanCase{"a commit as literal dynamic SQL is refused wherever it stands",
                  "begin\n  insert into t values (1);\n  execute 'commit';\nexception when "
                  "others then null;\nend;",
                  "EXECUTE at line 3 of the block runs a transaction command, which the server "
                  "never runs as dynamic SQL: write it as a statement of the block; the block "
                  "was not run",
                  false, ""},
        TPlanCase{"a function called under a handler is no call the plan sees",
                  "begin perform f_commits(1); exception when others then raise notice '%', "
                  "sqlerrm; end;",
                  "", false, ""},
        TPlanCase{"end loop, end if and end case close their own",
                  "begin loop exit; end loop; if true then null; end if; case when true then "
                  "null; end case; commit; end;",
                  "", true, ""}),
    CaseTitle());

TEST(BlockPlanCalls, CallsUnderAnInnerHandlerAreListedWithTheirPlace) {
  const TBlockPlan plan = PlanBlock(
      QStringLiteral("begin\n  call first_step();\n  for i in 1 .. 3 loop\n    begin\n      "
                     "call app.load_batch(i);\n    exception when others then call "
                     "log_failure();\n    end;\n  end loop;\nexception when others then "
                     "raise;\nend;"));
  // ASSERT stops the test before index 0 is read from an empty list.
  ASSERT_EQ(plan.HandledCalls.size(), 1);
  EXPECT_EQ(plan.HandledCalls[0].Name, QStringLiteral("app.load_batch"));
  EXPECT_EQ(plan.HandledCalls[0].Refusal,
            QStringLiteral("CALL at line 5 of the block (app.load_batch, which ends transactions) "
                           "stands under the exception handler of an inner block: the server ends "
                           "no transaction under an exception handler, and the handler would hide "
                           "that; the block was not run"));
  // The outermost handler stands over the calls: it runs apart, and the calls need no refusal.
  EXPECT_TRUE(plan.Split);
  // The call's refusal is kept on the listed call, so the plan's own Refusal stays empty even
  // though HandledCalls holds one.
  EXPECT_EQ(plan.Refusal, QString());
}

// A stored routine as the server keeps it: its lines counted from the start of its body, as the
// server counts them, and named by its kind and name.
struct TRoutineCase {
  // The routine's kind; the expected refusal names it in lower case, as procedure or function.
  const char *Name;
  TRoutineKind Kind;
  const char *Body;
  // The full refusal, or "" when the routine may be called.
  const char *Refusal;
};
// Prints only the case's name when a parameter has to be shown in a failure.
void PrintTo(const TRoutineCase &c, std::ostream *os) { *os << c.Name; }

class RoutinePlanTest : public ::testing::TestWithParam<TRoutineCase> {};

// Every case passes the name "load" and the closing words "the call was not run". The expected
// texts show the name upper-cased as LOAD and those words ending the refusal.
TEST_P(RoutinePlanTest, RoutineIsRead) {
  const TRoutineCase &c = GetParam();
  EXPECT_EQ(PlanRoutine(QString::fromUtf8(c.Body), c.Kind, QStringLiteral("load"),
                        QStringLiteral("the call was not run"))
                .Refusal,
            QString::fromUtf8(c.Refusal));
}

// A procedure is refused even under a rollback-and-raise handler, which PlanBlock would take apart
// in a block. A handler whose own inner block holds no commit lets a later commit run. A
// function's commit is refused even under an IF, but 'commit' inside a literal is not a statement.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutinePlanTest,
    ::testing::Values(
        TRoutineCase{"a procedure's commit under its own handler", TRoutineKind::Procedure,
                     "\nbegin\n  insert into t values (p);\n  commit;\nexception\n  when others "
                     "then\n    insert into load_log values (sqlerrm);\nend\n",
                     "COMMIT at line 4 of procedure LOAD stands under an exception handler of the "
                     "procedure: the server ends no transaction under an exception handler, and "
                     "the handler would hide that; the call was not run"},
        TRoutineCase{"rollback and raise over a procedure's commit", TRoutineKind::Procedure,
                     "begin insert into t values (1); commit; exception when others then "
                     "rollback; raise; end",
                     "COMMIT at line 1 of procedure LOAD stands under an exception handler of the "
                     "procedure: the server ends no transaction under an exception handler, and "
                     "the handler would hide that; the call was not run"},
        TRoutineCase{"a procedure's commit without a handler runs", TRoutineKind::Procedure,
                     "begin insert into t values (1); commit; end", ""},
        TRoutineCase{"a procedure's handler over no commit runs", TRoutineKind::Procedure,
                     "begin insert into t values (1); exception when others then null; end; "
                     "begin commit; end",
                     ""},
        TRoutineCase{"a function's commit, wherever it stands", TRoutineKind::Function,
                     "\nbegin\n  if p > 0 then\n    commit;\n  end if;\n  return 1;\nend\n",
                     "COMMIT at line 4 of function LOAD: the server ends no transaction inside a "
                     "function; the call was not run"},
        TRoutineCase{"a function without one", TRoutineKind::Function,
                     "begin insert into t values ('commit'); return 1; end", ""}),
    CaseTitle());

// CreatedRoutine reads a CREATE statement's kind, schema-qualified name and PL/pgSQL body. A
// dollar-quoted body is taken as it stands between its quotes, and a single-quoted body has its
// doubled quotes undone.
TEST(CreatedRoutine, BodyKindAndNameAreRead) {
  const std::optional<TCreatedRoutine> r = CreatedRoutine(QStringLiteral(
      "create or replace procedure app.load(p integer) language plpgsql as $body$\nbegin "
      "commit; end\n$body$"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Kind, TRoutineKind::Procedure);
  EXPECT_EQ(r->Name, QStringLiteral("app.load"));
  // The body keeps its leading and trailing newlines, so its lines count as they do in the routine
  // rows above.
  EXPECT_EQ(r->Body, QStringLiteral("\nbegin commit; end\n"));
  const std::optional<TCreatedRoutine> f = CreatedRoutine(QStringLiteral(
      "CREATE FUNCTION f() RETURNS integer AS 'begin return ''x''; end' LANGUAGE plpgsql"));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Kind, TRoutineKind::Function);
  // The single-quoted body's '' becomes a single quote: 'begin return ''x''; end' yields begin
  // return 'x'; end.
  EXPECT_EQ(f->Body, QStringLiteral("begin return 'x'; end"));
  // A routine in LANGUAGE sql gives no value.
  EXPECT_FALSE(CreatedRoutine(QStringLiteral("create function f() returns integer language sql "
                                             "as $$ select 1 $$"))
                   .has_value());
  // A table named procedure is no routine, so the word after CREATE alone does not decide.
  EXPECT_FALSE(CreatedRoutine(QStringLiteral("create table procedure (a integer)")).has_value());
}

// GuardedHandlers puts the guard right after each WHEN ... THEN of the exception section, on that
// clause's own line, so no line number below it moves. The guard re-raises failures with SQLSTATE
// 2D000, or with 0A000 and a message about a transaction command.
TEST(GuardedHandlers, EachClauseRaisesTheRefusalAgainOnItsOwnLine) {
  const QString guard = QStringLiteral(
      " IF SQLSTATE = '2D000' OR (SQLSTATE = '0A000' AND SQLERRM LIKE '%transaction command%') "
      "THEN RAISE; END IF;");
  // The WHEN ... THEN of the CASE inside the others handler is left unguarded; only the exception
  // section's clauses take the guard.
  EXPECT_EQ(GuardedHandlers(QStringLiteral(
                "begin\n  perform f();\nexception\n  when no_data_found then\n    null;\n  when "
                "others then\n    case when true then null; end case;\nend;")),
            QStringLiteral("begin\n  perform f();\nexception\n  when no_data_found then") + guard +
                QStringLiteral("\n    null;\n  when others then") + guard +
                QStringLiteral("\n    case when true then null; end case;\nend;"));
  const QString plain = QStringLiteral("begin case x when 1 then perform f(); end case; end;");
  // A CASE statement's WHEN ... THEN in a block with no exception section is returned unchanged.
  EXPECT_EQ(GuardedHandlers(plain), plain);
}

// A failure with only a state and a message, so the rebuilt RAISE carries only ERRCODE and
// MESSAGE.
TServerFailure divisionByZero() {
  TServerFailure f;
  f.State = "22012";
  f.Message = "division by zero";
  return f;
}

// A failure with every field set, and a single quote in its message to show the quote being
// doubled inside the generated literal.
TServerFailure duplicateKey() {
  TServerFailure f;
  f.State = "23505";
  f.Message = "duplicate key value violates unique constraint \"t_pkey\" (it's)";
  f.Detail = "Key (a)=(1) already exists.";
  f.Constraint = "t_pkey";
  f.Table = "t";
  f.Schema = "tovek_owner";
  return f;
}

// The handler reads step, which the body assigns, so the block cannot be taken apart. The call is
// still only listed, with the variable's name in capitals in its refusal, and the plan's own
// Refusal stays empty.
TEST(BlockPlanCalls, CallsUnderAHandlerThatCannotRunApartAreListed) {
  const TBlockPlan plan =
      PlanBlock(QStringLiteral("declare step text; begin step := 'load'; call load_batch(); "
                               "exception when others then raise notice '%', step; end;"));
  EXPECT_FALSE(plan.Split);
  EXPECT_EQ(plan.Refusal, QString());
  ASSERT_EQ(plan.HandledCalls.size(), 1);
  EXPECT_EQ(plan.HandledCalls[0].Refusal,
            QStringLiteral("CALL at line 1 of the block (load_batch, which ends transactions) "
                           "stands under an exception handler that reads the block's variable "
                           "STEP, which the block may have assigned: the server ends no "
                           "transaction under an exception handler, and the handler would hide "
                           "that; the block was not run"));
}

// Block must be one that PlanBlock takes apart; Handler is the exact text HandlerBlock must build
// for it and Failure.
struct THandlerCase {
  const char *Name;
  const char *Block;
  TServerFailure Failure;
  const char *Handler;
};
void PrintTo(const THandlerCase &c, std::ostream *os) { *os << c.Name; }

class HandlerBlockTest : public ::testing::TestWithParam<THandlerCase> {};

// The ASSERT prints the plan's refusal when the block was not taken apart, since HandlerBlock is
// only given split plans.
TEST_P(HandlerBlockTest, HandlerRaisesTheFailureAgain) {
  const THandlerCase &c = GetParam();
  const TBlockPlan plan = PlanBlock(QString::fromUtf8(c.Block));
  ASSERT_TRUE(plan.Split) << plan.Refusal.toStdString();
  // The rebuilt block keeps the declarations. It replaces the body by one RAISE EXCEPTION USING
  // line built from the failure, then keeps the original exception section, so the handler runs on
  // the same SQLSTATE and SQLERRM.
  EXPECT_EQ(HandlerBlock(plan, c.Failure), QString::fromUtf8(c.Handler));
}

// In the first row Detail, Constraint, Table and Schema are empty and no clause for them appears.
// In the second, "(it's)" becomes '(it''s)' and each set field adds its own clause in a fixed
// order.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerBlockTest,
    ::testing::Values(
        THandlerCase{"the server's code and text",
                     "begin insert into t values (1); commit; exception when others then "
                     "rollback; raise; end;",
                     divisionByZero(),
                     "begin\nRAISE EXCEPTION USING ERRCODE = '22012', MESSAGE = 'division by "
                     "zero';\nexception when others then rollback; raise; end;"},
        THandlerCase{"declarations kept, quotes doubled, constraint and table told",
                     "declare n integer := 0; begin commit; exception when others then perform "
                     "raise_application_error(-20001, 'load failed: ' || sqlerrm); end;",
                     duplicateKey(),
                     "declare n integer := 0; begin\nRAISE EXCEPTION USING ERRCODE = '23505', "
                     "MESSAGE = 'duplicate key value violates unique constraint \"t_pkey\" "
                     "(it''s)', DETAIL = 'Key (a)=(1) already exists.', CONSTRAINT = 't_pkey', "
                     "TABLE = 't', SCHEMA = 'tovek_owner';\nexception when others then perform "
                     "raise_application_error(-20001, 'load failed: ' || sqlerrm); end;"}),
    CaseTitle());

} // namespace
