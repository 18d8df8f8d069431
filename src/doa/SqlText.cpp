#include "doa/SqlText.h"

#include <QSet>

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

QString StripColon(const QString &Name) { return Name.startsWith(u':') ? Name.mid(1) : Name; }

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

int OracleFunctionCode(const QString &SQL) {
  // The kinds by their leading words; the longest phrase that starts the text wins. Words
  // that only qualify the object (OR REPLACE, UNIQUE, TEMPORARY, PUBLIC, ...) are skipped
  // first, so "create or replace force view" reads as CREATE VIEW.
  static const struct {
    const char *Phrase;
    int Code;
  } phrases[] = {{"CREATE TABLE", 1},
                 {"SET ROLE", 2},
                 {"INSERT", 3},
                 {"SELECT", 4},
                 {"VALUES", 4},
                 {"TABLE", 4},
                 {"SHOW", 4},
                 {"UPDATE", 5},
                 {"DROP ROLE", 6},
                 {"DROP VIEW", 7},
                 {"DROP TABLE", 8},
                 {"DELETE", 9},
                 {"CREATE VIEW", 10},
                 {"DROP USER", 11},
                 {"CREATE ROLE", 12},
                 {"CREATE SEQUENCE", 13},
                 {"ALTER SEQUENCE", 14},
                 {"DROP SEQUENCE", 16},
                 {"CREATE SCHEMA", 17},
                 {"CREATE CLUSTER", 18},
                 {"CREATE USER", 19},
                 {"CREATE INDEX", 20},
                 {"DROP INDEX", 21},
                 {"DROP CLUSTER", 22},
                 {"VALIDATE INDEX", 23},
                 {"CREATE PROCEDURE", 24},
                 {"ALTER PROCEDURE", 25},
                 {"ALTER TABLE", 26},
                 {"EXPLAIN", 27},
                 {"GRANT", 28},
                 {"REVOKE", 29},
                 {"CREATE SYNONYM", 30},
                 {"DROP SYNONYM", 31},
                 {"ALTER SYSTEM", 32},
                 {"SET TRANSACTION", 33},
                 {"BEGIN", 34},
                 {"DECLARE", 34},
                 {"DO", 34},
                 {"LOCK", 35},
                 {"RENAME", 37},
                 {"COMMENT", 38},
                 {"AUDIT", 39},
                 {"NOAUDIT", 40},
                 {"ALTER INDEX", 41},
                 {"CREATE DATABASE", 44},
                 {"ALTER DATABASE", 45},
                 {"CREATE ROLLBACK SEGMENT", 46},
                 {"ALTER ROLLBACK SEGMENT", 47},
                 {"DROP ROLLBACK SEGMENT", 48},
                 {"CREATE TABLESPACE", 49},
                 {"ALTER TABLESPACE", 50},
                 {"DROP TABLESPACE", 51},
                 {"ALTER SESSION", 52},
                 {"SET", 52}, // the server's own session settings
                 {"RESET", 52},
                 {"ALTER USER", 53},
                 {"COMMIT", 54},
                 {"END", 54},
                 {"ROLLBACK", 55},
                 {"ABORT", 55},
                 {"SAVEPOINT", 56},
                 {"CREATE CONTROLFILE", 57},
                 {"ALTER TRACING", 58},
                 {"CREATE TRIGGER", 59},
                 {"ALTER TRIGGER", 60},
                 {"DROP TRIGGER", 61},
                 {"ANALYZE", 62},
                 {"ANALYSE", 62},
                 {"ANALYZE TABLE", 62},
                 {"ANALYZE INDEX", 63},
                 {"ANALYZE CLUSTER", 64},
                 {"CREATE PROFILE", 65},
                 {"DROP PROFILE", 66},
                 {"ALTER PROFILE", 67},
                 {"DROP PROCEDURE", 68},
                 {"ALTER RESOURCE COST", 70},
                 {"CREATE SNAPSHOT LOG", 71},
                 {"CREATE MATERIALIZED VIEW LOG", 71},
                 {"ALTER SNAPSHOT LOG", 72},
                 {"ALTER MATERIALIZED VIEW LOG", 72},
                 {"DROP SNAPSHOT LOG", 73},
                 {"DROP MATERIALIZED VIEW LOG", 73},
                 {"CREATE SNAPSHOT", 74},
                 {"CREATE MATERIALIZED VIEW", 74},
                 {"ALTER SNAPSHOT", 75},
                 {"ALTER MATERIALIZED VIEW", 75},
                 {"DROP SNAPSHOT", 76},
                 {"DROP MATERIALIZED VIEW", 76},
                 {"CREATE TYPE", 77},
                 {"DROP TYPE", 78},
                 {"ALTER ROLE", 79},
                 {"ALTER TYPE", 80},
                 {"CREATE TYPE BODY", 81},
                 {"ALTER TYPE BODY", 82},
                 {"DROP TYPE BODY", 83},
                 {"DROP LIBRARY", 84},
                 {"TRUNCATE", 85},
                 {"TRUNCATE CLUSTER", 86},
                 {"CREATE BITMAPFILE", 87},
                 {"ALTER VIEW", 88},
                 {"DROP BITMAPFILE", 89},
                 {"SET CONSTRAINT", 90},
                 {"SET CONSTRAINTS", 90},
                 {"CREATE FUNCTION", 91},
                 {"ALTER FUNCTION", 92},
                 {"DROP FUNCTION", 93},
                 {"CREATE PACKAGE", 94},
                 {"ALTER PACKAGE", 95},
                 {"DROP PACKAGE", 96},
                 {"CREATE PACKAGE BODY", 97},
                 {"ALTER PACKAGE BODY", 98},
                 {"DROP PACKAGE BODY", 99},
                 {"CREATE DIRECTORY", 157},
                 {"DROP DIRECTORY", 158},
                 {"CREATE LIBRARY", 159},
                 {"CALL", 170},
                 {"MERGE", 189}};
  static const QStringList qualifiers = {
      "OR",     "REPLACE", "GLOBAL",    "LOCAL",      "TEMPORARY",   "TEMP",       "UNLOGGED",
      "UNIQUE", "BITMAP",  "FORCE",     "NOFORCE",    "EDITIONABLE", "EDITIONING", "NONEDITIONABLE",
      "PUBLIC", "PRIVATE", "RECURSIVE", "CONSTRAINT", "SMALLFILE",   "BIGFILE",    "UNDO",
      "SHARED", "AND",     "COMPILE",   "RESOLVE",    "NOCOMPILE",   "TRUSTED",    "PROCEDURAL"};
  // Split once: this runs for every statement a session executes.
  struct TPhrase {
    QStringList Words;
    int Code;
  };
  static const QList<TPhrase> table = [] {
    QList<TPhrase> out;
    for (const auto &p : phrases)
      out << TPhrase{QString::fromLatin1(p.Phrase).split(u' '), p.Code};
    return out;
  }();
  QStringList w = words(SQL, 8);
  if (w.isEmpty())
    return 0;
  // BEGIN and START that open a transaction in the server's words are no block.
  if ((w[0] == u"BEGIN" || w[0] == u"START") &&
      ClassifyStatement(SQL) == TStatementKind::Transaction)
    return 0;
  if (w[0] == u"CREATE" || w[0] == u"DROP" || w[0] == u"ALTER")
    while (w.size() > 1 && qualifiers.contains(w[1]))
      w.removeAt(1);
  int best = 0;
  qsizetype bestLength = 0;
  for (const TPhrase &p : table) {
    if (p.Words.size() <= bestLength || p.Words.size() > w.size() || p.Words[0] != w[0])
      continue;
    bool match = true;
    for (qsizetype i = 1; i < p.Words.size() && match; ++i)
      match = w[i] == p.Words[i];
    if (match) {
      best = p.Code;
      bestLength = p.Words.size();
    }
  }
  return best;
}

QString WithoutComments(const QString &SQL) {
  QString out;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    QString word;
    const int end = w.step(i, kind, word);
    if (kind == TSqlWalker::pComment)
      out += u' ';
    else
      out += QStringView(SQL).mid(i, end - i);
    i = end;
  }
  return out.trimmed();
}

namespace {

// The pieces of a text that matter to the body rewrites: words (upper-case), punctuation,
// quoted text and comments kept with their place.
struct TToken {
  int Begin = 0;
  int End = 0;
  TSqlWalker::TPiece Kind = TSqlWalker::pText;
  QString Word; // upper-case for words, the character for punctuation
};

QList<TToken> tokens(const QString &Text) {
  QList<TToken> out;
  TSqlWalker w(Text);
  for (int i = 0; i < Text.size();) {
    TSqlWalker::TPiece kind;
    QString word;
    const int end = w.step(i, kind, word);
    if (kind == TSqlWalker::pWord)
      out << TToken{i, end, kind, word.toUpper()};
    else if (kind == TSqlWalker::pQuoted)
      out << TToken{i, end, kind, QString()};
    else if (kind == TSqlWalker::pText && !Text[i].isSpace())
      out << TToken{i, end, kind, Text.mid(i, end - i)};
    i = end;
  }
  return out;
}

QString requestStatement(int Request) {
  return QStringLiteral("PERFORM pg_advisory_lock_shared(%1, %2) WHERE NOT EXISTS (SELECT FROM "
                        "pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() AND "
                        "classid = %1 AND objid = %2 AND objsubid = 2)")
      .arg(TransactionRequestKey)
      .arg(Request);
}

} // namespace

QString WithTransactionRequests(const QString &Body) {
  const QList<TToken> t = tokens(Body);
  QString out;
  int copied = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QString &w = t[i].Word;
    if (t[i].Kind != TSqlWalker::pWord || (w != u"COMMIT" && w != u"ROLLBACK"))
      continue;
    // "ON COMMIT DROP" of a temporary table is no statement; a statement stands alone up to
    // its semicolon, with only WORK, TRANSACTION or AND [NO] CHAIN between.
    if (i > 0 && t[i - 1].Word == u"ON")
      continue;
    qsizetype j = i + 1;
    while (j < t.size() && t[j].Kind == TSqlWalker::pWord &&
           (t[j].Word == u"WORK" || t[j].Word == u"TRANSACTION" || t[j].Word == u"AND" ||
            t[j].Word == u"NO" || t[j].Word == u"CHAIN"))
      ++j;
    if (j >= t.size() || t[j].Word != u";")
      continue;
    out += QStringView(Body).mid(copied, t[i].Begin - copied);
    out += requestStatement(w == u"COMMIT" ? CommitRequested : RollbackRequested);
    copied = t[j].Begin;
    i = j;
  }
  out += QStringView(Body).mid(copied);
  return out;
}

QString WithRoutineTransactionRequests(const QString &SQL) {
  const QList<TToken> t = tokens(SQL);
  qsizetype i = 0;
  if (t.isEmpty() || t[0].Word != u"CREATE")
    return SQL;
  ++i;
  if (i + 1 < t.size() && t[i].Word == u"OR" && t[i + 1].Word == u"REPLACE")
    i += 2;
  if (i >= t.size() || t[i].Word != u"PROCEDURE")
    return SQL;
  for (; i < t.size(); ++i) {
    if (t[i].Kind != TSqlWalker::pQuoted || SQL[t[i].Begin] != u'$' || t[i - 1].Word != u"AS")
      continue;
    const int tagEnd = int(SQL.indexOf(u'$', t[i].Begin + 1)) + 1;
    const int tagLength = tagEnd - t[i].Begin;
    const int bodyEnd = t[i].End - tagLength;
    if (bodyEnd < tagEnd)
      return SQL;
    return SQL.left(tagEnd) + WithTransactionRequests(SQL.mid(tagEnd, bodyEnd - tagEnd)) +
           SQL.mid(bodyEnd);
  }
  return SQL;
}

bool MayRequestTransactionEnd(const QString &Body) {
  // Words that run other code or end the transaction themselves.
  static const QSet<QString> runs = {
      "COMMIT",  "ROLLBACK", "EXECUTE", "CALL",      "PERFORM", "CREATE",   "ALTER",
      "DROP",    "TRUNCATE", "GRANT",   "REVOKE",    "COMMENT", "RENAME",   "ANALYZE",
      "ANALYSE", "REINDEX",  "VACUUM",  "CLUSTER",   "REFRESH", "SECURITY", "IMPORT",
      "AUDIT",   "NOAUDIT",  "PURGE",   "FLASHBACK", "DO"};
  // Words before "(" that open a list, a subquery or a column list, never a routine.
  static const QSet<QString> notCalls = {
      "VALUES",    "IN",   "EXISTS", "ANY",      "ALL",   "SOME",      "AND",    "OR",
      "NOT",       "ON",   "AS",     "USING",    "WHERE", "SELECT",    "FROM",   "JOIN",
      "RETURNING", "WHEN", "THEN",   "ELSE",     "LOOP",  "IF",        "ELSIF",  "CASE",
      "RETURN",    "INTO", "BY",     "CONFLICT", "UNION", "INTERSECT", "EXCEPT", "WITH",
      "BEGIN",     "END",  "IS",     "LIKE",     "ILIKE", "BETWEEN",   "ROW"};
  const QList<TToken> t = tokens(Body);
  for (qsizetype i = 0; i < t.size(); ++i) {
    // A quoted name before "(" calls a routine of that name.
    const bool name = t[i].Kind == TSqlWalker::pWord ||
                      (t[i].Kind == TSqlWalker::pQuoted && Body[t[i].Begin] == u'"');
    if (!name)
      continue;
    if (t[i].Kind == TSqlWalker::pWord && runs.contains(t[i].Word))
      return true;
    if (i + 1 >= t.size() || t[i + 1].Word != u"(" ||
        (t[i].Kind == TSqlWalker::pWord && notCalls.contains(t[i].Word)))
      continue;
    // The column list of "insert into [schema.]table (".
    qsizetype j = i;
    while (j >= 2 && t[j - 1].Word == u"." && t[j - 2].Kind != TSqlWalker::pText)
      j -= 2;
    if (j >= 1 && t[j - 1].Word == u"INTO")
      continue;
    return true;
  }
  return false;
}

QString WithStrictInto(const QString &Body) {
  const QList<TToken> t = tokens(Body);
  static const QStringList leaders = {"SELECT",    "INSERT",  "MERGE",  "FETCH",  "MOVE",
                                      "RETURNING", "EXECUTE", "UPDATE", "DELETE", "IMPORT"};
  QStringList leaderAtDepth{QString()};
  QString out;
  int copied = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QString &w = t[i].Word;
    if (w == u"(") {
      leaderAtDepth << QString();
    } else if (w == u")") {
      if (leaderAtDepth.size() > 1)
        leaderAtDepth.removeLast();
    } else if (w == u";") {
      leaderAtDepth.last().clear();
    } else if (t[i].Kind == TSqlWalker::pWord && leaders.contains(w)) {
      leaderAtDepth.last() = w;
    } else if (t[i].Kind == TSqlWalker::pWord && w == u"INTO") {
      const QString &leader = leaderAtDepth.last();
      const bool strictAlready = i + 1 < t.size() && t[i + 1].Word == u"STRICT";
      if ((leader == u"SELECT" || leader == u"EXECUTE") && !strictAlready) {
        out += QStringView(Body).mid(copied, t[i].End - copied);
        out += QStringLiteral(" STRICT");
        copied = t[i].End;
      }
    }
  }
  out += QStringView(Body).mid(copied);
  return out;
}
