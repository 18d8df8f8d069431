// One table of statement texts with the comments and quoted texts the SQL lexer finds in them,
// shared by every reader of those spans: the lexer itself and this layer's translation (the
// client layer's tests), the script language's comment filter, its reader of leading comments
// and its substitution of variables (the script's tests). Each reader's answer follows from the
// spans; a row where a reader deliberately answers otherwise gives that answer and why.
#pragma once

#include "doa/SqlLexer.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <vector>

// The readers of the spans whose answers the tests compare with the lexer's.
enum class TSqlSpanReader {
  // The lexer read over the UTF-8 bytes of the text: the same spans as over its characters.
  LexerUtf8,
  // The translation's text without comments (WithoutComments): each comment a blank, trimmed.
  ServerWithoutComments,
  // The translation's quoted pieces (ForEachSqlPiece), joined by " | ".
  ServerQuotedPieces,
  // The script's text without comments (RemoveComments): comments taken out, trimmed.
  ScriptWithoutComments,
  // What the script's comment filter says the text ends inside of: "nothing", "a quoted text",
  // "a quoted name" or "a comment" (a line comment ends with its text).
  ScriptEndsInside,
  // The text from the script's LeadingCommentsEnd on, over its characters and over its UTF-8.
  ScriptLeadingComments,
  ScriptLeadingCommentsUtf8,
  // The script's substitution with V=X: each "&v" outside comments (quotes hide none) is "X".
  Substitution,
};

inline const char *SqlSpanReaderName(TSqlSpanReader Reader) {
  switch (Reader) {
  case TSqlSpanReader::LexerUtf8:
    return "the lexer over UTF-8";
  case TSqlSpanReader::ServerWithoutComments:
    return "the translation's text without comments";
  case TSqlSpanReader::ServerQuotedPieces:
    return "the translation's quoted pieces";
  case TSqlSpanReader::ScriptWithoutComments:
    return "the script's text without comments";
  case TSqlSpanReader::ScriptEndsInside:
    return "what the script's filter ends inside of";
  case TSqlSpanReader::ScriptLeadingComments:
    return "the script's leading comments";
  case TSqlSpanReader::ScriptLeadingCommentsUtf8:
    return "the script's leading comments in UTF-8";
  case TSqlSpanReader::Substitution:
    return "the script's substitution";
  }
  return "?";
}

// A reader's answer for a row where it reads the text otherwise than the lexer.
struct TSqlSpanDifference {
  TSqlSpanReader Reader;
  const char *Answer;
  const char *Because;
};

struct TSqlSpanCase {
  const char *Title;
  const char *Text;
  // Under each UTF-16 unit of Text (two under a character outside the basic plane), the span it
  // lies in: ' ' none, 'c' a block comment, 'l' a line comment, 's' a literal, 'e' an escaped
  // literal, 'n' a quoted name, 'q' a q-quote, 'd' a dollar-quoted body.
  const char *Spans;
  // What the text ends inside of: a span never closed runs to its end.
  TSqlSpanKind EndsInside = TSqlSpanKind::None;
  std::vector<TSqlSpanDifference> Differences = {};
};

inline void PrintTo(TSqlSpanKind Kind, std::ostream *Out) {
  static const char *const names[] = {"nothing",   "a line comment",      "a block comment",
                                      "a literal", "an escaped literal",  "a quoted name",
                                      "a q-quote", "a dollar-quoted body"};
  *Out << names[int(Kind)];
}

inline std::ostream &operator<<(std::ostream &Out, const TSqlSpanCase &Case) {
  return Out << Case.Title;
}

inline const std::vector<TSqlSpanCase> &SqlSpanCases() {
  using K = TSqlSpanKind;
  using R = TSqlSpanReader;
  const char *const oracleMarksOnly = "the script language reads Oracle's marks only: a block "
                                      "ends at its slash line, not at its quotes";
  static const std::vector<TSqlSpanCase> cases = {
      {"plain text holds no span", "select 1 from dual", "                  "},
      {"a slash and a minus alone open nothing", "a / b - c", "         "},
      {"a block comment ends at its first star slash since comments do not nest",
       "a /* b /* c */ d */ e", "  cccccccccccc       "},
      {"the slash of the opening mark does not close the comment", "/*/ a */ b", "cccccccc  "},
      {"a block comment never closed runs to the end", "a /* b", "  cccc", K::BlockComment},
      {"a line comment ends at LF", "a -- b\nc", "  llll  "},
      {"a line comment ends at CR", "a -- b\rc", "  llll  "},
      {"a line comment ends at CR LF",
       "a -- b\r\nc",
       "  llll   ",
       K::None,
       {{R::ScriptWithoutComments, "a \nc",
         "the filter takes the CR of CR LF with the comment: the break left after a comment "
         "is one character, as the splitter's commands always had it"}}},
      {"a line comment runs to the end of the text", "a -- b", "  llll", K::LineComment},
      {"leading blanks and comments end at the first word", "  /* a */ -- b\n  select 1",
       "  ccccccc llll           "},
      {"a hint is a comment like any other", "/*+ full(t) */ select", "cccccccccccccc       "},
      {"leading comments in Ukrainian are counted in characters and in bytes",
       "-- коментар\r\n/* ї */ update t", "lllllllllll  ccccccc         "},
      {"comment marks inside a literal are text",
       "select '--', &v from t",
       "       ssss           ",
       K::None,
       {{R::Substitution, "select '--', &v from t",
         "substitution reads comment marks alone, quotes aside (a variable inside a literal is "
         "replaced): a mark inside a literal opens a comment for it"}}},
      {"a doubled quote stays inside a literal", "'it''s' -- c", "sssssss llll", K::LineComment},
      {"a backslash in a plain literal escapes nothing", "'a\\' -- c", "ssss llll", K::LineComment},
      {"a backslash in an escaped literal keeps the quote after it inside", "E'a\\' -- b' -- c",
       "eeeeeeeeeee llll", K::LineComment},
      {"an E inside a word opens no escaped literal", "we'x' y", "  sss  "},
      {"a literal never closed runs to the end", "'open -- string", "sssssssssssssss", K::Literal},
      {"a quoted name hides comment marks", "\"a/*b\" /* c */ d", "nnnnnn ccccccc  "},
      {"a doubled double quote stays inside a quoted name", "\"A \"\"B\" c", "nnnnnnn  "},
      {"a quoted name never closed runs to the end", "\"open", "nnnnn", K::QuotedName},
      {"a q-quote ends at its closing bracket and quote", "x q'[ -- it's /* ]' y -- z",
       "  qqqqqqqqqqqqqqqqq   llll", K::LineComment},
      {"an nq-quote is a q-quote too", "nq'<a'b>' -- c", "qqqqqqqqq llll", K::LineComment},
      {"a q-quote of any other delimiter closes with the same one", "q'!a'b!' c", "qqqqqqqq  "},
      {"a q-quote delimiter beyond ASCII closes with the same character", "q'ї a'b ї' c",
       "qqqqqqqqqq  "},
      {"a q-quote delimiter outside the basic plane closes with the same character",
       "q'\U0001D11E a'b \U0001D11E' c", "qqqqqqqqqqqq  "},
      {"a q-quote delimiter outside the basic plane is not closed by another sharing its first "
       "half",
       "q'\U0001D11E \U0001D11F' \U0001D11E' c", "qqqqqqqqqqqq  "},
      {"a q inside a word opens no q-quote", "seq'x' y", "   sss  "},
      {"a blank is no q-quote delimiter", "q' a' b", " ssss  "},
      {"a q-quote never closed runs to the end", "q'(never", "qqqqqqqq", K::QQuote},
      {"variables outside comments are replaced and inside quoted texts too",
       "select '&v', q'[&v]', &v -- &v", "       ssss  qqqqqqq     lllll", K::LineComment},
      {"a comment over lines ends for substitution at the line break",
       "/* a\r\n&v */",
       "ccccccccccc",
       K::None,
       {{R::Substitution, "/* a\r\nX */",
         "substitution ends a comment at the first line break: it reads a command as the lines "
         "a user typed"}}},
      {"a line comment ends for substitution at a star slash",
       "-- a */ &v",
       "llllllllll",
       K::LineComment,
       {{R::Substitution, "-- a */ X",
         "substitution ends a comment at the first star slash or line break, whichever "
         "comes first, of either kind of comment"}}},
      {"a dollar-quoted body hides comment marks",
       "do $$ -- x $$; -- y",
       "   dddddddddd  llll",
       K::LineComment,
       {{R::ScriptWithoutComments, "do $$", oracleMarksOnly}}},
      {"a tagged dollar quote ends at the same tag",
       "$a$ $$ /* $a$ x",
       "ddddddddddddd  ",
       K::None,
       {{R::ScriptWithoutComments, "$a$ $$", oracleMarksOnly},
        {R::ScriptEndsInside, "a comment", oracleMarksOnly}}},
      {"a digit after a dollar makes a parameter not a tag", "$1 -- c", "   llll", K::LineComment},
  };
  return cases;
}

// Where the lexer finds each span of a text, reading from its start: at each unit outside a span
// it asks for one of Oracle's marks, then for a dollar quote. Positions are the view's own units.
struct TSqlSpanFound {
  qsizetype Begin = 0;
  qsizetype End = 0; // the text's size for a span never closed
  TSqlSpanKind Kind = TSqlSpanKind::None;
  bool Closed = true;
};
template <typename TView> std::vector<TSqlSpanFound> SqlLexerSpans(TView Text) {
  std::vector<TSqlSpanFound> spans;
  for (qsizetype i = 0; i < Text.size();) {
    TSqlSpanOpening open = SqlSpanOpening(Text, i);
    if (open.Kind == TSqlSpanKind::None)
      open = SqlDollarQuoteOpening(Text, i);
    if (open.Kind == TSqlSpanKind::None) {
      ++i;
      continue;
    }
    const qsizetype end = SqlSpanEnd(Text, i + open.Length, open);
    spans.push_back({i, end < 0 ? Text.size() : end, open.Kind, end >= 0});
    i = end < 0 ? Text.size() : end;
  }
  return spans;
}

inline char SqlSpanMark(TSqlSpanKind Kind) {
  switch (Kind) {
  case TSqlSpanKind::BlockComment:
    return 'c';
  case TSqlSpanKind::LineComment:
    return 'l';
  case TSqlSpanKind::Literal:
    return 's';
  case TSqlSpanKind::EscapedLiteral:
    return 'e';
  case TSqlSpanKind::QuotedName:
    return 'n';
  case TSqlSpanKind::QQuote:
    return 'q';
  case TSqlSpanKind::DollarQuoted:
    return 'd';
  case TSqlSpanKind::None:
    break;
  }
  return ' ';
}

// The spans as a row writes them, under the Size characters of its text; Units maps a position
// of the view the spans were found in to a position in the text's characters.
template <typename TUnits>
QString SqlSpanMarks(const std::vector<TSqlSpanFound> &Spans, qsizetype Size, TUnits &&Units) {
  QString marks(Size, u' ');
  for (const TSqlSpanFound &span : Spans)
    for (qsizetype i = Units(span.Begin); i < Units(span.End); ++i)
      marks[i] = QLatin1Char(SqlSpanMark(span.Kind));
  return marks;
}

// What a text ends inside of, by the lexer's spans.
inline TSqlSpanKind SqlSpansEndInside(const std::vector<TSqlSpanFound> &Spans) {
  return Spans.empty() || Spans.back().Closed ? TSqlSpanKind::None : Spans.back().Kind;
}

// A reader's answer as the row's spans give it (before any difference the row notes).
inline QString SqlSpanDerivedAnswer(const TSqlSpanCase &Case, TSqlSpanReader Reader) {
  const QString text = QString::fromUtf8(Case.Text);
  const QString marks = QString::fromUtf8(Case.Spans);
  const auto inComment = [&](qsizetype I) { return marks[I] == u'c' || marks[I] == u'l'; };
  const auto trimmed = [](QString Text) {
    while (!Text.isEmpty() && Text.back().unicode() <= 0x20)
      Text.chop(1);
    qsizetype b = 0;
    while (b < Text.size() && Text[b].unicode() <= 0x20)
      ++b;
    return Text.mid(b);
  };
  QString out;
  switch (Reader) {
  case TSqlSpanReader::LexerUtf8:
    return marks;
  case TSqlSpanReader::ServerWithoutComments:
    // Each comment one blank.
    for (qsizetype i = 0; i < text.size(); ++i)
      if (!inComment(i))
        out += text[i];
      else if (i == 0 || marks[i - 1] != marks[i])
        out += u' ';
    return out.trimmed();
  case TSqlSpanReader::ServerQuotedPieces: {
    QStringList pieces;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (marks[i] == u' ' || inComment(i))
        continue;
      if (i == 0 || marks[i - 1] != marks[i])
        pieces.append(QString());
      pieces.last() += text[i];
    }
    return pieces.join(QStringLiteral(" | "));
  }
  case TSqlSpanReader::ScriptWithoutComments:
    for (qsizetype i = 0; i < text.size(); ++i)
      if (!inComment(i))
        out += text[i];
    return trimmed(out);
  case TSqlSpanReader::ScriptEndsInside:
    switch (Case.EndsInside) {
    case TSqlSpanKind::Literal:
    case TSqlSpanKind::EscapedLiteral:
    case TSqlSpanKind::QQuote:
    case TSqlSpanKind::DollarQuoted:
      return QStringLiteral("a quoted text");
    case TSqlSpanKind::QuotedName:
      return QStringLiteral("a quoted name");
    case TSqlSpanKind::BlockComment:
      return QStringLiteral("a comment");
    case TSqlSpanKind::LineComment:
    case TSqlSpanKind::None:
      break;
    }
    return QStringLiteral("nothing");
  case TSqlSpanReader::ScriptLeadingComments:
  case TSqlSpanReader::ScriptLeadingCommentsUtf8: {
    qsizetype i = 0;
    while (i < text.size() && (text[i].unicode() <= 0x20 || inComment(i)))
      ++i;
    return text.mid(i);
  }
  case TSqlSpanReader::Substitution:
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'v' && !inComment(i)) {
        out += u'X';
        ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  return out;
}

// The row's noted difference for a reader, if it has one.
inline const TSqlSpanDifference *SqlSpanDifference(const TSqlSpanCase &Case,
                                                   TSqlSpanReader Reader) {
  for (const TSqlSpanDifference &d : Case.Differences)
    if (d.Reader == Reader)
      return &d;
  return nullptr;
}

// Checks each of Readers on a row: its answer (Read(reader, text)) is the one the spans give, or
// the one the row notes for it, which must then differ from the spans' (a note that no longer
// holds is a fault of the table).
template <typename TRead>
void ExpectSqlSpanReaders(const TSqlSpanCase &Case, std::initializer_list<TSqlSpanReader> Readers,
                          TRead &&Read) {
  const QString text = QString::fromUtf8(Case.Text);
  for (const TSqlSpanReader reader : Readers) {
    SCOPED_TRACE(SqlSpanReaderName(reader));
    const QString derived = SqlSpanDerivedAnswer(Case, reader);
    const TSqlSpanDifference *difference = SqlSpanDifference(Case, reader);
    if (!difference) {
      EXPECT_EQ(Read(reader, text).toStdString(), derived.toStdString());
      continue;
    }
    SCOPED_TRACE(std::string("expected to differ, because ") + difference->Because);
    const QString answer = QString::fromUtf8(difference->Answer);
    EXPECT_NE(answer.toStdString(), derived.toStdString());
    EXPECT_EQ(Read(reader, text).toStdString(), answer.toStdString());
  }
}
