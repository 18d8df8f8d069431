#include "engine/script/ScriptItemLines.h"

#include "platform/WaitHook.h"

#include <utility>

namespace {

const QByteArrayView kByteOrderMark("\xEF\xBB\xBF", 3);

// Above this, a carried line's room is given back once the line went out, not kept for the
// next: a long one-line statement would otherwise hold its size to the item's end.
constexpr qsizetype kKeptCarry = qsizetype(1) << 16;

} // namespace

bool TScriptItemLines::emit(QByteArrayView Line) {
  ++FLines;
  return FSink(Line);
}

bool TScriptItemLines::Add(QByteArrayView Piece) {
  if (!FHeadDone) {
    // The mark is three bytes; a first piece shorter than that waits for the next.
    FHead.append(Piece);
    if (FHead.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(FHead))
      return true;
    FHeadDone = true;
    const QByteArray head = std::exchange(FHead, QByteArray());
    return cut(QByteArrayView(head).startsWith(kByteOrderMark)
                   ? QByteArrayView(head).sliced(kByteOrderMark.size())
                   : QByteArrayView(head));
  }
  return cut(Piece);
}

bool TScriptItemLines::cut(QByteArrayView Piece) {
  qsizetype start = 0;
  const qsizetype n = Piece.size();
  const auto dropCarry = [this] {
    if (FCarry.capacity() > kKeptCarry)
      FCarry = QByteArray();
    else
      FCarry.resize(0);
  };
  if (FCarriedCR) {
    FCarriedCR = false;
    if (n > 0 && Piece[0] == '\n') {
      FCarry.append('\n');
      start = 1;
    }
    const bool more = emit(FCarry);
    dropCarry();
    if (!more)
      return false;
  }
  for (qsizetype i = start; i < n; ++i) {
    const char c = Piece[i];
    if (c != '\r' && c != '\n')
      continue;
    if (c == '\r' && i + 1 == n) {
      // Whether an LF follows is for the next piece to tell.
      FCarry.append(Piece.sliced(start));
      FCarriedCR = true;
      return true;
    }
    const qsizetype end = c == '\r' && Piece[i + 1] == '\n' ? i + 2 : i + 1;
    bool more = true;
    if (FCarry.isEmpty()) {
      more = emit(Piece.sliced(start, end - start));
    } else {
      FCarry.append(Piece.sliced(start, end - start));
      more = emit(FCarry);
      dropCarry();
    }
    if (!more)
      return false;
    start = end;
    i = end - 1;
  }
  FCarry.append(Piece.sliced(start));
  return true;
}

bool TScriptItemLines::Finish() {
  if (!FHeadDone) {
    FHeadDone = true;
    const QByteArray head = std::exchange(FHead, QByteArray());
    if (!cut(head))
      return false;
  }
  if (FCarriedCR) {
    FCarriedCR = false;
    const bool more = emit(FCarry);
    FCarry = QByteArray();
    if (!more)
      return false;
  }
  const QByteArray last = std::exchange(FCarry, QByteArray());
  return emit(last);
}

bool ForEachItemLine(const TItemReader &Read,
                     const std::function<bool(qint64 Number, QByteArrayView Line)> &Sink) {
  qint64 number = 0;
  TScriptItemLines lines([&](QByteArrayView Line) { return Sink(++number, Line); });
  // A long item is read for seconds (its check before the run, a long run of comment lines
  // that only goes to the log): a window waiting for it answers meanwhile, so that a Stop is
  // taken while it is read and seen before the item's next line.
  return Read([&lines](QByteArrayView Piece) {
           ServeWaitHook();
           return lines.Add(Piece);
         }) &&
         lines.Finish();
}

qint64 FirstItemLineWith(const TItemReader &Read, char Byte) {
  qint64 line = 1;
  qint64 found = 0;
  bool afterCR = false; // an LF right after a CR ends no line of its own
  // The check before the run reads a long item for seconds: a window waiting for it answers
  // meanwhile, as it does while the item's lines are read.
  Read([&](QByteArrayView Piece) {
    ServeWaitHook();
    const qsizetype at = Piece.indexOf(Byte);
    for (const char c : at < 0 ? Piece : Piece.first(at)) {
      if (c == '\r' || (c == '\n' && !afterCR))
        ++line;
      afterCR = c == '\r';
    }
    if (at >= 0)
      found = line;
    return at < 0;
  });
  return found;
}
