/*
 * Keeps a script's lines and its parsed commands in step lazily: every change to the lines sets
 * FLinesChanged, and every change a program makes to the command list sets FCommandsChanged.
 * Count() re-splits the lines into commands through TScriptSplitter when they changed, and Lines()
 * writes the commands back as text when they changed. Both paths clear both flags. The output
 * routines cut text into lines for OnOutput and the kept Output list, and hand a very long UTF-8
 * line to OnOutputPiece in pieces.
 */
#include "engine/script/OracleScript.h"

#include "doa/OracleQuery.h"
#include "engine/script/OracleScriptSplit.h"
#include "engine/script/OracleScriptText.h"
#include "platform/Exceptions.h"
#include "platform/TextLines.h"

#include <QStringDecoder>
#include <algorithm>
#include <optional>

// ---- TOracleCommand ----

int TOracleCommand::Index() const { return Script->Commands().IndexOf(this); }

const QStringList &TOracleCommand::Words() {
  // Built once: variables or the define character changed after the first call leave the cached
  // words as they were.
  if (!FWords)
    FWords = CommandWords(ReplaceSubstitutionVariables(RemoveComments(Text), Script->Variables(),
                                                       Script->DefineChar()));
  return *FWords;
}

// ---- TOracleCommands ----

int TOracleCommands::Count() {
  // Only Count re-parses stale lines; Items and IndexOf read FItems as they stand, so callers read
  // Count first.
  if (FScript.FLinesChanged)
    FScript.ParseLines();
  return static_cast<int>(FItems.size());
}

TOracleCommand &TOracleCommands::Items(int Index) {
  TOVEK_ASSERT(Index >= 0 && Index < static_cast<int>(FItems.size()),
               QStringLiteral("Command index out of range: %1").arg(Index));
  return *FItems[static_cast<size_t>(Index)];
}

// Unlike AddParsed, marks the commands as changed, so the next Lines() rebuilds the text and
// includes this command.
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
  // NewIndex is the position after the removal: moving 0 to 2 in [A,B,C] gives [B,C,A].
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
  // Reset before the items are freed, since it would otherwise point into a freed command.
  FScript.FCurrentCommand = nullptr;
  FItems.clear();
}

// ---- TOracleScriptLines ----

QString TOracleScriptLines::Text() const {
  QString text;
  // Every line, the last included, gets a break; an empty list gives an empty string.
  for (const QString &line : FList)
    text += line + ScriptLineBreak;
  return text;
}

void TOracleScriptLines::SetText(const QString &Text) {
  FList = TextLines(Text);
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
  // Parses first so the commands hold the text before it is dropped; the set flag makes a later
  // Lines() rebuild it.
  if (FLinesChanged)
    ParseLines();
  FLines.FList = QStringList();
  FCommandsChanged = true;
}

void TOracleScript::SetLines(const QStringList &List) {
  FLines.Assign(List);
  ParseLines();
}

void TOracleScript::OutputUtf8(QByteArrayView Text) {
  // A line above this goes out in pieces of this size when it may.
  static constexpr qsizetype longLine = qsizetype(1) << 20;
  ForEachLine(Text, [this](QByteArrayView Line) {
    // A line of up to 1 MiB, or any line when no piece handler is set or output is kept, goes out
    // whole.
    if (Line.size() <= longLine || !OnOutputPiece || KeepOutput) {
      Output(QString::fromUtf8(Line));
      return true;
    }
    // The decoder carries a character cut between two pieces over to the next.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString piece;
    // A 2.5 MiB line is cut at 0, 1 MiB and 2 MiB; only the third piece has at + longLine reaching
    // the size, so only it is passed with Ends true.
    for (qsizetype at = 0; at < Line.size(); at += longLine) {
      piece = decoder(Line.sliced(at, std::min(longLine, Line.size() - at)));
      OnOutputPiece(this, piece, at + longLine >= Line.size());
    }
    return true;
  });
}

void TOracleScript::Output(const QString &Text) {
  const auto emitLine = [this](const QString &Line) {
    if (OnOutput)
      OnOutput(this, Line);
    if (KeepOutput)
      FOutput.append(Line);
  };
  // Most output is one line (a feedback, an empty separator, a one-line statement): it goes
  // out as it is, without being cut.
  if (!Text.contains(u'\n') && !Text.contains(u'\r')) {
    emitLine(Text);
    return;
  }
  // The lines of TextLines, each made only when it goes out: a long statement's echo is
  // never held a second time as a list of its lines.
  const bool finalBreak = Text.endsWith(u'\n') || Text.endsWith(u'\r');
  QString line;
  ForEachLine(QStringView(Text), [&](QStringView Line) {
    // A line ending exactly at the text's end of a text that ends with a break is not emitted;
    // returning false stops the walk there.
    if (finalBreak && Line.end() == Text.constData() + Text.size())
      return false;
    line = Line.toString();
    emitLine(line);
    return true;
  });
}

QString TOracleScript::CommandTextToRun(const TOracleCommand &Command) const {
  return TextToRun(Command.Text);
}

QString TOracleScript::TextToRun(const QString &Text) const {
  return ScanVariables ? ReplaceSubstitutionVariables(Text, FVariables, FDefineChar) : Text;
}

QString TOracleScript::ServerText(const QString &TextToRun) {
  const qsizetype start = LeadingCommentsEnd(TextToRun);
  // The leading comments are dropped only when they outweigh the rest: 300 characters of comments
  // before 100 of statement give 300 > 100, so only the statement is returned; 50 of 200 keep the
  // whole text.
  return start > TextToRun.size() - start ? TextToRun.mid(start) : TextToRun;
}

QByteArray TOracleScript::ServerText(const QByteArray &Utf8TextToRun) {
  const qsizetype start = LeadingCommentsEnd(QByteArrayView(Utf8TextToRun));
  return start > Utf8TextToRun.size() - start ? Utf8TextToRun.mid(start) : Utf8TextToRun;
}

void TOracleScript::ParseLines() {
  FCommands.ClearParsed();
  // Entries may hold line breaks of their own (a whole file added as one entry): cut them
  // into lines first, so that line numbers count real lines; entry by entry, as joining them
  // first would copy a long script once more.
  const auto hasBreak = [](const QString &Entry) {
    return Entry.contains(u'\n') || Entry.contains(u'\r');
  };
  // Entries are copied into a new list only when at least one holds a break; otherwise the list is
  // kept as it is.
  if (std::any_of(FLines.FList.cbegin(), FLines.FList.cend(), hasBreak)) {
    QStringList cut;
    for (const QString &entry : std::as_const(FLines.FList)) {
      if (!hasBreak(entry)) {
        cut.append(entry);
        continue;
      }
      ForEachLine(QStringView(entry), [&cut](QStringView Line) {
        cut.append(Line.toString());
        return true;
      });
    }
    FLines.FList = std::move(cut);
  }

  TScriptSplitter splitter;
  // AddLine returns true when a line completes a command; Finish hands over a last command that
  // the text left unterminated.
  for (const QString &line : std::as_const(FLines.FList))
    if (splitter.AddLine(line))
      AddParsedCommand(splitter.TakeCommand());
  if (splitter.Finish())
    AddParsedCommand(splitter.TakeCommand());
  // Lines and commands now agree, so neither side is rebuilt until one of them changes again.
  FLinesChanged = false;
  FCommandsChanged = false;
}

void TOracleScript::AddParsedCommand(TScriptSplitCommand &&Split) {
  TOracleCommand &command = FCommands.AddParsed();
  command.CommandType = Split.CommandType;
  command.Text = std::move(Split.Text);
  command.Line = Split.Line;
  command.TextLine = Split.TextLine;
  command.Continued = Split.Continued;
  // A name the splitter found wins; otherwise it is read from the text, in UTF-8 or as a string,
  // whichever form the text is held in, and is empty when none is found.
  if (Split.Name)
    command.Name = *Split.Name;
  else if (command.Text.IsUtf8())
    command.Name = CommandName(QByteArrayView(command.Text.Utf8())).value_or(QString());
  else
    command.Name = CommandName(QStringView(command.Text.ToString())).value_or(QString());
}

void TOracleScript::RebuildLines() {
  QString text;
  bool previousMultiLine = false;
  const int count = static_cast<int>(FCommands.FItems.size());
  for (int i = 0; i < count; ++i) {
    const TOracleCommand &command = *FCommands.FItems[static_cast<size_t>(i)];
    const QString commandText = command.Text;
    const bool multiLine = commandText.contains(u'\n') || commandText.contains(u'\r');
    if (i > 0) {
      text += ScriptLineBreak;
      // A multi-line command after a one-line one gets a blank line before it, and one after (see
      // below): "select 1", then a block, gives "select 1;", an empty line, the block, "/", and an
      // empty line.
      if (multiLine && !previousMultiLine)
        text += ScriptLineBreak;
    }
    text += commandText;
    // A SQL statement gets ";" unless it already ends with one; a PL/SQL block gets "/" on a line
    // of its own.
    if (command.CommandType == TOracleCommand::ctSQL && !commandText.endsWith(u';'))
      text += u';';
    if (command.CommandType == TOracleCommand::ctPLSQL)
      text += ScriptLineBreak + u'/';
    if (multiLine)
      text += ScriptLineBreak;
    previousMultiLine = multiLine;
  }
  // The text is cut back into the line list, so Lines() shows real lines and not one entry per
  // command.
  FLines.FList = TextLines(text);
  FLinesChanged = false;
  FCommandsChanged = false;
}
