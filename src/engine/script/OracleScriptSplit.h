// The splitter of the script language: lines go in one at a time and each command comes out as
// soon as its last line is in, so that a script can be split whole or run while it is read
// without holding more than the command being read.
#pragma once

#include "engine/script/OracleScriptText.h"
#include "platform/TextLines.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>

// A command as the splitter hands it out: the text as written, trimmed, without its closing ";"
// or "/" line (leading comments included), the index of its first line and of the line where
// its own text begins after those comments, and its kind (the command types of TOracleCommand).
struct TScriptSplitCommand {
  TScriptCommandText Text;
  int32_t Line = 0;
  int32_t TextLine = 0;
  uint8_t CommandType = 0;
  // Its opening comment lines went to the leading sink: Text holds the lines after them, not
  // trimmed at its start, possibly empty; Name, when set, is the value of a "--NAME=value" line
  // among those that went.
  bool Continued = false;
  std::optional<QString> Name;
};

// What a script's text ended inside of, and the index of the line where that began: a block
// comment or a quoted text never closed, or a block or stored program whose "/" line never
// came (its text then runs on to the end, whatever was meant to follow it).
struct TScriptOpenEnd {
  enum class TKind : uint8_t { None, Comment, SingleQuote, DoubleQuote, Block };
  TKind Kind = TKind::None;
  int32_t Line = 0;
  bool IsOpen() const { return Kind != TKind::None; }
};

class TScriptSplitter {
public:
  // Takes the next line of the script, with its own line break at its end (CR LF, LF or CR) or
  // without one (then taken for CR LF): the break joins it to the next line of its command. True
  // when it ended a command, which TakeCommand then hands out.
  bool AddLine(QStringView Line);
  // After the last line: true when text was left without its end, which TakeCommand then hands
  // out as the last command.
  bool Finish();
  // The command that AddLine or Finish announced; the splitter goes on with the next one.
  TScriptSplitCommand TakeCommand() { return std::move(FReady); }
  // After Finish: what the text ended inside of (the command Finish handed out is then cut
  // short of what its author meant).
  const TScriptOpenEnd &OpenEnd() const { return FOpenEnd; }

  // Takes the lines of a long run of comment and blank lines that opens a command, in UTF-8, the
  // first trimmed at its start; false: not taken, the command keeps them.
  using TLeadingSink = std::function<bool(QByteArrayView Utf8)>;
  // With a sink, such a run is not held until its command ends: once the command's text grows
  // past LongCommandChars while it holds nothing but comments and blank lines (no comment or
  // quote open), its lines so far (up to its last line that is not blank) go to Sink, and
  // again each time the rest grows so far; blank lines after them are counted, not held, and go
  // to Sink as line breaks (N - 1 for N lines) once a line that is not blank follows them. The
  // command then comes out Continued, even with no text left. A script's comment lines are only
  // echoed in front of their command: a line-fed run echoes them as they go, and an item of 100 MiB
  // of comment lines is never held as one command of 100 MiB (big_item_bench, case program: the
  // program's peak 51 MiB, 149 so).
  void SetLeadingSink(TLeadingSink Sink) { FLeadingSink = std::move(Sink); }

private:
  // Makes the command read so far ready; false when its text is empty and none of its lines
  // went to the leading sink.
  bool Emit(int32_t Line, bool IsSQL, QChar Terminator);
  void Restart();
  // The words read so far decide the command's kind: no later line can change it.
  bool HasKindWords() const;
  // Adds a piece to the command's text, in UTF-8 once the text is long.
  void AppendText(QStringView Piece);
  // Adds a line to the command's text without comments (FBare).
  void AppendBare(QStringView Line);
  // Takes the command's first words, read from its text without comments.
  void TakeWords(const TStatementHead &Words);

  int32_t FLineIndex = 0;
  bool FStarted = false;
  int32_t FFirstLine = 0;
  // The line where the command's text after its leading comments began; -1: not yet.
  int32_t FTextLine = -1;
  // The line where the quote or comment opened last began, and how many were opened by then.
  int32_t FOpenLine = 0;
  qsizetype FOpeningsSeen = 0;
  TScriptOpenEnd FOpenEnd;
  // The command's lines so far, joined by the splitter's line break; the command takes it when
  // it ends. (Keeping this buffer's room for the next command, and copying a short command out
  // of it, split 100,000 one-line statements no faster: 29.4 ms against 29.3 ms, split_bench.)
  QString FText;
  // A command longer than this many characters is held in UTF-8 from then on (FUtf8, FText
  // left empty): one byte for most characters of a script instead of two, in the form the
  // server is sent. Above any command written by hand, so that only a generated one (a long
  // literal, a block of many thousands of lines, many comment or empty lines) is held so.
  static constexpr qsizetype LongCommandChars = qsizetype(1) << 20;
  QByteArray FUtf8;
  bool FLong = false;
  QChar FTerminator = u';';
  // The line break the last line ended with (a view of a constant text).
  QStringView FBreak = ScriptLineBreak;
  TStatementHead FWords;
  // The length of the text without comments that FWords were read from; -1: none yet.
  qsizetype FWordsFrom = -1;
  bool FIsSQL = false;
  // The command so far without its comments, kept up to date line by line: scanning the whole
  // command again for each of its lines would cost the square of its length.
  TScriptCommentFilter FBare;
  TScriptSplitCommand FReady;
  // Hands the command's text so far to the leading sink, when it takes it.
  void HandOutLeading();
  // Hands the blank lines counted after them to the leading sink.
  void HandOutBlankLines();
  qint64 FBlankLines = 0;
  TLeadingSink FLeadingSink;
  // Lines of the command went to the leading sink; the next line then joins no line before it.
  bool FContinued = false;
  bool FJoinNext = true;
  std::optional<QString> FLeadingName;
};
