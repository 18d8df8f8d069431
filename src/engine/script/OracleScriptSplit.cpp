#include "engine/script/OracleScriptSplit.h"

#include "engine/script/OracleScript.h"

#include <utility>

bool TScriptSplitter::AddLine(QStringView Raw) {
  const int32_t index = FLineIndex++;
  // The line as the splitter reads it: trailing blanks dropped, and a slash followed only by a
  // comment taken as the bare slash that closes a block.
  QStringView line = ScriptTrimmedRight(Raw);
  if (line.startsWith(u'/') && line.size() > 1 && RemoveComments(line.toString()) == u"/")
    line = QStringView(u"/");
  // Blank lines before a command are not part of it.
  if (!FStarted && line.isEmpty())
    return false;
  if (!FStarted) {
    FStarted = true;
    FFirstLine = index;
  } else {
    FBare.Append(ScriptLineBreak);
    FText += ScriptLineBreak;
  }
  FBare.Append(line);
  FText += line;
  // Four words are enough to know the kind; longer commands keep the list they have. Fewer
  // words mean at most two separators, a line or two of text, so taking it costs little.
  // Blank and comment lines leave the words as they were: they are not read again (a long
  // first word followed by many comment lines would be read once per line).
  if (FWords.Size() < 4 && FBare.TextView().size() != FWordsFrom) {
    FWordsFrom = FBare.TextView().size();
    FWords = TStatementHead(FBare.TextView());
    FIsSQL = IsSQLStatement(FWords);
    if (FWords.Size() >= 4)
      FBare.DropText();
  }
  if (FIsSQL && FTerminator == u';' && IsPLSQLBlock(FWords))
    FTerminator = u'/';
  // Comments before a command belong to it.
  if (FBare.IsEmpty())
    return false;
  const bool slashLine = ScriptTrimmed(line) == u"/";
  const bool ends = !FIsSQL || (slashLine && FBare.QuoteCount() % 2 == 0) ||
                    (FTerminator == u';' && line.endsWith(u';'));
  if (!ends)
    return false;
  Emit(FFirstLine, FIsSQL, FTerminator);
  Restart();
  return true;
}

bool TScriptSplitter::Finish() {
  if (!FStarted)
    return false;
  const bool any = Emit(FFirstLine, FIsSQL, FTerminator);
  Restart();
  return any;
}

bool TScriptSplitter::Emit(int32_t Line, bool IsSQL, QChar Terminator) {
  QStringView text = ScriptTrimmed(FText);
  const bool any = !text.isEmpty();
  const uint8_t type = !IsSQL               ? TOracleCommand::ctCommand
                       : Terminator == u'/' ? TOracleCommand::ctPLSQL
                                            : TOracleCommand::ctSQL;
  if (type != TOracleCommand::ctCommand) {
    const bool slashLine = text.size() >= 2 && text.back() == u'/' &&
                           (text[text.size() - 2] == u'\n' || text[text.size() - 2] == u'\r');
    const bool semicolon = type == TOracleCommand::ctSQL && text.endsWith(u';');
    if (slashLine || semicolon)
      text = ScriptTrimmedRight(text.chopped(1));
  }
  if (FText.size() <= KeptBufferChars) {
    FReady.Text = text.toString();
  } else {
    // A long command takes the buffer itself, trimmed in place, rather than a copy of it: the
    // command is then held once, not twice.
    const qsizetype start = text.data() - FText.constData();
    FText.truncate(start + text.size());
    FText.remove(0, start);
    FReady.Text = std::exchange(FText, QString());
  }
  FReady.Line = Line;
  FReady.CommandType = type;
  return any;
}

void TScriptSplitter::Restart() {
  // The buffer keeps its room for the next command.
  FText.resize(0);
  FTerminator = u';';
  FStarted = false;
  FBare.Clear();
  FWords = TStatementHead();
  FWordsFrom = -1;
  FIsSQL = false;
}
