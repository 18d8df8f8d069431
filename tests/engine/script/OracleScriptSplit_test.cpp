// Splitting a script text into commands: kinds, texts, first lines and names; the lazy
// re-parse and the text rebuilt from changed commands.
#include "engine/script/OracleScript.h"
#include "engine/script/OracleScriptSplit.h"

#include "CaseName.h"
#include "ScriptTestPrint.h"

#include <gtest/gtest.h>

namespace {

// One expected command: its kind, its text with lines joined by CR LF and the terminator removed,
// its zero-based first line, and its name, empty when no name line applies.
struct ExpectedCommand {
  uint8_t type;
  const char *text;
  int line;
  const char *name = "";
};

// A titled script text and the commands it must split into, in order.
struct SplitCase {
  const char *title;
  const char *script;
  std::vector<ExpectedCommand> commands;
};

// Prints the title so that a failure names its case.
std::ostream &operator<<(std::ostream &os, const SplitCase &c) { return os << c.title; }

// Short names for the three command kinds, used in the case tables.
constexpr uint8_t SQL = TOracleCommand::ctSQL;
constexpr uint8_t BLOCK = TOracleCommand::ctPLSQL;
constexpr uint8_t CMD = TOracleCommand::ctCommand;

// Reads the literal as UTF-8 so that non-ASCII texts keep their characters.
QString q(const char *s) { return QString::fromUtf8(s); }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Setting the text does not parse; counting the commands does. Each command must also report its
// own index and point back to its script.
TEST_P(SplitTest, GivesTheCommands) {
  const SplitCase &c = GetParam();
  TOracleScript script;
  script.Lines().SetText(q(c.script));
  const int count = script.Commands().Count();
  ASSERT_EQ(count, static_cast<int>(c.commands.size()));
  for (int i = 0; i < count; ++i) {
    const TOracleCommand &command = script.Commands().Items(i);
    const ExpectedCommand &want = c.commands[static_cast<size_t>(i)];
    EXPECT_EQ(command.CommandType, want.type) << "command " << i;
    EXPECT_EQ(command.Text, q(want.text)) << "command " << i;
    EXPECT_EQ(command.Line, want.line) << "command " << i;
    EXPECT_EQ(command.Name, q(want.name)) << "command " << i;
    EXPECT_EQ(command.Index(), i);
    EXPECT_EQ(command.Script, &script);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{
            "select closed by semicolon", "select * from dual;", {{SQL, "select * from dual", 0}}},
        SplitCase{"select closed by slash line",
                  "select * from dual\n/",
                  {{SQL, "select * from dual", 0}}},
        SplitCase{"block with slash",
                  "begin\n  null;\nend;\n/",
                  {{BLOCK, "begin\r\n  null;\r\nend;", 0}}},
        SplitCase{"block without slash ends with the text",
                  "begin\n  null;\nend;",
                  {{BLOCK, "begin\r\n  null;\r\nend;", 0}}},
        SplitCase{"package body with or replace",
                  "create or replace package body pkg is\n  procedure p is begin null; end;\n"
                  "end pkg;\n/\nselect 1 from dual;",
                  {{BLOCK,
                    "create or replace package body pkg is\r\n  procedure p is begin null; "
                    "end;\r\nend pkg;",
                    0},
                   {SQL, "select 1 from dual", 4}}},
        SplitCase{"type specification is a statement",
                  "create type t_obj as object (a number);\ncreate type body t_obj as\n"
                  "  member function f return number is begin return 1; end;\nend;\n/",
                  {{SQL, "create type t_obj as object (a number)", 0},
                   {BLOCK,
                    "create type body t_obj as\r\n  member function f return number is begin "
                    "return 1; end;\r\nend;",
                    1}}},
        SplitCase{"semicolon at a line end inside a string splits",
                  "insert into t values ('a;\nb');",
                  {{SQL, "insert into t values ('a", 0}, {CMD, "b');", 1}}},
        SplitCase{"semicolon at a line end inside a comment splits",
                  "delete from t -- tidy;\nwhere a = 1;",
                  {{SQL, "delete from t -- tidy", 0}, {CMD, "where a = 1;", 1}}},
        SplitCase{"leading comment belongs to the statement",
                  "\n\n-- remove old rows\n\ndelete from t;",
                  {{SQL, "-- remove old rows\r\n\r\ndelete from t", 2}}},
        SplitCase{"script commands are one line each",
                  "REM a note\nPROMPT hello there\nSET FEEDBACK OFF\nexec p;\n@other.sql",
                  {{CMD, "REM a note", 0},
                   {CMD, "PROMPT hello there", 1},
                   {CMD, "SET FEEDBACK OFF", 2},
                   {CMD, "exec p;", 3},
                   {CMD, "@other.sql", 4}}},
        SplitCase{"with and merge are statements",
                  "with x as (select 1 a)\nselect a from x;\nmerge into t using s on (t.a = "
                  "s.a)\nwhen matched then delete;",
                  {{SQL, "with x as (select 1 a)\r\nselect a from x", 0},
                   {SQL, "merge into t using s on (t.a = s.a)\r\nwhen matched then delete", 2}}},
        SplitCase{"a parenthesis starts a script command",
                  "(select 1 from dual)\nunion all select 2 from dual;",
                  {{CMD, "(select 1 from dual)", 0}, {CMD, "union all select 2 from dual;", 1}}},
        SplitCase{
            "only comments give one command", "-- a\n/* b */\n", {{CMD, "-- a\r\n/* b */", 0}}},
        SplitCase{"trailing comment is a command of its own",
                  "select 1 from dual;\n\n-- the end",
                  {{SQL, "select 1 from dual", 0}, {CMD, "-- the end", 2}}},
        SplitCase{"empty script", "", {}}, SplitCase{"blank lines only", "  \n\t\n\n", {}},
        SplitCase{"semicolons in strings and comments inside a block",
                  "begin\n  x := 'a;';\n  -- done;\n  /* more; */\n  y := ';\n/\n';\nend;\n/",
                  {{BLOCK,
                    "begin\r\n  x := 'a;';\r\n  -- done;\r\n  /* more; */\r\n  y := ';\r\n/\r\n"
                    "';\r\nend;",
                    0}}},
        SplitCase{"function in dollar quotes closed by slash",
                  "CREATE OR REPLACE FUNCTION f(a int) RETURNS int AS $$\nBEGIN\n  RETURN a + "
                  "1;\nEND;\n$$ LANGUAGE plpgsql;\n/\nselect f(1);",
                  {{BLOCK,
                    "CREATE OR REPLACE FUNCTION f(a int) RETURNS int AS $$\r\nBEGIN\r\n  "
                    "RETURN a + 1;\r\nEND;\r\n$$ LANGUAGE plpgsql;",
                    0},
                   {SQL, "select f(1)", 6}}},
        SplitCase{"anonymous block of the server",
                  "do $$\nbegin\n  perform 1;\nend $$;\n/",
                  {{BLOCK, "do $$\r\nbegin\r\n  perform 1;\r\nend $$;", 0}}},
        SplitCase{"declare block then a statement",
                  "declare\n  n int;\nbegin\n  null;\nend;\n/\nselect 1 from dual;",
                  {{BLOCK, "declare\r\n  n int;\r\nbegin\r\n  null;\r\nend;", 0},
                   {SQL, "select 1 from dual", 6}}},
        SplitCase{"slash followed by a comment closes a block",
                  "begin null; end;\n/ -- end of block",
                  {{BLOCK, "begin null; end;", 0}}},
        SplitCase{"indented slash closes a block but stays in its text",
                  "begin null; end;\n  /\nselect 1 from dual;",
                  {{BLOCK, "begin null; end;\r\n  /", 0}, {SQL, "select 1 from dual", 2}}},
        SplitCase{"slash after a closed statement is a command",
                  "select 1 from dual;\n/",
                  {{SQL, "select 1 from dual", 0}, {CMD, "/", 1}}},
        SplitCase{"unterminated string swallows the slash line",
                  "insert into t values ('abc\nselect 1 from dual\n/",
                  {{SQL, "insert into t values ('abc\r\nselect 1 from dual", 0}}},
        SplitCase{"statement without terminator ends with the text",
                  "update t set a = 1",
                  {{SQL, "update t set a = 1", 0}}},
        // Lines joined with CR LF (as the script's own lines are) read one separator between
        // "replace" and "package", as a single line feed does: an empty word between them
        // would cut the package at its first ";" and leave its "end" to be sent alone.
        SplitCase{"line break before the kind word keeps the block",
                  "create or replace\npackage p is\n  procedure q;\nend;\n/",
                  {{BLOCK, "create or replace\r\npackage p is\r\n  procedure q;\r\nend;", 0}}},
        SplitCase{"type and body on two lines make a type body",
                  "create or replace type\nbody t as\n  member function f return number;\n"
                  "end;\n/",
                  {{BLOCK,
                    "create or replace type\r\nbody t as\r\n  member function f return "
                    "number;\r\nend;",
                    0}}},
        SplitCase{"a type on its own line before its specification stays a statement",
                  "create or replace type\nt as object (a number);\nselect 1 from dual;",
                  {{SQL, "create or replace type\r\nt as object (a number)", 0},
                   {SQL, "select 1 from dual", 2}}},
        SplitCase{"lone CR and LF are line breaks",
                  "select 1 from dual;\rselect 2 from dual;\nselect 3 from dual;",
                  {{SQL, "select 1 from dual", 0},
                   {SQL, "select 2 from dual", 1},
                   {SQL, "select 3 from dual", 2}}},
        SplitCase{"set role is a statement, set echo a command",
                  "set role all;\nset echo off",
                  {{SQL, "set role all", 0}, {CMD, "set echo off", 1}}},
        SplitCase{"trailing blanks after the semicolon",
                  "commit;   \t\nrollback ;",
                  {{SQL, "commit", 0}, {SQL, "rollback", 1}}},
        SplitCase{
            "name line gives the name",
            "--NAME=Create table\ncreate table t (a int);\n"
            "-- note=1\n--name = 'quoted name' \nbegin null; end;\n/\n"
            "-- drop it\n  --NAME=indented\ndrop table t;",
            {{SQL, "--NAME=Create table\r\ncreate table t (a int)", 0, "Create table"},
             {BLOCK, "-- note=1\r\n--name = 'quoted name'\r\nbegin null; end;", 2, "quoted name"},
             {SQL, "-- drop it\r\n  --NAME=indented\r\ndrop table t", 6}}},
        SplitCase{"name line as the last line of a block",
                  "begin null; end;\n--NAME=the last line\n/",
                  {{BLOCK, "begin null; end;\r\n--NAME=the last line", 0, "the last line"}}},
        SplitCase{
            "the kind word after a line comment glued to the third word",
            "create or replace-- the counter\npackage body p as\n  x int;\nend;\n/",
            {{BLOCK, "create or replace-- the counter\r\npackage body p as\r\n  x int;\r\nend;",
              0}}},
        SplitCase{"name line of a script command",
                  "--NAME=\"Greeting\"\nprompt hi",
                  {{CMD, "--NAME=\"Greeting\"\r\nprompt hi", 0, "Greeting"}}},
        SplitCase{"a comment mark inside a string over lines is text",
                  "begin v := 'x\n--'; end;\n/\nselect 1 from dual;",
                  {{BLOCK, "begin v := 'x\r\n--'; end;", 0}, {SQL, "select 1 from dual", 3}}},
        SplitCase{
            "a quote inside a comment over lines is not counted",
            "begin\n/* it's\n*/ null;\nend;\n/\nselect 1 from dual;",
            {{BLOCK, "begin\r\n/* it's\r\n*/ null;\r\nend;", 0}, {SQL, "select 1 from dual", 5}}},
        SplitCase{
            "a line comment ends with its line",
            "begin -- it's\n v := ';';\nend;\n/\nselect 1 from dual;",
            {{BLOCK, "begin -- it's\r\n v := ';';\r\nend;", 0}, {SQL, "select 1 from dual", 4}}},
        SplitCase{"comment lines before the kind word do not hide a block",
                  "-- one\n/* two\n three */\n\ncreate or replace package body p is\n"
                  "  x int;\nend;\n/",
                  {{BLOCK,
                    "-- one\r\n/* two\r\n three */\r\n\r\ncreate or replace package body p "
                    "is\r\n  x int;\r\nend;",
                    0}}},
        SplitCase{"trigger body with semicolons",
                  "create or replace trigger trg before insert on t\nfor each row\nbegin\n  "
                  ":new.a := 1;\nend;\n/",
                  {{BLOCK,
                    "create or replace trigger trg before insert on t\r\nfor each "
                    "row\r\nbegin\r\n  :new.a := 1;\r\nend;",
                    0}}}),
    CaseTitle());

// A command past a million characters is held in UTF-8 (one byte for most characters instead
// of two): it comes out with the text, kind, first line and name a short one would have.
struct LongCase {
  const char *title;
  // Text before the repeated lines.
  const char *head;
  const char *line; // repeated; "%1" takes the line's number
  // How many times line is repeated.
  int count;
  // Text after the repeated lines.
  const char *tail;
  std::vector<ExpectedCommand> commands; // "@" in a text stands for the repeated lines
};

std::ostream &operator<<(std::ostream &os, const LongCase &c) { return os << c.title; }

class LongCommandTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongCommandTest, GivesTheTextAShortOneWouldHave) {
  const LongCase &c = GetParam();
  QStringList lines;
  for (int i = 0; i < c.count; ++i)
    lines << q(c.line).replace(QStringLiteral("%1"), QString::number(i));
  TOracleScript script;
  script.Lines().SetText(q(c.head) + lines.join(u'\n') + q(c.tail));
  ASSERT_EQ(script.Commands().Count(), static_cast<int>(c.commands.size()));
  for (int i = 0; i < script.Commands().Count(); ++i) {
    const TOracleCommand &command = script.Commands().Items(i);
    const ExpectedCommand &want = c.commands[static_cast<size_t>(i)];
    QString text = q(want.text);
    // Repeated lines inside a command are joined with CR LF, as the script's own lines are.
    text.replace(u'@', lines.join(QStringLiteral("\r\n")));
    EXPECT_EQ(command.CommandType, want.type) << "command " << i;
    EXPECT_EQ(command.Text.IsUtf8(), text.size() > (1 << 20)) << "command " << i;
    // EXPECT_TRUE keeps a failure from printing texts of over a million characters.
    EXPECT_TRUE(command.Text == text) << "command " << i;
    EXPECT_EQ(command.Line, want.line) << "command " << i;
    EXPECT_EQ(command.Name, q(want.name)) << "command " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongCommandTest,
    ::testing::Values(LongCase{"a long insert closed by a semicolon, blanks around it",
                               "\n \n  insert into t (note) values (''\n",
                               "  || 'рядок %1 of a long literal, не ASCII'",
                               30000,
                               "\n);  \n\n",
                               {{SQL, "insert into t (note) values (''\r\n@\r\n)", 2}}},
                      LongCase{"a long named block closed by a slash line, a statement after it",
                               "--NAME=\"Великий\"\nbegin\n",
                               "  n := n + %1; -- лічильник",
                               40000,
                               "\nend;\n/\nselect 1 from dual;",
                               {{BLOCK, "--NAME=\"Великий\"\r\nbegin\r\n@\r\nend;", 0, "Великий"},
                                {SQL, "select 1 from dual", 40004}}},
                      LongCase{"a long command's name line with blanks around its key",
                               "-- names = not this one\n--  Name\t= 'Довгий'\n",
                               "-- рядок %1 = not a name either",
                               30000,
                               "\ndelete from t;",
                               {{SQL,
                                 "-- names = not this one\r\n--  Name\t= 'Довгий'\r\n@\r\n"
                                 "delete from t",
                                 0, "Довгий"}}},
                      LongCase{"comment lines before a short statement are its own",
                               "",
                               "-- коментар %1 as long as real scripts write",
                               25000,
                               "\nselect 1 from dual\n/\n",
                               {{SQL, "@\r\nselect 1 from dual", 0}}},
                      LongCase{"empty lines after a banner keep their place in the command",
                               "/* banner */\n",
                               "",
                               600000,
                               "\ninsert into t values (1);",
                               {{SQL, "/* banner */\r\n@\r\ninsert into t values (1)", 0}}},
                      LongCase{"only comment lines give one script command",
                               "",
                               "/* коментар %1 */",
                               70000,
                               "",
                               {{CMD, "@", 0}}}),
    CaseTitle());

// One line of hundreds of thousands of characters (a generated literal on one line): its kind
// and end are those its first words tell, wherever they stand, whether inside comments or quotes
// or after a first word of the line's length.
struct LongLineCase {
  const char *title;
  // Text before the digits.
  const char *head;
  int count; // digits 0 to 9 repeated this many times
  const char *tail;
  // The kind the single command must have.
  uint8_t type;
  const char *text; // "@" stands for the digits
};

std::ostream &operator<<(std::ostream &os, const LongLineCase &c) { return os << c.title; }

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// The digits 0 to 9 repeated 30000 times make one line of 300000 characters. The words around that
// line decide the command's kind and end, whether the digits sit in a string, a comment, a quoted
// name or a word of their own.
TEST_P(LongLineTest, IsSplitAsItsWordsSay) {
  const LongLineCase &c = GetParam();
  const QString digits = QStringLiteral("0123456789").repeated(c.count);
  TOracleScript script;
  script.Lines().SetText(q(c.head) + digits + q(c.tail));
  ASSERT_EQ(script.Commands().Count(), 1);
  const TOracleCommand &command = script.Commands().Items(0);
  EXPECT_EQ(command.CommandType, c.type);
  EXPECT_TRUE(command.Text == q(c.text).replace(u'@', digits));
}

// A double-quoted name at the start is no statement word, so the line is a script command even
// with a block after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongLineTest,
    ::testing::Values(LongLineCase{"an insert of a literal ends at its semicolon",
                                   "insert into t values ('", 30000, "');", SQL,
                                   "insert into t values ('@')"},
                      LongLineCase{"a block on one line waits for its slash line", "begin n := '",
                                   30000, "'; end;\n/", BLOCK, "begin n := '@'; end;"},
                      LongLineCase{"a long number as the second word", "select ", 30000,
                                   " from dual;", SQL, "select @ from dual"},
                      LongLineCase{"a long number after a script command's word", "prompt ", 30000,
                                   "", CMD, "prompt @"},
                      LongLineCase{"words after a long comment", "/* ", 30000,
                                   " */ begin null; end;\n/", BLOCK, "/* @ */ begin null; end;"},
                      LongLineCase{"words after a long quoted name", "\"", 30000,
                                   "\" begin null; end;", CMD, "\"@\" begin null; end;"}),
    CaseTitle());

// Lines fed with their own line breaks (as an item's are): a command keeps them between its
// lines, whatever they are; a line fed without one is joined with CR LF.
TEST(SplitterFeed, KeepsTheLineBreaksTheLinesCameWith) {
  // Each case lists the lines fed in order and the commands expected. A kind word after create or
  // replace on the next line must be read the same with CR LF and with LF endings.
  const struct {
    const char *title;
    std::vector<const char *> lines;
    std::vector<ExpectedCommand> commands;
  } cases[] = {
      {"LF",
       {"create function f() returns text as $$\n", "select 'a\n", "b'\n", "$$ language sql;\n",
        "/\n"},
       {{BLOCK, "create function f() returns text as $$\nselect 'a\nb'\n$$ language sql;", 0}}},
      {"CR LF and CR",
       {"begin\r\n", "  null; -- note\r", "end;\r\n", "/\r\n", "select 1 from dual;"},
       {{BLOCK, "begin\r\n  null; -- note\rend;", 0}, {SQL, "select 1 from dual", 4}}},
      {"a line comment ends at LF",
       {"-- banner\n", "update t set a = 1;\n"},
       {{SQL, "-- banner\nupdate t set a = 1", 0}}},
      {"without breaks", {"select 1", "from dual;"}, {{SQL, "select 1\r\nfrom dual", 0}}},
      // The words that decide a block are read alike whatever the item's line ends.
      {"the kind word on the next line after CR LF",
       {"create or replace\r\n", "function f() returns int as $$\r\n", "begin\r\n",
        "  return 1;\r\n", "end;\r\n", "$$ language plpgsql;\r\n", "/\r\n"},
       {{BLOCK,
         "create or replace\r\nfunction f() returns int as $$\r\nbegin\r\n  return 1;\r\n"
         "end;\r\n$$ language plpgsql;",
         0}}},
      {"the kind word on the next line after LF",
       {"create or replace\n", "function f() returns int as $$\n", "begin\n", "  return 1;\n",
        "end;\n", "$$ language plpgsql;\n", "/\n"},
       {{BLOCK,
         "create or replace\nfunction f() returns int as $$\nbegin\n  return 1;\nend;\n$$ "
         "language plpgsql;",
         0}}},
      {"type body on the next line after CR LF",
       {"create or replace\r\n", "type body t as\r\n", "  member function f return number;\r\n",
        "end;\r\n", "/\r\n"},
       {{BLOCK, "create or replace\r\ntype body t as\r\n  member function f return number;\r\nend;",
         0}}},
  };
  for (const auto &c : cases) {
    TScriptSplitter splitter;
    std::vector<TScriptSplitCommand> got;
    for (const char *line : c.lines)
      if (splitter.AddLine(q(line)))
        got.push_back(splitter.TakeCommand());
    if (splitter.Finish())
      got.push_back(splitter.TakeCommand());
    ASSERT_EQ(got.size(), c.commands.size()) << c.title;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].CommandType, c.commands[i].type) << c.title << ", command " << i;
      EXPECT_TRUE(got[i].Text == q(c.commands[i].text))
          << c.title << ", command " << i << ": " << got[i].Text.ToString().toStdString();
      EXPECT_EQ(got[i].Line, c.commands[i].line) << c.title << ", command " << i;
    }
  }
}

// What a script's text ends inside of, and the line where that began: the end of a text cuts
// short whatever was still open then, and only the splitter can tell.
struct OpenEndCase {
  const char *title;
  const char *script; // lines separated by "\n"
  // What the text ended inside of.
  TScriptOpenEnd::TKind kind;
  // Zero-based line where that began; not checked for None.
  int line = 0;
};

std::ostream &operator<<(std::ostream &os, const OpenEndCase &c) { return os << c.title; }

class OpenEndTest : public ::testing::TestWithParam<OpenEndCase> {};

// Commands are taken and dropped; only the open end left after Finish matters. Its line is checked
// only when something was left open.
TEST_P(OpenEndTest, IsToldWithItsFirstLine) {
  const OpenEndCase &c = GetParam();
  TScriptSplitter splitter;
  for (const QString &line : q(c.script).split(u'\n')) {
    if (splitter.AddLine(line))
      splitter.TakeCommand();
  }
  splitter.Finish();
  EXPECT_EQ(int(splitter.OpenEnd().Kind), int(c.kind));
  if (c.kind != TScriptOpenEnd::TKind::None) {
    EXPECT_EQ(splitter.OpenEnd().Line, c.line);
  }
}

using TKind = TScriptOpenEnd::TKind;

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenEndTest,
    ::testing::Values(
        OpenEndCase{"closed statements end nothing", "select 1 from dual;\nprompt x", TKind::None},
        OpenEndCase{"a closed block ends nothing", "begin\n  null;\nend;\n/", TKind::None},
        OpenEndCase{"trailing closed comments end nothing",
                    "select 1 from dual;\n-- the end\n/* really */", TKind::None},
        OpenEndCase{"a line comment on the last line ends with it", "select 1 from dual;\n-- end",
                    TKind::None},
        OpenEndCase{"a statement without its semicolon runs as it stands", "update t set a = 1",
                    TKind::None},
        OpenEndCase{"an unclosed comment swallows the statements after it",
                    "insert into t values (1);\n/* old:\ninsert into t values (2);\n"
                    "insert into t values (3);",
                    TKind::Comment, 1},
        OpenEndCase{"the comment left open is the last one opened",
                    "/* one */ select 1 from dual;\n/* two\n */\n\nselect 2 /* three\nfrom dual",
                    TKind::Comment, 4},
        OpenEndCase{"a comment opened right where another closed",
                    "/* one\n*//* two\nselect 1 from dual;", TKind::Comment, 1},
        OpenEndCase{"an unclosed comment inside a block without its slash line",
                    "begin\n  null; /* to do\nend;", TKind::Comment, 1},
        // The slash line closes the block all the same; the server then refuses its text.
        OpenEndCase{"a slash line closes a block inside an unclosed comment",
                    "begin\n  null; /* to do\nend;\n/", TKind::None},
        OpenEndCase{"a quote left open swallows the slash line",
                    "select 1 from dual;\nbegin\n  v := 'it\n/\nselect 2 from dual;",
                    TKind::SingleQuote, 2},
        OpenEndCase{"a double quote left open", "select \"a\nfrom dual", TKind::DoubleQuote, 0},
        OpenEndCase{"a block without its slash line, after leading comments",
                    "select 1 from dual;\n-- the body\n\ncreate or replace function f() returns "
                    "int as $$\nbegin return 1; end;\n$$ language plpgsql;\nselect f();",
                    TKind::Block, 3},
        OpenEndCase{"a one-line server block without its slash line", "do $$ begin null; end $$;",
                    TKind::Block, 0},
        OpenEndCase{"a quote inside a comment is no quote", "/* it's\n*/ select 1 from dual;",
                    TKind::None},
        OpenEndCase{"a comment mark inside a quote is no comment",
                    "insert into t values ('/* not a comment');", TKind::None}),
    CaseTitle());

// Where a command's own text begins, after the comments and blank lines before it.
TEST(ScriptSplitter, TellsTheLineWhereACommandsTextBegins) {
  TScriptSplitter splitter;
  std::vector<std::pair<int, int>> lines;
  for (const char *line : {"-- one", "", "/* two", "*/ select 1", "from dual;", "prompt x"}) {
    if (splitter.AddLine(q(line))) {
      const TScriptSplitCommand command = splitter.TakeCommand();
      lines.emplace_back(command.Line, command.TextLine);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{0, 3}, {5, 5}}));
}

TEST(ScriptLines, EntriesWithLineBreaksAreCutIntoLines) {
  TOracleScript script;
  script.Lines().Add(q("/* banner */"));
  script.Lines().Add(q("select 1 from dual;\r\nselect 2 from dual;\r\n"));
  ASSERT_EQ(script.Commands().Count(), 2);
  EXPECT_EQ(script.Commands().Items(0).Text, q("/* banner */\r\nselect 1 from dual"));
  EXPECT_EQ(script.Commands().Items(1).Line, 2);
  // The entry's own final line break and the one between entries leave an empty last line.
  EXPECT_EQ(script.Lines().List(),
            (QStringList{"/* banner */", "select 1 from dual;", "select 2 from dual;", ""}));
}

// Add only marks the lines as changed; the commands stay as they were until the next Count parses
// again. Clearing the lines leaves no commands.
TEST(ScriptLines, ChangedLinesAreParsedOnTheNextCount) {
  TOracleScript script;
  script.SetLines({"select 1 from dual;"});
  ASSERT_EQ(script.Commands().Count(), 1);
  script.Lines().Add(q("select 2 from dual;"));
  // Adding a line does not parse yet; the next count does.
  EXPECT_EQ(script.Commands().Items(0).Text, q("select 1 from dual"));
  ASSERT_EQ(script.Commands().Count(), 2);
  EXPECT_EQ(script.Commands().Items(1).Text, q("select 2 from dual"));
  script.Lines().Clear();
  EXPECT_EQ(script.Commands().Count(), 0);
}

// Reading the lines after a parse returns them exactly as they were set.
TEST(ScriptLines, ReadingLinesAfterParsingKeepsTheText) {
  TOracleScript script;
  script.SetLines({"select 1", "from dual;", "", "prompt x"});
  ASSERT_EQ(script.Commands().Count(), 2);
  EXPECT_EQ(script.Lines().List(), (QStringList{"select 1", "from dual;", "", "prompt x"}));
}

// ReleaseLines keeps the parsed commands, and lines read after it are rebuilt from them. A
// statement gets its semicolon back, a block gets its slash line, and each is followed by an empty
// line. Splitting the rebuilt lines gives the same three commands.
TEST(ScriptLines, ReleasedLinesKeepTheCommandsAndComeBackFromThem) {
  TOracleScript script;
  script.Lines().SetText(q("select 1\nfrom dual;\nbegin\n  null;\nend;\n/\nprompt x"));
  script.ReleaseLines();
  ASSERT_EQ(script.Commands().Count(), 3);
  EXPECT_EQ(script.Commands().Items(0).Text, q("select 1\r\nfrom dual"));
  EXPECT_EQ(script.Commands().Items(1).Line, 2);
  EXPECT_EQ(script.Commands().Items(2).Text, q("prompt x"));
  // The lines rebuilt from the commands split back into the same commands.
  const QStringList rebuilt = script.Lines().List();
  EXPECT_EQ(rebuilt, (QStringList{"select 1", "from dual;", "", "begin", "  null;", "end;", "/", "",
                                  "prompt x"}));
  script.SetLines(rebuilt);
  ASSERT_EQ(script.Commands().Count(), 3);
  EXPECT_EQ(script.Commands().Items(1).Text, q("begin\r\n  null;\r\nend;"));
}

// A command is added, the last one is moved to the front, and the lines are then rebuilt from the
// commands. Statements and blocks are followed by an empty line, script commands are not. The
// added text already ends in a semicolon and gets no second one. Splitting again gives six
// commands: the block fourth, the added statement last without its semicolon.
TEST(ScriptLines, ChangedCommandsRebuildTheText) {
  TOracleScript script;
  script.SetLines({"prompt one", "select 1 from dual;", "begin", "  null;", "end;", "/", "update t",
                   "set a = 1;", "rem last"});
  ASSERT_EQ(script.Commands().Count(), 5);
  TOracleCommand &added = script.Commands().Add();
  added.CommandType = TOracleCommand::ctSQL;
  added.Text = q("commit;");
  // Move(4, 0) takes "rem last" from the end to the front.
  script.Commands().Move(4, 0);
  const QStringList expected{
      "rem last", "prompt one", "select 1 from dual;", "", "begin",  "  null;", "end;", "/",
      "",         "update t",   "set a = 1;",          "", "commit;"};
  EXPECT_EQ(script.Lines().List(), expected);
  // The rebuilt text splits back into the same commands.
  script.SetLines(script.Lines().List());
  ASSERT_EQ(script.Commands().Count(), 6);
  EXPECT_EQ(script.Commands().Items(0).Text, q("rem last"));
  EXPECT_EQ(script.Commands().Items(3).CommandType, TOracleCommand::ctPLSQL);
  EXPECT_EQ(script.Commands().Items(3).Text, q("begin\r\n  null;\r\nend;"));
  EXPECT_EQ(script.Commands().Items(5).Text, q("commit"));
}

// With no commands, the rebuilt text has no lines, not one empty line.
TEST(ScriptLines, ClearedCommandsGiveAnEmptyText) {
  TOracleScript script;
  script.SetLines({"select 1 from dual;"});
  ASSERT_EQ(script.Commands().Count(), 1);
  script.Commands().Clear();
  EXPECT_TRUE(script.Lines().List().isEmpty());
}

// Words replaces variables even with scanning off, matches the reference "opt" to OPT regardless
// of case, gives an empty word for the doubled blank and drops the comment. CommandTextToRun
// replaces variables only while scanning is on, and keeps the spacing and the comment.
TEST(CommandWords, ReplaceVariablesAndDropComments) {
  TOracleScript script;
  script.Variables() << q("OPT=ECHO");
  script.ScanVariables = false;
  script.SetLines({"SET  &opt OFF -- quiet"});
  ASSERT_EQ(script.Commands().Count(), 1);
  EXPECT_EQ(script.Commands().Items(0).Words(), (QStringList{"SET", "", "ECHO", "OFF"}));
  // The text to run keeps the reference while scanning is off.
  EXPECT_EQ(script.CommandTextToRun(script.Commands().Items(0)), q("SET  &opt OFF -- quiet"));
  script.ScanVariables = true;
  EXPECT_EQ(script.CommandTextToRun(script.Commands().Items(0)), q("SET  ECHO OFF -- quiet"));
}

// Output(text) cuts the text at CR LF, announces each line to OnOutput with the script as sender,
// and keeps it. An empty text gives one empty line and a trailing CR LF adds none, so the three
// calls give four lines.
TEST(ScriptOutput, EveryLineIsAnnouncedAndKept) {
  TOracleScript script;
  QStringList seen;
  script.OnOutput = [&](TOracleScript *sender, const QString &text) {
    EXPECT_EQ(sender, &script);
    seen << text;
  };
  script.Output(q("a\r\nb"));
  script.Output(QString());
  script.Output(q("c\r\n"));
  const QStringList expected{"a", "b", "", "c"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(script.Output(), expected);
}

} // namespace
