// The text rules of the Oracle layer that need no server: bind variables, statement kinds,
// connect identifiers and the Oracle numbers of SQLSTATEs.
#include "CaseName.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "doa/PgErrors.h"
#include "doa/SqlText.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Case names for the test list: the case's text with only letters, digits and underscores.
std::string caseName(const char *Text) {
  // Each byte is tested on its own, so a character beyond ASCII turns into as many underscores as
  // it has UTF-8 bytes. The cast to unsigned char keeps bytes above 127 from reaching std::isalnum
  // as negative values, which it does not accept. For example, "select :a" gives "select__a".
  std::string out;
  for (const char *c = Text; *c; ++c)
    out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  // This is reached only by a text with no characters at all; a text of blanks, such as the "  "
  // classification row, has already become "__".
  if (out.empty())
    out = "empty";
  return out;
}

// One FindVariables row holds the SQL, the flag passed as the second argument, and the names
// expected without colons, in the order they first appear. With the flag false, names that differ
// only in case count once under their first spelling: ":Seed, :seed" gives "Seed". With the flag
// true, ":a" and ":A" are both listed.
struct TVariablesCase {
  const char *Sql;
  bool Duplicates;
  QStringList Expected;
};
// gtest finds this overload by argument-dependent lookup and uses it to print a failing row's
// parameter instead of its raw bytes.
void PrintTo(const TVariablesCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class FindVariablesTest : public ::testing::TestWithParam<TVariablesCase> {};

TEST_P(FindVariablesTest, FindsBindsOutsideLiteralsCommentsAndCasts) {
  // The SQL is decoded from UTF-8, so rows may hold characters beyond ASCII, and it is printed
  // again when a row fails.
  const TVariablesCase &c = GetParam();
  EXPECT_EQ(FindVariables(QString::fromUtf8(c.Sql), c.Duplicates), c.Expected) << c.Sql;
}

// Each row pairs a colon that is not a bind with a real bind beside it. The colon may sit inside
// plain, escaped, q- or dollar-quoted text, inside line or block comments, or in the "::" cast, so
// "x::text" yields nothing. A "$" inside a name such as v$session opens no dollar quote, so ":u"
// after it is still found.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindVariablesTest,
    ::testing::Values(
        TVariablesCase{"select 1 from dual", false, {}},
        TVariablesCase{"select :a, :B from t where x = :a", false, {"a", "B"}},
        TVariablesCase{"select :a, :B from t where x = :A", true, {"a", "B", "A"}},
        TVariablesCase{"select ':lit', \":quoted\" from t where y = :real", false, {"real"}},
        TVariablesCase{"select 'it''s :no' || :yes from dual", false, {"yes"}},
        TVariablesCase{"select x::text, :v from t -- :comment\n/* :block */", false, {"v"}},
        TVariablesCase{"begin :result := 5; x := :in_1; end;", false, {"result", "in_1"}},
        TVariablesCase{
            "select $$ :inside $$, $tag$ :also $tag$, :out from v$session", false, {"out"}},
        TVariablesCase{"select count(*) from v$session where username = :u", false, {"u"}},
        TVariablesCase{"select E'\\' :esc' , :after from dual", false, {"after"}},
        // Comments do not nest: the first "*/" ends the comment, as Oracle reads it.
        TVariablesCase{"select /* old /* :x */ :y, :z from dual", false, {"y", "z"}},
        TVariablesCase{"select q'[ :in ]', nq'{ it's :in }', :out from dual", false, {"out"}},
        TVariablesCase{"select :Seed, :seed from dual", false, {"Seed"}}),
    CaseTitle());

// Where each comment and quoted text opening at the start of the text ends: the piece the
// walker steps over, read back as the span's text.
struct TSpanCase {
  const char *Sql;
  // This is the kind SqlSpanOpening must report at position 0; for None rows the test ends there,
  // and Span and Closed go unread.
  TSqlSpanKind Kind;
  const char *Span; // the whole span as it ends; the whole rest when it does not end
  // Says whether SqlSpanEnd finds a close, which it reports as a position of zero or more; a
  // negative result means the span runs off the end of the text.
  bool Closed;
};
void PrintTo(const TSpanCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class SqlSpanTest : public ::testing::TestWithParam<TSpanCase> {};

TEST_P(SqlSpanTest, EndsWhereOracleEndsIt) {
  const TSpanCase &c = GetParam();
  const QString text = QString::fromUtf8(c.Sql);
  const TSqlSpanOpening open = SqlSpanOpening(text, 0);
  ASSERT_EQ(open.Kind, c.Kind) << c.Sql;
  if (open.Kind == TSqlSpanKind::None)
    return;
  const qsizetype end = SqlSpanEnd(text, open.Length, open);
  EXPECT_EQ(end >= 0, c.Closed) << c.Sql;
  // An unclosed span is compared with the whole text, which is why such rows write out all of it.
  EXPECT_EQ(text.left(end < 0 ? text.size() : end), QString::fromUtf8(c.Span)) << c.Sql;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SqlSpanTest,
    ::testing::Values(
        TSpanCase{"/* a */ b", TSqlSpanKind::BlockComment, "/* a */", true},
        TSpanCase{"/* an old note /* kept here */ update t", TSqlSpanKind::BlockComment,
                  "/* an old note /* kept here */", true},
        TSpanCase{"/*/ a */ b", TSqlSpanKind::BlockComment, "/*/ a */", true},
        TSpanCase{"/**/x", TSqlSpanKind::BlockComment, "/**/", true},
        TSpanCase{"/* never closed", TSqlSpanKind::BlockComment, "/* never closed", false},
        TSpanCase{"-- a /* b\nc", TSqlSpanKind::LineComment, "-- a /* b", true},
        TSpanCase{"-- a\r\nc", TSqlSpanKind::LineComment, "-- a", true},
        TSpanCase{"-- to the end", TSqlSpanKind::LineComment, "-- to the end", false},
        TSpanCase{"'it''s /* no */' x", TSqlSpanKind::Literal, "'it''s /* no */'", true},
        TSpanCase{"'open", TSqlSpanKind::Literal, "'open", false},
        TSpanCase{"E'a\\' b' c", TSqlSpanKind::EscapedLiteral, "E'a\\' b'", true},
        TSpanCase{"\"A \"\"B\" c", TSqlSpanKind::QuotedName, "\"A \"\"B\"", true},
        TSpanCase{"q'[it's ] here]' x", TSqlSpanKind::QQuote, "q'[it's ] here]'", true},
        TSpanCase{"Q'{a}'}' x", TSqlSpanKind::QQuote, "Q'{a}'", true},
        TSpanCase{"nq'<a'b>' x", TSqlSpanKind::QQuote, "nq'<a'b>'", true},
        TSpanCase{"q'!a'b!' x", TSqlSpanKind::QQuote, "q'!a'b!'", true},
        TSpanCase{"q'(never)", TSqlSpanKind::QQuote, "q'(never)", false},
        // Not openings: a blank is no delimiter, a lone letter or operator opens nothing.
        TSpanCase{"q' a' x", TSqlSpanKind::None, "", false},
        TSpanCase{"q x", TSqlSpanKind::None, "", false},
        TSpanCase{"/ 2", TSqlSpanKind::None, "", false},
        TSpanCase{"- 2", TSqlSpanKind::None, "", false}),
    CaseTitleAndPlace());

// A q or e preceded by a letter belongs to its word, so it opens nothing. The quote after it is
// still read on its own: at position 3, the quote after "seq" opens a plain literal.
TEST(SqlSpan, QQuoteAndEscapedLiteralOpenOnlyAtTheStartOfAWord) {
  const QString text = QStringLiteral("seq'x' e'y' aq'[z]'");
  EXPECT_EQ(SqlSpanOpening(text, 2).Kind, TSqlSpanKind::None);    // the q of seq
  EXPECT_EQ(SqlSpanOpening(text, 3).Kind, TSqlSpanKind::Literal); // its quote
  EXPECT_EQ(SqlSpanOpening(text, 7).Kind, TSqlSpanKind::EscapedLiteral);
  EXPECT_EQ(SqlSpanOpening(text, 13).Kind, TSqlSpanKind::None); // the q of aq
}

// One text as written, and as ServerSpelling must hand it to the server.
struct TSpellingCase {
  const char *Sql;
  const char *Sent;
};
void PrintTo(const TSpellingCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class ServerSpellingTest : public ::testing::TestWithParam<TSpellingCase> {};

TEST_P(ServerSpellingTest, SpellsWhatOracleReadsForTheServer) {
  EXPECT_EQ(ServerSpelling(QString::fromUtf8(GetParam().Sql)), QString::fromUtf8(GetParam().Sent))
      << GetParam().Sql;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ServerSpellingTest,
    ::testing::Values(
        TSpellingCase{"select 1 from dual", "select 1 from dual"},
        // Quoted names Oracle reads as the unquoted one take the server's folded form.
        TSpellingCase{"create table \"PROBE_UPPER\" (\"ID\" number(10))",
                      "create table \"probe_upper\" (\"id\" number(10))"},
        TSpellingCase{"select \"A$1#\".\"X_2\" from \"S\".\"T\"",
                      "select \"a$1#\".\"x_2\" from \"s\".\"t\""},
        // Names Oracle keeps apart from the unquoted spelling stay as written: mixed or lower
        // case, a leading digit or underscore, a blank, a letter beyond ASCII, a reserved word.
        TSpellingCase{"select \"Mixed\", \"lower\", \"1A\", \"_A\", \"A B\", \"ЇЖ\", \"ORDER\"",
                      "select \"Mixed\", \"lower\", \"1A\", \"_A\", \"A B\", \"ЇЖ\", \"ORDER\""},
        // Never inside literals, comments or dollar-quoted text.
        TSpellingCase{"select '\"PROBE\"', $$\"PROBE\"$$ -- \"PROBE\"\n",
                      "select '\"PROBE\"', $$\"PROBE\"$$ -- \"PROBE\"\n"},
        TSpellingCase{"/* \"PROBE\" */ select 1", "/* \"PROBE\" */ select 1"},
        // A comment holding "/*" is no nested comment for the server either.
        TSpellingCase{"/* an old note /* kept here */ update t set a = 1",
                      "/* an old note / * kept here */ update t set a = 1"},
        TSpellingCase{"/* a /*/ update t", "/* a / */ update t"},
        TSpellingCase{"/*/*/ x", "/*/ */ x"},
        TSpellingCase{"/* fine */ x /* and /* this */", "/* fine */ x /* and / * this */"},
        TSpellingCase{"/* never /* closed", "/* never /* closed"},
        TSpellingCase{"select '/* not a comment' from dual", "select '/* not a comment' from dual"},
        // q-quotes become plain literals.
        TSpellingCase{"insert into t values (q'[it's]', Q'!a!')",
                      "insert into t values ('it''s', 'a')"},
        TSpellingCase{"select nq'{x}' from dual", "select 'x' from dual"},
        TSpellingCase{"select q'[open", "select q'[open"}),
    CaseTitleAndPlace());

// isSharedWith checks that the result shares the given QString's data, so a text with nothing to
// rewrite comes back without a copy. The second call is made only to build the failure message.
TEST(ServerSpelling, UntouchedTextIsHandedBackShared) {
  const QString text = QString::fromUtf8("select \"Mixed\" from t where a = 'q''x'");
  EXPECT_TRUE(ServerSpelling(text).isSharedWith(text)) << ServerSpelling(text).toStdString();
}

// The callback's empty QString means no replacement. ":b" therefore stays as written and its
// "::int" cast is left alone. The ":a" inside the literal is untouched, while the bare ":a"
// becomes "$1".
TEST(ReplaceVariables, LeavesVariablesWithoutReplacementAsWritten) {
  const QString out = ReplaceVariables(
      QStringLiteral("select :a, ':a', :b::int from dual"),
      [](const QString &name) { return name == u"a" ? QStringLiteral("$1") : QString(); });
  EXPECT_EQ(out, QStringLiteral("select $1, ':a', :b::int from dual"));
}

// Only one leading colon is removed. "::ID" keeps its second colon, the colon inside "A:B" stays,
// and a lone ":" leaves an empty name, as empty input does.
TEST(StripColon, TakesOnlyTheLeadingColonOff) {
  const struct {
    const char *given;
    const char *name;
  } cases[] = {{":ID", "ID"}, {"ID", "ID"}, {"::ID", ":ID"}, {"A:B", "A:B"}, {":", ""}, {"", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(StripColon(QString::fromUtf8(c.given)), QString::fromUtf8(c.name)) << c.given;
}

struct TKindCase {
  const char *Sql;
  TStatementKind Kind;
};
void PrintTo(const TKindCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class ClassifyTest : public ::testing::TestWithParam<TKindCase> {};

// Leading blanks and comments are skipped before the first word is read, and a text holding
// nothing else is Empty.
TEST_P(ClassifyTest, TellsTheKindOfStatement) {
  EXPECT_EQ(ClassifyStatement(QString::fromUtf8(GetParam().Sql)), GetParam().Kind)
      << GetParam().Sql;
}

// Several rows turn on a single word. "begin" alone, or with transaction words, is Transaction,
// while "begin ... end;" is Block. "rollback to" is Savepoint, plain "rollback" and "abort" are
// Rollback, and "end" is Commit. "for update" counts only outside a literal, and a WITH wrapping a
// DELETE is DML. "set" is AlterSession, except that "set transaction" is Transaction and "set
// constraints" is DML.
INSTANTIATE_TEST_SUITE_P(
    Texts, ClassifyTest,
    ::testing::Values(
        TKindCase{"  ", TStatementKind::Empty},
        TKindCase{"-- only a comment", TStatementKind::Empty},
        TKindCase{"select * from t", TStatementKind::Query},
        TKindCase{"/* c */ SELECT 1", TStatementKind::Query},
        TKindCase{"select * from t for update", TStatementKind::LockingQuery},
        TKindCase{"select 'for update' from t", TStatementKind::Query},
        TKindCase{"with x as (delete from t returning *) select * from x", TStatementKind::DML},
        TKindCase{"insert into t values (1)", TStatementKind::DML},
        TKindCase{"update t set a = 1", TStatementKind::DML},
        TKindCase{"create table t (a int)", TStatementKind::DDL},
        TKindCase{"truncate table t", TStatementKind::DDL},
        TKindCase{"comment on table t is 'x'", TStatementKind::DDL},
        TKindCase{"begin null; end;", TStatementKind::Block},
        TKindCase{"BEGIN\n  :result := 5;\nEND;", TStatementKind::Block},
        TKindCase{"declare x int; begin x := 1; end;", TStatementKind::Block},
        TKindCase{"begin", TStatementKind::Transaction},
        TKindCase{"begin;", TStatementKind::Transaction},
        TKindCase{"begin transaction isolation level serializable", TStatementKind::Transaction},
        TKindCase{"set transaction read only", TStatementKind::Transaction},
        TKindCase{"do $$ begin null; end $$", TStatementKind::DoBlock},
        TKindCase{"commit", TStatementKind::Commit},
        TKindCase{"rollback", TStatementKind::Rollback},
        TKindCase{"rollback to savepoint a", TStatementKind::Savepoint},
        TKindCase{"rollback work to a", TStatementKind::Savepoint},
        TKindCase{"savepoint a", TStatementKind::Savepoint},
        TKindCase{"alter session set nls_sort=UKRAINIAN", TStatementKind::AlterSession},
        TKindCase{"alter table t add b int", TStatementKind::DDL},
        TKindCase{"set search_path = x", TStatementKind::AlterSession},
        TKindCase{"set constraints all deferred", TStatementKind::DML},
        // The server runs DISCARD ALL only outside a transaction block; its other forms inside.
        TKindCase{"discard all", TStatementKind::DDL},
        TKindCase{"discard temp", TStatementKind::DML},
        TKindCase{"reset role", TStatementKind::AlterSession},
        TKindCase{"end", TStatementKind::Commit}, TKindCase{"abort", TStatementKind::Rollback}),
    CaseTitle());

// One connect identifier and the host, port and database name it must split into, with an empty
// string for each part it lacks.
struct TConnectCase {
  const char *Identifier;
  const char *Host;
  const char *Port;
  const char *Database;
};
void PrintTo(const TConnectCase &c, std::ostream *os) { *os << caseName(c.Identifier); }

class ConnectIdentifierTest : public ::testing::TestWithParam<TConnectCase> {};

TEST_P(ConnectIdentifierTest, SplitsHostPortAndDatabase) {
  // The variable is cleared first so the database name comes from the second argument, lower-cased
  // ("UKSU" gives "uksu"), whenever the identifier names none. The next test shows the variable
  // taking that place instead.
  qunsetenv("TOVEK_DATABASE");
  const TConnectCase &c = GetParam();
  const TConnectTarget t =
      ParseConnectIdentifier(QString::fromUtf8(c.Identifier), QStringLiteral("UKSU"));
  EXPECT_EQ(t.Host, QString::fromUtf8(c.Host)) << c.Identifier;
  EXPECT_EQ(t.Port, QString::fromUtf8(c.Port)) << c.Identifier;
  EXPECT_EQ(t.DatabaseName, QString::fromUtf8(c.Database)) << c.Identifier;
}

// "host", ":port" and "/db" may appear alone or together. An IPv6 host goes in brackets, which are
// taken off, so "[::1]:5433/edu" splits at the colon after "]".
INSTANTIATE_TEST_SUITE_P(Identifiers, ConnectIdentifierTest,
                         ::testing::Values(TConnectCase{"", "", "", "uksu"},
                                           TConnectCase{"dbhost", "dbhost", "", "uksu"},
                                           TConnectCase{"dbhost:5433", "dbhost", "5433", "uksu"},
                                           TConnectCase{"dbhost:5433/edu", "dbhost", "5433", "edu"},
                                           TConnectCase{"dbhost/edu", "dbhost", "", "edu"},
                                           TConnectCase{"/edu", "", "", "edu"},
                                           TConnectCase{"[::1]:5433/edu", "::1", "5433", "edu"}),
                         CaseTitle());

TEST(ConnectIdentifier, EmptyDatabaseFollowsTheSetting) {
  qputenv("TOVEK_DATABASE", "configured");
  EXPECT_EQ(ParseConnectIdentifier(QString(), QStringLiteral("UKSU")).DatabaseName,
            QStringLiteral("configured"));
  // EXPECT_EQ does not return on failure, so this line runs either way and later tests see no
  // setting.
  qunsetenv("TOVEK_DATABASE");
}

TEST(ConnectIdentifier, MalformedIdentifiersAreRefused) {
  // Each identifier must raise EOracleError with oraUnknownIdentifier. The cases are a port that
  // is not a number, a port of 0 or 70000, an empty database after "/", a second "/", and a
  // bracket never closed. ADD_FAILURE records a miss and lets the loop try the rest.
  for (const char *bad : {"host:port", "host:0", "host:70000", "host/", "a/b/c", "[::1"}) {
    try {
      ParseConnectIdentifier(QString::fromUtf8(bad), QStringLiteral("u"));
      ADD_FAILURE() << bad << " was accepted";
    } catch (const EOracleError &e) {
      EXPECT_EQ(e.ErrorCode(), oraUnknownIdentifier) << bad;
    }
  }
}

TEST(OracleErrors, MessageCarriesTheNumberWithFiveDigits) {
  const EOracleError e(942, QStringLiteral("relation \"x\" does not exist"),
                       QStringLiteral("42P01"));
  // The number is padded with zeros to five digits after "ORA-", so 942 reads "ORA-00942". The
  // SQLSTATE is kept beside it unchanged.
  EXPECT_EQ(e.Message(), QStringLiteral("ORA-00942: relation \"x\" does not exist"));
  EXPECT_EQ(e.ErrorCode(), 942);
  EXPECT_EQ(e.SQLState(), QStringLiteral("42P01"));
}

struct TStateCase {
  const char *State;
  const char *Message;
  int Code;
};
// The code is added to the name because 23503 and 22003 each appear in two rows that differ only
// by message.
void PrintTo(const TStateCase &c, std::ostream *os) { *os << caseName(c.State) << "_" << c.Code; }

class SQLStateTest : public ::testing::TestWithParam<TStateCase> {};

// The state and message go in as Latin-1; most rows leave the message empty, so only the state
// decides.
TEST_P(SQLStateTest, MapsToTheOracleNumber) {
  const TStateCase &c = GetParam();
  EXPECT_EQ(OracleCodeForSQLState(QString::fromLatin1(c.State), QString::fromLatin1(c.Message)),
            c.Code)
      << c.State;
}

// For 23503 and 22003 the wording decides. A foreign key broken by "insert or update" gives 2291
// and by "update or delete" gives 2292. "numeric field overflow" gives 1438 and "integer out of
// range" gives 1426. A state with no row of its own, such as XX000, gives oraOtherError.
INSTANTIATE_TEST_SUITE_P(
    States, SQLStateTest,
    ::testing::Values(
        TStateCase{"23505", "", 1}, TStateCase{"42P01", "", 942}, TStateCase{"28P01", "", 1017},
        TStateCase{"57P03", "", 1033},
        TStateCase{"23503", "insert or update on table \"c\" violates foreign key constraint",
                   2291},
        TStateCase{"23503", "update or delete on table \"p\" violates foreign key constraint",
                   2292},
        TStateCase{"22001", "value too long for type character varying(3)", 12899},
        TStateCase{"22003", "numeric field overflow", 1438},
        TStateCase{"22003", "integer out of range", 1426}, TStateCase{"23514", "", 2290},
        TStateCase{"23502", "", 1400}, TStateCase{"22P02", "", 1722}, TStateCase{"22007", "", 1861},
        TStateCase{"22008", "", 1847}, TStateCase{"21000", "", 1427}, TStateCase{"P0002", "", 1403},
        TStateCase{"P0003", "", 1422}, TStateCase{"40P01", "", 60}, TStateCase{"55P03", "", 54},
        TStateCase{"42703", "", 904}, TStateCase{"22012", "", 1476}, TStateCase{"08006", "", 3113},
        TStateCase{"34000", "cursor \"<unnamed portal 1>\" does not exist", 1002},
        TStateCase{"XX000", "", oraOtherError}),
    CaseTitle());

// One libpq connection failure text and the Oracle number RaiseConnectError must raise for it.
struct TConnectErrorCase {
  const char *Text;
  int Code;
};
void PrintTo(const TConnectErrorCase &c, std::ostream *os) { *os << caseName(c.Text); }

class ConnectErrorTest : public ::testing::TestWithParam<TConnectErrorCase> {};

TEST_P(ConnectErrorTest, MapsLibpqTextToTheOracleNumber) {
  try {
    // The user's name is the password, which the server gave back lower-cased.
    RaiseConnectError(QString::fromLatin1(GetParam().Text), QStringLiteral("Secr3tPwQ"));
    // RaiseConnectError must always throw; if it returns, the row fails.
    FAIL() << "nothing raised";
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), GetParam().Code) << GetParam().Text;
    // ErrorText must not be empty, and the second argument must not appear in Message in any
    // letter case. Two rows carry it lower-cased inside the server's own text, so the message
    // cannot simply copy that text.
    EXPECT_FALSE(e.ErrorText().isEmpty());
    EXPECT_FALSE(e.Message().contains(QStringLiteral("secr3tpwq"), Qt::CaseInsensitive))
        << e.Message().toStdString();
  }
}

// Authentication failure and an unknown role both give 1017, and a missing pg_hba entry gives
// 12560. Start-up and shut-down give 1033. A missing socket file and a refused connection give
// 12541. An unknown host gives 12154, and a missing database gives 12514.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectErrorTest,
    ::testing::Values(
        TConnectErrorCase{"connection to server on socket \"/x/.s.PGSQL.1\" failed: FATAL:  "
                          "password authentication failed for user \"kw\"",
                          1017},
        TConnectErrorCase{"connection to server on socket \"/x/.s.PGSQL.1\" failed: FATAL:  "
                          "role \"secr3tpwq\" does not exist",
                          1017},
        TConnectErrorCase{"connection to server failed: FATAL:  no pg_hba.conf entry for host "
                          "\"[local]\", user \"secr3tpwq\", database \"tovek\"",
                          12560},
        TConnectErrorCase{"connection to server failed: FATAL:  the database system is starting up",
                          1033},
        TConnectErrorCase{"connection to server failed: FATAL:  the database system is shutting "
                          "down",
                          1033},
        TConnectErrorCase{"connection to server on socket \"/x\" failed: No such file or directory",
                          12541},
        TConnectErrorCase{"connection to server at \"h\" failed: Connection refused", 12541},
        TConnectErrorCase{"could not translate host name \"nohost\" to address", 12154},
        TConnectErrorCase{"connection failed: FATAL:  database \"x\" does not exist", 12514}),
    CaseTitle());

} // namespace

namespace {

// Kinds of statement by their words, with the Oracle Call Interface's numbers; the script
// runner's golden run holds the kinds the server runs, these rows also those it has no
// counterpart for. Most statements are made from the feedback texts the script runner shows for
// their numbers ("Table created" is CREATE TABLE); the rows written out are those no such text
// names, or that a reader could take for another kind.
struct TCodeCase {
  // Sql is a std::string, unlike in the other case structs, because the generated rows are built
  // at run time and must own their text.
  std::string Sql;
  int Code;
};
void PrintTo(const TCodeCase &c, std::ostream *os) {
  *os << caseName(c.Sql.c_str()) << "_" << c.Code;
}

class FunctionCodeTest : public ::testing::TestWithParam<TCodeCase> {};

TEST_P(FunctionCodeTest, NamesTheStatementKind) {
  // A statement that has no Oracle number is expected to give 0.
  EXPECT_EQ(OracleFunctionCode(QString::fromStdString(GetParam().Sql)), GetParam().Code)
      << GetParam().Sql;
}

// The feedback texts of the kinds named by an object and what was done to it.
const struct {
  // Each text is an object's name followed by one past-tense word, which statementsOfFeedbackTexts
  // turns back into a statement.
  int Code;
  const char *Text;
} kFeedbackTexts[] = {
    {1, "Table created"},
    {2, "Role set"},
    {6, "Role dropped"},
    {7, "View dropped"},
    {8, "Table dropped"},
    {10, "View created"},
    {11, "User dropped"},
    {12, "Role created"},
    {13, "Sequence created"},
    {14, "Sequence altered"},
    {16, "Sequence dropped"},
    {17, "Schema created"},
    {18, "Cluster created"},
    {19, "User created"},
    {20, "Index created"},
    {21, "Index dropped"},
    {22, "Cluster dropped"},
    {23, "Index validated"},
    {24, "Procedure created"},
    {25, "Procedure altered"},
    {26, "Table altered"},
    {30, "Synonym created"},
    {31, "Synonym dropped"},
    {32, "System altered"},
    {33, "Transaction set"},
    {41, "Index altered"},
    {44, "Database created"},
    {45, "Database altered"},
    {46, "Rollback segment created"},
    {47, "Rollback segment altered"},
    {48, "Rollback segment dropped"},
    {49, "Tablespace created"},
    {50, "Tablespace altered"},
    {51, "Tablespace dropped"},
    {52, "Session altered"},
    {53, "User altered"},
    {58, "Tracing altered"},
    {59, "Trigger created"},
    {60, "Trigger altered"},
    {61, "Trigger dropped"},
    {62, "Table analyzed"},
    {63, "Index analyzed"},
    {64, "Cluster analyzed"},
    {65, "Profile created"},
    {66, "Profile dropped"},
    {67, "Profile altered"},
    {68, "Procedure dropped"},
    {70, "Resource cost altered"},
    {71, "Snapshot log created"},
    {72, "Snapshot log altered"},
    {73, "Snapshot log dropped"},
    {74, "Snapshot created"},
    {75, "Snapshot altered"},
    {76, "Snapshot dropped"},
    {77, "Type created"},
    {78, "Type dropped"},
    {79, "Role altered"},
    {80, "Type altered"},
    {81, "Type body created"},
    {82, "Type body altered"},
    {83, "Type body dropped"},
    {84, "Library dropped"},
    {85, "Table truncated"},
    {86, "Cluster truncated"},
    {87, "Bitmapfile created"},
    {88, "View altered"},
    {89, "Bitmapfile dropped"},
    {90, "Constraints set"},
    {91, "Function created"},
    {92, "Function altered"},
    {93, "Function dropped"},
    {94, "Package created"},
    {95, "Package altered"},
    {96, "Package dropped"},
    {97, "Package body created"},
    {98, "Package body altered"},
    {99, "Package body dropped"},
    {157, "Directory created"},
    {158, "Directory dropped"},
    {159, "Library created"},
};

// "Table created" as the statement it answers: "create table x".
std::vector<TCodeCase> statementsOfFeedbackTexts() {
  // Pairs each past-tense word in the texts with the verb that begins the statement it answers.
  const std::pair<std::string, std::string> verbs[] = {
      {"created", "create"},   {"dropped", "drop"},       {"altered", "alter"},
      {"analyzed", "analyze"}, {"truncated", "truncate"}, {"validated", "validate"},
      {"set", "set"}};
  std::vector<TCodeCase> cases;
  for (const auto &f : kFeedbackTexts) {
    const std::string text = f.Text;
    // Splitting at the last blank keeps a multi-word object whole: "Rollback segment created"
    // gives "create rollback segment x", and "Package body dropped" gives "drop package body x".
    const size_t blank = text.rfind(' ');
    std::string object = text.substr(0, blank);
    for (char &c : object)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string verb;
    // "set" also goes before the object, so "Constraints set" becomes "set constraints x" and
    // "Transaction set" becomes "set transaction x".
    for (const auto &[done, doing] : verbs)
      if (text.substr(blank + 1) == done)
        verb = doing;
    // A text of another form stays as it is, a statement of no kind: its row fails.
    cases.push_back({verb.empty() ? text : verb + " " + object + " x", f.Code});
  }
  return cases;
}

std::vector<TCodeCase> functionCodeCases() {
  // Generated rows come first and written ones after, all in one list, so each row becomes its own
  // instance of the test.
  std::vector<TCodeCase> cases = statementsOfFeedbackTexts();
  // These rows cover what the generated "verb object x" form cannot. They add leading comments and
  // words between the verb and the object (global temporary, or replace force, unique, public,
  // bigfile). They add words after the name, and statements whose kind no feedback text names,
  // such as insert, select, grant or call.
  const TCodeCase written[] = {
      // Comments, qualifiers and the words after the object's name.
      {"-- banner\ncreate global temporary table t (a int)", 1},
      {"/* c */ insert into t values (1)", 3},
      {"select 1 from dual", 4},
      {"update t set a = 1", 5},
      {"delete from t", 9},
      {"create or replace force view v as select 1", 10},
      {"drop user u cascade", 11},
      {"create unique index i on t (a)", 20},
      {"create or replace procedure p as begin null; end;", 24},
      {"explain plan for select 1 from dual", 27},
      {"grant select on t to r", 28},
      {"revoke select on t from r", 29},
      {"create public synonym s for t", 30},
      {"drop public synonym s", 31},
      {"set transaction read only", 33},
      {"begin null; end;", 34},
      {"declare x int; begin null; end;", 34},
      {"do $$ begin end $$", 34},
      {"lock table t in exclusive mode", 35},
      {"rename t to u", 37},
      {"comment on table t is 'x'", 38},
      {"audit select on t", 39},
      {"noaudit select on t", 40},
      {"create public rollback segment r", 46},
      {"create bigfile tablespace ts", 49},
      {"-- banner\nalter session set nls_date_format = 'DD.MM.YYYY'", 52},
      {"commit work", 54},
      {"rollback", 55},
      // ROLLBACK TO ends no transaction, yet Oracle numbers it as a rollback.
      {"rollback to savepoint a", 55},
      {"savepoint a", 56},
      {"create controlfile reuse database d", 57},
      {"create or replace trigger tr before insert on t begin null; end;", 59},
      // ANALYZE of a table may leave out the word TABLE; ANALYZE INDEX is another kind.
      {"analyze table t compute statistics", 62},
      {"analyze t", 62},
      {"analyze index i validate structure", 63},
      // The names the server gives snapshots.
      {"create materialized view log on t", 71},
      {"drop materialized view log on t", 73},
      {"create materialized view m as select 1", 74},
      {"alter materialized view m compile", 75},
      {"create or replace type ty as object (a int)", 77},
      {"create or replace type body ty as member function f return int; end;", 81},
      // TRUNCATE of a table may leave out the word TABLE; TRUNCATE CLUSTER is another kind.
      {"truncate t", 85},
      {"create or replace function f return int as begin return 1; end;", 91},
      {"create or replace package pk as end;", 94},
      {"create or replace package body pk as end;", 97},
      {"create or replace directory d as '/x'", 157},
      {"create library l as '/x.so'", 159},
      {"call p()", 170},
      {"merge into t using s on (1 = 1)", 189},
      // Statements Oracle has no number for.
      {"with x as (select 1) select * from x", 0},
      {"begin transaction", 0},
      {"create extension orafce", 0},
      {"vacuum t", 0},
  };
  cases.insert(cases.end(), std::begin(written), std::end(written));
  return cases;
}

// ValuesIn copies the built vector when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Texts, FunctionCodeTest, ::testing::ValuesIn(functionCodeCases()),
                         CaseTitle());

// The body rewrite of blocks: a query into variables takes exactly one row; nothing else
// changes, transaction control included.
struct TBodyCase {
  // One block body, named for the test list, and the text it must come out as.
  const char *Name;
  const char *Body;
  const char *Expected;
};
void PrintTo(const TBodyCase &c, std::ostream *os) { *os << c.Name; }

class BodyRewriteTest : public ::testing::TestWithParam<TBodyCase> {};

TEST_P(BodyRewriteTest, RewritesOnlyWhatItMust) {
  const QString body = QString::fromUtf8(GetParam().Body);
  const QString expected = QString::fromUtf8(GetParam().Expected);
  // Both WithStrictInto and the Text from RewriteBlockBody must give the same result, so the two
  // ways in cannot drift apart.
  EXPECT_EQ(WithStrictInto(body), expected);
  // The one-pass form a block's translation takes.
  EXPECT_EQ(RewriteBlockBody(body).Text, expected);
}

// Only SELECT ... INTO and EXECUTE ... INTO gain "STRICT", written in capitals right after INTO,
// and a lower-case "strict" already there is kept. INTO after INSERT, RETURNING or FETCH is left
// alone, and so is a SELECT nested in parentheses inside an INSERT.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyRewriteTest,
    ::testing::Values(
        TBodyCase{"CommitAndRollbackStay",
                  "begin insert into t values (1); commit work; rollback; end;",
                  "begin insert into t values (1); commit work; rollback; end;"},
        TBodyCase{"SelectIntoBecomesStrict", "begin select a, b into x, y from t; end;",
                  "begin select a, b into STRICT x, y from t; end;"},
        TBodyCase{"StrictIntoAroundCommits",
                  "begin commit; select a into x from t; rollback; select b into y from t; end;",
                  "begin commit; select a into STRICT x from t; rollback; select b into STRICT y "
                  "from t; end;"},
        TBodyCase{"ExecuteIntoBecomesStrict", "begin execute 'select 1' into x using y; end;",
                  "begin execute 'select 1' into STRICT x using y; end;"},
        TBodyCase{"StrictAlreadyStays", "begin select a into strict x from t; end;",
                  "begin select a into strict x from t; end;"},
        TBodyCase{"InsertIntoAndReturningIntoStay",
                  "begin insert into t select a from s; update t set a = 1 returning a into x; "
                  "fetch c into x; end;",
                  "begin insert into t select a from s; update t set a = 1 returning a into x; "
                  "fetch c into x; end;"},
        TBodyCase{"SubqueryInsideAnInsertStays",
                  "begin insert into t (a) values ((select max(a) from s)); select 1 into x; end;",
                  "begin insert into t (a) values ((select max(a) from s)); select 1 into STRICT "
                  "x; end;"}),
    CaseTitle());

} // namespace

// Which block bodies may ask for a commit or rollback, directly or through code they run.
struct TRequestCase {
  // One block body and whether it may end the transaction.
  const char *Body;
  bool May;
};
void PrintTo(const TRequestCase &c, std::ostream *os) { *os << c.Body; }

class TransactionEndTest : public ::testing::TestWithParam<TRequestCase> {};

TEST_P(TransactionEndTest, FindsEveryWayToAskForIt) {
  // The standalone check and the flag from RewriteBlockBody must agree on every row.
  EXPECT_EQ(MayRequestTransactionEnd(QString::fromUtf8(GetParam().Body)), GetParam().May);
  EXPECT_EQ(RewriteBlockBody(QString::fromUtf8(GetParam().Body)).MayRequestTransactionEnd,
            GetParam().May);
}

// A body counts if it says commit or rollback outside literals and comments, runs dynamic SQL or
// DDL (grant included), or calls anything. A call is call, perform, or any name, qualified or
// quoted, followed by "(", as in "s.f(1)" or "\"F\"(1)". A parenthesis after a table name in an
// insert column list, or after "in" or "exists", is not a call.
INSTANTIATE_TEST_SUITE_P(
    Bodies, TransactionEndTest,
    ::testing::Values(TRequestCase{"begin insert into t values (1, 'commit;'); end;", false},
                      TRequestCase{"begin insert into s.t (a, b) values (1, 2); end;", false},
                      TRequestCase{"begin insert into d.s.t (a) values (1); end;", false},
                      TRequestCase{"begin insert into \"S\".\"T\" (a) values (1); end;", false},
                      TRequestCase{"begin x := d.s.f(1); end;", true},
                      TRequestCase{"begin update t set a = 1 where b in (1, 2); end;", false},
                      TRequestCase{
                          "declare x integer; begin select a into x from t where exists (select 1 "
                          "from u); end;",
                          false},
                      TRequestCase{"begin delete from t; -- commit;\n end;", false},
                      TRequestCase{"begin insert into t values (1); commit; end;", true},
                      TRequestCase{"begin rollback; end;", true},
                      TRequestCase{"begin execute 'create table x (a int)'; end;", true},
                      TRequestCase{"begin create table x (a int); end;", true},
                      TRequestCase{"begin call p(); end;", true},
                      TRequestCase{"begin perform f(); end;", true},
                      TRequestCase{"declare x integer; begin x := f(1); end;", true},
                      TRequestCase{"begin insert into t values (s.f(1)); end;", true},
                      TRequestCase{"begin insert into t values (\"F\"(1)); end;", true},
                      TRequestCase{"begin grant select on t to public; end;", true}),
    CaseTitle());
