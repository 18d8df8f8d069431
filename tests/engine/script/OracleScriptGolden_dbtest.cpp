// Scripts run against the test cluster: the exact output of each scenario is kept in a golden
// file under golden/, and what the statements did is checked in the database. Set
// TOVEK_UPDATE_GOLDEN=1 to rewrite the golden files from the current output (then review them).
#include "CaseName.h"
#include "engine/script/OracleScript.h"
#include "engine/script/OracleScriptSplit.h"

#include "ScriptTestPrint.h"
#include "TestEnv.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "shared/lib/uUserInteraction.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

// Converts the cases' UTF-8 literals, some of them Cyrillic, to QString.
QString q(const char *s) { return QString::fromUtf8(s); }

// Each call opens a separate connection as the database owner. Some tests use a second session as
// an observer, which sees only what the first one committed.
std::unique_ptr<TOracleSession> openSession() {
  testenv::UseTestDatabaseAsLocal();
  const std::optional<testenv::DbLogon> logon = testenv::OwnerLogon();
  auto session = std::make_unique<TOracleSession>();
  session->LogonUsername = logon->user;
  session->LogonPassword = logon->password;
  session->LogonDatabase = QStringLiteral("/") + logon->database;
  session->LogOn();
  return session;
}

void runSql(TOracleSession &Session, const QString &Sql) {
  TOracleQuery query(&Session);
  query.SetSQL(Sql);
  query.Execute();
}

// Runs the query and gives the first field of its current row as a number; the count checks of the
// cases use it.
qlonglong scalar(TOracleSession &Session, const QString &Sql) {
  TOracleQuery query(&Session);
  query.SetSQL(Sql);
  query.Execute();
  return query.Field(0).toLongLong();
}

// For the name "insert_one_row" this gives <source
// dir>/tests/engine/script/golden/insert_one_row.txt.
QString goldenPath(const QString &Name) {
  return testenv::SourceDir() + QStringLiteral("/tests/engine/script/golden/") + Name +
         QStringLiteral(".txt");
}

// Compares the output with the golden file line by line and describes the first difference
// with the lines around it.
::testing::AssertionResult matchesGolden(const QString &Name, const QStringList &Output) {
  const QString path = goldenPath(Name);
  // The file is rewritten only when the variable is exactly "1". The output is written as lines
  // joined by LF with one final LF, and the check passes without any comparison.
  if (qEnvironmentVariable("TOVEK_UPDATE_GOLDEN") == u"1") {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    file.write((Output.join(u'\n') + u'\n').toUtf8());
    return ::testing::AssertionSuccess();
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return ::testing::AssertionFailure() << "missing golden file " << path.toStdString();
  QString text = QString::fromUtf8(file.readAll());
  // Drops the final LF that the update branch writes, so the split gives no extra empty last line:
  // "a\nb\n" becomes ["a", "b"]. Only one LF is removed.
  if (text.endsWith(u'\n'))
    text.chop(1);
  const QStringList expected = text.split(u'\n');
  if (expected == Output)
    return ::testing::AssertionSuccess();
  // first stops at the first index where the lists differ, or at the shorter length when one list
  // is a prefix of the other.
  qsizetype first = 0;
  while (first < expected.size() && first < Output.size() && expected[first] == Output[first])
    ++first;
  std::ostringstream out;
  out << "output differs from " << path.toStdString() << " at line " << first + 1 << " ("
      << expected.size() << " lines expected, " << Output.size() << " produced)\n";
  const qsizetype from = qMax<qsizetype>(0, first - 2);
  for (qsizetype i = from; i < first + 3; ++i) {
    if (i < expected.size())
      out << "  expected " << i + 1 << ": [" << expected[i].toStdString() << "]\n";
    if (i < Output.size())
      out << "  produced " << i + 1 << ": [" << Output[i].toStdString() << "]\n";
  }
  return ::testing::AssertionFailure() << out.str();
}

// One scenario of the parameterised suite. An empty check string means that no count query is run
// after the script.
struct GoldenCase {
  const char *name;      // golden file
  const char *setup;     // statements run before the script, ";"-separated, outside it
  const char *script;    // the script text
  bool result;           // what Execute returns
  const char *check;     // a count query after the run ...
  qlonglong checkResult; // ... and its answer
};

// Lets gtest print a case by its name in failure messages.
std::ostream &operator<<(std::ostream &os, const GoldenCase &c) { return os << c.name; }

class ScriptGoldenTest : public ::testing::TestWithParam<GoldenCase> {
protected:
  // The C locale keeps the decimal separator in the output independent of the machine; TearDown
  // puts the system locale back. The scripted interaction replaces the user's prompts until
  // TearDown clears it.
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    QLocale::setDefault(QLocale::c());
    interaction = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(interaction);
    session = openSession();
  }
  void TearDown() override {
    SetUserInteraction(nullptr);
    QLocale::setDefault(QLocale::system());
  }
  // Runs the scenario's setup and gives its script text: a script of its own ("@") sits beside
  // the golden file as <name>.sql.
  QString prepare(const GoldenCase &c) {
    // The setup text is split at every ";" without regard to quotes, so a setup statement cannot
    // hold a semicolon in a literal. Blank pieces are skipped. The commit keeps the setup when the
    // test rolls back the script's work at the end.
    for (const QString &sql : q(c.setup).split(u';', Qt::SkipEmptyParts))
      if (!sql.trimmed().isEmpty())
        runSql(*session, sql.trimmed());
    session->Commit();
    QString text = q(c.script);
    if (text == u"@") {
      QFile file(goldenPath(q(c.name)).replace(QStringLiteral(".txt"), QStringLiteral(".sql")));
      // A missing .sql file is recorded as a failure, but the test goes on with empty script text.
      EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
      text = QString::fromUtf8(file.readAll());
    }
    return text;
  }
  std::shared_ptr<TScriptedUserInteraction> interaction;
  std::unique_ptr<TOracleSession> session;
};

TEST_P(ScriptGoldenTest, OutputMatchesTheGoldenFile) {
  const GoldenCase &c = GetParam();
  const QString text = prepare(c);
  TOracleScript script;
  script.SetSession(session.get());
  QStringList announced;
  // Collects every line the runner announces, so that the next checks can compare them with what
  // Output keeps, line for line.
  script.OnOutput = [&](TOracleScript *, const QString &line) { announced << line; };
  script.Lines().SetText(text);
  // Both failing_middle scenarios expect false, because their second insert names a table that
  // does not exist.
  EXPECT_EQ(script.Execute(), c.result);
  EXPECT_EQ(announced, script.Output());
  EXPECT_TRUE(matchesGolden(q(c.name), script.Output()));
  // Empty check strings skip the count. failing_middle expects 2 rows because the run goes on past
  // the error; with EXITONERROR only the first insert counts.
  if (*c.check) {
    EXPECT_EQ(scalar(*session, q(c.check)), c.checkResult) << c.check;
  }
  // Undoes what the script left uncommitted on this session.
  session->Rollback();
}

// The same scenarios run while their lines are read, as the engine runs an archive's script
// item, the output announced only: the same output to the line, the same work done.
TEST_P(ScriptGoldenTest, RunWhileReadingMatchesTheGoldenFile) {
  const GoldenCase &c = GetParam();
  const QString text = prepare(c);
  TOracleScript script;
  script.SetSession(session.get());
  // With KeepOutput off, Output must stay empty, so the lines reach the test only through
  // OnOutput.
  script.KeepOutput = false;
  QStringList announced;
  script.OnOutput = [&](TOracleScript *, const QString &line) { announced << line; };
  int linesRead = 0;
  // ExecuteFed calls this lambda with a sink. ForEachLine hands each line of the text to the sink
  // and gets back the sink's answer. The exit_second_of_five check below relies on reading ending
  // early after EXIT.
  const bool result = script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
    ForEachLine(QStringView(text), [&](QStringView Line) {
      ++linesRead;
      return Sink(Line);
    });
  });
  EXPECT_EQ(result, c.result);
  EXPECT_TRUE(script.Output().isEmpty());
  EXPECT_TRUE(matchesGolden(q(c.name), announced));
  if (*c.check) {
    EXPECT_EQ(scalar(*session, q(c.check)), c.checkResult) << c.check;
  }
  // At most the running command is held.
  EXPECT_LE(script.Commands().Count(), 1);
  // That script has 4 LFs, so 5 lines. Reading fewer than 5 means the lines after EXIT were never
  // passed to the sink.
  if (c.name == std::string("exit_second_of_five")) {
    // The lines after the EXIT are not read.
    EXPECT_LT(linesRead, text.count(u'\n') + 1);
  }
  session->Rollback();
}

// Each case becomes one instance of both tests above, named through CaseTitle; its name is also
// the golden file's name. blocks_and_functions puts ";" and comment markers inside literals and
// bodies and ends blocks with "/" lines. It expects 3 rows: scr_next(1) = 2, scr_next(2) = 3, and
// 10.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ScriptGoldenTest,
    ::testing::Values(
        GoldenCase{"insert_one_row",
                   "drop table if exists scr_ins; create table scr_ins (a integer, note "
                   "varchar(20))",
                   "insert into scr_ins values (1, 'one');", true,
                   "select count(*) from scr_ins where note = 'one'", 1},
        GoldenCase{"update_none",
                   "drop table if exists scr_upd; create table scr_upd (a integer); insert into "
                   "scr_upd values (1)",
                   "update scr_upd set a = 2 where a = 99;", true,
                   "select count(*) from scr_upd where a = 1", 1},
        GoldenCase{"delete_three",
                   "drop table if exists scr_del; create table scr_del (a integer); insert into "
                   "scr_del values (1), (2), (3)",
                   "-- clear the table\ndelete from scr_del;", true, "select count(*) from scr_del",
                   0},
        GoldenCase{"failing_middle",
                   "drop table if exists scr_fail; create table scr_fail (a integer)",
                   "insert into scr_fail values (1);\ninsert into scr_missing_table values "
                   "(2);\ninsert into scr_fail values (3);",
                   false, "select count(*) from scr_fail", 2},
        GoldenCase{"failing_middle_exitonerror",
                   "drop table if exists scr_fail; create table scr_fail (a integer)",
                   "SET EXITONERROR ON\ninsert into scr_fail values (1);\ninsert into "
                   "scr_missing_table values (2);\ninsert into scr_fail values (3);",
                   false, "select count(*) from scr_fail", 1},
        GoldenCase{"query_default_colwidth",
                   "drop table if exists scr_q; create table scr_q (amount numeric(10,2), name "
                   "varchar(100)); insert into scr_q values (12.5, 'Short name'), (1234567.89, "
                   "'A name that is much longer than forty characters in all'), (null, "
                   "'Без суми')",
                   "select amount, name from scr_q order by amount nulls last;", true, "", 0},
        GoldenCase{"query_colwidth_0",
                   "drop table if exists scr_q; create table scr_q (amount numeric(10,2), name "
                   "varchar(100)); insert into scr_q values (12.5, 'Short name'), (1234567.89, "
                   "'A name that is much longer than forty characters in all'), (null, "
                   "'Без суми')",
                   "SET COLWIDTH 0\nselect amount, name from scr_q order by amount nulls last;",
                   true, "", 0},
        GoldenCase{"echo_off", "drop table if exists scr_echo; create table scr_echo (a integer)",
                   "SET ECHO OFF\ninsert into scr_echo values (1);\nPROMPT done\nSET ECHO "
                   "ON\ninsert into scr_echo values (2);",
                   true, "select count(*) from scr_echo", 2},
        GoldenCase{"termout_off",
                   "drop table if exists scr_term; create table scr_term (a integer); insert "
                   "into scr_term values (1), (2)",
                   "SET TERMOUT OFF\nselect a from scr_term order by a;\nSET TERMOUT "
                   "ON\nselect a from scr_term order by a;",
                   true, "", 0},
        GoldenCase{"define_undefine",
                   "drop table if exists scr_def; create table scr_def (a integer)",
                   "DEFINE TAB = 'scr_def'\ninsert into &TAB. values (1);\nUNDEFINE "
                   "TAB\nselect count(*) n from scr_def&TAB;",
                   true, "select count(*) from scr_def", 1},
        GoldenCase{"exit_second_of_five",
                   "drop table if exists scr_exit; create table scr_exit (a integer)",
                   "insert into scr_exit values (1);\nEXIT\ninsert into scr_exit values "
                   "(2);\nPROMPT four\ninsert into scr_exit values (3);",
                   true, "select count(*) from scr_exit", 1},
        GoldenCase{"blocks_and_functions",
                   "drop table if exists scr_blk; create table scr_blk (a integer, note text)",
                   "create or replace function scr_next(a integer) returns integer as $$\n"
                   "begin\n  return a + 1; -- the next one;\nend;\n$$ language plpgsql;\n/\n"
                   "begin\n  insert into scr_blk values (scr_next(1), 'a;');\n"
                   "  insert into scr_blk values (scr_next(2), '/* not a comment */');\n"
                   "end;\n/\ndo $$\nbegin\n  insert into scr_blk values (10, 'x');\nend $$;\n/\n"
                   "select a, note from scr_blk order by a;",
                   true, "select count(*) from scr_blk", 3},
        GoldenCase{"feedback_every_kind",
                   "drop table if exists fb_copy; drop table if exists fb_t cascade", "@", true,
                   "select count(*) from fb_t where b = 'one'", 1}),
    CaseTitle());

// The same insert runs with AutoCommit off and then on. The observer session sees only committed
// rows, so it counts 0 and then 1.
TEST(ScriptDb, AutoCommitCommitsEachChange) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> session = openSession();
  std::unique_ptr<TOracleSession> observer = openSession();
  runSql(*session, q("drop table if exists scr_auto"));
  runSql(*session, q("create table scr_auto (a integer)"));
  for (const bool autoCommit : {false, true}) {
    TOracleScript script;
    script.SetSession(session.get());
    script.AutoCommit = autoCommit;
    script.SetLines({q("insert into scr_auto values (1);")});
    EXPECT_TRUE(script.Execute());
    EXPECT_EQ(scalar(*observer, q("select count(*) from scr_auto")), autoCommit ? 1 : 0)
        << autoCommit;
    // Undoes the uncommitted row of the first pass, so the second pass counts only its own
    // committed row.
    session->Rollback();
  }
}

// The first statement ends the server process of the script's own session. The insert after it
// must fail with a recorded error, and the PROMPT must still write its line.
TEST(ScriptDb, LostConnectionFailsTheRestWithoutStopping) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> session = openSession();
  TOracleScript script;
  script.SetSession(session.get());
  int errors = 0;
  script.OnError = [&](TOracleScript *) { ++errors; };
  script.SetLines({q("select pg_terminate_backend(pg_backend_pid());"),
                   q("insert into scr_lost values (1);"), q("PROMPT still running")});
  EXPECT_FALSE(script.Execute());
  EXPECT_GE(errors, 1);
  // Items(1) is the second command, the insert, which ran on the lost connection.
  EXPECT_NE(script.Commands().Items(1).ErrorCode, 0);
  EXPECT_TRUE(script.Commands().Items(1).ErrorMessage.startsWith(q("ORA-")));
  EXPECT_EQ(script.Output().last(), q("still running"));
}

} // namespace

namespace {

// The same five-row query runs with ooData and with no output options. OnData must get the values
// 1 to 5 either way, while Output holds 8 lines or none.
TEST(ScriptDb, OnDataSeesEveryRowAlsoWithoutDataOutput) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> session = openSession();
  for (const bool termout : {true, false}) {
    TOracleScript script;
    script.SetSession(session.get());
    QList<qlonglong> seen;
    // Reads the first field of the script's query at its current row on each call.
    script.OnData = [&](TOracleScript *s) { seen << s->Query().Field(0).toLongLong(); };
    script.OutputOptions = termout ? TScriptOutputOptions(ooData) : TScriptOutputOptions(0);
    script.SetLines({q("select g from generate_series(1, 5) g;")});
    EXPECT_TRUE(script.Execute());
    EXPECT_EQ(seen, (QList<qlonglong>{1, 2, 3, 4, 5})) << termout;
    // Header, dashes, five rows and the closing empty line, or nothing at all.
    EXPECT_EQ(script.Output().size(), termout ? 8 : 0) << termout;
  }
}

} // namespace

namespace {

// The session may get a statement before its turn while the runner still handles the one
// before; a run that ends before that turn, by an error under ExitOnError or by a handler that
// fails, leaves nothing of it behind, whether the script is run whole or while it is read.
TEST(ScriptDb, AStatementSentEarlyCountsOnlyInItsTurn) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> session = openSession();
  std::unique_ptr<TOracleSession> observer = openSession();
  runSql(*session, q("drop table if exists scr_early"));
  runSql(*session, q("create table scr_early (a integer primary key)"));
  // Commits the new table before the observer session truncates and reads it.
  session->Commit();
  struct TCase {
    const char *Name;
    QStringList Lines;
    bool ExitOnError;
    int ThrowAtFeedback; // the feedback line whose handler fails (0: none)
    const char *Committed;
  };
  const QStringList four{
      q("insert into scr_early values (1);"), q("insert into scr_early values (2);"),
      q("insert into scr_early values (3);"), q("insert into scr_early values (4);")};
  // Committed lists the ids that should remain, in ascending order and joined by commas. A
  // repeated id breaks the primary key, so that insert fails. That gives "1,2" when the run stops
  // under ExitOnError and "1,2,4" when it goes on.
  const TCase cases[] = {
      {"all run", four, false, 0, "1,2,3,4"},
      {"the log fails after the second", four, false, 2, "1,2"},
      {"the second fails under exit on error",
       {q("insert into scr_early values (1);"), q("insert into scr_early values (1);"),
        q("insert into scr_early values (3);")},
       true,
       0,
       "1"},
      {"the third fails under exit on error",
       {q("insert into scr_early values (1);"), q("insert into scr_early values (2);"),
        q("insert into scr_early values (2);"), q("insert into scr_early values (4);")},
       true,
       0,
       "1,2"},
      {"the third fails and the run goes on",
       {q("insert into scr_early values (1);"), q("insert into scr_early values (2);"),
        q("insert into scr_early values (2);"), q("insert into scr_early values (4);")},
       false,
       0,
       "1,2,4"},
  };
  // Every case runs twice: once with the lines set whole, then fed while read. Before each run,
  // the observer empties the table.
  for (const bool fed : {false, true})
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (fed ? " (read while running)" : ""));
      runSql(*observer, q("truncate scr_early"));
      TOracleScript script;
      script.SetSession(session.get());
      script.ExitOnError = c.ExitOnError;
      // Only feedback is written, so each non-empty line reaching OnOutput is one statement's
      // feedback. Counting them picks the statement after which the handler throws.
      script.OutputOptions = ooFeedback;
      int feedback = 0;
      script.OnOutput = [&](TOracleScript *, const QString &Line) {
        // With ThrowAtFeedback = 2 the handler throws on the feedback of the second insert. The
        // expected rows are then "1,2", so a third insert that was already sent must leave nothing
        // behind.
        if (!Line.isEmpty() && ++feedback == c.ThrowAtFeedback)
          throw std::runtime_error("the log cannot be written");
      };
      bool threw = false;
      try {
        if (fed)
          script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
            // Stops feeding as soon as the sink answers false.
            for (const QString &line : c.Lines)
              if (!Sink(line))
                return;
          });
        else {
          script.SetLines(c.Lines);
          script.Execute();
        }
      } catch (const std::runtime_error &) {
        threw = true;
      }
      // Only the cases with a failing handler may throw, and their exception must come out of
      // Execute or ExecuteFed.
      EXPECT_EQ(threw, c.ThrowAtFeedback != 0);
      // Commits whatever the run left on the session. Any row from a statement past the end of the
      // run would then show in the observer's read.
      session->Commit();
      const QVariant rows = [&] {
        TOracleQuery query(observer.get());
        // string_agg joins the ids in ascending order. coalesce turns the null result of an empty
        // table into "", which matches an empty Committed.
        query.SetSQL(q("select coalesce(string_agg(a::text, ',' order by a), '') from "
                       "scr_early"));
        query.Execute();
        return query.Field(0);
      }();
      EXPECT_EQ(rows.toString(), q(c.Committed));
    }
  runSql(*session, q("drop table scr_early"));
}

} // namespace

namespace {

// A statement past a million characters is held and run in UTF-8: it stores, and echoes, what
// a short one would, whether its text goes to the server as held, is converted for a colon or a
// substitution variable, is a block, or is mostly comment lines; run whole or while read.
TEST(ScriptDb, LongStatementsStoreAndEchoTheirText) {
  TOVEK_REQUIRE_DB();
  std::unique_ptr<TOracleSession> session = openSession();
  runSql(*session, q("drop table if exists scr_long"));
  runSql(*session, q("create table scr_long (id integer, note text)"));
  session->Commit();
  struct TCase {
    const char *Name;
    const char *Head;
    const char *Line; // repeated 60,000 times, past a million characters; "%1": its number
    const char *Tail;
    bool Literal; // the lines are a literal's, stored from "start" to "end"; else "after"
  } cases[] = {
      {"goes as held", "insert into scr_long values (1, 'start", "рядок %1, не ASCII", "end');",
       true},
      {"a colon in a literal", "insert into scr_long values (2, 'start", "о 12:%1 годині, не ASCII",
       "end');", true},
      {"a substitution variable", "insert into scr_long values (3, 'start", "&long_v %1, не ASCII",
       "end');", true},
      {"a block", "begin\ninsert into scr_long values (4, 'start", "блок %1, не ASCII",
       "end');\nend;\n/", true},
      {"comment lines before a short insert", "", "-- коментар %1 of a long item",
       "insert into scr_long values (5, 'after');", false},
  };
  for (const bool fed : {false, true}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (fed ? ", while read" : ", whole"));
      // The head is split at LF with empty pieces dropped, so the empty head of the comment case
      // adds no line. The 60,000 numbered lines and the tail's lines follow it.
      QStringList lines = q(c.Head).split(u'\n', Qt::SkipEmptyParts);
      QStringList repeated;
      // "рядок 0, не ASCII" alone has 17 characters, so 60,000 such lines pass a million.
      for (int i = 0; i < 60000; ++i)
        repeated << q(c.Line).replace(QStringLiteral("%1"), QString::number(i));
      lines << repeated << q(c.Tail).split(u'\n');
      // The literal holds the lines with the runner's line breaks between them.
      QString stored = c.Literal
                           ? q("start\r\n") + repeated.join(QStringLiteral("\r\n")) + q("\r\nend")
                           : q("after");
      // The variable is defined as LONG_V while the lines use &long_v, so the stored text expects
      // names to match whatever their case.
      stored.replace(QStringLiteral("&long_v"), QStringLiteral("значення"));
      // Each pass expects exactly one row, so the table is emptied before the script runs.
      runSql(*session, q("delete from scr_long"));
      TOracleScript script;
      script.SetSession(session.get());
      script.Variables() << q("LONG_V=значення");
      if (fed) {
        EXPECT_TRUE(script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
          for (const QString &line : std::as_const(lines))
            if (!Sink(line))
              return;
        }));
      } else {
        script.SetLines(lines);
        EXPECT_TRUE(script.Execute());
        // Run whole, the statement is one command, and its text must be held as UTF-8.
        ASSERT_EQ(script.Commands().Count(), 1);
        EXPECT_TRUE(script.Commands().Items(0).Text.IsUtf8());
      }
      // No output line may be a server error, which would start with "ORA-".
      for (const QString &line : script.Output())
        EXPECT_FALSE(line.startsWith(u"ORA-")) << line.toStdString();
      TOracleQuery note(session.get());
      note.SetSQL(q("select id, note from scr_long"));
      note.Execute();
      // The only row must be the one the case inserted, with an id from 1 to 5.
      ASSERT_EQ(note.RowCount(), 1);
      EXPECT_TRUE(note.Field(1).toString() == stored);
      // The echo is the statement as it runs (variables replaced), line by line, without its
      // closing ";" or "/" line.
      QStringList echo = lines;
      echo.replaceInStrings(QStringLiteral("&long_v"), QStringLiteral("значення"));
      // A block's closing "/" line is dropped whole. Otherwise the last character of the last line
      // is cut, so "end');" becomes "end')".
      if (echo.last() == u"/")
        echo.removeLast();
      else
        echo.last().chop(1);
      const QStringList &output = script.Output();
      // Finds the echo by its first line. The echo.size() lines of output from there must then
      // equal the expected echo.
      const qsizetype at = output.indexOf(echo.first());
      ASSERT_GE(at, 0);
      EXPECT_TRUE(output.mid(at, echo.size()) == echo);
      session->Rollback();
    }
  }
}

} // namespace
