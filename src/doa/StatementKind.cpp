#include "doa/StatementKind.h"

#include "doa/SqlKeywords.h"
#include "doa/SqlWalker.h"

#include <algorithm>
#include <vector>

using SqlWalk::keywordForm;
using SqlWalk::TKeywords;
using SqlWalk::TSqlWalker;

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

namespace {

// The kind of a statement led by a query word: every word of the text counts, not only the
// leading ones.
TStatementKind classifyQuery(const TLeadingWords &Lead, std::string_view first) {
  // Every word of the text counts: a data-changing verb anywhere makes WITH or EXPLAIN a
  // change, FOR UPDATE and its kin anywhere a locking query.
  const bool changes = first == "WITH" || first == "EXPLAIN";
  static const TKeywords locks = {"UPDATE", "SHARE", "NO", "KEY"};
  bool dml = false;
  bool locking = false;
  bool afterFor = false;
  // True once the answer is settled.
  const auto visit = [&](std::string_view Word) {
    if (changes && (Word == "INSERT" || Word == "UPDATE" || Word == "DELETE" || Word == "MERGE")) {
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

} // namespace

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
  if (queries.contains(first))
    return classifyQuery(Lead, first);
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

namespace {

// The kinds by their leading words; the longest phrase that starts the text wins. Words
// that only qualify the object (OR REPLACE, UNIQUE, TEMPORARY, PUBLIC, ...) are skipped
// first, so "create or replace force view" reads as CREATE VIEW.
const struct {
  const char *Phrase;
  int Code;
} codedPhrases[] = {{"CREATE TABLE", 1},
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

// A phrase of codedPhrases split into its words.
struct TPhrase {
  std::array<std::string_view, 4> Words;
  int Size;
  int Code;
};

// The phrases split once: this runs for every statement a session executes.
const std::vector<TPhrase> &phraseTable() {
  static const std::vector<TPhrase> table = [] {
    std::vector<TPhrase> out;
    for (const auto &p : codedPhrases) {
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
  return table;
}

} // namespace

int OracleFunctionCode(const TLeadingWords &Lead) {
  static const TKeywords qualifiers = {
      "OR",     "REPLACE", "GLOBAL",    "LOCAL",      "TEMPORARY",   "TEMP",       "UNLOGGED",
      "UNIQUE", "BITMAP",  "FORCE",     "NOFORCE",    "EDITIONABLE", "EDITIONING", "NONEDITIONABLE",
      "PUBLIC", "PRIVATE", "RECURSIVE", "CONSTRAINT", "SMALLFILE",   "BIGFILE",    "UNDO",
      "SHARED", "AND",     "COMPILE",   "RESOLVE",    "NOCOMPILE",   "TRUSTED",    "PROCEDURAL"};
  const std::vector<TPhrase> &table = phraseTable();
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
