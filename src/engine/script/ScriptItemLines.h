// A script item's bytes, given a piece at a time as they are unpacked, cut into the lines the
// script runner reads (where ForEachLine cuts them), so that an item is never held whole: only
// the line that runs on from one piece into the next is kept.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

class TScriptItemLines {
public:
  // Takes each line with its own line break at its end (CR LF, LF or CR; none for the last
  // line); false stops the cutting. The view is valid only during the call.
  using TSink = std::function<bool(QByteArrayView Line)>;

  explicit TScriptItemLines(TSink Sink) : FSink(std::move(Sink)) {}
  // The next piece of the item's bytes. A UTF-8 byte-order mark at the item's start (an
  // editor's mark, left when the item was not converted) is no part of its first line. False
  // once the sink stopped.
  bool Add(QByteArrayView Piece);
  // After the last piece: hands the last line, the piece after the last line break (empty when
  // the item ends with one). False when the sink stopped.
  bool Finish();
  // How many lines were handed to the sink so far: while the sink runs, the number (from 1) of
  // the line it was handed.
  qint64 Lines() const { return FLines; }

private:
  bool emit(QByteArrayView Line);
  // Cuts Piece, which starts a line unless the carried part starts it.
  bool cut(QByteArrayView Piece);

  TSink FSink;
  // The start of a line whose end is in a later piece; with FCarriedCR, a whole line that ends
  // with CR, which an LF at the next piece's start still belongs to.
  QByteArray FCarry;
  bool FCarriedCR = false;
  // The item's first bytes, until there are enough to tell a byte-order mark.
  QByteArray FHead;
  bool FHeadDone = false;
  qint64 FLines = 0;
};

// An item read through by Read, which hands its bytes a piece at a time to the sink it is given
// (false from that sink stops it) and says false when it was stopped; its lines go to Sink with
// their numbers from 1, as TScriptItemLines cuts them. False when Sink stopped the reading.
using TItemPieceSink = std::function<bool(QByteArrayView Piece)>;
using TItemReader = std::function<bool(const TItemPieceSink &Sink)>;
bool ForEachItemLine(const TItemReader &Read,
                     const std::function<bool(qint64 Number, QByteArrayView Line)> &Sink);

// The number (from 1) of the first line of the item Read reads that holds Byte, numbered as
// TScriptItemLines numbers them; 0 when no line does. Nothing of the item is held: a line is
// never gathered, however long.
qint64 FirstItemLineWith(const TItemReader &Read, char Byte);
