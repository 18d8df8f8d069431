// Running scripts without a database: script commands, settings, events, the run loop, and
// statements on a session that is not logged on.
#include "engine/script/OracleScript.h"

#include "CaseName.h"
#include "ScriptTestPrint.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "platform/TextLines.h"
#include "shared/lib/uUserInteraction.h"

#include <gtest/gtest.h>

namespace {

// Reads the literal as UTF-8, so the non-ASCII texts in these tests keep their characters.
QString q(const char *s) { return QString::fromUtf8(s); }

// Builds a list in the given order from UTF-8 literals; script lines and expected outputs are
// written with it.
QStringList lines(std::initializer_list<const char *> items) {
  QStringList r;
  for (const char *s : items)
    r << q(s);
  return r;
}

// Records what the run loop reports: the handled flag of each AfterCommand by command index.
struct RunRecorder {
  // One entry per AfterCommand call, in call order: the script's CurrentIndex at that moment and
  // the handled flag it passed. A skipped command shows as a missing entry and an unhandled one as
  // false.
  QList<QPair<int, bool>> after;
  // Counts OnError calls; the tests expect one per failing command.
  int errors = 0;
  // Replaces whatever AfterCommand and OnError the script had. Both handlers capture this, so the
  // recorder must stay alive while the script runs.
  void attach(TOracleScript &script) {
    script.AfterCommand = [this](TOracleScript *s, bool &handled) {
      after.append({s->CurrentIndex, handled});
    };
    script.OnError = [this](TOracleScript *) { ++errors; };
  }
};

// Each test installs a fresh scripted interaction as the global one, so PAUSE, Debug messages and
// logon prompts are recorded in Shown or answered from LogonAnswers instead of waiting on a user.
// TearDown removes it so no test sees another's answers.
class ScriptRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    interaction = std::make_shared<TScriptedUserInteraction>();
    SetUserInteraction(interaction);
  }
  void TearDown() override { SetUserInteraction(nullptr); }
  std::shared_ptr<TScriptedUserInteraction> interaction;
};

// Each command is echoed, followed by an empty line, and PROMPT then adds its text. DEFINE tab =
// 'emp' makes "&tab.s" read "emps": the dot ends the name and is dropped. After UNDEFINE the
// reference reads as empty, giving "[]", while Variables still lists "TAB=". The comment line and
// SET FEEDBACK OFF form one command, index 8, so ten lines give nine AfterCommand calls. SPOOL and
// WHENEVER are echoed but reported unhandled, and they do not count as errors.
TEST_F(ScriptRunTest, ScriptCommandsEchoPromptDefineAndSkipUnknown) {
  TOracleScript script;
  RunRecorder recorder;
  recorder.attach(script);
  script.SetLines(lines({"REM a note", "PROMPT 'Hello'", "DEFINE tab = 'emp'", "PROMPT &tab.s",
                         "UNDEFINE tab", "PROMPT [&tab]", "SPOOL x.log", "WHENEVER SQLERROR EXIT",
                         "-- a comment joins the next command", "SET FEEDBACK OFF"}));
  // Execute returns true because no command failed; unhandled commands do not make it false.
  EXPECT_TRUE(script.Execute());
  const QStringList expected = lines({"REM a note",
                                      "",
                                      "PROMPT 'Hello'",
                                      "",
                                      "Hello",
                                      "DEFINE tab = 'emp'",
                                      "",
                                      "PROMPT emps",
                                      "",
                                      "emps",
                                      "UNDEFINE tab",
                                      "",
                                      "PROMPT []",
                                      "",
                                      "[]",
                                      "SPOOL x.log",
                                      "",
                                      "WHENEVER SQLERROR EXIT",
                                      "",
                                      "-- a comment joins the next command",
                                      "SET FEEDBACK OFF",
                                      ""});
  EXPECT_EQ(script.Output(), expected);
  // Indexes 6 and 7 are SPOOL and WHENEVER, the only commands reported unhandled.
  const QList<QPair<int, bool>> after{{0, true}, {1, true},  {2, true},  {3, true}, {4, true},
                                      {5, true}, {6, false}, {7, false}, {8, true}};
  EXPECT_EQ(recorder.after, after);
  EXPECT_EQ(script.Variables(), lines({"TAB="}));
  // SET FEEDBACK OFF still took effect, although it shares its command with the comment line
  // before it.
  EXPECT_FALSE(script.OutputOptions & ooFeedback);
  EXPECT_EQ(recorder.errors, 0);
}

TEST(ScriptServerText, LeadingCommentsGoOnlyWhenTheyAreTheLargerPart) {
  const struct {
    const char *text;
    const char *sent;
  } cases[] = {
      {"select 1", "select 1"},
      {"/* 010_a.sql */\r\n\r\ndelete t", "delete t"},
      {"-- note\r\ninsert into t values (1, 'a row of its own')",
       "-- note\r\ninsert into t values (1, 'a row of its own')"},
      {"-- only a comment", ""},
      {"/* назва */\r\n\r\ndelete t", "delete t"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TOracleScript::ServerText(QString::fromUtf8(c.text)), QString::fromUtf8(c.sent))
        << c.text;
    // A long command's text in UTF-8 goes the same way.
    EXPECT_EQ(TOracleScript::ServerText(QByteArray(c.text)), QByteArray(c.sent)) << c.text;
  }
}

// Each case runs one SET command on a fresh script set to the before state, then compares the four
// settings. A default State is scan on, all output, no exit on error and width 40. Brace lists
// fill the fields in order, so {true, 0} means scan on with no output. Unreadable values (FEEDBACK
// maybe, COLWIDTH abc) leave the settings alone but still count as handled. A doubled blank after
// SET, the two-letter DE and a bare SET are not handled. ECHO treats any word but OFF as ON, and
// changes nothing when given no word.
TEST_F(ScriptRunTest, SetChangesTheSettings) {
  struct State {
    bool scan = true;
    TScriptOutputOptions options = ooAll;
    bool exitOnError = false;
    int colWidth = 40;
  };
  struct Case {
    const char *command;
    State before;
    State after;
    // What AfterCommand is expected to report for the command.
    bool handled;
  } cases[] = {
      {"SET SCAN OFF", {}, {false}, true},
      {"set scan on", {false}, {}, true},
      {"SET FEED OFF", {}, {true, ooAll & ~ooFeedback}, true},
      {"SET FEEDBACK ON;", {true, 0}, {true, ooFeedback}, true},
      {"SET FEEDBACK maybe", {}, {}, true},
      {"SET ECHO OFF", {}, {true, ooData | ooFeedback | ooError}, true},
      {"SET ECHO ON", {true, 0}, {true, ooSQL | ooNonSQL}, true},
      {"SET ECHO x", {true, ooSQL}, {true, ooSQL | ooNonSQL}, true},
      {"SET ECHO", {true, ooData}, {true, ooData}, true},
      {"SET TERMOUT OFF", {}, {true, ooAll & ~ooData}, true},
      {"set term on", {true, 0}, {true, ooData}, true},
      {"SET EXITONERROR ON", {}, {true, ooAll, true}, true},
      {"SET EXIT ON", {}, {true, ooAll, true}, true},
      {"SET EXITONERROR OFF", {true, ooAll, true}, {}, true},
      {"SET COLWIDTH 0", {}, {true, ooAll, false, 0}, true},
      {"SET COL 15;", {}, {true, ooAll, false, 15}, true},
      {"SET COLWIDTH -5", {}, {true, ooAll, false, -5}, true},
      {"SET COLWIDTH abc", {}, {}, true},
      {"SET  ECHO OFF", {}, {}, false},
      // DEFINE ON|OFF is the later spelling of SCAN; another substitution character switches
      // substitution on with that character (ScanOffKeepsReferencesInTheTextToRun).
      {"SET DEFINE OFF", {}, {false}, true},
      {"set def on;", {false}, {}, true},
      {"SET DEFINE '^'", {false}, {true}, true},
      {"SET DEFINE #", {false}, {true}, true},
      {"SET DE OFF", {}, {}, false},
      {"SET", {}, {}, false},
  };
  for (const Case &c : cases) {
    TOracleScript script;
    // The settings are public fields, set directly so that each case starts from its own state.
    script.ScanVariables = c.before.scan;
    script.OutputOptions = c.before.options;
    script.ExitOnError = c.before.exitOnError;
    script.ColWidth = c.before.colWidth;
    // Starts at the opposite of the expected flag, so a case whose AfterCommand never fires fails
    // instead of passing by default.
    bool handled = !c.handled;
    script.AfterCommand = [&](TOracleScript *, bool &h) { handled = h; };
    script.SetLines({q(c.command)});
    EXPECT_TRUE(script.Execute()) << c.command;
    EXPECT_EQ(handled, c.handled) << c.command;
    EXPECT_EQ(script.ScanVariables, c.after.scan) << c.command;
    EXPECT_EQ(script.OutputOptions, c.after.options) << c.command;
    EXPECT_EQ(script.ExitOnError, c.after.exitOnError) << c.command;
    EXPECT_EQ(script.ColWidth, c.after.colWidth) << c.command;
  }
}

// With scanning off, the reference goes out as written; once scanning is back on it is substituted
// again. OutputOptions 0 hides the echoes, leaving only the PROMPT texts.
TEST_F(ScriptRunTest, ScanOffKeepsReferencesInTheTextToRun) {
  TOracleScript script;
  script.SetLines(lines({"DEFINE x=1", "SET SCAN OFF", "PROMPT &x", "SET SCAN ON", "PROMPT &x"}));
  script.OutputOptions = 0;
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(script.Output(), lines({"&x", "1"}));
}

// After SET DEFINE ^ the ampersand is plain text and ^who is replaced. SET SCAN ON keeps ^ as the
// character. Only SET DEFINE ON brings back &, after which ^who is left as text.
TEST_F(ScriptRunTest, AnotherSubstitutionCharacterMakesTheAmpersandText) {
  TOracleScript script;
  script.SetLines(lines({"DEFINE who=World", "SET DEFINE ^", "PROMPT Plug&Play ^who", "SET SCAN ON",
                         "PROMPT still ^who", "SET DEFINE ON", "PROMPT &who ^who"}));
  script.OutputOptions = 0;
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(script.Output(), lines({"Plug&Play World", "still World", "World ^who"}));
}

// Any text that is not one suitable character fails the SET command: several letters, a letter, a
// digit or an empty quoted string. Execute then returns false, yet both commands are still split
// and the substitution character stays &. Only the start of the error message is compared.
TEST_F(ScriptRunTest, ASubstitutionCharacterThatCannotBeOneFailsTheCommand) {
  for (const char *command : {"SET DEFINE abc", "SET DEFINE x", "SET DEFINE 7", "SET DEFINE ''"}) {
    TOracleScript script;
    script.SetLines(lines({command, "PROMPT &x"}));
    script.OutputOptions = ooError;
    EXPECT_FALSE(script.Execute()) << command;
    ASSERT_EQ(script.Commands().Count(), 2) << command;
    EXPECT_TRUE(script.Commands().Items(0).ErrorMessage.startsWith(
        QStringLiteral("SET DEFINE: символ підстановки має бути одним знаком")))
        << command << ": " << script.Commands().Items(0).ErrorMessage.toStdString();
    EXPECT_EQ(script.DefineChar(), u'&') << command;
  }
}

// Every spelling of EXIT stops the run. AfterCommand is called only for the first PROMPT, nothing
// after EXIT is output, and CurrentIndex ends at 5, the number of commands, one past the last.
// Execute still returns true.
TEST_F(ScriptRunTest, ExitStopsTheScriptWithoutAfterCommand) {
  for (const char *word : {"EXIT", "quit;", "Exit 1"}) {
    TOracleScript script;
    RunRecorder recorder;
    recorder.attach(script);
    script.SetLines(
        {q("PROMPT one"), q(word), q("PROMPT three"), q("PROMPT four"), q("PROMPT five")});
    script.OutputOptions = 0;
    EXPECT_TRUE(script.Execute()) << word;
    EXPECT_EQ(script.Output(), lines({"one"})) << word;
    EXPECT_EQ(recorder.after, (QList<QPair<int, bool>>{{0, true}})) << word;
    EXPECT_EQ(script.CurrentIndex, 5) << word;
  }
}

// OnCommand is called before each command runs. Setting handled at index 0 skips the built-in
// PROMPT, so "zero" never appears, yet AfterCommand still reports it as handled. At index 1 the
// handler moves CurrentIndex to 3. Commands 1 and 2 therefore neither run nor reach AfterCommand,
// and OnCommand is called next for index 3.
TEST_F(ScriptRunTest, EventsCanHandleOrSkipCommands) {
  TOracleScript script;
  RunRecorder recorder;
  recorder.attach(script);
  QStringList before;
  script.OnCommand = [&](TOracleScript *s, bool &handled) {
    before << s->CurrentCommand()->Text;
    if (s->CurrentIndex == 0)
      handled = true; // taken over by the handler: the built-in run is skipped
    if (s->CurrentIndex == 1)
      s->CurrentIndex = 3; // jumps over commands 1 and 2
  };
  script.SetLines(lines({"PROMPT zero", "PROMPT one", "PROMPT two", "PROMPT three"}));
  script.OutputOptions = 0;
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(before, lines({"PROMPT zero", "PROMPT one", "PROMPT three"}));
  EXPECT_EQ(script.Output(), lines({"three"}));
  EXPECT_EQ(recorder.after, (QList<QPair<int, bool>>{{0, true}, {3, true}}));
}

// An empty text and a text of blank lines both give no commands. OnCommand never fires, the output
// stays empty and Execute returns true. The same script object is reused for the second text.
TEST_F(ScriptRunTest, EmptyScriptSucceedsAtOnce) {
  TOracleScript script;
  bool called = false;
  script.OnCommand = [&](TOracleScript *, bool &) { called = true; };
  for (const char *text : {"", "\n  \n"}) {
    script.Lines().SetText(q(text));
    EXPECT_TRUE(script.Execute());
    EXPECT_FALSE(called);
    EXPECT_TRUE(script.Output().isEmpty());
  }
}

// The session exists but is not logged on, so the insert fails with ORA-03114. Its echo drops the
// semicolon, and an empty line follows the error line. Without EXITONERROR the run goes on to the
// PROMPT, and AfterCommand reports the failed statement as unhandled. With it, the run stops
// before AfterCommand. In both cases Execute returns false and OnError fires once.
TEST_F(ScriptRunTest, StatementsOnASessionNotLoggedOnFailOneByOne) {
  for (const bool exitOnError : {false, true}) {
    TOracleSession session;
    TOracleScript script;
    script.SetSession(&session);
    RunRecorder recorder;
    recorder.attach(script);
    script.ExitOnError = exitOnError;
    script.SetLines(lines({"insert into t values (1);", "PROMPT after"}));
    EXPECT_FALSE(script.Execute());
    QStringList expected =
        lines({"insert into t values (1)", "", "ORA-03114: not connected to ORACLE", ""});
    // Only when the run goes on do the PROMPT's echo, its empty line and its text follow.
    if (!exitOnError)
      expected << lines({"PROMPT after", "", "after"});
    EXPECT_EQ(script.Output(), expected) << exitOnError;
    EXPECT_EQ(recorder.errors, 1);
    const TOracleCommand &failed = script.Commands().Items(0);
    EXPECT_EQ(failed.ErrorCode, oraNotConnected);
    EXPECT_EQ(failed.ErrorMessage, q("ORA-03114: not connected to ORACLE"));
    // The failed statement reaches AfterCommand unless the script stopped at it.
    if (exitOnError)
      EXPECT_TRUE(recorder.after.isEmpty());
    else
      EXPECT_EQ(recorder.after, (QList<QPair<int, bool>>{{0, false}, {1, true}}));
  }
}

// Clearing ooError and ooSQL removes both the echo and the error line, so the output stays empty.
// The command still records the error code, and Execute still returns false.
TEST_F(ScriptRunTest, ErrorOutputFollowsTheOption) {
  TOracleSession session;
  TOracleScript script;
  script.SetSession(&session);
  script.OutputOptions = ooAll & ~ooError & ~ooSQL;
  script.SetLines(lines({"delete from t;"}));
  EXPECT_FALSE(script.Execute());
  EXPECT_TRUE(script.Output().isEmpty());
  EXPECT_EQ(script.Commands().Items(0).ErrorCode, oraNotConnected);
}

// With no session at all, the SQL statement throws EDOAError out of Execute instead of failing as
// a command. The PROMPT before it has already written its text, and the one after it never runs.
TEST_F(ScriptRunTest, ScriptWithoutSessionStopsWithTheLayersError) {
  TOracleScript script;
  script.SetLines(lines({"PROMPT before", "select 1 from dual;", "PROMPT never"}));
  script.OutputOptions = 0;
  EXPECT_THROW(script.Execute(), EDOAError);
  EXPECT_EQ(script.Output(), lines({"before"}));
}

// PAUSE shows its text, quotes removed, through the user interaction and writes nothing to the
// output. With Debug on, each command's text is shown before the command runs. The same two
// commands then give three messages: the PAUSE command, its own message, then the PROMPT command.
TEST_F(ScriptRunTest, PauseAndDebugGoThroughTheUserInteraction) {
  TOracleScript script;
  script.SetLines(lines({"PAUSE 'Press OK to go on'", "PROMPT done"}));
  script.OutputOptions = 0;
  EXPECT_TRUE(script.Execute());
  ASSERT_EQ(interaction->Shown.size(), 1);
  EXPECT_EQ(interaction->Shown[0].Text, q("Press OK to go on"));
  EXPECT_EQ(script.Output(), lines({"done"}));

  // Shown is cleared so that the second run's messages are counted on their own.
  interaction->Shown.clear();
  script.Debug = true;
  EXPECT_TRUE(script.Execute());
  ASSERT_EQ(interaction->Shown.size(), 3);
  EXPECT_EQ(interaction->Shown[0].Text, q("PAUSE 'Press OK to go on'"));
  EXPECT_EQ(interaction->Shown[1].Text, q("Press OK to go on"));
  EXPECT_EQ(interaction->Shown[2].Text, q("PROMPT done"));
}

// A CONNECT to a port where nothing listens fails with ORA-12541 without ending the run. The echo
// and the "Connecting as" line leave out the password. The server's message may take several
// lines, hence at least eight output lines: three before it, one or more for it, an empty line,
// then "PROMPT next", its empty line and "next". The session keeps the user and database it was
// given, although it is not connected.
TEST_F(ScriptRunTest, FailedConnectIsReportedAndFailsTheScript) {
  TOracleSession session;
  TOracleScript script;
  RunRecorder recorder;
  recorder.attach(script);
  script.SetSession(&session);
  // Nothing listens on port 1: the logon fails at once, and the script goes on.
  script.SetLines(lines({"CONNECT scott/s3cret@127.0.0.1:1/db", "PROMPT next"}));
  EXPECT_FALSE(script.Execute());
  const QStringList &out = script.Output();
  ASSERT_GE(out.size(), 8) << out.join(u'|').toStdString();
  EXPECT_EQ(out.mid(0, 3),
            lines({"CONNECT scott@127.0.0.1:1/db", "", "Connecting as scott@127.0.0.1:1/db"}));
  // The server's message (one or more lines), then the closing empty line.
  EXPECT_TRUE(out[3].startsWith(q("ORA-12541: "))) << out[3].toStdString();
  EXPECT_EQ(out.mid(out.size() - 4), lines({"", "PROMPT next", "", "next"}));
  EXPECT_FALSE(out.join(u'\n').contains(q("s3cret")));
  EXPECT_EQ(script.Commands().Items(0).ErrorCode, 12541);
  EXPECT_TRUE(script.Commands().Items(0).ErrorMessage.startsWith(q("ORA-12541: ")));
  EXPECT_EQ(recorder.errors, 1);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(session.LogonUsername, q("scott"));
  EXPECT_EQ(session.LogonDatabase, q("127.0.0.1:1/db"));

  // With EXITONERROR the failed logon ends the script.
  script.SetLines(
      lines({"SET EXITONERROR ON", "CONNECT scott/s3cret@127.0.0.1:1/db", "PROMPT never"}));
  // With SET EXITONERROR ON first, the same failed logon ends the run, so the PROMPT after it
  // writes nothing.
  EXPECT_FALSE(script.Execute());
  EXPECT_FALSE(script.Output().contains(q("never")));
}

// However CONNECT is written, the password must stay out of the output and out of every Debug
// message, while the session still receives it. The password is cut out with its slash whether a
// blank or a tab comes before it, whether it is quoted, follows a substituted user or is glued to
// the word. A comment that repeats the logon is cut like the command. A comment naming the
// password as a word gets asterisks in its place.
TEST_F(ScriptRunTest, ConnectEchoNeverCarriesThePassword) {
  struct Case {
    const char *name;
    QStringList lines;
    QStringList echo; // the echo of the CONNECT (before "Connecting as")
  } cases[] = {
      {"blank", lines({"CONNECT scott/s3cret@127.0.0.1:1/db"}),
       lines({"CONNECT scott@127.0.0.1:1/db"})},
      {"tab", lines({"CONNECT\tscott/s3cret@127.0.0.1:1/db"}),
       lines({"CONNECT\tscott@127.0.0.1:1/db"})},
      {"comment repeats the logon",
       lines({"-- CONNECT scott/s3cret@127.0.0.1:1/db", "CONNECT scott/s3cret@127.0.0.1:1/db"}),
       lines({"-- CONNECT scott@127.0.0.1:1/db", "CONNECT scott@127.0.0.1:1/db"})},
      {"comment names the password", lines({"-- s3cret", "conn scott/s3cret@127.0.0.1:1/db;"}),
       lines({"-- ********", "conn scott@127.0.0.1:1/db;"})},
      {"quoted password", lines({"CONNECT scott/\"s3cret x\"@127.0.0.1:1/db"}),
       lines({"CONNECT scott@127.0.0.1:1/db"})},
      {"substitution variable",
       lines({"DEFINE logon = scott", "CONNECT &logon/s3cret@127.0.0.1:1/db"}),
       lines({"CONNECT scott@127.0.0.1:1/db"})},
      {"glued to the word", lines({"CONNECT/s3cret@127.0.0.1:1/db"}),
       lines({"CONNECT@127.0.0.1:1/db"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TOracleSession session;
    TOracleScript script;
    script.SetSession(&session);
    // Debug sends every command's text through the interaction too, so those messages are checked
    // as well.
    script.Debug = true;
    interaction->Shown.clear();
    script.SetLines(c.lines);
    EXPECT_FALSE(script.Execute());
    const QString out = script.Output().join(u'\n');
    EXPECT_FALSE(out.contains(q("s3cret"))) << out.toStdString();
    // The expected echo lines are joined with line feeds, like the output, so that lines which
    // must follow one another are found in that order.
    EXPECT_TRUE(out.contains(c.echo.join(u'\n'))) << out.toStdString();
    for (const TUserMessage &m : interaction->Shown)
      EXPECT_FALSE(m.Text.contains(q("s3cret"))) << m.Text.toStdString();
    // The logon itself got the password.
    EXPECT_TRUE(session.LogonPassword.startsWith(q("s3cret")));
  }
}

// A CONNECT without a password asks the interaction once for the user's password. An empty answer
// queue, a cancelled answer (nullopt) and a confirmed empty answer all leave the password empty.
// The logon is then refused with ORA-01005 before any network try. A typed password is passed on,
// and the try then fails with ORA-12541.
TEST_F(ScriptRunTest, ConnectWithoutPasswordAsksTheUserOrFails) {
  struct Case {
    const char *name;
    std::deque<std::optional<QString>> answers;
    const char *password;
  } cases[] = {
      // No window (the console, or a user who cancels): the logon is refused before any try.
      {"nobody to ask", {}, ""},
      {"cancelled", {std::nullopt}, ""},
      {"confirmed without a password", {QString()}, ""},
      // The typed password is used; the logon then fails only because nothing listens.
      {"typed", {q("typed")}, "typed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TOracleSession session;
    TOracleScript script;
    script.SetSession(&session);
    // The logon prompts take the queued answers in order; LogonRequests records the user name each
    // prompt asked for.
    interaction->LogonAnswers = c.answers;
    interaction->LogonRequests.clear();
    script.SetLines(lines({"CONNECT scott@127.0.0.1:1/db"}));
    EXPECT_FALSE(script.Execute());
    EXPECT_EQ(interaction->LogonRequests, lines({"scott"}));
    EXPECT_EQ(session.LogonPassword, q(c.password));
    const TOracleCommand &command = script.Commands().Items(0);
    // A non-empty expected password means a real logon try was made, so only the network error is
    // checked.
    if (*c.password) {
      EXPECT_EQ(command.ErrorCode, 12541);
    } else {
      EXPECT_EQ(command.ErrorCode, oraNullPassword);
      EXPECT_EQ(script.Output(),
                lines({"CONNECT scott@127.0.0.1:1/db", "", "Connecting as scott@127.0.0.1:1/db",
                       "ORA-01005: null password given; logon denied", ""}));
    }
  }
}

// AS SYSDBA is passed to the session, and the logon fails only on the network. AS SYSOPER is
// recorded but refused before any try. An unknown mode such as SYSASM leaves the mode normal and
// is refused as well. Output index 3 is the error line, after the echo, its empty line and
// "Connecting as"; value gives an empty string if that line is missing. The first 11 characters,
// as in "ORA-12541: ", hold only the code, so the server text after them does not matter.
TEST_F(ScriptRunTest, ConnectModesAreHonouredOrRefused) {
  struct Case {
    const char *line;
    TConnectAs mode;
    int errorCode;
  } cases[] = {
      {"CONNECT scott/pw@127.0.0.1:1/db", caNormal, 12541},
      // SYSDBA is checked by the session after the logon, which fails here for want of a server.
      {"CONNECT scott/pw@127.0.0.1:1/db AS SYSDBA", caSYSDBA, 12541},
      // SYSOPER is refused before any logon is tried.
      {"CONNECT scott/pw@127.0.0.1:1/db as sysoper", caSYSOPER, oraInsufficientPrivileges},
      {"CONNECT scott/pw@127.0.0.1:1/db AS SYSASM", caNormal, oraInsufficientPrivileges},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TOracleSession session;
    TOracleScript script;
    script.SetSession(&session);
    script.SetLines(lines({c.line}));
    EXPECT_FALSE(script.Execute());
    EXPECT_EQ(session.ConnectAs, c.mode);
    EXPECT_EQ(script.Commands().Items(0).ErrorCode, c.errorCode);
    EXPECT_EQ(script.Output().value(3).left(11),
              OracleErrorMessage(c.errorCode, QString()).left(11));
  }
}

// DISCONNECT clears the password the session held. The CONN that follows has no parameter, no
// password and nobody to ask, so it fails with ORA-01005. These messages appear although
// OutputOptions is 0, and the run still goes on to the final disc;.
TEST_F(ScriptRunTest, ConnectWithoutParameterAndDisconnect) {
  TOracleSession session;
  session.LogonPassword = q("old");
  TOracleScript script;
  script.SetSession(&session);
  script.OutputOptions = 0;
  script.SetLines(lines({"DISCONNECT", "CONN", "disc;"}));
  // Without a password and nobody to ask, CONN fails.
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(script.Output(),
            lines({"Disonnected", "", "Connecting", "ORA-01005: null password given; logon denied",
                   "", "Disonnected", ""}));
  EXPECT_TRUE(session.LogonPassword.isEmpty());
}

// A session lists the scripts attached to it, in attach order. Moving a script to another session,
// destroying it or setting a null session each take it off the list. Destroying a session sets its
// scripts' session to null, so a later statement throws EDOAError instead of touching the freed
// object.
TEST_F(ScriptRunTest, SessionKeepsTheListOfItsScripts) {
  // Held by unique_ptr so that it can be destroyed while the scripts attached to it live on.
  auto first = std::make_unique<TOracleSession>();
  TOracleSession second;
  TOracleScript a, b;
  a.SetSession(first.get());
  b.SetSession(first.get());
  EXPECT_EQ(first->Dependents(), (QList<TOracleSessionDependent *>{&a, &b}));
  b.SetSession(&second);
  EXPECT_EQ(first->Dependents(), (QList<TOracleSessionDependent *>{&a}));
  EXPECT_EQ(second.Dependents(), (QList<TOracleSessionDependent *>{&b}));
  {
    // Lives only in this block, so its destructor runs before the next check.
    TOracleScript brief;
    brief.SetSession(&second);
    EXPECT_EQ(second.Dependents().size(), 2);
  }
  // A script that is freed leaves its session's list.
  EXPECT_EQ(second.Dependents(), (QList<TOracleSessionDependent *>{&b}));
  // A session that is freed leaves its scripts without a session; they then stop with the
  // layer's error instead of using a freed session.
  first.reset();
  EXPECT_EQ(a.Session(), nullptr);
  a.SetLines(lines({"select 1 from dual;"}));
  EXPECT_THROW(a.Execute(), EDOAError);
  b.SetSession(nullptr);
  EXPECT_TRUE(second.Dependents().isEmpty());
}

// A long run of comment lines (past the length from which a command is held in UTF-8) that opens
// a command is echoed as a line-fed run reads it, instead of being held until its command ends:
// the output, and each failing command's lines and name, are those of the same script run
// whole. Statements fail on a session that is not logged on, so each one's echo and failure show.
struct TLeadingCase {
  // Printed as the case's name by PrintTo.
  const char *Title;
  // Text placed before the repeated lines.
  const char *Head;
  const char *Line; // repeated; "%1" takes the line's number
  // How many times Line is repeated. Together with the rest, the whole text must pass 1 << 20
  // characters, which the test asserts.
  int Count;
  // Text after the repeated lines; no line break is added before it.
  const char *Tail;
  // Copied to the script's ExitOnError for both runs.
  bool ExitOnError = false;
  bool Continued = true; // whether the failing command's opening lines went out before it
  // Above 0: the script ends with one comment line of that many characters after the tail.
  int LastLine = 0;
  // Then that many blank lines, then End.
  int Blanks = 0;
  // Text after the blank lines, ending the script.
  const char *End = "";
};

// Lets GoogleTest print a case by its title instead of its bytes.
void PrintTo(const TLeadingCase &Case, std::ostream *Out) { *Out << Case.Title; }

// What a failing command was as OnError saw it.
struct TFailed {
  // Where the command begins, and where its own text begins after the comments before it.
  int32_t Line;
  int32_t TextLine;
  QString Name;
  // The defaulted comparison lets the failure lists from the two runs be compared whole.
  bool operator==(const TFailed &) const = default;
};

// Gives each parameterised case the scripted interaction fixture.
class LeadingCommentsTest : public ScriptRunTest,
                            public ::testing::WithParamInterface<TLeadingCase> {};

TEST_P(LeadingCommentsTest, EchoAsTheWholeScriptWithoutBeingHeld) {
  const TLeadingCase &c = GetParam();
  QStringList body;
  for (int i = 0; i < c.Count; ++i)
    body << q(c.Line).replace(QStringLiteral("%1"), QString::number(i));
  const QString text =
      q(c.Head) + body.join(u'\n') + q(c.Tail) +
      (c.LastLine > 0 ? QStringLiteral("\n--") + QString(c.LastLine, u'x') : QString()) +
      QString(c.Blanks, u'\n') + q(c.End);
  // Checks that every case really passes the length from which a command is held in UTF-8.
  ASSERT_GT(text.size(), 1 << 20);
  TOracleSession session;
  // Each call uses a fresh script on the shared session. That session stays not logged on, so
  // every statement fails the same way in both runs.
  const auto run = [&](bool Fed, QList<TFailed> &Failed, bool &Continued) {
    TOracleScript script;
    script.SetSession(&session);
    script.ExitOnError = c.ExitOnError;
    // Records each failure. Continued becomes true once any failing command reports that its
    // opening lines were output before it.
    script.OnError = [&](TOracleScript *s) {
      const TOracleCommand *command = s->CurrentCommand();
      Failed.append({command->Line, command->TextLine, command->Name});
      Continued = Continued || command->Continued;
      // What the command still holds is its rest, not the run of comment lines.
      if (command->Continued) {
        // The text left after the comment run has gone out stays under 1 << 20 characters.
        EXPECT_LT(command->Text.ToString().size(), 1 << 20);
      }
    };
    if (Fed) {
      // ForEachLine hands each line of the text to the sink and passes the sink's result back.
      script.ExecuteFed([&](const TOracleScript::TScriptLineSink &Sink) {
        ForEachLine(QStringView(text), [&](QStringView Line) { return Sink(Line); });
      });
    } else {
      // SetText followed by Execute splits the whole text before anything runs.
      script.Lines().SetText(text);
      script.Execute();
    }
    return script.Output();
  };
  QList<TFailed> wholeFailed, fedFailed;
  bool wholeContinued = false, fedContinued = false;
  const QStringList whole = run(false, wholeFailed, wholeContinued);
  const QStringList fed = run(true, fedFailed, fedContinued);
  // The sizes are compared first. Then only the first differing line is reported, with up to three
  // lines before it and two after it, so one shifted line does not flood the log.
  EXPECT_EQ(fed.size(), whole.size());
  for (qsizetype i = 0; i < std::min(fed.size(), whole.size()); ++i)
    if (fed.at(i) != whole.at(i)) {
      ADD_FAILURE() << "first difference at output line " << i << ": " << fed.at(i).toStdString()
                    << " | " << whole.at(i).toStdString() << "\nfed: "
                    << fed.mid(std::max<qsizetype>(0, i - 3), 6).join(u'|').toStdString()
                    << "\nwhole: "
                    << whole.mid(std::max<qsizetype>(0, i - 3), 6).join(u'|').toStdString();
      break;
    }
  // Every case contains a failing statement, so an empty list would mean nothing was compared
  // about failures.
  EXPECT_FALSE(wholeFailed.isEmpty());
  EXPECT_TRUE(fedFailed == wholeFailed);
  // A whole-text run never sends a command's opening lines out ahead of it, so only the fed run
  // can set this.
  EXPECT_FALSE(wholeContinued);
  EXPECT_EQ(fedContinued, c.Continued);
}

// The cases cover a comment run before a statement, and one that ends the script after a failure.
// Others cover indented runs with blank lines, name lines before and after the run, and a block
// comment spanning it. Still others cover EXITONERROR hiding what follows a failure, over a
// million blank lines, and a last comment line longer than the bound by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingCommentsTest,
    ::testing::Values(
        TLeadingCase{"comment lines before a statement", "",
                     "-- коментар %1 as long as real "
                     "scripts write",
                     30000, "\ninsert into t values (1);"},
        TLeadingCase{"comment lines that end the script after a failing statement",
                     "insert into t values (1);\n",
                     "-- коментар %1 as long as real scripts "
                     "write",
                     30000, "", false, false},
        TLeadingCase{"indented comment lines with blank lines between them and after them",
                     "  -- відступ\n", "   -- рядок %1 з відступом\n", 45000,
                     "\n\n   insert into t values (2);\n\n"},
        TLeadingCase{"a name line at their start names the statement after them",
                     "-- перший\n--NAME=Довгий\n", "-- рядок %1 of the long run", 40000,
                     "\nselect 1 from dual;"},
        TLeadingCase{"a name line after them names it too", "", "-- рядок %1 of the long run",
                     40000, "\n-- name = 'Пізній'\nselect 1 from dual;"},
        TLeadingCase{"a block comment among them is held until it closes", "/* відкрито\n",
                     "   усередині %1 of the comment", 40000,
                     "\n*/\n-- after\ninsert into t values (3);"},
        TLeadingCase{"comment lines after a failing statement under EXITONERROR never show",
                     "insert into t values (1);\n",
                     "-- коментар %1 as long as real scripts "
                     "write",
                     30000, "\nPROMPT not this\ninsert into t values (4);", true, false},
        TLeadingCase{"blank lines after a banner before a statement", "/* banner */\n", "", 1200000,
                     "\n  insert into t values (5);"},
        TLeadingCase{"blank lines that end the script after comment lines",
                     "insert into t values (1);\n-- c\n", "", 1200000, "", false, false},
        TLeadingCase{"a last comment line that carries the run past the bound leaves nothing "
                     "after it",
                     "insert into t values (1);\n", "-- коментар %1", 1000, "", false, false,
                     (1 << 20) + 10},
        TLeadingCase{"blank lines right after the lines handed out that end the script",
                     "insert into t values (1);\n", "-- коментар %1", 1000, "", false, false,
                     (1 << 20) + 10, 1200000},
        TLeadingCase{"blank lines right after the lines handed out before a statement", "",
                     "-- коментар %1", 1000, "", false, true, (1 << 20) + 10, 1200000,
                     "\ninsert into t values (6);"}),
    CaseTitle());

} // namespace
