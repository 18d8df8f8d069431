// Where lines end: one rule for text and for single-byte bytes, with and without the piece after
// a final line break.
#include "CaseName.h"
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
  // Percent-encoding shows CR and LF visibly in failure output.
  return os << QByteArray(c.Text).toPercentEncoding().constData();
}

// CR LF counts as one break and a lone CR or LF as one each, so "a\n\rb" has an empty line
// between. An empty text has no lines but one empty piece.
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
    // The byte form is compared through fromLatin1, one character per byte, against the same
    // Pieces, which works because every case text is ASCII.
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
  // The sink returns false on the second line (2 < 2 is false), so "c" is never handed out and
  // ForEachLine itself returns false.
  EXPECT_FALSE(ForEachLine(QStringView(u"a\nb\nc"), [&seen](QStringView Line) {
    seen.append(Line.toString());
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, QStringList({"a", "b"}));
}

struct LineOfCase {
  const char *Title;
  const char *Text;
  qsizetype At;
  qsizetype Line;
};

std::ostream &operator<<(std::ostream &os, const LineOfCase &c) { return os << c.Title; }

class LineOfTest : public ::testing::TestWithParam<LineOfCase> {};

TEST_P(LineOfTest, CountsLinesAsForEachLineCutsThem) {
  const LineOfCase &c = GetParam();
  EXPECT_EQ(LineOf(QByteArrayView(c.Text), c.At), c.Line);
  EXPECT_EQ(LineOf(QStringView(QString::fromLatin1(c.Text)), c.At), c.Line);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineOfTest,
    ::testing::Values(LineOfCase{"the first unit of a text is on line one", "abc", 0, 1},
                      LineOfCase{"an empty text has one line", "", 0, 1},
                      LineOfCase{"the unit after LF starts the next line", "a\nb", 2, 2},
                      LineOfCase{"the unit after CR starts the next line", "a\rb", 2, 2},
                      LineOfCase{"the CR of CR LF ends its own line", "a\r\nb", 1, 1},
                      LineOfCase{"the LF of CR LF ends the same line as its CR", "a\r\nb", 2, 1},
                      LineOfCase{"the unit after CR LF starts the next line", "a\r\nb", 3, 2},
                      LineOfCase{"LF then CR are two line breaks", "a\n\rb", 3, 3},
                      LineOfCase{"empty lines are counted", "\n\n\nx", 3, 4},
                      LineOfCase{"past a final break the text's end is on the empty last line",
                                 "a\r", 2, 2}),
    CaseTitle());

} // namespace
