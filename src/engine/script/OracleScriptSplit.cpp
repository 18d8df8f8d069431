#include "engine/script/OracleScriptSplit.h"

#include "engine/script/OracleScript.h"

#include <QStringEncoder>
#include <utility>

namespace {

// The line break a line ends with, as its feed gave it: CR LF, LF or CR; none (a line given
// without its break) is taken for CR LF, the splitter's own.
QStringView lineBreakOf(QStringView Raw) {
  if (Raw.endsWith(u"\r\n"))
    return u"\r\n";
  if (Raw.endsWith(u'\n'))
    return u"\n";
  if (Raw.endsWith(u'\r'))
    return u"\r";
  return ScriptLineBreak;
}

} // namespace

bool TScriptSplitter::AddLine(QStringView Raw) {
  const int32_t index = FLineIndex++;
  // The break before this line is the one the line before ended with: a command keeps its
  // item's own line ends (a multi-line literal of a routine is stored as the item wrote it).
  const QStringView breakBefore = std::exchange(FBreak, lineBreakOf(Raw));
  // The line as the splitter reads it: trailing blanks and its break dropped, and a slash
  // followed only by a comment taken as the bare slash that closes a block.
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
    // The words that decide the command's kind are read with one line feed between two lines,
    // whatever break the item has: CR LF would cut an empty word between "create or replace"
    // and "function" on the next line, and the block would be cut at its first ";".
    FBare.Append(u"\n");
    // Blank lines right after lines handed out are counted, not held, until a line that is
    // not blank shows they are not the command's trailing ones.
    if (FContinued && line.isEmpty() && FText.isEmpty() && FUtf8.isEmpty()) {
      ++FBlankLines;
      return false;
    }
    if (FBlankLines > 0)
      HandOutBlankLines();
    if (FJoinNext)
      AppendText(breakBefore);
    FJoinNext = true;
  }
  AppendBare(line);
  AppendText(line);
  if (FBare.Openings() != FOpeningsSeen) {
    FOpeningsSeen = FBare.Openings();
    FOpenLine = index;
  }
  if (FTextLine < 0 && !FBare.IsEmpty())
    FTextLine = index;
  // Four words are enough to know the kind, but for "create or replace type", whose fifth
  // word says whether it is a type body; longer commands keep the list they have. Fewer words
  // mean at most two separators, a line or two of text, so taking it costs little.
  // Blank and comment lines leave the words as they were: they are not read again (a long
  // first word followed by many comment lines would be read once per line).
  if (!HasKindWords() && FBare.TextView().size() != FWordsFrom)
    TakeWords(TStatementHead(FBare.TextView()));
  if (FIsSQL && FTerminator == u';' && IsPLSQLBlock(FWords))
    FTerminator = u'/';
  // Comments before a command belong to it.
  if (FBare.IsEmpty()) {
    if (FLeadingSink && FLong && FBare.Open() == TScriptCommentFilter::TOpen::None)
      HandOutLeading();
    return false;
  }
  const bool slashLine = ScriptTrimmed(line) == u"/";
  const bool ends = !FIsSQL || (slashLine && FBare.QuoteCount() % 2 == 0) ||
                    (FTerminator == u';' && line.endsWith(u';'));
  if (!ends)
    return false;
  Emit(FFirstLine, FIsSQL, FTerminator);
  Restart();
  return true;
}

bool TScriptSplitter::HasKindWords() const {
  const bool typeOrBody = FWords.Size() == 4 && FWords[0] == "CREATE" && FWords[1] == "OR" &&
                          FWords[2] == "REPLACE" && FWords[3] == "TYPE";
  return FWords.Size() >= 4 && !typeOrBody;
}

bool TScriptSplitter::Finish() {
  FOpenEnd = TScriptOpenEnd();
  if (!FStarted)
    return false;
  using TKind = TScriptOpenEnd::TKind;
  switch (FBare.Open()) {
  case TScriptCommentFilter::TOpen::Comment:
    FOpenEnd = {TKind::Comment, FOpenLine};
    break;
  case TScriptCommentFilter::TOpen::SingleQuote:
    FOpenEnd = {TKind::SingleQuote, FOpenLine};
    break;
  case TScriptCommentFilter::TOpen::DoubleQuote:
    FOpenEnd = {TKind::DoubleQuote, FOpenLine};
    break;
  case TScriptCommentFilter::TOpen::None:
    if (FIsSQL && FTerminator == u'/')
      FOpenEnd = {TKind::Block, FTextLine};
    break;
  }
  const bool any = Emit(FFirstLine, FIsSQL, FTerminator);
  Restart();
  return any;
}

namespace {

QChar lastUnit(QStringView Text, qsizetype FromEnd) { return Text[Text.size() - FromEnd]; }
QChar lastUnit(QByteArrayView Text, qsizetype FromEnd) {
  return QLatin1Char(Text[Text.size() - FromEnd]);
}

QByteArrayView trimmedRight(QByteArrayView Text) {
  while (!Text.isEmpty() && uchar(Text.back()) <= ' ')
    Text.chop(1);
  return Text;
}
QStringView trimmedRight(QStringView Text) { return ScriptTrimmedRight(Text); }

// A command's text as it is handed out: trimmed (at its end only when its start went out
// before it), without its closing ";" or "/" line.
template <typename TView> TView commandText(TView Text, uint8_t Type, bool Continued) {
  const auto trimmed = [Continued](TView View) {
    return Continued ? trimmedRight(View) : ScriptTrimmed(View);
  };
  TView text = trimmed(Text);
  if (Type == TOracleCommand::ctCommand)
    return text;
  const bool slashLine = text.size() >= 2 && lastUnit(text, 1) == u'/' &&
                         (lastUnit(text, 2) == u'\n' || lastUnit(text, 2) == u'\r');
  const bool semicolon =
      Type == TOracleCommand::ctSQL && !text.isEmpty() && lastUnit(text, 1) == u';';
  return slashLine || semicolon ? trimmed(text.chopped(1)) : text;
}

// Cuts Buffer to the part of it that Text views, in place, and hands it over.
template <typename TBuffer, typename TView> TBuffer takeTrimmed(TBuffer &Buffer, TView Text) {
  const qsizetype start = Text.data() - Buffer.constData();
  Buffer.truncate(start + Text.size());
  Buffer.remove(0, start);
  return std::exchange(Buffer, TBuffer());
}

} // namespace

bool TScriptSplitter::Emit(int32_t Line, bool IsSQL, QChar Terminator) {
  const uint8_t type = !IsSQL               ? TOracleCommand::ctCommand
                       : Terminator == u'/' ? TOracleCommand::ctPLSQL
                                            : TOracleCommand::ctSQL;
  bool any = false;
  if (FLong) {
    const QByteArrayView text = commandText(QByteArrayView(FUtf8), type, FContinued);
    any = !text.isEmpty();
    FReady.Text = TScriptCommandText::FromUtf8(takeTrimmed(FUtf8, text));
  } else {
    const QStringView text = commandText(QStringView(FText), type, FContinued);
    any = !text.isEmpty();
    // The command takes the buffer itself, trimmed in place, rather than a copy of it: a long
    // command is then held once, not twice.
    FReady.Text = takeTrimmed(FText, text);
  }
  FReady.Line = Line;
  FReady.TextLine = FTextLine >= 0 ? FTextLine : Line;
  FReady.CommandType = type;
  FReady.Continued = FContinued;
  FReady.Name = std::exchange(FLeadingName, std::nullopt);
  // A command whose opening lines went out comes out even without text after them: their
  // echo is to be ended as the command's.
  return any || FContinued;
}

void TScriptSplitter::HandOutLeading() {
  // Up to the last line that is not blank: the blank lines after it are counted instead.
  QByteArrayView lines = trimmedRight(QByteArrayView(FUtf8));
  qint64 blanks = 0;
  const QByteArrayView after = QByteArrayView(FUtf8).sliced(lines.size());
  for (qsizetype i = 0; i < after.size(); ++i)
    if (after[i] == '\n' || (after[i] == '\r' && (i + 1 == after.size() || after[i + 1] != '\n')))
      ++blanks;
  if (!FContinued)
    lines = ScriptTrimmed(lines);
  if (!FLeadingSink(lines))
    return;
  if (!FLeadingName)
    FLeadingName = CommandName(lines);
  FUtf8 = QByteArray();
  FLong = false;
  FContinued = true;
  FJoinNext = false;
  FBlankLines = blanks;
}

void TScriptSplitter::HandOutBlankLines() {
  // A run of N empty lines is handed out as N - 1 line breaks, a thousand lines at most at a
  // time.
  constexpr qint64 most = 1000;
  qint64 left = std::exchange(FBlankLines, 0);
  for (;;) {
    const qint64 lines = std::min(left, most);
    if (lines == 0)
      return;
    const QByteArray breaks(qsizetype(lines - 1), '\n');
    if (!FLeadingSink(breaks)) {
      // Not taken after all: the command keeps them.
      for (qint64 i = 0; i < left; ++i)
        AppendText(ScriptLineBreak);
      return;
    }
    left -= lines;
  }
}

void TScriptSplitter::TakeWords(const TStatementHead &Words) {
  FWordsFrom = FBare.TextView().size();
  FWords = Words;
  FIsSQL = IsSQLStatement(FWords);
  if (HasKindWords())
    FBare.DropText();
}

void TScriptSplitter::AppendBare(QStringView Line) {
  // A line this long while the words are still wanted goes in cut in two, between two digits
  // (no mark of a comment or a quote holds one, so the filter reads the two as it reads the
  // whole), the words taken after the first part when it holds all of them: the filter then
  // keeps no text of the rest. A one-line statement of 48 MiB was otherwise kept whole as text
  // of 96 MiB beside its command.
  constexpr qsizetype longLine = qsizetype(1) << 16;
  qsizetype cut = -1;
  if (!HasKindWords() && Line.size() > 2 * longLine)
    for (qsizetype i = longLine; cut < 0 && i < 2 * longLine; ++i)
      if (Line[i - 1].isDigit() && Line[i].isDigit() && Line[i - 1].unicode() < 0x80 &&
          Line[i].unicode() < 0x80)
        cut = i;
  if (cut < 0) {
    FBare.Append(Line);
    return;
  }
  FBare.Append(Line.first(cut));
  if (const qsizetype end = TStatementHead::End(FBare.TextView()); end >= 0)
    TakeWords(TStatementHead(FBare.TextView().first(end)));
  FBare.Append(Line.sliced(cut));
}

void TScriptSplitter::AppendText(QStringView Piece) {
  if (!FLong) {
    if (FText.size() + Piece.size() <= LongCommandChars) {
      FText += Piece;
      return;
    }
    // The piece that makes the text long goes straight into UTF-8: a long line (one statement
    // of 48 MiB on one line) is never held as text of twice its size first.
    FUtf8 = FText.toUtf8();
    FText = QString();
    FLong = true;
  }
  if (Piece.isEmpty())
    return;
  // Encoded straight into the buffer's end: no piece is made for each line.
  const qsizetype size = FUtf8.size();
  FUtf8.resize(size + Piece.size() * 3);
  QStringEncoder encoder(QStringEncoder::Utf8);
  char *end = encoder.appendToBuffer(FUtf8.data() + size, Piece);
  FUtf8.truncate(end - FUtf8.constData());
}

void TScriptSplitter::Restart() {
  FText = QString();
  FUtf8 = QByteArray();
  FLong = false;
  FTerminator = u';';
  FStarted = false;
  FTextLine = -1;
  FOpeningsSeen = 0;
  FBare.Clear();
  FWords = TStatementHead();
  FWordsFrom = -1;
  FIsSQL = false;
  FContinued = false;
  FJoinNext = true;
  FBlankLines = 0;
  FLeadingName.reset();
}
