#include "doa/ServerSpelling.h"

#include "doa/SqlKeywords.h"
#include "doa/SqlLexer.h"
#include "doa/SqlWalker.h"

#include <array>
#include <string_view>

using SqlWalk::keywordForm;
using SqlWalk::KeywordMaxLength;
using SqlWalk::TKeywords;
using SqlWalk::TSqlWalker;

namespace {

// Oracle's reserved words: names it never reads unquoted, so that their quoted form is the only
// spelling and stays as written.
bool isOracleReservedWord(QStringView Name) {
  static const TKeywords reserved = {
      "ACCESS",    "ADD",      "ALL",        "ALTER",      "AND",      "ANY",        "AS",
      "ASC",       "AUDIT",    "BETWEEN",    "BY",         "CHAR",     "CHECK",      "CLUSTER",
      "COLUMN",    "COMMENT",  "COMPRESS",   "CONNECT",    "CREATE",   "CURRENT",    "DATE",
      "DECIMAL",   "DEFAULT",  "DELETE",     "DESC",       "DISTINCT", "DROP",       "ELSE",
      "EXCLUSIVE", "EXISTS",   "FILE",       "FLOAT",      "FOR",      "FROM",       "GRANT",
      "GROUP",     "HAVING",   "IDENTIFIED", "IMMEDIATE",  "IN",       "INCREMENT",  "INDEX",
      "INITIAL",   "INSERT",   "INTEGER",    "INTERSECT",  "INTO",     "IS",         "LEVEL",
      "LIKE",      "LOCK",     "LONG",       "MAXEXTENTS", "MINUS",    "MLSLABEL",   "MODE",
      "MODIFY",    "NOAUDIT",  "NOCOMPRESS", "NOT",        "NOWAIT",   "NULL",       "NUMBER",
      "OF",        "OFFLINE",  "ON",         "ONLINE",     "OPTION",   "OR",         "ORDER",
      "PCTFREE",   "PRIOR",    "PRIVILEGES", "PUBLIC",     "RAW",      "RENAME",     "RESOURCE",
      "REVOKE",    "ROW",      "ROWID",      "ROWNUM",     "ROWS",     "SELECT",     "SESSION",
      "SET",       "SHARE",    "SIZE",       "SMALLINT",   "START",    "SUCCESSFUL", "SYNONYM",
      "SYSDATE",   "TABLE",    "THEN",       "TO",         "TRIGGER",  "UID",        "UNION",
      "UNIQUE",    "UPDATE",   "USER",       "VALIDATE",   "VALUES",   "VARCHAR",    "VARCHAR2",
      "VIEW",      "WHENEVER", "WHERE",      "WITH"};
  std::array<char, KeywordMaxLength> buffer;
  const std::string_view form = keywordForm(Name, false, buffer);
  return !form.empty() && reserved.contains(form);
}

// Whether a quoted name's inside is one Oracle reads as the same name unquoted.
bool isPlainUpperName(QStringView Name) {
  if (Name.isEmpty() || Name[0].unicode() < u'A' || Name[0].unicode() > u'Z')
    return false;
  for (const QChar c : Name) {
    const char16_t u = c.unicode();
    if (!((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'$' ||
          u == u'#'))
      return false;
  }
  return !isOracleReservedWord(Name);
}

} // namespace

namespace {

// Whether some "/*" may hold another "/*" before its comment ends (quotes aside, so that a
// text whose comments need no change, a script item's banner before a long block, is not
// walked for them).
template <typename TView, typename TMark> bool mayHoldNestedComment(TView SQL, TMark Open) {
  const TSqlSpanOpening comment{TSqlSpanKind::BlockComment, 2};
  for (qsizetype open = SQL.indexOf(Open); open >= 0;) {
    const qsizetype end = SqlSpanEnd(SQL, open + 2, comment);
    if (end < 0)
      return false;
    const qsizetype next = SQL.indexOf(Open, open + 2);
    if (next >= 0 && next < end - 2)
      return true;
    // Looked for again from the closing slash: "*/*" counts as one more opening, which errs on
    // the side of a walk.
    open = SQL.indexOf(Open, end - 1);
  }
  return false;
}
bool mayHoldNestedComment(const QString &SQL) {
  return mayHoldNestedComment(QStringView(SQL), QStringView(u"/*"));
}

} // namespace

bool MayNeedServerSpelling(const QByteArray &Utf8) {
  return Utf8.contains('"') || Utf8.contains("q'") || Utf8.contains("Q'") ||
         mayHoldNestedComment(QByteArrayView(Utf8), QByteArrayView("/*"));
}

QString ServerSpelling(const QString &SQL) {
  if (!SQL.contains(u'"') && !SQL.contains(u"q'", Qt::CaseInsensitive) &&
      !mayHoldNestedComment(SQL))
    return SQL;
  QString out;
  // Where the text is copied up to; nothing is copied until something changes.
  qsizetype copied = 0;
  const auto copyUpTo = [&](qsizetype At) {
    if (out.isNull())
      out.reserve(SQL.size() + 16);
    out += QStringView(SQL).mid(copied, At - copied);
    copied = At;
  };
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    const TSqlSpanOpening open = kind == TSqlWalker::pQuoted || kind == TSqlWalker::pComment
                                     ? SqlSpanOpening(SQL, i)
                                     : TSqlSpanOpening{};
    // Only a span closed within the text is changed: an unclosed one fails as written. (Only
    // one that reaches the end of the text may be unclosed.)
    const bool closed = open.Kind != TSqlSpanKind::None &&
                        (end < SQL.size() || SqlSpanEnd(SQL, i + open.Length, open) == end);
    if (closed && open.Kind == TSqlSpanKind::QuotedName &&
        isPlainUpperName(QStringView(SQL).mid(i + 1, end - i - 2))) {
      copyUpTo(i + 1);
      out += QStringView(SQL).mid(i + 1, end - i - 2).toString().toLower();
      copied = end - 1;
    } else if (closed && open.Kind == TSqlSpanKind::BlockComment) {
      // A slash inside the comment followed by a star, the closing one included, would open a
      // nested comment for the server.
      for (qsizetype j = i + 2; j < end - 2; ++j)
        if (SQL[j] == u'/' && SQL[j + 1] == u'*') {
          copyUpTo(j + 1);
          out += u' ';
        }
    } else if (closed && open.Kind == TSqlSpanKind::QQuote) {
      copyUpTo(i);
      // The closing delimiter takes CloserSize units (two for a surrogate pair), then the quote.
      const qsizetype insideEnd = end - 1 - open.CloserSize;
      QString inside =
          QStringView(SQL).mid(i + open.Length, insideEnd - i - open.Length).toString();
      inside.replace(u'\'', QStringLiteral("''"));
      out += u'\'' + inside + u'\'';
      copied = end;
    }
    i = end;
  }
  if (out.isNull())
    return SQL;
  copyUpTo(SQL.size());
  return out;
}
