// Gives the pages of a buffer that were read through back to the system while the rest is still
// read, so that what is built from a long buffer (a script item's command, say) is never held
// whole beside the bytes it was read from: with this, 100 MiB of comment lines before one insert
// peak at 135 MiB, the process's own 32 MiB included (big_item_bench, case shapes); the item held
// beside its command would add its 100 MiB. Only for a buffer held by its reader alone and read
// once, from its start to its end; the pages given back read as zeros afterwards. A buffer
// shared with another holder, or shorter than two steps, is left alone.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class TReadThrough {
public:
  explicit TReadThrough(const QByteArray &Bytes);
  // Every byte before At was read.
  void ReadUpTo(const char *At);

  // The bytes given back at a time: fewer calls than one per line.
  static constexpr quintptr Step = quintptr(1) << 20;

private:
  quintptr roundUp(quintptr At) const { return (At + FPage - 1) & ~(FPage - 1); }
  quintptr FPage;
  quintptr FDone; // 0: nothing is given back
};
