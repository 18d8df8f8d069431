// Where lines end: one rule for text and for single-byte bytes, with and without the piece after
// a final line break.
#include "platform/TextLines.h"

#include <QByteArrayView>
#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char *Text;
  QStringList Lines;  // TextLines: a final line break adds no line
  QStringList Pieces; // ForEachLine: the piece after the last break too
};

std::ostream &operator<<(std::ostream &os, const LineCase &c) {
  return os << QByteArray(c.Text).toPercentEncoding().constData();
}

const LineCase kCases[] = {
    {"", {}, {""}},
    {"a", {"a"}, {"a"}},
    {"a\r\nb", {"a", "b"}, {"a", "b"}},
    {"a\rb\nc", {"a", "b", "c"}, {"a", "b", "c"}},
    {"a\r\n", {"a"}, {"a", ""}},
    {"a\r\n\r\n", {"a", ""}, {"a", "", ""}},
    {"\n\na", {"", "", "a"}, {"", "", "a"}},
    {"a\n\rb", {"a", "", "b"}, {"a", "", "b"}},
};

TEST(TextLines, CutsAtEveryKindOfLineBreak) {
  for (const LineCase &c : kCases)
    EXPECT_EQ(TextLines(QString::fromUtf8(c.Text)), c.Lines) << c;
}

TEST(ForEachLine, HandsOutThePieceAfterTheLastBreakAsTextAndAsBytes) {
  for (const LineCase &c : kCases) {
    QStringList text, bytes;
    ForEachLine(QStringView(QString::fromUtf8(c.Text)), [&text](QStringView Line) {
      text.append(Line.toString());
      return true;
    });
    ForEachLine(QByteArrayView(c.Text), [&bytes](QByteArrayView Line) {
      bytes.append(QString::fromLatin1(Line));
      return true;
    });
    EXPECT_EQ(text, c.Pieces) << c;
    EXPECT_EQ(bytes, c.Pieces) << c;
  }
}

TEST(ForEachLine, StopsWhenTheSinkSaysSo) {
  QStringList seen;
  EXPECT_FALSE(ForEachLine(QStringView(u"a\nb\nc"), [&seen](QStringView Line) {
    seen.append(Line.toString());
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, QStringList({"a", "b"}));
}

} // namespace
