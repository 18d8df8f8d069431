// The pages of a buffer read through are given back (they read as zeros), those not yet read
// are kept, and a buffer another holder shares, or a short one, is never touched.
#include "platform/ReadThrough.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadThrough, GivesBackOnlyWhatWasReadOfABufferItsReaderAloneHolds) {
  const qsizetype size = 8 * qsizetype(TReadThrough::Step);
  const struct {
    const char *Title;
    qsizetype Size;
    bool Shared;
    bool GivesBack;
  } cases[] = {
      {"a buffer of its reader alone", size, false, true},
      {"a buffer shared with another holder", size, true, false},
      {"a buffer shorter than two steps", qsizetype(TReadThrough::Step), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Title);
    QByteArray bytes(c.Size, 'a');
    QByteArray other;
    if (c.Shared)
      other = bytes;
    TReadThrough pages(bytes);
    const char *begin = bytes.constData();
    const qsizetype readTo = c.Size / 2 + 100;
    for (qsizetype at = 0; at <= readTo; at += 4096)
      pages.ReadUpTo(begin + at);
    pages.ReadUpTo(begin + readTo);
    // Somewhere well inside what was read (past the first page, whose start may be shared with
    // what lies before the buffer), and everything from the read point on.
    EXPECT_EQ(bytes.at(c.Size / 4), c.GivesBack ? '\0' : 'a');
    EXPECT_EQ(bytes.mid(readTo).count('a'), c.Size - readTo);
    if (c.Shared) {
      EXPECT_EQ(other.count('a'), c.Size);
    }
  }
}

} // namespace
