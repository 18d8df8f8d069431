// Text rules of the script language: comments, words, statement kinds, variables, quotes.
#include "CaseName.h"
#include "engine/script/OracleScriptText.h"

#include "ScriptTestPrint.h"

#include <gtest/gtest.h>

namespace {

// One input and its expected output, shared by the parameterized suites for comment removal,
// variable replacement and dequoting.
struct TextCase {
  const char *input;
  const char *expected;
};

// Printing only the input gives gtest a readable parameter in failure messages instead of a byte
// dump of the struct.
std::ostream &operator<<(std::ostream &os, const TextCase &c) { return os << c.input; }

// Decodes literals as UTF-8 so that Cyrillic cases such as "ї" reach QString as single characters
// and not as Latin-1 byte pairs.
QString q(const char *s) { return QString::fromUtf8(s); }

// ScriptTrim strips every character at or below a blank from both ends, so tab, 0x01, CR and LF go
// while the inner blank of "ab c" stays. The byte overload must match decoding, trimming and
// re-encoding, so " ї " keeps exactly the two UTF-8 bytes of ї.
TEST(ScriptTrim, DropsControlCharactersAndBlanksOnly) {
  EXPECT_EQ(ScriptTrim(q("\t \x01 ab c\r\n ")), q("ab c"));
  EXPECT_EQ(ScriptTrimRight(q("  ab \t")), q("  ab"));
  EXPECT_EQ(ScriptTrim(q("   ")), QString());
  // A non-breaking space is not a blank for the script language.
  EXPECT_EQ(ScriptTrim(q("\u00A0x")), q("\u00A0x"));
  // A long command's text in UTF-8 is trimmed as its text would be.
  for (const char *text : {"\t \x01 ab c\r\n ", "   ", "\u00A0x\u00A0", " ї ", ""})
    EXPECT_EQ(ScriptTrimmed(QByteArrayView(text)), ScriptTrim(q(text)).toUtf8()) << text;
}

// Only a to z are raised: "ї" and "з" pass through unchanged, while the x in "_x$" becomes X.
TEST(ScriptUpperCase, ChangesAsciiLettersOnly) {
  EXPECT_EQ(ScriptUpperCase(q("select ї з_x$")), q("SELECT ї з_X$"));
}

class RemoveCommentsTest : public ::testing::TestWithParam<TextCase> {};

// The result is also trimmed, so "  x  " gives "x". A blank left before a comment that ends the
// text goes, but one before a kept line break stays. With CRLF the comment swallows the CR, so
// "\r\n" becomes "\n", while a lone CR ends it and is kept.
TEST_P(RemoveCommentsTest, DropsCommentsKeepsQuotedText) {
  EXPECT_EQ(RemoveComments(q(GetParam().input)), q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveCommentsTest,
    ::testing::Values(
        TextCase{"select 1 -- note\r\nfrom dual", "select 1 \nfrom dual"},
        TextCase{"a /* b */ c", "a  c"}, TextCase{"'--x' -- y", "'--x'"},
        TextCase{"\"a/*b\" /* c */ d", "\"a/*b\"  d"}, TextCase{"'it''s' /* x */", "'it''s'"},
        TextCase{"  x  ", "x"}, TextCase{"-- only a comment", ""}, TextCase{"/* a */ -- b", ""},
        // A line comment ends at the line break, whichever an item uses.
        TextCase{"a -- c\nb", "a \nb"}, TextCase{"a -- c\rb", "a \rb"},
        // Comments do not nest; q-quotes and escaped literals are quoted text.
        TextCase{"/* old /* note */ update t", "update t"},
        TextCase{"x q'[ -- it's /* ]' y -- z", "x q'[ -- it's /* ]' y"},
        TextCase{"x nq'{a'}' /* c */", "x nq'{a'}'"}, TextCase{"E'a\\' -- b' -- c", "E'a\\' -- b'"},
        TextCase{"a /* never closed", "a"}, TextCase{"select /*+ full(t) */ 1", "select  1"},
        TextCase{"'open -- string", "'open -- string"}),
    CaseTitleAndPlace());

TEST(RemoveComments, KeepsHintsWhenAsked) {
  EXPECT_EQ(RemoveComments(q("select /*+ full(t) */ 1 /* c */"), true),
            q("select /*+ full(t) */ 1"));
  EXPECT_EQ(RemoveComments(q("select --+ rule\r\n1 -- c"), true), q("select --+ rule\r\n1"));
}

// Character and byte offsets differ only when non-ASCII text lies inside the leading comments. In
// the last case "коментар" is 8 characters but 16 bytes and "ї" is 1 character but 2 bytes, so the
// character end 21 becomes 21 + 8 + 1 = 30 bytes.
TEST(LeadingCommentsEnd, SkipsBlanksLineAndBlockCommentsOnly) {
  // The end in characters, and in bytes for the same text in UTF-8 (a long command's).
  const struct {
    const char *text;
    qsizetype end, utf8End;
  } cases[] = {
      {"select 1", 0, 0},
      {"  \r\n\r\nselect 1", 6, 6},
      {"-- a\r\n/* b\r\n c */ delete from t", 18, 18},
      {"/*+ a hint is a comment here too */select", 35, 35},
      {"-- only a comment", 17, 17},
      {"/* never closed", 15, 15},
      {"'-- quoted' from", 0, 0},
      {"-- коментар\r\n/* ї */ update t", 21, 30},
  };
  // Both overloads run on the same literal: the QString one counts UTF-16 units and the
  // QByteArrayView one counts the raw UTF-8 bytes.
  for (const auto &c : cases) {
    EXPECT_EQ(LeadingCommentsEnd(q(c.text)), c.end) << c.text;
    EXPECT_EQ(LeadingCommentsEnd(QByteArrayView(c.text)), c.utf8End) << c.text;
  }
}

// Each non-name character is a cut, so n separators in a row leave n - 1 empty words: " * " gives
// two empties between SELECT and FROM. Dot, $, #, @, quote and underscore count as name
// characters. Only ASCII letters are upper-cased, and empty text still yields one empty word.
TEST(StatementWords, CutAtEveryNonNameCharacterKeepingEmptyWords) {
  struct Case {
    const char *text;
    QStringList words;
  } cases[] = {
      {"select * from dual", {"SELECT", "", "", "FROM", "DUAL"}},
      {"(select 1)", {"", "SELECT", "1", ""}},
      {"create or replace\r\npackage p", {"CREATE", "OR", "REPLACE", "", "PACKAGE", "P"}},
      {"a.b$c#d@e\"f\"_g", {"A.B$C#D@E\"F\"_G"}},
      {"таблиця;", {"таблиця", ""}},
      {"", {""}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StatementWords(q(c.text)), c.words) << c.text;
}

// True only when the text, once leading comments and blanks are skipped, is the word END followed
// by nothing but semicolons, blanks and comments. Any further word, name character or statement
// makes it false.
TEST(StatementKind, TheWordEndAloneIsTheEndOfABlockCutShort) {
  const struct {
    const char *text;
    bool lone;
  } cases[] = {
      {"end", true},
      {"END;", true},
      {"  End ; ", true},
      {"-- the body's\r\nend; /* done */ -- really", true},
      {"end;;", true},
      {"end pkg", false},
      {"end work", false},
      {"ending", false},
      {"end$", false},
      {"send", false},
      {"en", false},
      {"", false},
      {"end;\r\nselect 1 from dual", false},
  };
  // The text and byte overloads are checked on every case and must agree.
  for (const auto &c : cases) {
    EXPECT_EQ(IsLoneBlockEnd(QStringView(q(c.text))), c.lone) << c.text;
    EXPECT_EQ(IsLoneBlockEnd(QByteArrayView(c.text)), c.lone) << c.text;
  }
}

// Only space, tab, CR and LF cut here, and letter case is kept. CRLF therefore leaves an empty
// word between "x=1" and "y", and parentheses do not split "a(b)".
TEST(CommandWords, CutAtBlanksTabsAndLineBreaksKeepingEmptyWords) {
  EXPECT_EQ(CommandWords(q("SET  ECHO OFF")), (QStringList{"SET", "", "ECHO", "OFF"}));
  EXPECT_EQ(CommandWords(q("define\tx=1\r\ny")), (QStringList{"define", "x=1", "", "y"}));
  EXPECT_EQ(CommandWords(q("a(b)")), (QStringList{"a(b)"}));
}

// A block needs the exact word sequence. "create  function" (an empty word after CREATE) and
// "create or replace\r\npackage" (CRLF leaves an empty word) are plain SQL. A leading "(" makes
// the first word empty, so that text counts as nothing. Script commands such as start, copy, show,
// rem, exec and set echo are not SQL, but set role, set transaction and set constraint(s) are.
TEST(StatementKind, SqlStatementsAndBlocks) {
  struct Case {
    const char *text;
    bool isSQL;
    bool isBlock;
  } cases[] = {
      {"select 1 from dual", true, false},
      {"INSERT into t values (1)", true, false},
      {"call p()", true, false},
      {"with x as (select 1) select * from x", true, false},
      {"merge into t using s on (t.a = s.a) when matched then delete", true, false},
      {"refresh materialized view mv", true, false},
      {"reindex table t", true, false},
      {"cluster t using t_pk", true, false},
      {"vacuum analyze t", true, false},
      {"values (1, 'a')", true, false},
      {"table t", true, false},
      // Script commands keep their meaning.
      {"start other.sql", false, false},
      {"copy from a to b create t using select 1 from dual", false, false},
      {"show errors", false, false},
      {"begin null; end;", true, true},
      {"declare n int; begin null; end;", true, true},
      {"do $$ begin null; end $$", true, true},
      {"create table t (a int)", true, false},
      {"create function f() returns int", true, true},
      {"create or replace procedure p is", true, true},
      {"create or replace package body p is", true, true},
      {"create trigger trg", true, true},
      {"create or replace type body t as", true, true},
      {"create type t as object (a number)", true, false},
      {"create or function f", true, false},
      {"create or replace\r\npackage p", true, false},
      {"create  function f", true, false},
      {"set role all", true, false},
      // The server's own statements run (or fail) on the server, never skipped as commands.
      {"reset role", true, false},
      {"RESET ALL", true, false},
      {"load 'plpgsql'", true, false},
      {"fetch next from c", true, false},
      {"move next in c", true, false},
      {"close c", true, false},
      {"prepare p as select 1", true, false},
      {"end", true, false},
      {"abort", true, false},
      {"discard all", true, false},
      {"set transaction read only", true, false},
      {"SET CONSTRAINTS ALL DEFERRED", true, false},
      {"set constraint x", true, false},
      {"set echo off", false, false},
      {"rem a note", false, false},
      {"(select 1 from dual)", false, false},
      {"exec p", false, false},
      {"", false, false},
      // Only ASCII letters are upper-cased: a look-alike letter makes no keyword.
      {"ſelect 1 from dual", false, false},
      {"create or replace procedurepackagefunctiontype p", true, false},
  };
  // Each case is judged three ways, from all words, from the first five words and from a
  // TStatementHead, and all must agree. This shows that both decisions rest on the first five
  // words alone.
  for (const Case &c : cases) {
    const QStringList words = StatementWords(q(c.text));
    EXPECT_EQ(IsSQLStatement(words), c.isSQL) << c.text;
    EXPECT_EQ(IsPLSQLBlock(words), c.isBlock) << c.text;
    // The splitter reads no more than the first five words.
    const QStringList first = StatementWords(q(c.text), 5);
    EXPECT_EQ(first, words.mid(0, 5)) << c.text;
    EXPECT_EQ(IsSQLStatement(first), c.isSQL) << c.text;
    EXPECT_EQ(IsPLSQLBlock(first), c.isBlock) << c.text;
    // As the splitter holds them, without a string per word.
    const TStatementHead head(q(c.text));
    EXPECT_EQ(head.Size(), first.size()) << c.text;
    EXPECT_EQ(IsSQLStatement(head), c.isSQL) << c.text;
    EXPECT_EQ(IsPLSQLBlock(head), c.isBlock) << c.text;
  }
}

// A name is trimmed and upper-cased and then stored as NAME=value, with the value kept whole even
// when it contains "=". Setting an existing name replaces its entry in place without changing the
// order, and an unknown name reads back as an empty QString.
TEST(ScriptVariables, LookupIgnoresCaseAndBlanksSetReplaces) {
  QStringList vars;
  SetScriptVariable(vars, q(" tab "), q("emp"));
  SetScriptVariable(vars, q("Other"), q("a=b"));
  EXPECT_EQ(vars, (QStringList{"TAB=emp", "OTHER=a=b"}));
  EXPECT_EQ(ScriptVariableValue(vars, q("Tab")), q("emp"));
  EXPECT_EQ(ScriptVariableValue(vars, q(" other ")), q("a=b"));
  EXPECT_EQ(ScriptVariableValue(vars, q("missing")), QString());
  SetScriptVariable(vars, q("TAB"), q("dept"));
  EXPECT_EQ(vars, (QStringList{"TAB=dept", "OTHER=a=b"}));
}

class ReplaceVariablesTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReplaceVariablesTest, ReplacesOutsideComments) {
  // The Cyrillic entry checks that a non-ASCII name matches its reference as written.
  const QStringList vars{"TAB=emp", "X=1", "ТАБ=довідник"};
  EXPECT_EQ(ReplaceSubstitutionVariables(q(GetParam().input), vars), q(GetParam().expected));
}

// One period right after a name ends it and is dropped, so "&tab.x" gives "empx" and "&tab..x"
// keeps one period. A backslash keeps the reference literal, an undefined name becomes empty, an
// "&" with no name stays, and quotes do not protect a reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceVariablesTest,
    ::testing::Values(TextCase{"select * from &TAB", "select * from emp"},
                      TextCase{"select * from &tab.x", "select * from empx"},
                      TextCase{"select * from &tab..x", "select * from emp.x"},
                      TextCase{"a \\&tab b", "a &tab b"}, TextCase{"a &undefined b", "a  b"},
                      TextCase{"a & b &", "a & b &"}, TextCase{"'&tab'", "'emp'"},
                      TextCase{"&tab;", "emp;"}, TextCase{"&x&tab", ""},
                      TextCase{"-- &tab\r\nselect &tab", "-- &tab\r\nselect emp"},
                      TextCase{"/* &tab */ &tab", "/* &tab */ emp"},
                      // A comment also ends at a line break.
                      TextCase{"/* a\r\n&tab */", "/* a\r\nemp */"},
                      // LF or CR alone ends it too: an item keeps its own line ends.
                      TextCase{"-- a\n&tab", "-- a\nemp"}, TextCase{"-- a\r&tab", "-- a\remp"},
                      TextCase{"select &ТАБ from x", "select довідник from x"}, TextCase{"", ""}),
    CaseTitleAndPlace());

// With "^" as the substitution character, "&" is plain text, a backslash escapes "^", the period
// after "^who" is consumed, and comments still protect the reference.
TEST(ReplaceVariables, AnotherSubstitutionCharacterLeavesTheAmpersandAsText) {
  const QStringList vars{"WHO=World", "PLAY=x"};
  const struct {
    const char *input, *expected;
  } cases[] = {
      {"'Plug&Play'", "'Plug&Play'"},       {"'Hello ^who'", "'Hello World'"},
      {"'^who.s &play'", "'Worlds &play'"}, {"a \\^who b", "a ^who b"},
      {"-- ^who\n^who", "-- ^who\nWorld"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ReplaceSubstitutionVariables(q(c.input), vars, u'^'), q(c.expected)) << c.input;
}

class DequoteTest : public ::testing::TestWithParam<TextCase> {};

// Surrounding blanks are trimmed first, and then one pair of identical quote characters is removed
// from the ends. The quotes doubled inside "'it''s'" stay doubled, and a mismatched pair such as
// 'a" is left untouched.
TEST_P(DequoteTest, RemovesOnePairOfEnclosingQuotes) {
  EXPECT_EQ(Dequote(q(GetParam().input)), q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DequoteTest,
                         ::testing::Values(TextCase{"'abc'", "abc"}, TextCase{"  \"x y\" ", "x y"},
                                           TextCase{"'a\"", "'a\""}, TextCase{"abc", "abc"},
                                           TextCase{"''", "''"}, TextCase{" '' ", ""},
                                           TextCase{"'it''s'", "it''s"},
                                           TextCase{"  hello  ", "hello"}, TextCase{"'", "'"},
                                           TextCase{"  '", ""}),
                         CaseTitleAndPlace());

} // namespace
