// The script runner of the command-line SQL tool: a script text becomes a list of commands
// (statements, blocks and script commands), which run in order on one session and write what an
// administrator reads afterwards.
#pragma once

#include "doa/OracleSession.h"
#include "engine/script/OracleScriptSplit.h"
#include "engine/script/OracleScriptText.h"

#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TOracleScript;
class TOracleQuery;

// One command of a script: where it starts, what it is, and what its last run did.
class TOracleCommand {
public:
  static constexpr uint8_t ctSQL = 0;
  static constexpr uint8_t ctPLSQL = 1;
  static constexpr uint8_t ctCommand = 2;

  explicit TOracleCommand(TOracleScript *Owner) : Script(Owner) {}

  TOracleScript *Script;
  // As written, trimmed, without its closing ";" or "/" line; leading comments included. A
  // long command's text is held in UTF-8 (see TScriptCommandText); in a line-fed run a long
  // statement's text is let go once it went to the server.
  TScriptCommandText Text;
  uint8_t CommandType = ctSQL;
  // From a "--NAME=value" line of the text; empty without one.
  QString Name;
  // The long run of comment lines that opened it was echoed as it was read, in a line-fed run
  // (see TScriptSplitter::SetLeadingSink): Text holds the lines after it, not trimmed at its
  // start, and may be empty.
  bool Continued = false;
  // Index of the command's first line in the script's lines.
  int32_t Line = 0;
  // Index of the line where its own text begins, after its leading comments and blank lines.
  int32_t TextLine = 0;
  QString ErrorMessage;
  int32_t ErrorCode = 0;
  int32_t FunctionType = 0;
  int32_t RowsProcessed = 0;

  // Position in the script's command list.
  int Index() const;
  // The words of a script command (comments removed, variables replaced), built on first use.
  const QStringList &Words();

private:
  std::optional<QStringList> FWords;
};

// The commands of a script in script order. Reading the count first brings them up to date
// with the script's lines; changing the list marks the lines for rebuilding.
class TOracleCommands {
public:
  explicit TOracleCommands(TOracleScript &Owner) : FScript(Owner) {}
  TOracleScript &Script() const { return FScript; }
  int Count();
  TOracleCommand &Items(int Index);
  TOracleCommand &Add();
  void Clear();
  void Move(int CurIndex, int NewIndex);
  int IndexOf(const TOracleCommand *Command) const;

private:
  friend class TOracleScript;
  TOracleCommand &AddParsed();
  void ClearParsed();
  TOracleScript &FScript;
  std::vector<std::unique_ptr<TOracleCommand>> FItems;
};

// The script's text as a list of lines; every change marks the commands stale.
class TOracleScriptLines {
public:
  int Count() const { return static_cast<int>(FList.size()); }
  const QString &Strings(int Index) const { return FList.at(Index); }
  const QStringList &List() const { return FList; }
  // Each line followed by CR LF.
  QString Text() const;
  void SetText(const QString &Text);
  void Add(const QString &S);
  void Clear();
  void Assign(const QStringList &List);

private:
  friend class TOracleScript;
  explicit TOracleScriptLines(TOracleScript &Owner) : FScript(Owner) {}
  void Changed();
  TOracleScript &FScript;
  QStringList FList;
};

// Which kinds of output a script produces.
enum TScriptOutputOption : uint8_t {
  ooSQL = 1,      // echo of statements and blocks
  ooNonSQL = 2,   // echo of script commands
  ooData = 4,     // result rows of queries
  ooFeedback = 8, // feedback lines
  ooError = 16    // error messages
};
using TScriptOutputOptions = uint8_t;
constexpr TScriptOutputOptions ooAll = ooSQL | ooNonSQL | ooData | ooFeedback | ooError;

using TOracleScriptCommandEvent = std::function<void(TOracleScript *Sender, bool &Handled)>;
using TOracleScriptEvent = std::function<void(TOracleScript *Sender)>;
using TOracleScriptOutputEvent = std::function<void(TOracleScript *Sender, const QString &Text)>;

class TOracleScript : public TOracleSessionDependent {
public:
  TOracleScript();
  virtual ~TOracleScript();
  TOracleScript(const TOracleScript &) = delete;
  TOracleScript &operator=(const TOracleScript &) = delete;

  // The session the commands run on (not owned). The script is on the list of its session's
  // dependents while it is set: a session that is freed leaves the script without one.
  TOracleSession *Session() const { return FSession; }
  void SetSession(TOracleSession *Session);
  // Every statement and block runs through this query.
  TOracleQuery &Query() { return *FQuery; }

  // Copied into the query for every statement; for script commands the text is shown in a
  // message box before it runs.
  bool Debug = false;
  // Shown on the screen while Execute runs; none: the cursor stays as it is.
  std::optional<Qt::CursorShape> Cursor;
  bool AutoCommit = false;
  bool ExitOnError = false;
  bool ScanVariables = true;
  // The character that opens a substitution variable ("&", another after SET DEFINE c).
  QChar DefineChar() const { return FDefineChar; }
  // Widest column of result rows; 0 or less: no limit.
  int32_t ColWidth = 40;
  TScriptOutputOptions OutputOptions = ooAll;
  TOracleScriptCommandEvent OnCommand;
  TOracleScriptCommandEvent AfterCommand;
  TOracleScriptEvent OnError;
  TOracleScriptEvent OnData;
  TOracleScriptOutputEvent OnOutput;
  // Takes a long output line (the echo of a statement written on one line) a piece at a time,
  // Ends with its last piece, in place of OnOutput, while KeepOutput is off: such a line is then
  // never made whole as text, of twice its size in UTF-8. Set together with OnOutput, so that the
  // pieces of a line joined are what OnOutput would take.
  std::function<void(TOracleScript *Sender, QStringView Piece, bool Ends)> OnOutputPiece;

  // Reading rebuilds the text from the commands when a program changed them.
  TOracleScriptLines &Lines();
  // Takes the new text and splits it at once.
  void SetLines(const QStringList &List);
  TOracleCommands &Commands() { return FCommands; }
  // Splits the text when it changed, then lets the lines go: for a long script that is run once
  // and not read again, whose text would otherwise be held twice. Reading Lines() afterwards
  // rebuilds them from the commands.
  void ReleaseLines();

  // Every output line since the list was last cleared, while KeepOutput is on.
  QStringList &Output() { return FOutput; }
  // Off: output lines are only announced through OnOutput, for a long run whose output goes
  // elsewhere as it comes.
  bool KeepOutput = true;
  // Cuts the text into lines; each is announced through OnOutput and appended to Output. An
  // empty text gives one empty line.
  void Output(const QString &Text);

  // Substitution variables, one "NAME=value" line each.
  QStringList &Variables() { return FVariables; }

  // Index of the command that runs; an event handler may move it.
  int CurrentIndex = 0;
  TOracleCommand *CurrentCommand() const { return FCurrentCommand; }

  // The command's text as it runs: substitution variables replaced while ScanVariables is on.
  QString CommandTextToRun(const TOracleCommand &Command) const;
  QString TextToRun(const QString &Text) const;
  // What the server is given of a statement's text to run: without the comments and blank lines
  // before it when they are the larger part (they are only echoed; a long run of them would
  // otherwise be sent, and held in every form the text takes on its way).
  static QString ServerText(const QString &TextToRun);
  static QByteArray ServerText(const QByteArray &Utf8TextToRun);

  // Runs every command in order; True when none ended with a database error. Errors of the
  // database are kept on their command and reported through the output and OnError; any
  // other exception leaves at once.
  bool Execute();
  // Runs the script whose lines Feed hands, one at a time, to the sink it is given (a line with
  // its own break at its end, which then joins it to the next line of its command, or without
  // one, taken for CR LF; the sink returns false once the script has ended, by QUIT, EXIT or an
  // error under ExitOnError, and Feed then stops). Each command runs as soon as its last line
  // is in and is let go once it ran, so that a long script run once is never held whole: the
  // commands and their events are those Execute would run, except that an event handler
  // cannot move to another command, and Commands() holds the running one only, a long
  // statement without its text once it went to the server (TOracleCommand::Text). A statement
  // that may send the statement after it to the server early runs once that one is read too.
  // True when none ended with a database error.
  using TScriptLineSink = std::function<bool(QStringView Line)>;
  using TScriptLineFeed = std::function<void(const TScriptLineSink &Sink)>;
  bool ExecuteFed(const TScriptLineFeed &Feed);
  // On: a line-fed run whose text ends inside a comment, a quoted text or a block does not
  // run the command cut short there (its author meant something else: the statements after an
  // unclosed "/*" would pass for a comment and never run), and returns false; the caller tells
  // why from OpenEnd(). Off: that command runs as it stands.
  bool RefuseOpenEnd = false;
  // What the text of the last line-fed run ended inside of (none after a run that ended before
  // its text did, by QUIT or EXIT).
  const TScriptOpenEnd &OpenEnd() const { return FOpenEnd; }

private:
  friend class TOracleCommands;
  friend class TOracleScriptLines;
  void ParseLines();
  void RebuildLines();
  void AddParsedCommand(TScriptSplitCommand &&Split);

  // Runs the command at Index with its events; false when it ended with a database error.
  bool RunAt(int Index);
  // Ends the run after the command that runs (QUIT, EXIT, ExitOnError).
  void EndScript();
  bool RunCommand(TOracleCommand &Command);
  // Text: the command's text to run, a long one in UTF-8; let go once the query has it.
  void RunStatement(TOracleCommand &Command, TScriptCommandText Text);
  // Output of a text in UTF-8, line by line: a long statement's echo is never converted whole.
  void OutputUtf8(QByteArrayView Text);
  void ProduceRows();
  bool RunScriptCommand(TOracleCommand &Command, const QString &Text);
  bool RunSet(TOracleCommand &Command, const QStringList &Words);
  // Fails a script command with Message, as a failed statement fails.
  void FailCommand(TOracleCommand &Command, const QString &Message);
  // Fails a statement that is the word END alone (IsLoneBlockEnd) without sending it.
  void RefuseLoneBlockEnd(TOracleCommand &Command);
  void RunConnect(TOracleCommand &Command, const QString &Parameter);
  // Whether the statement after the running one is sure to run next when the running one
  // succeeds: no event handler that may run another command or stop, no commit after each
  // statement, no text shown to a person first.
  bool NextRunsNext() const;
  // The text of the statement that runs next, for the session to send early; empty when the
  // next command is none, a script command, or may not be the next to run.
  QString NextStatementText() const;
  void SessionFreed(TOracleSession &Session) override;
  void ShowModalText(const QString &Text);

  TOracleSession *FSession = nullptr;
  std::unique_ptr<TOracleQuery> FQuery;
  TOracleScriptLines FLines;
  TOracleCommands FCommands;
  QStringList FOutput;
  QStringList FVariables;
  QChar FDefineChar = u'&';
  TOracleCommand *FCurrentCommand = nullptr;
  bool FLinesChanged = false;
  bool FCommandsChanged = false;
  bool FEnded = false;
  // While a line-fed run runs a command: the command read after it, if any.
  const TScriptSplitCommand *FFollowing = nullptr;
  bool FFed = false;
  TScriptOpenEnd FOpenEnd;
};
