// Reading Oracle-style SQL texts: bind variables (":name") outside literals, quoted names,
// comments, "::" casts and ":=" assignments, and the kind of statement a text is.
#pragma once

#include "doa/SqlLexer.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

// The text the server reads as Oracle reads this one: a quoted name that Oracle takes for the
// unquoted one (upper case, a plain name of ASCII letters, digits, "_", "$" and "#" starting with
// a letter, no reserved word) is quoted in the server's folded form ("PROBE_UPPER" becomes
// "probe_upper"), a block comment holding "/*" gets a blank after that slash (the server nests
// block comments), and a q-quote becomes a plain literal. Literals, dollar-quoted texts and the
// rest are left as written; a text with nothing to change is handed back as it is.
QString ServerSpelling(const QString &SQL);
// Whether UTF-8 text may hold anything ServerSpelling changes (a double quote, a quote right
// after q, a "/*" inside a block comment); false means it certainly does not.
bool MayNeedServerSpelling(const QByteArray &Utf8);

// Names of the bind variables of a text, without colons, as written, in order of first
// appearance; with IncludeDuplicates False each name (compared without regard to case) once.
QStringList FindVariables(const QString &SQL, bool IncludeDuplicates);

// The text with each bind variable replaced by what Replace gives for its name (without
// colon); a variable for which Replace gives a null QString stays as written.
QString ReplaceVariables(const QString &SQL,
                         const std::function<QString(const QString &Name)> &Replace);

// A variable's name without its leading colon (names are declared and looked up either way).
QString StripColon(const QString &Name);

enum class TStatementKind {
  Empty,
  Query,        // SELECT, WITH, VALUES, SHOW, EXPLAIN, TABLE: reads only
  LockingQuery, // a query with FOR UPDATE / FOR SHARE: needs a transaction
  DML,          // INSERT, UPDATE, DELETE, MERGE, CALL, LOCK and anything unlisted
  DDL,          // commits pending work and runs outside a transaction block (DISCARD ALL too)
  Block,        // BEGIN ... END / DECLARE ... BEGIN ... END
  DoBlock,      // PostgreSQL DO
  Commit,       // COMMIT [WORK]
  Rollback,     // ROLLBACK [WORK] (whole transaction)
  Savepoint,    // SAVEPOINT, ROLLBACK TO, RELEASE: inside the transaction
  AlterSession, // ALTER SESSION SET ...: mapped to the nearest session setting
  Transaction   // BEGIN TRANSACTION / START TRANSACTION / SET TRANSACTION
};
TStatementKind ClassifyStatement(const QString &SQL);

// The first words of a text, upper-case, comments skipped (at most Count words).
QStringList LeadingWords(const QString &SQL, int Count);

// The first words of a statement as the classifiers read them (as LeadingWords gives them):
// three, or up to MaxWords after CREATE, DROP or ALTER, whose object may follow qualifiers. Read
// once and shared by every classifier of the statement. Each word is kept in its ASCII
// upper-case form, so that comparing it with a keyword allocates nothing; a word that can match
// no keyword (longer than any, or upper-cased beyond ASCII) is kept as an empty form. The text
// must outlive the words: a query's classification reads on to its end.
class TLeadingWords {
public:
  static constexpr int MaxWords = 8;
  // The longest keyword form a word is kept for.
  static constexpr int MaxLength = 31;
  explicit TLeadingWords(const QString &SQL);
  int Size() const { return FCount; }
  // Word I (0 <= I < Size()).
  std::string_view operator[](int I) const { return {FWords[I].data(), FLength[I]}; }
  const QString &Text() const { return FText; }
  // Where the text goes on after the last word read.
  int End() const { return FEnd; }

private:
  const QString &FText;
  int FCount = 0;
  int FEnd = 0;
  std::array<std::array<char, MaxLength>, MaxWords> FWords;
  std::array<uint8_t, MaxWords> FLength{};
};
TStatementKind ClassifyStatement(const TLeadingWords &Words);

// The Oracle Call Interface's SQL function code of a statement text (1 create table, 3 insert,
// 4 select, 34 PL/SQL block, 52 alter session, 54 commit, 91 create function, ...), from its
// leading words; 0 when the words name no kind Oracle numbers (WITH, VACUUM, CREATE EXTENSION).
int OracleFunctionCode(const QString &SQL);
int OracleFunctionCode(const TLeadingWords &Words);

// The text without its comments (quoted text kept as written), trimmed.
QString WithoutComments(const QString &SQL);

// Whether a PL/pgSQL body may reach a COMMIT or ROLLBACK: it holds one, a DDL verb, dynamic SQL
// (EXECUTE), a procedure call (CALL, PERFORM) or a call of any routine other than the plain SQL
// forms ("values (", "in (", "into t (", ...). A body for which this is False runs no code that
// could end a transaction, so it may go to the server before its turn.
bool MayRequestTransactionEnd(const QString &Body);

// A PL/pgSQL body whose SELECT ... INTO and EXECUTE ... INTO take exactly one row (INTO
// STRICT), so that no row raises no_data_found and several raise too_many_rows, as in Oracle.
QString WithStrictInto(const QString &Body);

// A block body as its translation needs it, read in one pass: WithStrictInto(Body),
// MayRequestTransactionEnd(Body), and the first name of Oracle's the server does not know. Its
// COMMIT and ROLLBACK statements stay as written. A name of Oracle's PL/SQL that the server's
// blocks do not know: SQLCODE, or one of Oracle's predefined exceptions in a handler's WHEN; where
// it lies (-1: none), as written upper-case, and what the server knows instead.
struct TUnknownName {
  int At = -1;
  QString Name;
  QString Instead;
};
struct TBlockBody {
  QString Text;
  bool MayRequestTransactionEnd = false;
  TUnknownName Unknown;
};
TBlockBody RewriteBlockBody(const QString &Body);

// A piece of a text as the readers of a block's structure take it: a word, a quoted text (a
// literal, a quoted name, a dollar-quoted body) or any other mark, with where it lies. Comments
// and blanks are passed over.
struct TSqlPiece {
  enum TKind { Word, Quoted, Mark };
  TKind Kind = Mark;
  int Begin = 0;
  int End = 0;
};
// Calls Take with each piece of the text, in order.
void ForEachSqlPiece(const QString &Text, const std::function<void(const TSqlPiece &)> &Take);
