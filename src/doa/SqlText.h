// Reading Oracle-style SQL texts: bind variables (":name") outside literals, quoted names,
// comments, "::" casts and ":=" assignments, and the kind of statement a text is.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Names of the bind variables of a text, without colons, as written, in order of first
// appearance; with IncludeDuplicates False each name (compared without regard to case) once.
QStringList FindVariables(const QString &SQL, bool IncludeDuplicates);

// The text with each bind variable replaced by what Replace gives for its name (without
// colon); a variable for which Replace gives a null QString stays as written.
QString ReplaceVariables(const QString &SQL,
                         const std::function<QString(const QString &Name)> &Replace);

enum class TStatementKind {
  Empty,
  Query,        // SELECT, WITH, VALUES, SHOW, EXPLAIN, TABLE: reads only
  LockingQuery, // a query with FOR UPDATE / FOR SHARE: needs a transaction
  DML,          // INSERT, UPDATE, DELETE, MERGE, CALL, LOCK and anything unlisted
  DDL,          // commits pending work and runs outside a transaction block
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
