#include "doa/SqlText.h"

namespace {

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

// Walks a text and reports, for every character position outside literals, quoted names and
// comments, whether a bind variable starts there. The walker keeps each rule in one place for
// the scanner, the replacer and the classifier.
class TSqlWalker {
public:
  explicit TSqlWalker(const QString &Text) : s(Text) {}

  // Steps over one lexical piece starting at i and returns its end. Kind tells what it was.
  enum TPiece { pText, pWord, pBind, pQuoted, pComment };
  int step(int i, TPiece &kind, QString &word) const {
    const int n = s.size();
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    if (c == u'-' && next == u'-') {
      kind = pComment;
      int j = i + 2;
      while (j < n && s[j] != u'\n')
        ++j;
      return j;
    }
    if (c == u'/' && next == u'*') {
      kind = pComment;
      int depth = 1, j = i + 2;
      while (j < n && depth > 0) {
        if (s[j] == u'/' && j + 1 < n && s[j + 1] == u'*') {
          ++depth;
          j += 2;
        } else if (s[j] == u'*' && j + 1 < n && s[j + 1] == u'/') {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
      return j;
    }
    if (c == u'\'') {
      kind = pQuoted;
      // E'...' strings take backslash escapes.
      const bool escapes =
          i > 0 && (s[i - 1] == u'E' || s[i - 1] == u'e') && (i < 2 || !isIdentChar(s[i - 2]));
      int j = i + 1;
      while (j < n) {
        if (escapes && s[j] == u'\\') {
          j += 2;
          continue;
        }
        if (s[j] == u'\'') {
          if (j + 1 < n && s[j + 1] == u'\'') {
            j += 2;
            continue;
          }
          return j + 1;
        }
        ++j;
      }
      return n;
    }
    if (c == u'"') {
      kind = pQuoted;
      int j = i + 1;
      while (j < n) {
        if (s[j] == u'"') {
          if (j + 1 < n && s[j + 1] == u'"') {
            j += 2;
            continue;
          }
          return j + 1;
        }
        ++j;
      }
      return n;
    }
    if (c == u'$') {
      // $tag$ ... $tag$ (tag empty or an identifier not starting with a digit); "$1" is a
      // positional parameter.
      int j = i + 1;
      if (j < n && !next.isDigit()) {
        while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
          ++j;
        if (j < n && s[j] == u'$') {
          const QString tag = s.mid(i, j - i + 1);
          const int close = s.indexOf(tag, j + 1);
          kind = pQuoted;
          return close < 0 ? n : close + tag.size();
        }
      }
      kind = pText;
      return i + 1;
    }
    if (isIdentStart(c)) {
      int j = i + 1;
      while (j < n && isIdentChar(s[j]))
        ++j;
      kind = pWord;
      word = s.mid(i, j - i);
      return j;
    }
    if (c == u':') {
      if (next == u':' || next == u'=') {
        kind = pText;
        return i + 2;
      }
      if (!next.isNull() && isIdentStart(next)) {
        int j = i + 2;
        while (j < n && isIdentChar(s[j]))
          ++j;
        kind = pBind;
        word = s.mid(i + 1, j - i - 1);
        return j;
      }
    }
    if (c.isDigit()) {
      // A number, so that "1e5" or "12abc" is not taken for a word.
      int j = i + 1;
      while (j < n && (s[j].isLetterOrNumber() || s[j] == u'.' || s[j] == u'_'))
        ++j;
      kind = pText;
      return j;
    }
    kind = pText;
    return i + 1;
  }

  const QString &s;
};

} // namespace

QStringList FindVariables(const QString &SQL, bool IncludeDuplicates) {
  QStringList names;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    QString word;
    const int end = w.step(i, kind, word);
    if (kind == TSqlWalker::pBind) {
      bool seen = false;
      if (!IncludeDuplicates)
        for (const QString &n : names)
          if (n.compare(word, Qt::CaseInsensitive) == 0) {
            seen = true;
            break;
          }
      if (!seen)
        names << word;
    }
    i = end;
  }
  return names;
}

QString ReplaceVariables(const QString &SQL,
                         const std::function<QString(const QString &Name)> &Replace) {
  QString out;
  out.reserve(SQL.size() + 16);
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    QString word;
    const int end = w.step(i, kind, word);
    if (kind == TSqlWalker::pBind) {
      const QString replacement = Replace(word);
      out += replacement.isNull() ? SQL.mid(i, end - i) : replacement;
    } else {
      out += QStringView(SQL).mid(i, end - i);
    }
    i = end;
  }
  return out;
}

namespace {

// Upper-case words outside literals and comments, the first Limit of them (all when < 0).
QStringList words(const QString &SQL, int Limit) {
  QStringList out;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size() && (Limit < 0 || out.size() < Limit);) {
    TSqlWalker::TPiece kind;
    QString word;
    const int end = w.step(i, kind, word);
    if (kind == TSqlWalker::pWord)
      out << word.toUpper();
    else if (kind == TSqlWalker::pText && !SQL[i].isSpace() && out.isEmpty() && SQL[i] != u'(')
      out << QString(SQL[i]); // a text that starts with punctuation is no statement we know
    i = end;
  }
  return out;
}

bool containsPair(const QStringList &w, const QString &a, const QStringList &b) {
  for (int i = 0; i + 1 < w.size(); ++i)
    if (w[i] == a && b.contains(w[i + 1]))
      return true;
  return false;
}

} // namespace

QStringList LeadingWords(const QString &SQL, int Count) { return words(SQL, Count); }

TStatementKind ClassifyStatement(const QString &SQL) {
  const QStringList lead = words(SQL, 3);
  if (lead.isEmpty())
    return TStatementKind::Empty;
  const QString &first = lead[0];
  const QString second = lead.size() > 1 ? lead[1] : QString();

  static const QStringList queries = {"SELECT", "WITH", "VALUES", "SHOW", "EXPLAIN", "TABLE"};
  static const QStringList ddl = {"CREATE", "ALTER",   "DROP",    "TRUNCATE",  "GRANT",
                                  "REVOKE", "COMMENT", "RENAME",  "ANALYZE",   "REINDEX",
                                  "VACUUM", "CLUSTER", "REFRESH", "SECURITY",  "IMPORT",
                                  "AUDIT",  "NOAUDIT", "PURGE",   "FLASHBACK", "ANALYSE"};
  if (queries.contains(first)) {
    const QStringList all = words(SQL, -1);
    if (first == u"WITH" || first == u"EXPLAIN")
      for (const QString &w : all)
        if (w == u"INSERT" || w == u"UPDATE" || w == u"DELETE" || w == u"MERGE")
          return TStatementKind::DML;
    if (containsPair(all, QStringLiteral("FOR"), {"UPDATE", "SHARE", "NO", "KEY"}))
      return TStatementKind::LockingQuery;
    return TStatementKind::Query;
  }
  if (first == u"BEGIN") {
    static const QStringList txWords = {"TRANSACTION", "WORK", "ISOLATION",
                                        "READ",        "NOT",  "DEFERRABLE"};
    // "begin" alone (or "begin;") opens a transaction in PostgreSQL's words.
    if (second.isEmpty() || txWords.contains(second) || second == u";")
      return TStatementKind::Transaction;
    return TStatementKind::Block;
  }
  if (first == u"DECLARE")
    return TStatementKind::Block;
  if (first == u"DO")
    return TStatementKind::DoBlock;
  if (first == u"COMMIT" || first == u"END")
    return TStatementKind::Commit;
  if (first == u"ROLLBACK" || first == u"ABORT")
    return (second == u"TO" || (second == u"WORK" && lead.size() > 2 && lead[2] == u"TO"))
               ? TStatementKind::Savepoint
               : TStatementKind::Rollback;
  if (first == u"SAVEPOINT" || first == u"RELEASE")
    return TStatementKind::Savepoint;
  if (first == u"START" || (first == u"SET" && second == u"TRANSACTION"))
    return TStatementKind::Transaction;
  if (first == u"ALTER" && second == u"SESSION")
    return TStatementKind::AlterSession;
  if (first == u"SET" || first == u"RESET")
    return TStatementKind::AlterSession;
  if (ddl.contains(first))
    return TStatementKind::DDL;
  return TStatementKind::DML;
}
