// The SQL lexer against the shared table of spans, over a text's characters and over its UTF-8,
// and this layer's readers of those spans: the text without comments and the quoted pieces.
#include "CaseName.h"
#include "SqlSpanCases.h"
#include "doa/SqlLexer.h"
#include "doa/SqlText.h"

#include <gtest/gtest.h>

namespace {

class SqlLexerTest : public ::testing::TestWithParam<TSqlSpanCase> {};

TEST_P(SqlLexerTest, FindsEachSpanWhereTheRowMarksIt) {
  const TSqlSpanCase &c = GetParam();
  const QString text = QString::fromUtf8(c.Text);
  const std::vector<TSqlSpanFound> spans = SqlLexerSpans(QStringView(text));
  EXPECT_EQ(SqlSpanMarks(spans, text.size(), [](qsizetype I) { return I; }).toStdString(), c.Spans)
      << c.Text;
  EXPECT_EQ(SqlSpansEndInside(spans), c.EndsInside) << c.Text;
}

QString quotedPieces(const QString &Text) {
  QStringList pieces;
  ForEachSqlPiece(Text, [&](const TSqlPiece &Piece) {
    if (Piece.Kind == TSqlPiece::Quoted)
      pieces.append(Text.mid(Piece.Begin, Piece.End - Piece.Begin));
  });
  return pieces.join(QStringLiteral(" | "));
}

// The lexer's spans over UTF-8, each byte position taken back to the character it is in.
QString utf8Marks(const QString &Text) {
  const QByteArray utf8 = Text.toUtf8();
  const std::vector<TSqlSpanFound> spans = SqlLexerSpans(QByteArrayView(utf8));
  return SqlSpanMarks(spans, Text.size(),
                      [&](qsizetype Byte) { return QString::fromUtf8(utf8.first(Byte)).size(); });
}

TEST_P(SqlLexerTest, ReadersOfTheClientLayerAgreeOrSayWhyNot) {
  ExpectSqlSpanReaders(GetParam(),
                       {TSqlSpanReader::LexerUtf8, TSqlSpanReader::ServerWithoutComments,
                        TSqlSpanReader::ServerQuotedPieces},
                       [](TSqlSpanReader Reader, const QString &Text) {
                         switch (Reader) {
                         case TSqlSpanReader::LexerUtf8:
                           return utf8Marks(Text);
                         case TSqlSpanReader::ServerWithoutComments:
                           return WithoutComments(Text);
                         case TSqlSpanReader::ServerQuotedPieces:
                           return quotedPieces(Text);
                         default:
                           return QStringLiteral("not a reader of this layer");
                         }
                       });
}

INSTANTIATE_TEST_SUITE_P(Texts, SqlLexerTest, ::testing::ValuesIn(SqlSpanCases()), CaseTitle());

} // namespace
