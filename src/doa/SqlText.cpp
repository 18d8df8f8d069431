#include "doa/SqlText.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace {

bool isAsciiLetter(char16_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }
bool isIdentStart(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x80 ? isAsciiLetter(u) || u == u'_' : c.isLetter();
}
bool isIdentChar(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80)
    return isAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_' || u == u'$' || u == u'#';
  return c.isLetterOrNumber();
}

// Walks a text and reports, for every character position outside literals, quoted names and
// comments, whether a bind variable starts there. The walker keeps each rule in one place for
// the scanner, the replacer and the classifier; where comments and quoted texts (dollar-quoted
// bodies included) open and end it asks the lexer.
class TSqlWalker {
public:
  explicit TSqlWalker(const QString &Text) : s(Text) {}

  // Steps over one lexical piece starting at i and returns its end. Kind tells what it was: a
  // word spans the whole piece, a bind variable's name all of it after the colon.
  enum TPiece { pText, pWord, pBind, pQuoted, pComment };
  int step(int i, TPiece &kind) const {
    const int n = s.size();
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    TSqlSpanOpening open = SqlSpanOpening(s, i);
    if (c == u'$')
      open = SqlDollarQuoteOpening(s, i);
    if (open.Kind != TSqlSpanKind::None) {
      kind = open.IsComment() ? pComment : pQuoted;
      const qsizetype end = SqlSpanEnd(s, i + open.Length, open);
      return end < 0 ? n : int(end);
    }
    if (isIdentStart(c)) {
      int j = i + 1;
      while (j < n && isIdentChar(s[j]))
        ++j;
      kind = pWord;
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
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pBind) {
      const QStringView word = QStringView(SQL).mid(i + 1, end - i - 1);
      bool seen = false;
      if (!IncludeDuplicates)
        for (const QString &n : names)
          if (n.compare(word, Qt::CaseInsensitive) == 0) {
            seen = true;
            break;
          }
      if (!seen)
        names << word.toString();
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
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pBind) {
      const QString replacement = Replace(SQL.mid(i + 1, end - i - 1));
      if (replacement.isNull())
        out += QStringView(SQL).mid(i, end - i);
      else
        out += replacement;
    } else {
      out += QStringView(SQL).mid(i, end - i);
    }
    i = end;
  }
  return out;
}

QString StripColon(const QString &Name) { return Name.startsWith(u':') ? Name.mid(1) : Name; }

namespace {

// Calls Visit(Piece, IsWord) with each leading word of SQL outside literals and comments, in
// order, until it returns false. A text that starts with punctuation (but for "(") has that one
// character as its first word, as written: it is no statement we know. Returns where the text
// goes on after the last piece read.
template <typename TVisit> int forEachLeadingWord(const QString &SQL, TVisit &&Visit) {
  TSqlWalker w(SQL);
  bool first = true;
  int i = 0;
  while (i < SQL.size()) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    const bool word = kind == TSqlWalker::pWord;
    const bool punctuation =
        kind == TSqlWalker::pText && first && !SQL[i].isSpace() && SQL[i] != u'(';
    const QStringView piece = QStringView(SQL).mid(i, word ? end - i : 1);
    i = end;
    if (word || punctuation) {
      first = false;
      if (!Visit(piece, word))
        return i;
    }
  }
  return i;
}

// A piece of a text in the form keywords are compared with, written to Buffer: upper-case when
// Upper (ASCII letters in place; a word beyond ASCII through the full Unicode mapping, which
// takes a few letters onto ASCII ones), as written otherwise. Empty when the form could equal
// no keyword: longer than Buffer or not all ASCII.
std::string_view keywordForm(QStringView Piece, bool Upper,
                             std::array<char, TLeadingWords::MaxLength> &Buffer) {
  const qsizetype n = Piece.size();
  // Upper-casing never shortens a text: a longer piece cannot become a keyword.
  if (n > qsizetype(Buffer.size()))
    return {};
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = Piece[i].unicode();
    if (c >= 0x80) {
      if (!Upper)
        return {};
      const QString upper = Piece.toString().toUpper();
      if (upper.size() > qsizetype(Buffer.size()))
        return {};
      for (qsizetype j = 0; j < upper.size(); ++j) {
        if (upper[j].unicode() >= 0x80)
          return {};
        Buffer[j] = char(upper[j].unicode());
      }
      return {Buffer.data(), size_t(upper.size())};
    }
    Buffer[i] = char(Upper && c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
  }
  return {Buffer.data(), size_t(n)};
}

// A set of keywords, looked up without allocating.
class TKeywords {
public:
  TKeywords(std::initializer_list<std::string_view> Words) : FWords(Words) {
    std::sort(FWords.begin(), FWords.end());
  }
  bool contains(std::string_view Word) const {
    return std::binary_search(FWords.begin(), FWords.end(), Word);
  }

private:
  std::vector<std::string_view> FWords;
};

// Calls Visit with the keyword form of each word of Text from From on, until it returns true;
// true when it did.
template <typename TVisit> bool anyWordFrom(const QString &Text, int From, TVisit &&Visit) {
  TSqlWalker w(Text);
  std::array<char, TLeadingWords::MaxLength> buffer;
  for (int i = From; i < Text.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pWord &&
        Visit(keywordForm(QStringView(Text).mid(i, end - i), true, buffer)))
      return true;
    i = end;
  }
  return false;
}

} // namespace

QStringList LeadingWords(const QString &SQL, int Count) {
  QStringList out;
  if (Count == 0)
    return out;
  forEachLeadingWord(SQL, [&](QStringView Piece, bool IsWord) {
    out << (IsWord ? Piece.toString().toUpper() : Piece.toString());
    return Count < 0 || out.size() < Count;
  });
  return out;
}

TLeadingWords::TLeadingWords(const QString &SQL) : FText(SQL) {
  // The same pieces as LeadingWords takes, in their keyword forms. Three words tell every kind;
  // only CREATE, DROP and ALTER may have qualifiers before the words that name their object.
  int wanted = 3;
  FEnd = forEachLeadingWord(SQL, [&](QStringView Piece, bool IsWord) {
    FLength[FCount] = uint8_t(keywordForm(Piece, IsWord, FWords[FCount]).size());
    if (++FCount == 1 && ((*this)[0] == "CREATE" || (*this)[0] == "DROP" || (*this)[0] == "ALTER"))
      wanted = MaxWords;
    return FCount < wanted;
  });
}

TStatementKind ClassifyStatement(const QString &SQL) {
  return ClassifyStatement(TLeadingWords(SQL));
}

TStatementKind ClassifyStatement(const TLeadingWords &Lead) {
  if (Lead.Size() == 0)
    return TStatementKind::Empty;
  const std::string_view first = Lead[0];
  const bool hasSecond = Lead.Size() > 1;
  const std::string_view second = hasSecond ? Lead[1] : std::string_view();

  static const TKeywords queries = {"SELECT", "WITH", "VALUES", "SHOW", "EXPLAIN", "TABLE"};
  static const TKeywords ddl = {"CREATE", "ALTER",   "DROP",    "TRUNCATE",  "GRANT",
                                "REVOKE", "COMMENT", "RENAME",  "ANALYZE",   "REINDEX",
                                "VACUUM", "CLUSTER", "REFRESH", "SECURITY",  "IMPORT",
                                "AUDIT",  "NOAUDIT", "PURGE",   "FLASHBACK", "ANALYSE"};
  if (queries.contains(first)) {
    // Every word of the text counts: a data-changing verb anywhere makes WITH or EXPLAIN a
    // change, FOR UPDATE and its kin anywhere a locking query.
    const bool changes = first == "WITH" || first == "EXPLAIN";
    static const TKeywords locks = {"UPDATE", "SHARE", "NO", "KEY"};
    bool dml = false;
    bool locking = false;
    bool afterFor = false;
    // True once the answer is settled.
    const auto visit = [&](std::string_view Word) {
      if (changes &&
          (Word == "INSERT" || Word == "UPDATE" || Word == "DELETE" || Word == "MERGE")) {
        dml = true;
        return true;
      }
      if (afterFor && locks.contains(Word)) {
        locking = true;
        // Without a verb to look for, the first lock settles it.
        if (!changes)
          return true;
      }
      afterFor = Word == "FOR";
      return false;
    };
    bool settled = false;
    for (int i = 0; i < Lead.Size() && !settled; ++i)
      settled = visit(Lead[i]);
    if (!settled)
      anyWordFrom(Lead.Text(), Lead.End(), visit);
    if (dml)
      return TStatementKind::DML;
    return locking ? TStatementKind::LockingQuery : TStatementKind::Query;
  }
  if (first == "BEGIN") {
    static const TKeywords txWords = {"TRANSACTION", "WORK", "ISOLATION",
                                      "READ",        "NOT",  "DEFERRABLE"};
    // "begin" alone (or "begin;") opens a transaction in PostgreSQL's words.
    if (!hasSecond || txWords.contains(second) || second == ";")
      return TStatementKind::Transaction;
    return TStatementKind::Block;
  }
  if (first == "DECLARE")
    return TStatementKind::Block;
  if (first == "DO")
    return TStatementKind::DoBlock;
  if (first == "COMMIT" || first == "END")
    return TStatementKind::Commit;
  if (first == "ROLLBACK" || first == "ABORT")
    return (second == "TO" || (second == "WORK" && Lead.Size() > 2 && Lead[2] == "TO"))
               ? TStatementKind::Savepoint
               : TStatementKind::Rollback;
  if (first == "SAVEPOINT" || first == "RELEASE")
    return TStatementKind::Savepoint;
  if (first == "START" || (first == "SET" && second == "TRANSACTION"))
    return TStatementKind::Transaction;
  if (first == "ALTER" && second == "SESSION")
    return TStatementKind::AlterSession;
  // Deferred constraints hold for the transaction: the statement opens it, as DML does, and
  // is no setting a rollback would make again.
  if (first == "SET" && second == "CONSTRAINTS")
    return TStatementKind::DML;
  if (first == "SET" || first == "RESET")
    return TStatementKind::AlterSession;
  if (ddl.contains(first))
    return TStatementKind::DDL;
  // The server runs it only outside a transaction block, as it runs DDL.
  if (first == "DISCARD" && second == "ALL")
    return TStatementKind::DDL;
  return TStatementKind::DML;
}

int OracleFunctionCode(const QString &SQL) { return OracleFunctionCode(TLeadingWords(SQL)); }

int OracleFunctionCode(const TLeadingWords &Lead) {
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
  static const TKeywords qualifiers = {
      "OR",     "REPLACE", "GLOBAL",    "LOCAL",      "TEMPORARY",   "TEMP",       "UNLOGGED",
      "UNIQUE", "BITMAP",  "FORCE",     "NOFORCE",    "EDITIONABLE", "EDITIONING", "NONEDITIONABLE",
      "PUBLIC", "PRIVATE", "RECURSIVE", "CONSTRAINT", "SMALLFILE",   "BIGFILE",    "UNDO",
      "SHARED", "AND",     "COMPILE",   "RESOLVE",    "NOCOMPILE",   "TRUSTED",    "PROCEDURAL"};
  // Split once: this runs for every statement a session executes.
  struct TPhrase {
    std::array<std::string_view, 4> Words;
    int Size;
    int Code;
  };
  static const std::vector<TPhrase> table = [] {
    std::vector<TPhrase> out;
    for (const auto &p : phrases) {
      TPhrase phrase{{}, 0, p.Code};
      for (std::string_view rest = p.Phrase; !rest.empty();) {
        const size_t blank = std::min(rest.find(' '), rest.size());
        phrase.Words.at(phrase.Size++) = rest.substr(0, blank);
        rest.remove_prefix(std::min(blank + 1, rest.size()));
      }
      out.push_back(phrase);
    }
    // By first word, so that a statement looks only at the phrases of its own.
    std::stable_sort(out.begin(), out.end(),
                     [](const TPhrase &a, const TPhrase &b) { return a.Words[0] < b.Words[0]; });
    return out;
  }();
  if (Lead.Size() == 0)
    return 0;
  std::array<std::string_view, TLeadingWords::MaxWords> w;
  int size = 0;
  for (int i = 0; i < Lead.Size(); ++i)
    w[size++] = Lead[i];
  // BEGIN and START that open a transaction in the server's words are no block.
  if ((w[0] == "BEGIN" || w[0] == "START") &&
      ClassifyStatement(Lead) == TStatementKind::Transaction)
    return 0;
  if (w[0] == "CREATE" || w[0] == "DROP" || w[0] == "ALTER") {
    int kept = 1;
    while (kept < size && qualifiers.contains(w[kept]))
      ++kept;
    std::copy(w.begin() + kept, w.begin() + size, w.begin() + 1);
    size -= kept - 1;
  }
  int best = 0;
  int bestLength = 0;
  struct TByFirstWord {
    bool operator()(const TPhrase &a, std::string_view b) const { return a.Words[0] < b; }
    bool operator()(std::string_view a, const TPhrase &b) const { return a < b.Words[0]; }
  };
  const auto [from, to] = std::equal_range(table.begin(), table.end(), w[0], TByFirstWord());
  for (auto p = from; p != to; ++p) {
    if (p->Size <= bestLength || p->Size > size)
      continue;
    bool match = true;
    for (int i = 1; i < p->Size && match; ++i)
      match = w[i] == p->Words[i];
    if (match) {
      best = p->Code;
      bestLength = p->Size;
    }
  }
  return best;
}

QString WithoutComments(const QString &SQL) {
  QString out;
  TSqlWalker w(SQL);
  for (int i = 0; i < SQL.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pComment)
      out += u' ';
    else
      out += QStringView(SQL).mid(i, end - i);
    i = end;
  }
  return out.trimmed();
}

namespace {

// The pieces of a text that matter to the body rewrites: words, punctuation, quoted text and
// comments kept with their place.
struct TToken {
  int Begin = 0;
  int End = 0;
  TSqlWalker::TPiece Kind = TSqlWalker::pText;
  uint8_t Length = 0;
  std::array<char, TLeadingWords::MaxLength> Form;
  // Whether the word before this token's chain of qualified names ("a.b.c") is INTO.
  bool AfterInto = false;
  // The keyword form (keywordForm) of a word, upper-case, of punctuation as written; empty for
  // quoted text.
  std::string_view Word() const { return {Form.data(), Length}; }
};

// The body rewrites and the transaction-end check in one pass over a body's tokens, read one
// at a time: a token is judged when the one after it is read, with the two before it at hand.
// Held in a list, the tokens of a long block took five times its text: a 20 MiB block peaked at
// 938 MiB, read this way at 126 MiB (big_item_bench, case shapes).
class TBodyScan {
public:
  explicit TBodyScan(const QString &Body) : FBody(Body), FWalker(Body) {}

  // Reads every token; StopAtEnd: stops as soon as the body is known to may end a transaction
  // (when the rewritten text is not wanted).
  void run(bool StopAtEnd) {
    bool have = read(FRing[0]);
    for (qsizetype i = 0; have; ++i) {
      TToken &current = FRing[i % 4];
      TToken &next = FRing[(i + 1) % 4];
      have = read(next);
      const TToken *before1 = i >= 1 ? &FRing[(i + 3) % 4] : nullptr;
      const TToken *before2 = i >= 2 ? &FRing[(i + 2) % 4] : nullptr;
      current.AfterInto =
          before1 && before2 && before1->Word() == "." && before2->Kind != TSqlWalker::pText
              ? before2->AfterInto
              : before1 && before1->Word() == "INTO";
      judgeEnd(current, have ? &next : nullptr);
      if (StopAtEnd && MayEnd)
        return;
      judgeUnknownName(current, before1, have ? &next : nullptr);
      judgeStrict(current, have ? &next : nullptr);
    }
  }

  bool MayEnd = false;
  TUnknownName Unknown;
  // The body with STRICT after each INTO of a query of one row; taken once, at the end (the
  // rewritten part is moved out, not copied: a block's body may be tens of MiB).
  QString takeStrictText() {
    if (FCopied == 0)
      return FBody;
    FOut += QStringView(FBody).mid(FCopied);
    return std::move(FOut);
  }

private:
  bool read(TToken &Out) {
    const int n = int(FBody.size());
    while (FAt < n) {
      const int i = FAt;
      TSqlWalker::TPiece kind;
      FAt = FWalker.step(i, kind);
      if (kind == TSqlWalker::pWord || kind == TSqlWalker::pQuoted ||
          (kind == TSqlWalker::pText && !FBody[i].isSpace())) {
        Out.Begin = i;
        Out.End = FAt;
        Out.Kind = kind;
        Out.Length = kind == TSqlWalker::pQuoted
                         ? 0
                         : uint8_t(keywordForm(QStringView(FBody).mid(i, FAt - i),
                                               kind == TSqlWalker::pWord, Out.Form)
                                       .size());
        return true;
      }
    }
    return false;
  }

  void judgeEnd(const TToken &T, const TToken *Next) {
    // Words that run other code or end the transaction themselves.
    static const TKeywords runs = {
        "COMMIT",  "ROLLBACK", "EXECUTE", "CALL",      "PERFORM", "CREATE",   "ALTER",
        "DROP",    "TRUNCATE", "GRANT",   "REVOKE",    "COMMENT", "RENAME",   "ANALYZE",
        "ANALYSE", "REINDEX",  "VACUUM",  "CLUSTER",   "REFRESH", "SECURITY", "IMPORT",
        "AUDIT",   "NOAUDIT",  "PURGE",   "FLASHBACK", "DO"};
    // Words before "(" that open a list, a subquery or a column list, never a routine.
    static const TKeywords notCalls = {
        "VALUES",    "IN",   "EXISTS", "ANY",      "ALL",   "SOME",      "AND",    "OR",
        "NOT",       "ON",   "AS",     "USING",    "WHERE", "SELECT",    "FROM",   "JOIN",
        "RETURNING", "WHEN", "THEN",   "ELSE",     "LOOP",  "IF",        "ELSIF",  "CASE",
        "RETURN",    "INTO", "BY",     "CONFLICT", "UNION", "INTERSECT", "EXCEPT", "WITH",
        "BEGIN",     "END",  "IS",     "LIKE",     "ILIKE", "BETWEEN",   "ROW"};
    if (MayEnd)
      return;
    // A quoted name before "(" calls a routine of that name.
    const bool name =
        T.Kind == TSqlWalker::pWord || (T.Kind == TSqlWalker::pQuoted && FBody[T.Begin] == u'"');
    if (!name)
      return;
    if (T.Kind == TSqlWalker::pWord && runs.contains(T.Word())) {
      MayEnd = true;
      return;
    }
    if (!Next || Next->Word() != "(" ||
        (T.Kind == TSqlWalker::pWord && notCalls.contains(T.Word())))
      return;
    // The column list of "insert into [schema.]table (".
    if (!T.AfterInto)
      MayEnd = true;
  }

  // SQLCODE, which the server's blocks lack, and an Oracle exception name the server does not
  // know in a handler's WHEN ... THEN: found only once the handler runs, the server's error for
  // it would replace the failure the handler was for.
  void judgeUnknownName(const TToken &T, const TToken *Before, const TToken *Next) {
    struct TName {
      std::string_view Oracle;
      const char *Instead;
    };
    static const TName names[] = {{"SQLCODE", "SQLSTATE (the failure's five-character code)"},
                                  {"DUP_VAL_ON_INDEX", "UNIQUE_VIOLATION"},
                                  {"ZERO_DIVIDE", "DIVISION_BY_ZERO"},
                                  {"INVALID_NUMBER", "INVALID_TEXT_REPRESENTATION"},
                                  {"VALUE_ERROR", "DATA_EXCEPTION"},
                                  {"TIMEOUT_ON_RESOURCE", "LOCK_NOT_AVAILABLE"},
                                  {"CURSOR_ALREADY_OPEN", "DUPLICATE_CURSOR"},
                                  {"INVALID_CURSOR", "INVALID_CURSOR_STATE"},
                                  {"ROWTYPE_MISMATCH", "DATATYPE_MISMATCH"},
                                  {"LOGIN_DENIED", "INVALID_PASSWORD"},
                                  {"PROGRAM_ERROR", "INTERNAL_ERROR"},
                                  {"STORAGE_ERROR", "OUT_OF_MEMORY"},
                                  {"SUBSCRIPT_BEYOND_COUNT", "ARRAY_SUBSCRIPT_ERROR"},
                                  {"SUBSCRIPT_OUTSIDE_LIMIT", "ARRAY_SUBSCRIPT_ERROR"},
                                  {"COLLECTION_IS_NULL", "NULL_VALUE_NOT_ALLOWED"},
                                  {"ACCESS_INTO_NULL", "NULL_VALUE_NOT_ALLOWED"}};
    if (Unknown.At >= 0 || T.Kind != TSqlWalker::pWord || (Before && Before->Word() == "."))
      return;
    const std::string_view w = T.Word();
    const bool condition = Before && (Before->Word() == "WHEN" || Before->Word() == "OR") && Next &&
                           (Next->Word() == "THEN" || Next->Word() == "OR");
    // Most words are neither: the table is not read for them.
    if (!condition && w != "SQLCODE")
      return;
    for (const TName &n : names)
      if (w == n.Oracle) {
        Unknown = TUnknownName{T.Begin, QString::fromLatin1(w.data(), qsizetype(w.size())),
                               QString::fromLatin1(n.Instead)};
        return;
      }
  }

  void judgeStrict(const TToken &T, const TToken *Next) {
    static const TKeywords leaders = {"SELECT",    "INSERT",  "MERGE",  "FETCH",  "MOVE",
                                      "RETURNING", "EXECUTE", "UPDATE", "DELETE", "IMPORT"};
    const std::string_view w = T.Word();
    if (w == "(") {
      FLeaderAtDepth.push_back(lNone);
    } else if (w == ")") {
      if (FLeaderAtDepth.size() > 1)
        FLeaderAtDepth.pop_back();
    } else if (w == ";") {
      FLeaderAtDepth.back() = lNone;
    } else if (T.Kind == TSqlWalker::pWord && leaders.contains(w)) {
      FLeaderAtDepth.back() = w == "SELECT" || w == "EXECUTE" ? lOneRow : lOther;
    } else if (T.Kind == TSqlWalker::pWord && w == "INTO") {
      const bool strictAlready = Next && Next->Word() == "STRICT";
      if (FLeaderAtDepth.back() == lOneRow && !strictAlready) {
        FOut += QStringView(FBody).mid(FCopied, T.End - FCopied);
        FOut += QStringLiteral(" STRICT");
        FCopied = T.End;
      }
    }
  }

  const QString &FBody;
  TSqlWalker FWalker;
  int FAt = 0;
  std::array<TToken, 4> FRing;
  // The statement word that leads at each depth of parentheses: none, SELECT or EXECUTE (whose
  // INTO takes one row), or another.
  enum TLeader : uint8_t { lNone, lOneRow, lOther };
  std::vector<TLeader> FLeaderAtDepth{lNone};
  QString FOut;
  int FCopied = 0;
};

} // namespace

bool MayRequestTransactionEnd(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(true);
  return scan.MayEnd;
}

QString WithStrictInto(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(false);
  return scan.takeStrictText();
}

TBlockBody RewriteBlockBody(const QString &Body) {
  TBodyScan scan(Body);
  scan.run(false);
  TBlockBody out;
  out.MayRequestTransactionEnd = scan.MayEnd;
  out.Unknown = scan.Unknown;
  out.Text = scan.takeStrictText();
  return out;
}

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
  std::array<char, TLeadingWords::MaxLength> buffer;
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

void ForEachSqlPiece(const QString &Text, const std::function<void(const TSqlPiece &)> &Take) {
  TSqlWalker w(Text);
  for (int i = 0; i < Text.size();) {
    TSqlWalker::TPiece kind;
    const int end = w.step(i, kind);
    if (kind == TSqlWalker::pWord)
      Take(TSqlPiece{TSqlPiece::Word, i, end});
    else if (kind == TSqlWalker::pQuoted)
      Take(TSqlPiece{TSqlPiece::Quoted, i, end});
    else if (kind != TSqlWalker::pComment && !Text[i].isSpace())
      Take(TSqlPiece{TSqlPiece::Mark, i, end});
    i = end;
  }
}
