// The statement a query's text and variables become, with no server: each case gives the text
// the caller wrote and the variables it declared, and the server text, parameters and
// attributes the layer must hand its session, written out in full.
#include "CaseName.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/QueryTranslation.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>
#include <string>

namespace {

// A parameter as the server receives it: text (null for SQL NULL), type number, binary flag.
struct TExpectedParam {
  const char *Value; // nullptr: NULL
  Oid Type = 0;
  bool Binary = false;
};

// One row of the table below, filled by position. The fields after Params have defaults, so most
// rows give only seven values. A row that sets IsBlock must also give MayEndTransaction before it.
struct TTranslationCase {
  const char *Title;
  const char *Sql;
  QList<TQueryVariable> Variables;
  TStatementKind Kind;
  // Compared with the fc constants where a row names one, and with a bare number where it doesn't
  // (24, 2); the test only checks equality.
  int FunctionType;
  const char *Text;
  // Listed in the order of their placeholders: the first entry is what $1 must carry, the second
  // $2, and so on. A variable used twice is listed once.
  QList<TExpectedParam> Params;
  bool MayEndTransaction = false;
  bool IsBlock = false;
  // Empty unless the translation makes a routine for a block with variables; then this is the
  // exact CREATE PROCEDURE text that must precede the CALL.
  const char *CreateRoutine = "";
  const char *RoutineKey = "";
  // For each bind argument, in order of first use, the index of its variable in Variables. In
  // "begin :r := :a + 1; end;" with variables {a, r}, r comes first, so this is {1, 0}.
  QList<int> BlockVariables = {};
};
// gtest calls this to name a failing case, so the output shows the title instead of the struct's
// bytes.
void PrintTo(const TTranslationCase &c, std::ostream *os) { *os << c.Title; }

// Renders a produced parameter in the same form as an expected one, so the two compare as strings
// and a failure shows both sides readably: NULL type 0 against 'x' type 0. IsNull decides NULL
// here; Value is not looked at then.
std::string describe(const TDOAParam &p) {
  return (p.IsNull ? std::string("NULL") : "'" + p.Value.toStdString() + "'") + " type " +
         std::to_string(p.Type) + (p.Binary ? " binary" : "");
}
// The expected value goes through std::string(const char *), which stops at its first NUL, so no
// row below can expect a NUL byte. The NUL test further down compares the QByteArray directly for
// that reason.
std::string describe(const TExpectedParam &p) {
  return (p.Value ? "'" + std::string(p.Value) + "'" : std::string("NULL")) + " type " +
         std::to_string(p.Type) + (p.Binary ? " binary" : "");
}

// No state of its own. Every case comes from GetParam(), so each row runs the same checks.
class TranslateQueryTest : public ::testing::TestWithParam<TTranslationCase> {};

TEST_P(TranslateQueryTest, GivesTheServerStatement) {
  const TTranslationCase &c = GetParam();
  // No previous translation is passed, so the text is always read afresh here.
  const TTranslatedQuery q = TranslateQuery(QString::fromUtf8(c.Sql), c.Variables);
  EXPECT_EQ(q.Statement.Kind, c.Kind);
  EXPECT_EQ(q.Statement.FunctionType, c.FunctionType);
  EXPECT_EQ(q.Statement.Text.toStdString(), std::string(c.Text));
  // ASSERT, not EXPECT: if the counts differ, the loop below would index past the end of the
  // shorter list.
  ASSERT_EQ(q.Statement.Params.size(), c.Params.size());
  // The failure message numbers from 1, so it matches the $n placeholder of the parameter that
  // differs.
  for (int i = 0; i < c.Params.size(); ++i)
    EXPECT_EQ(describe(q.Statement.Params[i]), describe(c.Params[i])) << "parameter $" << i + 1;
  EXPECT_EQ(q.Statement.MayEndTransaction, c.MayEndTransaction);
  EXPECT_EQ(q.IsBlock, c.IsBlock);
  EXPECT_EQ(q.Statement.CreateRoutine.toStdString(), std::string(c.CreateRoutine));
  EXPECT_EQ(q.Statement.RoutineKey.toStdString(), std::string(c.RoutineKey));
  // QList equality compares in order, so a reordered list fails.
  EXPECT_EQ(q.BlockVariables, c.BlockVariables);
  // A block's variables are read back after each run: its translation is not taken again.
  if (c.IsBlock) {
    // Reusable is an optional; a block must leave it empty, so no later run can pick up its
    // translation.
    EXPECT_FALSE(q.Reusable);
  }
  // When a translation may be reused, the cached copy must carry the same text and function type.
  // A run that takes it, as the reuse test below does, then sends what a fresh translation would.
  if (q.Reusable) {
    EXPECT_EQ(q.Reusable->Text, q.Statement.Text);
    EXPECT_EQ(q.Reusable->FunctionType, c.FunctionType);
  }
}

// Its 250 milliseconds make the expected timestamp text show the fraction, "…12:30:15.250". A
// QDate alone travels as "2024-03-01" with the same type number.
const QDateTime noon(QDate(2024, 3, 1), QTime(12, 30, 15, 250));

// Each row is traced against the code's output. For example, ":a, :B, :A" becomes "$1, $2, $1":
// names match without case, numbers go by first use, and the repeat reuses $1. In the alter
// session row, nls_date_format gives two settings, time_zone one, and nls_sort none. That makes
// three set_config calls whose six parameters are name/value pairs in order. CaseTitle() names
// each generated test by its Title.
INSTANTIATE_TEST_SUITE_P(
    Texts, TranslateQueryTest,
    ::testing::Values(
        TTranslationCase{"VariablesAreNumberedInOrderOfFirstUseAndRepeatsShareTheirNumber",
                         "insert into t (a, b, c) values (:a, :B, :A)",
                         {{"a", otInteger, 5}, {"b", otString, QStringLiteral("x")}},
                         TStatementKind::DML,
                         fcInsert,
                         "insert into t (a, b, c) values ($1, $2, $1)",
                         {{"5", 23}, {"x", 0}}},
        TTranslationCase{"ColonsInLiteralsCastsAndCommentsAreNoVariables",
                         "select ':a', x::text, :b from t -- :c",
                         {{"b", otString, QStringLiteral("y")}},
                         TStatementKind::Query,
                         fcSelect,
                         "select ':a', x::text, $1 from t -- :c",
                         {{"y", 0}}},
        TTranslationCase{"ATextWithoutVariablesGoesAsWritten",
                         "select sysdate from dual",
                         {{"unused", otInteger, 1}},
                         TStatementKind::Query,
                         fcSelect,
                         "select sysdate from dual",
                         {}},
        TTranslationCase{"SubstitutionReplacesTheTextBeforeItIsRead",
                         "select * from :tab where id = :id and x = ':tab'",
                         {{"tab", otSubst, QStringLiteral("users")}, {"id", otInteger, 7}},
                         TStatementKind::Query,
                         fcSelect,
                         "select * from users where id = $1 and x = ':tab'",
                         {{"7", 23}}},
        TTranslationCase{"NamesCommentsAndQQuotesAreSpelledAsOracleReadsThem",
                         "/* old /* note */ insert into \"PROBE_UPPER\" (\"ID\", \"Note\") "
                         "values (:id, q'[it's \"PROBE_UPPER\"]')",
                         {{"id", otInteger, 1}},
                         TStatementKind::DML,
                         fcInsert,
                         "/* old / * note */ insert into \"probe_upper\" (\"id\", \"Note\") "
                         "values ($1, 'it''s \"PROBE_UPPER\"')",
                         {{"1", 23}}},
        TTranslationCase{"ABlockIsSpelledAsOracleReadsItToo",
                         "begin /* a /* b */ update \"T\" set \"A\" = 'q''x'; end;",
                         {},
                         TStatementKind::Block,
                         fcBlock,
                         "DO $tovek$\nbegin /* a / * b */ update \"t\" set \"a\" = 'q''x'; "
                         "end;\n$tovek$",
                         {},
                         false,
                         true},
        TTranslationCase{"ANullSubstitutionLeavesNothing",
                         "select 1 :rest from dual",
                         {{"rest", otSubst, QVariant()}},
                         TStatementKind::Query,
                         fcSelect,
                         "select 1  from dual",
                         {}},
        TTranslationCase{"SubstitutedTextDecidesTheKind",
                         ":verb from t where a = :a",
                         {{"verb", otSubst, QStringLiteral("delete")}, {"a", otInteger, 1}},
                         TStatementKind::DML,
                         fcDelete,
                         "delete from t where a = $1",
                         {{"1", 23}}},
        TTranslationCase{"ValuesTravelAsTextWithTheirTypes",
                         "insert into t values (:i, :big, :f, :d, :day, :yes, :flag, :none, :raw)",
                         {{"i", otInteger, -12},
                          {"big", otInteger, qlonglong(5000000000)},
                          {"f", otFloat, 2.5},
                          {"d", otDate, noon},
                          {"day", otDate, QDate(2024, 3, 1)},
                          {"yes", otInteger, true},
                          {"flag", otString, true},
                          {"none", otString, QVariant()},
                          {"raw", otBLOB, QByteArray("\x01\xfe")}},
                         TStatementKind::DML,
                         fcInsert,
                         "insert into t values ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                         {{"-12", 23},
                          {"5000000000", 20},
                          {"2.5", 1700},
                          {"2024-03-01 12:30:15.250", 1114},
                          {"2024-03-01", 1114},
                          {"1", 23},
                          {"True", 0},
                          {nullptr, 0},
                          {"\x01\xfe", 17, true}}},
        TTranslationCase{"AProcedureCallMayEndTheTransaction",
                         "call p(:a)",
                         {{"a", otInteger, 3}},
                         TStatementKind::DML,
                         fcCall,
                         "call p($1)",
                         {{"3", 23}},
                         true},
        TTranslationCase{"AProcedureGoesAsWrittenItsCommitIncluded",
                         "create procedure p() language plpgsql as $b$ begin commit; end $b$",
                         {},
                         TStatementKind::DDL,
                         24,
                         "create procedure p() language plpgsql as $b$ begin commit; end $b$",
                         {}},
        TTranslationCase{"ABlockWithoutVariablesRunsAsDo",
                         "begin\n  delete from t;\nend;\n\n",
                         {},
                         TStatementKind::Block,
                         fcBlock,
                         "DO $tovek$\nbegin\n  delete from t;\nend;\n$tovek$",
                         {},
                         false,
                         true},
        TTranslationCase{"ABlockHoldingTheDollarTagGetsAnother",
                         "begin raise notice '$tovek$'; end;",
                         {},
                         TStatementKind::Block,
                         fcBlock,
                         "DO $tovek1$\nbegin raise notice '$tovek$'; end;\n$tovek1$",
                         {},
                         false,
                         true},
        TTranslationCase{"ABlockTakesOneRowIntoAndKeepsItsCommit",
                         "declare n integer; begin select a into n from t; commit; end;",
                         {},
                         TStatementKind::Block,
                         fcBlock,
                         "DO $tovek$\ndeclare n integer; begin select a into STRICT n from t; "
                         "commit; end;\n$tovek$",
                         {},
                         true,
                         true},
        TTranslationCase{
            "ABlockWithVariablesRunsAsAProcedureWithInoutArguments",
            "begin :r := :a + 1; end;",
            {{"a", otString, QStringLiteral("41")}, {"r", otInteger, QVariant()}},
            TStatementKind::Block,
            fcBlock,
            "CALL pg_temp.tovek_block_7e0fa5ad00ddce8c69c55139($1::integer, $2::text)",
            {{nullptr, 0}, {"41", 0}},
            false,
            true,
            "CREATE PROCEDURE pg_temp.tovek_block_7e0fa5ad00ddce8c69c55139(INOUT tovek_bind_1 "
            "integer, INOUT tovek_bind_2 text) LANGUAGE plpgsql AS $tovek$\nbegin tovek_bind_1 "
            ":= tovek_bind_2 + 1; end;\n$tovek$",
            "7e0fa5ad00ddce8c69c55139",
            {1, 0}},
        TTranslationCase{"ADoBodyIsABlockLikeAnyOther",
                         "-- banner\ndo $$ begin :x := :x * 2; end $$;",
                         {{"x", otFloat, 1.25}},
                         TStatementKind::Block,
                         fcBlock,
                         "CALL pg_temp.tovek_block_5b1dfe95d0deb6d79c14ebeb($1::numeric)",
                         {{"1.25", 1700}},
                         false,
                         true,
                         "CREATE PROCEDURE pg_temp.tovek_block_5b1dfe95d0deb6d79c14ebeb(INOUT "
                         "tovek_bind_1 numeric) LANGUAGE plpgsql AS $tovek$\n begin tovek_bind_1 "
                         ":= tovek_bind_1 * 2; end\n$tovek$",
                         "5b1dfe95d0deb6d79c14ebeb",
                         {0}},
        TTranslationCase{"ADoOfAnotherLanguageGoesAsWrittenAndMayEndTheTransaction",
                         "do language sql $$ select 1 $$",
                         {},
                         TStatementKind::DoBlock,
                         fcBlock,
                         "do language sql $$ select 1 $$",
                         {},
                         true},
        TTranslationCase{
            "AlterSessionAfterABannerBecomesSessionSettings",
            "-- banner\nalter session set nls_date_format = 'DD.MM.YYYY' time_zone='Europe/Kyiv' "
            "nls_sort = binary;",
            {},
            TStatementKind::AlterSession,
            fcAlterSession,
            "SELECT set_config($1, $2, false), set_config($3, $4, false), set_config($5, $6, "
            "false)",
            {{"datestyle"},
             {"German, DMY"},
             {"orafce.nls_date_format"},
             {"DD.MM.YYYY"},
             {"timezone"},
             {"Europe/Kyiv"}}},
        TTranslationCase{"CurrentSchemaKeepsTheCompatibilityViewsVisible",
                         "alter session set current_schema = Sales",
                         {},
                         TStatementKind::AlterSession,
                         fcAlterSession,
                         "SELECT set_config($1, $2, false)",
                         {{"search_path"}, {"sales, tovek_compat, oracle, public"}}},
        TTranslationCase{"DdlLockTimeoutBoundsEveryLockWaitInSeconds",
                         "alter session set ddl_lock_timeout = 60",
                         {},
                         TStatementKind::AlterSession,
                         fcAlterSession,
                         "SELECT set_config($1, $2, false)",
                         {{"lock_timeout"}, {"60s"}}},
        TTranslationCase{"DdlLockTimeoutOfNoWaitIsTheShortestWaitNotNone",
                         "alter session set ddl_lock_timeout = 0",
                         {},
                         TStatementKind::AlterSession,
                         fcAlterSession,
                         "SELECT set_config($1, $2, false)",
                         {{"lock_timeout"}, {"1ms"}}},
        TTranslationCase{"AlterSessionWithOnlyParametersWithoutMeaningSendsNothing",
                         "alter session set nls_sort = binary nls_comp = 'BINARY'",
                         {},
                         TStatementKind::AlterSession,
                         fcAlterSession,
                         "",
                         {}},
        TTranslationCase{"SetRoleIsASessionStatementThatGoesAsWritten",
                         "set role :r",
                         {{"r", otSubst, QStringLiteral("reader")}},
                         TStatementKind::AlterSession,
                         2,
                         "set role reader",
                         {}}),
    CaseTitle());

// One translation that must throw an EOracleError carrying ErrorCode.
struct TErrorCase {
  const char *Title;
  const char *Sql;
  QList<TQueryVariable> Variables;
  int ErrorCode;
};
// Lets gtest print the title of a failing error case.
void PrintTo(const TErrorCase &c, std::ostream *os) { *os << c.Title; }

class TranslateQueryErrorTest : public ::testing::TestWithParam<TErrorCase> {};

// Any exception other than EOracleError is not caught here, so gtest reports it as an unexpected
// throw, which also fails.
TEST_P(TranslateQueryErrorTest, RaisesTheOracleError) {
  const TErrorCase &c = GetParam();
  try {
    TranslateQuery(QString::fromUtf8(c.Sql), c.Variables);
    // Reached only when TranslateQuery returned normally.
    FAIL() << "translated without error";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), c.ErrorCode) << e.what();
  }
}

// A variable used but not declared fails the same way in a plain statement and in a block. The
// alter session rows tell apart a missing or malformed option (922), an unknown parameter (2248)
// and a bad timeout value (2017). Note that -1 is refused, while 0 was accepted above and became
// "1ms".
INSTANTIATE_TEST_SUITE_P(
    Texts, TranslateQueryErrorTest,
    ::testing::Values(
        TErrorCase{"AStatementVariableNotDeclared",
                   "select :a, :b from dual",
                   {{"a", otString, QVariant()}},
                   oraNotAllVariablesBound},
        TErrorCase{
            "ABlockVariableNotDeclared", "begin :out := 1; end;", {}, oraNotAllVariablesBound},
        TErrorCase{"AlterSessionWithoutOption", "alter session set", {}, 922},
        TErrorCase{"AlterSessionWithAnUnquotedSchemaThatIsNoName",
                   "alter session set current_schema = 'a b'",
                   {},
                   922},
        TErrorCase{
            "AlterSessionOfAnUnknownParameter", "alter session set sga_target = 1", {}, 2248},
        TErrorCase{"DdlLockTimeoutThatIsNoWholeNumber",
                   "alter session set ddl_lock_timeout = soon",
                   {},
                   2017},
        TErrorCase{"DdlLockTimeoutBelowZero", "alter session set ddl_lock_timeout = -1", {}, 2017}),
    CaseTitle());

// Runs every place a NUL can appear and checks which of them translation refuses.
TEST(TranslateQuery, ANulCharacterIsRefusedRatherThanCutTheTextThere) {
  // The server reads texts up to their first NUL: "delete from t" would run without its WHERE.
  const QString nul(QChar(0));
  const struct {
    const char *title;
    QString sql;
    QList<TQueryVariable> variables;
    // true when TranslateQuery must throw 911; false when the value must pass through whole.
    bool refused;
  } cases[] = {
      {"in a statement",
       QStringLiteral("delete from t") + nul + QStringLiteral(" where a = 2"),
       {},
       true},
      {"in a block",
       QStringLiteral("begin delete from t") + nul + QStringLiteral(" where a = 2; end;"),
       {},
       true},
      {"in a text value",
       QStringLiteral("insert into t values (:v)"),
       {{"v", otString, QStringLiteral("a") + nul + QStringLiteral("b")}},
       true},
      {"in a block's text value",
       QStringLiteral("begin insert into t values (:v); end;"),
       {{"v", otCLOB, QStringLiteral("a") + nul + QStringLiteral("b")}},
       true},
      {"in a binary value, which carries its length",
       QStringLiteral("insert into t values (:v)"),
       {{"v", otBLOB, QByteArray("a\0b", 3)}},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    // A binary value is the one case let through. Its parameter must keep all three bytes, which
    // is why the expected QByteArray is built with an explicit length of 3.
    if (!c.refused) {
      const TTranslatedQuery q = TranslateQuery(c.sql, c.variables);
      ASSERT_EQ(q.Statement.Params.size(), 1);
      EXPECT_EQ(q.Statement.Params[0].Value, QByteArray("a\0b", 3));
      continue;
    }
    // Refusal is the same for a statement, a block, a text value and a block's CLOB value: error
    // 911, with a message that names the NUL.
    try {
      TranslateQuery(c.sql, c.variables);
      FAIL() << "translated";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), 911) << e.what();
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ORA-00911: invalid character (NUL)")))
          << e.what();
    }
  }
}

// Reuse of a cached translation: when it is taken, when it is not, and what still gets checked
// each time.
TEST(TranslateQuery, ATextRunAgainTakesThePreviousTranslationWithTheNewValues) {
  QList<TQueryVariable> vars{{"a", otInteger, 1}, {"b", otString, QStringLiteral("x")}};
  const QString sql = QStringLiteral("update t set b = :b where a = :a");
  const TTranslatedQuery first = TranslateQuery(sql, vars);
  // The first run of a text yields a translation that can be reused. Its Names list variables in
  // order of first use, so b, which appears first in the text, comes before a.
  ASSERT_TRUE(first.Reusable);
  EXPECT_EQ(first.Reusable->Source, sql);
  EXPECT_EQ(first.Reusable->Names, QStringList({"b", "a"}));

  // A previous translation of the same source is taken as it is, not read again: a mark in its
  // text shows which one the statement came from.
  TReusableTranslation previous = *first.Reusable;
  // Changing only the cached text marks it. If the result carries this mark, TranslateQuery took
  // the cache instead of reading the SQL again.
  previous.Text = "update t set b = $1 where a = $2 /* previous */";
  // New values only. The parameters still follow the cached Names order, so $1 is b (now NULL) and
  // $2 is a ("2").
  vars[0].Value = 2;
  vars[1].Value = QVariant();
  const TTranslatedQuery again = TranslateQuery(sql, vars, &previous);
  EXPECT_EQ(again.Statement.Text.toStdString(), "update t set b = $1 where a = $2 /* previous */");
  EXPECT_EQ(again.Statement.FunctionType, fcUpdate);
  // RunAgain tells whether the statement came from a previous translation: false for a fresh one,
  // true for a reused one.
  EXPECT_FALSE(first.Statement.RunAgain);
  EXPECT_TRUE(again.Statement.RunAgain);
  EXPECT_EQ(again.Statement.Kind, TStatementKind::DML);
  ASSERT_EQ(again.Statement.Params.size(), 2);
  EXPECT_TRUE(again.Statement.Params[0].IsNull);
  EXPECT_EQ(again.Statement.Params[1].Value, QByteArray("2"));

  // Another text (here after substitution) is read anew.
  vars << TQueryVariable{"where", otSubst, QStringLiteral("where a = :a and b is null")};
  // After substitution this text differs from the cached Source, so it is read anew and the mark
  // is gone. The :a inside the substituted part becomes a bind variable, $2.
  const TTranslatedQuery other =
      TranslateQuery(QStringLiteral("update t set b = :b :where"), vars, &previous);
  EXPECT_EQ(other.Statement.Text.toStdString(), "update t set b = $1 where a = $2 and b is null");

  // A variable deleted since the previous run is reported, not read from the old list.
  vars.removeAt(0);
  try {
    TranslateQuery(sql, vars, &previous);
    FAIL() << "translated without error";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), oraNotAllVariablesBound) << e.what();
  }
}

// A long plain statement in UTF-8 goes as it came, exactly as the text translation would give
// it; anything the translation must read (a colon, a block, a query, a NUL, a short text, words
// past the part read for the kind) is left to it.
TEST(TranslatePlainUtf8, GivesWhatTheTranslationGivesOrLeavesTheTextToIt) {
  // 200000 characters make each statement long. The short-statement row shows that length is a
  // condition for being taken.
  const QByteArray filler(200000, 'x');
  // Ten comment lines with multibyte UTF-8 characters. The row that uses them shows that such
  // comments ahead of an update don't stop the text from being taken.
  const QByteArray comments = QByteArray("-- заголовок\n").repeated(10);
  const struct {
    const char *Title;
    QByteArray Text;
    bool Taken;
  } cases[] = {
      {"an insert", "insert into t values ('" + filler + "')", true},
      {"an update after comment lines", comments + "update t set a = '" + filler + "'", true},
      {"DDL", "comment on table t is '" + filler + "'", true},
      {"DDL whose words may go on", "create table t2 as select '" + filler + "' as a from dual",
       false},
      {"a colon in a literal", "insert into t values ('12:00" + filler + "')", false},
      {"a block", "begin insert into t values ('" + filler + "'); end;", false},
      {"a query", "select '" + filler + "' from dual", false},
      {"WITH", "with a as (select 1) insert into t select '" + filler + "'", false},
      {"a NUL", "delete from t" + QByteArray(1, '\0') + " where a = '" + filler + "'", false},
      {"a short statement", "insert into t values (1)", false},
      // What the server must be given spelled otherwise.
      {"a quoted name", "insert into \"T\" values ('" + filler + "')", false},
      {"a comment holding /*", "/* a /* b */ insert into t values ('" + filler + "')", false},
      {"a banner comment", "/* banner */ insert into t values ('" + filler + "')", true},
      {"a q-quote", "insert into t values (q'[" + filler + "]')", false},
      {"no word in the part read", QByteArray(70000, ' ') + "insert into t values (1)", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title);
    // An empty optional means the text is left to TranslateQuery. A present one must match what
    // TranslateQuery gives for the same text.
    const std::optional<TTranslatedQuery> plain = TranslatePlainUtf8(c.Text);
    ASSERT_EQ(plain.has_value(), c.Taken);
    if (!plain)
      continue;
    // The very buffer, not a copy.
    EXPECT_EQ(plain->Statement.Text.constData(), c.Text.constData());
    // Translated with no variables, which is enough because no text taken holds a colon.
    const TTranslatedQuery translated = TranslateQuery(QString::fromUtf8(c.Text), {});
    EXPECT_EQ(plain->Statement.Text, translated.Statement.Text);
    EXPECT_EQ(plain->Statement.Kind, translated.Statement.Kind);
    EXPECT_EQ(plain->Statement.FunctionType, translated.Statement.FunctionType);
    EXPECT_EQ(plain->Statement.MayEndTransaction, translated.Statement.MayEndTransaction);
    // Nothing this fast path takes is a block; blocks are among the texts it leaves.
    EXPECT_FALSE(plain->IsBlock);
  }
}

// SubstituteVariables replaces only otSubst variables and matches names without case, so :TAB
// finds Tab and :id stays as written. FindQueryVariable returns the index of the match, with or
// without a leading colon, or -1.
TEST(SubstituteVariables, ReplacesOnlySubstitutionsNamedWithOrWithoutCase) {
  const QList<TQueryVariable> vars{{"Tab", otSubst, QStringLiteral("users")}, {"id", otInteger, 1}};
  EXPECT_EQ(SubstituteVariables(QStringLiteral("select * from :TAB where id = :id"), vars),
            QStringLiteral("select * from users where id = :id"));
  EXPECT_EQ(FindQueryVariable(vars, QStringLiteral(":tab")), 0);
  EXPECT_EQ(FindQueryVariable(vars, QStringLiteral("ID")), 1);
  EXPECT_EQ(FindQueryVariable(vars, QStringLiteral("other")), -1);
}

// A block's body read back from the statement the translation framed it in, and a body of the
// session's own (a part of a block it takes apart) framed as the translation frames a block:
// the body read back is the one framed, and a block without variables is framed again as the
// translation framed it.
struct TFramedBlockCase {
  // Names the case in test output.
  const char *Title;
  const char *Sql;
  QList<TQueryVariable> Variables;
  // Only part of the body is given; the check below is a containment, not an equality.
  const char *Body; // what the block's body holds; nullptr: the text frames no block
};

// Lets gtest print the title of a failing framing case.
void PrintTo(const TFramedBlockCase &c, std::ostream *os) { *os << c.Title; }

// Parametrised over the framing cases below.
class FramedBlockTest : public ::testing::TestWithParam<TFramedBlockCase> {};

TEST_P(FramedBlockTest, ReadsBackTheBodyItFramed) {
  const TFramedBlockCase &c = GetParam();
  const TTranslatedQuery translated = TranslateQuery(QString::fromUtf8(c.Sql), c.Variables);
  // Returns an empty QString when the statement frames no block, as for a plain delete.
  const QString body = FramedBlockBody(translated.Statement);
  if (!c.Body) {
    EXPECT_EQ(body, QString());
    return;
  }
  // contains, not equality: the body read back holds more than c.Body, for instance the begin and
  // end around it.
  EXPECT_TRUE(body.contains(QString::fromUtf8(c.Body))) << body.toStdString();
  // Frames the body again, using the translated statement as the template. Reading the result back
  // must give the same body, so framing and reading are inverses.
  const TDOAStatement framed = FramedBlock(body, translated.Statement);
  EXPECT_EQ(FramedBlockBody(framed), body);
  EXPECT_EQ(framed.Kind, translated.Statement.Kind);
  EXPECT_EQ(framed.FunctionType, translated.Statement.FunctionType);
  // true for every framed block, even the one with no commit in its body.
  EXPECT_TRUE(framed.MayEndTransaction);
  // Without variables, the translation's own text is a DO block, so framing again must reproduce
  // it byte for byte. With variables, the translation is a CALL, so the two texts differ.
  if (c.Variables.isEmpty()) {
    EXPECT_EQ(framed.Text, translated.Statement.Text);
  }
}

// The third case's body holds $tovek$, so its frame must take another tag. The last case checks
// that a plain statement reads back as no body.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FramedBlockTest,
    ::testing::Values(TFramedBlockCase{"a block without variables",
                                       "begin\n  delete from t;\n  commit;\nend;",
                                       {},
                                       "delete from t;\n  commit;"},
                      TFramedBlockCase{"a block with variables, framed in its routine",
                                       "begin\n  update t set v = :v;\nend;",
                                       {{"v", otInteger, 5}},
                                       "update t set v ="},
                      TFramedBlockCase{"a body that holds the usual dollar tag takes another",
                                       "begin\n  execute 'select $tovek$x$tovek$';\nend;",
                                       {},
                                       "select $tovek$x$tovek$"},
                      TFramedBlockCase{
                          "a plain statement frames no block", "delete from t", {}, nullptr}),
    CaseTitle());

// The body holds both $tovek$ and $tovek1$, so the frame moves on to $tovek2$. Earlier rows show
// $tovek$ used first and $tovek1$ when only $tovek$ is taken. A default TDOAStatement serves as
// the template.
TEST(FramedBlock, TakesATagTheBodyDoesNotHold) {
  const QString body = QStringLiteral("begin raise notice '$tovek$ $tovek1$'; end;");
  const TDOAStatement framed = FramedBlock(body, TDOAStatement{});
  // Built as bytes: the same frame as the DO translations above, with a newline after the opening
  // tag and before the closing one.
  EXPECT_EQ(framed.Text, QByteArray("DO $tovek2$\n") + body.toUtf8() + "\n$tovek2$");
  EXPECT_EQ(FramedBlockBody(framed), body);
}

} // namespace
