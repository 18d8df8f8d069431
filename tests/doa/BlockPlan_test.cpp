// Where a block's COMMIT and ROLLBACK stand to its exception handlers, read from its text alone:
// which blocks are refused before they run, whose outermost handler runs apart from its body,
// and which end the transaction at their top level.
#include "CaseName.h"
#include "doa/BlockPlan.h"

#include <gtest/gtest.h>

namespace {

struct TPlanCase {
  const char *Name;
  const char *Block;
  const char *Refusal; // the refusal's text, or "" when the block may run
  bool EndsAtTopLevel;
  const char *Body; // the body of a block taken apart, or "" when it is not
  bool Routine = false;
};
void PrintTo(const TPlanCase &c, std::ostream *os) { *os << c.Name; }

class BlockPlanTest : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(BlockPlanTest, PlanIsRead) {
  const TPlanCase &c = GetParam();
  const TBlockPlan plan = PlanBlock(QString::fromUtf8(c.Block), c.Routine);
  EXPECT_EQ(plan.Refusal, QString::fromUtf8(c.Refusal));
  EXPECT_EQ(plan.EndsAtTopLevel, c.EndsAtTopLevel);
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
                  "the block's variable STEP: the server ends no transaction under an exception "
                  "handler, and the handler would hide that; the block was not run",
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
        TPlanCase{"raise exception is no exception section",
                  "begin if x then raise exception 'bad'; end if; commit; end;", "", true, ""},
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
  ASSERT_EQ(plan.HandledCalls.size(), 1);
  EXPECT_EQ(plan.HandledCalls[0].Name, QStringLiteral("app.load_batch"));
  EXPECT_EQ(plan.HandledCalls[0].Refusal,
            QStringLiteral("CALL at line 5 of the block (app.load_batch, which ends transactions) "
                           "stands under the exception handler of an inner block: the server ends "
                           "no transaction under an exception handler, and the handler would hide "
                           "that; the block was not run"));
  // The outermost handler stands over the calls: it runs apart, and the calls need no refusal.
  EXPECT_TRUE(plan.Split);
  EXPECT_EQ(plan.Refusal, QString());
}

TServerFailure divisionByZero() {
  TServerFailure f;
  f.State = "22012";
  f.Message = "division by zero";
  return f;
}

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

TEST(BlockPlanCalls, CallsUnderAHandlerThatCannotRunApartAreListed) {
  const TBlockPlan plan =
      PlanBlock(QStringLiteral("declare step text := 'load'; begin call load_batch(); exception "
                               "when others then raise notice '%', step; end;"));
  EXPECT_FALSE(plan.Split);
  EXPECT_EQ(plan.Refusal, QString());
  ASSERT_EQ(plan.HandledCalls.size(), 1);
  EXPECT_EQ(plan.HandledCalls[0].Refusal,
            QStringLiteral("CALL at line 1 of the block (load_batch, which ends transactions) "
                           "stands under an exception handler that reads the block's variable "
                           "STEP: the server ends no transaction under an exception handler, and "
                           "the handler would hide that; the block was not run"));
}

struct THandlerCase {
  const char *Name;
  const char *Block;
  TServerFailure Failure;
  const char *Handler;
};
void PrintTo(const THandlerCase &c, std::ostream *os) { *os << c.Name; }

class HandlerBlockTest : public ::testing::TestWithParam<THandlerCase> {};

TEST_P(HandlerBlockTest, HandlerRaisesTheFailureAgain) {
  const THandlerCase &c = GetParam();
  const TBlockPlan plan = PlanBlock(QString::fromUtf8(c.Block));
  ASSERT_TRUE(plan.Split) << plan.Refusal.toStdString();
  EXPECT_EQ(HandlerBlock(plan, c.Failure), QString::fromUtf8(c.Handler));
}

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
