#include "engine/script/OracleScript.h"

#include "doa/OracleQuery.h"
#include "engine/script/OracleScriptText.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace {

// The value of the first "--NAME=value" line of a command's text; empty without one.
QString commandName(QStringView Text) {
  qsizetype start = 0;
  while (start < Text.size()) {
    qsizetype end = start;
    while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n')
      ++end;
    const QStringView line = Text.mid(start, end - start);
    start = end + 1;
    if (!line.startsWith(u"--"))
      continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
      continue;
    if (ScriptUpperCase(ScriptTrim(line.mid(2, eq - 2).toString())) == u"NAME")
      return Dequote(line.mid(eq + 1).toString());
  }
  return QString();
}

} // namespace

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

void TOracleScript::ReleaseLines() {
  if (FLinesChanged)
    ParseLines();
  FLines.FList = QStringList();
  FCommandsChanged = true;
}

void TOracleScript::SetLines(const QStringList &List) {
  FLines.Assign(List);
  ParseLines();
}

void TOracleScript::Output(const QString &Text) {
  const auto emitLine = [this](const QString &Line) {
    if (OnOutput)
      OnOutput(this, Line);
    FOutput.append(Line);
  };
  // Most output is one line (a feedback, an empty separator, a one-line statement): it goes
  // out as it is, without being cut.
  if (!Text.contains(u'\n') && !Text.contains(u'\r')) {
    emitLine(Text);
    return;
  }
  for (const QString &line : ScriptTextLines(Text))
    emitLine(line);
}

QString TOracleScript::CommandTextToRun(const TOracleCommand &Command) const {
  return ScanVariables ? ReplaceSubstitutionVariables(Command.Text, FVariables) : Command.Text;
}

void TOracleScript::ParseLines() {
  FCommands.ClearParsed();
  // Entries may hold line breaks of their own (a whole file added as one entry): cut them
  // into lines first, so that line numbers count real lines; entry by entry, as joining them
  // first would copy a long script once more.
  const auto hasBreak = [](const QString &Entry) {
    return Entry.contains(u'\n') || Entry.contains(u'\r');
  };
  if (std::any_of(FLines.FList.cbegin(), FLines.FList.cend(), hasBreak)) {
    QStringList cut;
    for (const QString &entry : std::as_const(FLines.FList)) {
      if (!hasBreak(entry)) {
        cut.append(entry);
        continue;
      }
      cut.append(ScriptTextLines(entry));
      // The line break that follows every entry leaves an empty line after a final break.
      if (entry.endsWith(u'\n') || entry.endsWith(u'\r'))
        cut.append(QString());
    }
    FLines.FList = std::move(cut);
  }

  const QStringList &lines = FLines.FList;
  // A line as the splitter reads it: trailing blanks dropped, and a slash followed only by a
  // comment taken as the bare slash that closes a block.
  const auto lineAt = [&lines](int Index) {
    QString line = ScriptTrimRight(lines.at(Index));
    if (line.startsWith(u'/') && RemoveComments(line) == u"/")
      line = QStringLiteral("/");
    return line;
  };
  bool started = false;
  int currentLine = 0;
  // The text of the command from its first line to Last, built once when it ends: growing it
  // line by line would copy a long command over and over.
  const auto commandText = [&](int Last) {
    qsizetype size = 0;
    for (int k = currentLine; k <= Last; ++k)
      size += lines.at(k).size() + ScriptLineBreak.size();
    QString text;
    text.reserve(size);
    for (int k = currentLine; k <= Last; ++k) {
      if (k > currentLine)
        text += ScriptLineBreak;
      text += lineAt(k);
    }
    return ScriptTrim(text);
  };

  QChar terminator = u';';
  QStringList words;
  bool isSQL = false;
  // The command so far without its comments, kept up to date line by line: scanning the
  // whole command again for each of its lines would cost the square of its length.
  TScriptCommentFilter bare;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lineAt(i);
    // Blank lines before a command are not part of it.
    if (!started && line.isEmpty())
      continue;
    if (!started) {
      started = true;
      currentLine = i;
    } else {
      bare.Append(ScriptLineBreak);
    }
    bare.Append(line);
    // Four words are enough to know the kind; longer commands keep the list they have. Fewer
    // words mean at most two separators, a line or two of text, so taking it costs little.
    if (words.size() < 4) {
      words = StatementWords(bare.Text(), 5);
      isSQL = IsSQLStatement(words);
      if (words.size() >= 4)
        bare.DropText();
    }
    if (isSQL && terminator == u';' && IsPLSQLBlock(words))
      terminator = u'/';
    // Comments before a command belong to it.
    if (bare.IsEmpty())
      continue;
    const bool ends = !isSQL || (ScriptTrim(line) == u"/" && bare.QuoteCount() % 2 == 0) ||
                      (terminator == u';' && line.endsWith(u';'));
    if (!ends)
      continue;
    AddParsedCommand(commandText(i), currentLine, isSQL, terminator);
    terminator = u';';
    started = false;
    bare.Clear();
    words.clear();
  }
  if (started) {
    const QString rest = commandText(static_cast<int>(lines.size()) - 1);
    if (!rest.isEmpty())
      AddParsedCommand(rest, currentLine, isSQL, terminator);
  }
  FLinesChanged = false;
  FCommandsChanged = false;
}

void TOracleScript::AddParsedCommand(QString Text, int Line, bool IsSQL, QChar Terminator) {
  TOracleCommand &command = FCommands.AddParsed();
  command.CommandType = !IsSQL               ? TOracleCommand::ctCommand
                        : Terminator == u'/' ? TOracleCommand::ctPLSQL
                                             : TOracleCommand::ctSQL;
  if (command.CommandType != TOracleCommand::ctCommand) {
    const qsizetype n = Text.size();
    const bool slashLine =
        n >= 2 && Text.at(n - 1) == u'/' && (Text.at(n - 2) == u'\n' || Text.at(n - 2) == u'\r');
    const bool semicolon = command.CommandType == TOracleCommand::ctSQL && Text.endsWith(u';');
    if (slashLine || semicolon) {
      // Cut in place: a long command is not copied for the sake of its last character.
      qsizetype end = n - 1;
      while (end > 0 && Text.at(end - 1).unicode() <= u' ')
        --end;
      Text.truncate(end);
    }
  }
  command.Text = std::move(Text);
  command.Line = Line;
  command.Name = commandName(command.Text);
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
