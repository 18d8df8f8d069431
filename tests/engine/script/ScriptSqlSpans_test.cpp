// The script language's readers of comments and quoted texts against the shared table of spans
// the SQL lexer finds: its comment filter, its reader of leading comments and its substitution.
#include "CaseName.h"
#include "SqlSpanCases.h"
#include "engine/script/OracleScriptText.h"

#include <gtest/gtest.h>

namespace {

// Feeds the whole text to a fresh comment filter in one call and names what the text is left open
// inside. None breaks out of the switch, so a text that closes everything it opens reads as
// "nothing".
QString endsInside(const QString &Text) {
  TScriptCommentFilter filter;
  filter.Append(Text);
  switch (filter.Open()) {
  case TScriptCommentFilter::TOpen::SingleQuote:
    return QStringLiteral("a quoted text");
  case TScriptCommentFilter::TOpen::DoubleQuote:
    return QStringLiteral("a quoted name");
  case TScriptCommentFilter::TOpen::Comment:
    return QStringLiteral("a comment");
  case TScriptCommentFilter::TOpen::None:
    break;
  }
  return QStringLiteral("nothing");
}

// Maps each reader in the shared table to the script function it stands for. LeadingCommentsEnd
// gives an offset, and the text from that offset on is what remains after the leading comments.
// The UTF-8 twin cuts the encoded bytes at its offset before decoding them back. Substitution runs
// with the single definition V=X. Any other reader gets a fixed text.
QString read(TSqlSpanReader Reader, const QString &Text) {
  switch (Reader) {
  case TSqlSpanReader::ScriptWithoutComments:
    return RemoveComments(Text);
  case TSqlSpanReader::ScriptEndsInside:
    return endsInside(Text);
  case TSqlSpanReader::ScriptLeadingComments:
    return Text.mid(LeadingCommentsEnd(QStringView(Text)));
  case TSqlSpanReader::ScriptLeadingCommentsUtf8: {
    const QByteArray utf8 = Text.toUtf8();
    return QString::fromUtf8(utf8.mid(LeadingCommentsEnd(QByteArrayView(utf8))));
  }
  case TSqlSpanReader::Substitution:
    return ReplaceSubstitutionVariables(Text, {QStringLiteral("V=X")});
  default:
    return QStringLiteral("not a reader of the script language");
  }
}

class ScriptSqlSpansTest : public ::testing::TestWithParam<TSqlSpanCase> {};

// Only these five readers are run against each case, all through read above.
TEST_P(ScriptSqlSpansTest, ReadersOfTheScriptAgreeWithTheLexerOrSayWhyNot) {
  ExpectSqlSpanReaders(GetParam(),
                       {TSqlSpanReader::ScriptWithoutComments, TSqlSpanReader::ScriptEndsInside,
                        TSqlSpanReader::ScriptLeadingComments,
                        TSqlSpanReader::ScriptLeadingCommentsUtf8, TSqlSpanReader::Substitution},
                       read);
}

// Each case of the shared span table becomes one test, named through CaseTitle.
INSTANTIATE_TEST_SUITE_P(Texts, ScriptSqlSpansTest, ::testing::ValuesIn(SqlSpanCases()),
                         CaseTitle());

} // namespace
