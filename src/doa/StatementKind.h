// What a statement is, read from its leading words alone: its kind as the session runs it and
// the function code Oracle's call interface gives it. Invariant: the words are read once per
// statement (TLeadingWords) and every classifier takes its answer from them.
#pragma once

#include "doa/SqlKeywords.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string_view>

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
  static constexpr int MaxLength = SqlWalk::KeywordMaxLength;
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
