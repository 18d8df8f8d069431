// A script item's bytes cut into lines while they come in pieces: wherever the pieces are cut,
// the lines are those of the whole item (each with its own line break, a CR at a piece's end
// waiting for the LF that may follow), a byte-order mark only at the item's start is dropped,
// and a sink that says stop ends the cutting there.
#include "engine/script/ScriptItemLines.h"

#include "CaseName.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct TLinesCase {
  const char *Title;
  QByteArray Item;
  QList<QByteArray> Lines;
};

void PrintTo(const TLinesCase &Case, std::ostream *Out) { *Out << Case.Title; }

// The lines of Item given in pieces that end at the offsets Cuts (ascending).
QList<QByteArray> cutLines(const QByteArray &Item, const std::vector<qsizetype> &Cuts) {
  QList<QByteArray> lines;
  TScriptItemLines cutter([&lines](QByteArrayView Line) {
    lines.append(Line.toByteArray());
    return true;
  });
  qsizetype from = 0;
  for (const qsizetype cut : Cuts) {
    EXPECT_TRUE(cutter.Add(QByteArrayView(Item).sliced(from, cut - from)));
    from = cut;
  }
  EXPECT_TRUE(cutter.Add(QByteArrayView(Item).sliced(from)));
  EXPECT_TRUE(cutter.Finish());
  EXPECT_EQ(cutter.Lines(), lines.size());
  return lines;
}

class ScriptItemLinesTest : public ::testing::TestWithParam<TLinesCase> {};

TEST_P(ScriptItemLinesTest, AreTheWholeItemsWhereverThePiecesEnd) {
  const TLinesCase &c = GetParam();
  EXPECT_EQ(cutLines(c.Item, {}), c.Lines) << "in one piece";
  for (qsizetype cut = 0; cut <= c.Item.size(); ++cut)
    EXPECT_EQ(cutLines(c.Item, {cut}), c.Lines) << "cut at " << cut;
  std::vector<qsizetype> everyByte;
  for (qsizetype cut = 1; cut < c.Item.size(); ++cut)
    everyByte.push_back(cut);
  EXPECT_EQ(cutLines(c.Item, everyByte), c.Lines) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptItemLinesTest,
    ::testing::Values(
        TLinesCase{
            "CR LF lines leave an empty last line", "a;\r\nbc;\r\n", {"a;\r\n", "bc;\r\n", ""}},
        TLinesCase{"LF and a lone CR end lines too", "a\nb\rc", {"a\n", "b\r", "c"}},
        TLinesCase{"a CR at the end ends its line", "a\r", {"a\r", ""}},
        TLinesCase{"a CR before CR LF ends an empty line", "a\r\r\nb", {"a\r", "\r\n", "b"}},
        TLinesCase{"an empty item is one empty line", "", {""}},
        TLinesCase{"a byte-order mark at the start is dropped",
                   "\xEF\xBB\xBFselect 1;\r\n",
                   {"select 1;\r\n", ""}},
        TLinesCase{"a byte-order mark alone leaves an empty line", "\xEF\xBB\xBF", {""}},
        TLinesCase{"part of a mark is text", "\xEF\xBBx\n", {"\xEF\xBBx\n", ""}},
        TLinesCase{"a mark after the start is text", "a\n\xEF\xBB\xBF", {"a\n", "\xEF\xBB\xBF"}},
        TLinesCase{"Windows-1251 letters and a NUL are bytes like any other",
                   QByteArray("\xEF\xF0\xE8\n\0x", 6),
                   {"\xEF\xF0\xE8\n", QByteArray("\0x", 2)}}),
    CaseTitle());

TEST(ScriptItemLines, StopsWhereTheSinkSaysStop) {
  const QByteArray item = "one\r\ntwo\r\nthree\r\nfour";
  for (const qsizetype piece : {qsizetype(1), qsizetype(4), item.size()}) {
    SCOPED_TRACE(piece);
    QList<QByteArray> lines;
    TScriptItemLines cutter([&lines](QByteArrayView Line) {
      lines.append(Line.toByteArray());
      return lines.size() < 2;
    });
    bool going = true;
    for (qsizetype at = 0; going && at < item.size(); at += piece)
      going = cutter.Add(QByteArrayView(item).sliced(at, std::min(piece, item.size() - at)));
    EXPECT_FALSE(going);
    EXPECT_EQ(lines, (QList<QByteArray>{"one\r\n", "two\r\n"}));
    EXPECT_EQ(cutter.Lines(), 2);
  }
}

// The line of the first NUL byte, found without gathering lines, numbered as the lines above
// are cut, wherever the pieces end; 0 when there is none.
struct TNulLineCase {
  const char *Title;
  QByteArray Item;
  qint64 Line;
};

void PrintTo(const TNulLineCase &Case, std::ostream *Out) { *Out << Case.Title; }

class FirstNulLineTest : public ::testing::TestWithParam<TNulLineCase> {};

TEST_P(FirstNulLineTest, IsTheLineTheCutterNumbers) {
  const TNulLineCase &c = GetParam();
  for (qsizetype cut = 0; cut <= c.Item.size(); ++cut) {
    const QByteArrayView item(c.Item);
    const auto read = [&](const TItemPieceSink &Sink) {
      return Sink(item.first(cut)) && Sink(item.sliced(cut));
    };
    EXPECT_EQ(FirstItemLineWith(read, '\0'), c.Line) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstNulLineTest,
    ::testing::Values(TNulLineCase{"none", "a;\r\nb;\r\n", 0},
                      TNulLineCase{"on the first line", QByteArray("a\0;\r\n", 5), 1},
                      TNulLineCase{"after CR LF lines", QByteArray("a\r\nb\r\n\0", 7), 3},
                      TNulLineCase{"after LF and a lone CR", QByteArray("a\nb\rc\0", 7), 3},
                      TNulLineCase{"right after a CR", QByteArray("a\r\0", 3), 2},
                      TNulLineCase{"after a CR before CR LF", QByteArray("a\r\r\n\0", 5), 3},
                      TNulLineCase{"after a byte-order mark", QByteArray("\xEF\xBB\xBF\n\0", 5), 2},
                      TNulLineCase{"the first of two", QByteArray("\n\0\n\0", 4), 2}),
    CaseTitle());

} // namespace
