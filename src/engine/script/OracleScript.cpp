#include "engine/script/OracleScript.h"

#include "doa/OracleQuery.h"
#include "engine/script/OracleScriptText.h"
#include "platform/Exceptions.h"

// ---- TOracleCommand ----

int TOracleCommand::Index() const { return Script->Commands().IndexOf(this); }

const QStringList &TOracleCommand::Words() {
  if (!FWords)
    FWords = CommandWords(ReplaceSubstitutionVariables(RemoveComments(Text), Script->Variables()));
  return *FWords;
}

// ---- TOracleCommands ----

int TOracleCommands::Count() {
  if (FScript.FLinesChanged)
    FScript.ParseLines();
  return static_cast<int>(FItems.size());
}

TOracleCommand &TOracleCommands::Items(int Index) {
  TOVEK_ASSERT(Index >= 0 && Index < static_cast<int>(FItems.size()),
               QStringLiteral("Command index out of range: %1").arg(Index));
  return *FItems[static_cast<size_t>(Index)];
}

TOracleCommand &TOracleCommands::Add() {
  TOracleCommand &command = AddParsed();
  FScript.FCommandsChanged = true;
  return command;
}

void TOracleCommands::Clear() {
  ClearParsed();
  FScript.FCommandsChanged = true;
}

void TOracleCommands::Move(int CurIndex, int NewIndex) {
  const int count = static_cast<int>(FItems.size());
  TOVEK_ASSERT(CurIndex >= 0 && CurIndex < count && NewIndex >= 0 && NewIndex < count,
               QStringLiteral("Command index out of range: %1 to %2").arg(CurIndex).arg(NewIndex));
  if (CurIndex == NewIndex)
    return;
  std::unique_ptr<TOracleCommand> moved = std::move(FItems[static_cast<size_t>(CurIndex)]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(moved));
  FScript.FCommandsChanged = true;
}

int TOracleCommands::IndexOf(const TOracleCommand *Command) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Command)
      return static_cast<int>(i);
  return -1;
}

TOracleCommand &TOracleCommands::AddParsed() {
  FItems.push_back(std::make_unique<TOracleCommand>(&FScript));
  return *FItems.back();
}

void TOracleCommands::ClearParsed() {
  FScript.FCurrentCommand = nullptr;
  FItems.clear();
}

// ---- TOracleScriptLines ----

QString TOracleScriptLines::Text() const {
  QString text;
  for (const QString &line : FList)
    text += line + ScriptLineBreak;
  return text;
}

void TOracleScriptLines::SetText(const QString &Text) {
  FList = ScriptTextLines(Text);
  Changed();
}

void TOracleScriptLines::Add(const QString &S) {
  FList.append(S);
  Changed();
}

void TOracleScriptLines::Clear() {
  FList.clear();
  Changed();
}

void TOracleScriptLines::Assign(const QStringList &List) {
  FList = List;
  Changed();
}

void TOracleScriptLines::Changed() { FScript.FLinesChanged = true; }

// ---- TOracleScript ----

TOracleScript::TOracleScript()
    : FQuery(std::make_unique<TOracleQuery>()), FLines(*this), FCommands(*this) {}

TOracleScript::~TOracleScript() {
  if (FSession)
    FSession->RemoveDependent(this);
}

TOracleScriptLines &TOracleScript::Lines() {
  if (FCommandsChanged)
    RebuildLines();
  return FLines;
}

void TOracleScript::SetLines(const QStringList &List) {
  FLines.Assign(List);
  ParseLines();
}

void TOracleScript::Output(const QString &Text) {
  QStringList lines = ScriptTextLines(Text);
  if (lines.isEmpty())
    lines.append(QString());
  for (const QString &line : lines) {
    if (OnOutput)
      OnOutput(this, line);
    FOutput.append(line);
  }
}

QString TOracleScript::CommandTextToRun(const TOracleCommand &Command) const {
  return ScanVariables ? ReplaceSubstitutionVariables(Command.Text, FVariables) : Command.Text;
}

void TOracleScript::ParseLines() {
  FCommands.ClearParsed();
  // Entries may hold line breaks of their own (a whole file added as one entry): cut them
  // into lines first, so that line numbers count real lines.
  FLines.FList = ScriptTextLines(FLines.Text());

  QString current;
  int currentLine = 0;
  QChar terminator = u';';
  QStringList words;
  bool isSQL = false;
  const QStringList &lines = FLines.FList;
  for (int i = 0; i < lines.size(); ++i) {
    QString line = ScriptTrimRight(lines.at(i));
    // A slash followed only by a comment still closes a block.
    if (line.startsWith(u'/') && RemoveComments(line) == u"/")
      line = QStringLiteral("/");
    if (current.isEmpty()) {
      current = line;
      currentLine = i;
    } else {
      current += ScriptLineBreak + line;
    }
    const QString bare = RemoveComments(current);
    // Four words are enough to know the kind; longer commands keep the list they have.
    if (words.size() < 4) {
      words = StatementWords(bare);
      isSQL = IsSQLStatement(words);
    }
    if (isSQL && terminator == u';' && IsPLSQLBlock(words))
      terminator = u'/';
    // Comments and blank lines before a command belong to it.
    if (bare.isEmpty())
      continue;
    const bool ends = !isSQL || (ScriptTrim(line) == u"/" && bare.count(u'\'') % 2 == 0) ||
                      (terminator == u';' && current.endsWith(u';'));
    if (!ends)
      continue;
    AddParsedCommand(ScriptTrim(current), currentLine, isSQL, terminator);
    terminator = u';';
    current.clear();
    words.clear();
  }
  const QString rest = ScriptTrim(current);
  if (!rest.isEmpty())
    AddParsedCommand(rest, currentLine, isSQL, terminator);
  FLinesChanged = false;
  FCommandsChanged = false;
}

void TOracleScript::AddParsedCommand(const QString &Text, int Line, bool IsSQL, QChar Terminator) {
  TOracleCommand &command = FCommands.AddParsed();
  QString text = Text;
  command.CommandType = !IsSQL               ? TOracleCommand::ctCommand
                        : Terminator == u'/' ? TOracleCommand::ctPLSQL
                                             : TOracleCommand::ctSQL;
  if (command.CommandType != TOracleCommand::ctCommand) {
    const qsizetype n = text.size();
    if (n >= 2 && text.back() == u'/' && (text.at(n - 2) == u'\n' || text.at(n - 2) == u'\r')) {
      text = ScriptTrimRight(text.left(n - 1));
    } else if (command.CommandType == TOracleCommand::ctSQL && text.endsWith(u';')) {
      text = ScriptTrimRight(text.left(n - 1));
    }
  }
  command.Text = text;
  command.Line = Line;
  for (const QString &line : ScriptTextLines(text)) {
    if (!line.startsWith(QStringLiteral("--")))
      continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
      continue;
    if (ScriptUpperCase(ScriptTrim(line.mid(2, eq - 2))) == u"NAME") {
      command.Name = Dequote(line.mid(eq + 1));
      break;
    }
  }
}

void TOracleScript::RebuildLines() {
  QString text;
  bool previousMultiLine = false;
  const int count = static_cast<int>(FCommands.FItems.size());
  for (int i = 0; i < count; ++i) {
    const TOracleCommand &command = *FCommands.FItems[static_cast<size_t>(i)];
    const bool multiLine = command.Text.contains(u'\n') || command.Text.contains(u'\r');
    if (i > 0) {
      text += ScriptLineBreak;
      if (multiLine && !previousMultiLine)
        text += ScriptLineBreak;
    }
    text += command.Text;
    if (command.CommandType == TOracleCommand::ctSQL && !command.Text.endsWith(u';'))
      text += u';';
    if (command.CommandType == TOracleCommand::ctPLSQL)
      text += ScriptLineBreak + u'/';
    if (multiLine)
      text += ScriptLineBreak;
    previousMultiLine = multiLine;
  }
  FLines.FList = ScriptTextLines(text);
  FLinesChanged = false;
  FCommandsChanged = false;
}
