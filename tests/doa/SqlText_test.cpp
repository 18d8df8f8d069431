// The text rules of the Oracle layer that need no server: bind variables, statement kinds,
// connect identifiers and the Oracle numbers of SQLSTATEs.
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "doa/PgErrors.h"
#include "doa/SqlText.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

// Case names for the test list: the case's text with only letters, digits and underscores.
std::string caseName(const char *Text) {
  std::string out;
  for (const char *c = Text; *c && out.size() < 48; ++c)
    out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  if (out.empty())
    out = "empty";
  return out;
}

struct TVariablesCase {
  const char *Sql;
  bool Duplicates;
  QStringList Expected;
};
void PrintTo(const TVariablesCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class FindVariablesTest : public ::testing::TestWithParam<TVariablesCase> {};

TEST_P(FindVariablesTest, FindsBindsOutsideLiteralsCommentsAndCasts) {
  const TVariablesCase &c = GetParam();
  EXPECT_EQ(FindVariables(QString::fromUtf8(c.Sql), c.Duplicates), c.Expected) << c.Sql;
}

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
        TVariablesCase{"select /* nested /* :x */ :y */ :z from dual", false, {"z"}},
        TVariablesCase{"select :Seed, :seed from dual", false, {"Seed"}}));

TEST(ReplaceVariables, LeavesVariablesWithoutReplacementAsWritten) {
  const QString out = ReplaceVariables(
      QStringLiteral("select :a, ':a', :b::int from dual"),
      [](const QString &name) { return name == u"a" ? QStringLiteral("$1") : QString(); });
  EXPECT_EQ(out, QStringLiteral("select $1, ':a', :b::int from dual"));
}

struct TKindCase {
  const char *Sql;
  TStatementKind Kind;
};
void PrintTo(const TKindCase &c, std::ostream *os) { *os << caseName(c.Sql); }

class ClassifyTest : public ::testing::TestWithParam<TKindCase> {};

TEST_P(ClassifyTest, TellsTheKindOfStatement) {
  EXPECT_EQ(ClassifyStatement(QString::fromUtf8(GetParam().Sql)), GetParam().Kind)
      << GetParam().Sql;
}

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
        TKindCase{"set search_path = x", TStatementKind::AlterSession}));

struct TConnectCase {
  const char *Identifier;
  const char *Host;
  const char *Port;
  const char *Database;
};
void PrintTo(const TConnectCase &c, std::ostream *os) { *os << caseName(c.Identifier); }

class ConnectIdentifierTest : public ::testing::TestWithParam<TConnectCase> {};

TEST_P(ConnectIdentifierTest, SplitsHostPortAndDatabase) {
  qunsetenv("TOVEK_DATABASE");
  const TConnectCase &c = GetParam();
  const TConnectTarget t =
      ParseConnectIdentifier(QString::fromUtf8(c.Identifier), QStringLiteral("UKSU"));
  EXPECT_EQ(t.Host, QString::fromUtf8(c.Host)) << c.Identifier;
  EXPECT_EQ(t.Port, QString::fromUtf8(c.Port)) << c.Identifier;
  EXPECT_EQ(t.DatabaseName, QString::fromUtf8(c.Database)) << c.Identifier;
}

INSTANTIATE_TEST_SUITE_P(Identifiers, ConnectIdentifierTest,
                         ::testing::Values(TConnectCase{"", "", "", "uksu"},
                                           TConnectCase{"dbhost", "dbhost", "", "uksu"},
                                           TConnectCase{"dbhost:5433", "dbhost", "5433", "uksu"},
                                           TConnectCase{"dbhost:5433/edu", "dbhost", "5433", "edu"},
                                           TConnectCase{"dbhost/edu", "dbhost", "", "edu"},
                                           TConnectCase{"/edu", "", "", "edu"},
                                           TConnectCase{"[::1]:5433/edu", "::1", "5433", "edu"}));

TEST(ConnectIdentifier, EmptyDatabaseFollowsTheSetting) {
  qputenv("TOVEK_DATABASE", "configured");
  EXPECT_EQ(ParseConnectIdentifier(QString(), QStringLiteral("UKSU")).DatabaseName,
            QStringLiteral("configured"));
  qunsetenv("TOVEK_DATABASE");
}

TEST(ConnectIdentifier, MalformedIdentifiersAreRefused) {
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
  EXPECT_EQ(e.Message(), QStringLiteral("ORA-00942: relation \"x\" does not exist"));
  EXPECT_EQ(e.ErrorCode(), 942);
  EXPECT_EQ(e.SQLState(), QStringLiteral("42P01"));
}

struct TStateCase {
  const char *State;
  const char *Message;
  int Code;
};
void PrintTo(const TStateCase &c, std::ostream *os) { *os << caseName(c.State) << "_" << c.Code; }

class SQLStateTest : public ::testing::TestWithParam<TStateCase> {};

TEST_P(SQLStateTest, MapsToTheOracleNumber) {
  const TStateCase &c = GetParam();
  EXPECT_EQ(OracleCodeForSQLState(QString::fromLatin1(c.State), QString::fromLatin1(c.Message)),
            c.Code)
      << c.State;
}

INSTANTIATE_TEST_SUITE_P(
    States, SQLStateTest,
    ::testing::Values(TStateCase{"23505", "", 1}, TStateCase{"42P01", "", 942},
                      TStateCase{"28P01", "", 1017}, TStateCase{"57P03", "", 1033},
                      TStateCase{"23503",
                                 "insert or update on table \"c\" violates foreign key constraint",
                                 2291},
                      TStateCase{"23503",
                                 "update or delete on table \"p\" violates foreign key constraint",
                                 2292},
                      TStateCase{"08006", "", 3113}, TStateCase{"XX000", "", oraOtherError}));

struct TConnectErrorCase {
  const char *Text;
  int Code;
};
void PrintTo(const TConnectErrorCase &c, std::ostream *os) { *os << caseName(c.Text); }

class ConnectErrorTest : public ::testing::TestWithParam<TConnectErrorCase> {};

TEST_P(ConnectErrorTest, MapsLibpqTextToTheOracleNumber) {
  try {
    RaiseConnectError(QString::fromLatin1(GetParam().Text));
  } catch (const EOracleError &e) {
    EXPECT_EQ(e.ErrorCode(), GetParam().Code) << GetParam().Text;
    EXPECT_FALSE(e.ErrorText().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectErrorTest,
    ::testing::Values(
        TConnectErrorCase{"connection to server on socket \"/x/.s.PGSQL.1\" failed: FATAL:  "
                          "password authentication failed for user \"kw\"",
                          1017},
        TConnectErrorCase{"connection to server failed: FATAL:  the database system is starting up",
                          1033},
        TConnectErrorCase{"connection to server failed: FATAL:  the database system is shutting "
                          "down",
                          1033},
        TConnectErrorCase{"connection to server on socket \"/x\" failed: No such file or directory",
                          12541},
        TConnectErrorCase{"connection to server at \"h\" failed: Connection refused", 12541},
        TConnectErrorCase{"could not translate host name \"nohost\" to address", 12154},
        TConnectErrorCase{"connection failed: FATAL:  database \"x\" does not exist", 12514}));

} // namespace
