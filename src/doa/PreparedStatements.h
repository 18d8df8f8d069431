// The statements a session keeps prepared on its connection, and the group of steps that runs
// one statement inside the transaction with them.
//
// Kept prepared, parsed once per connection: the statement savepoint's release, which every
// statement of a transaction ends with, and the statements a query runs again (RunAgain) that
// return no rows (a prepared query fails when a change of its tables changes its columns), by
// text and parameter types, at most MaxPreparedStatements of them, so that a script of many
// different statements run again does not fill the server's memory. The savepoint itself goes
// as text: a routine that drops the connection's prepared statements (DEALLOCATE ALL, DISCARD)
// then leaves it standing, and the statement can be undone and run again.
//
// Prepared statements outlive a rollback, but a statement may drop them: the session then
// forgets them all (Forget), and the names of the next generation never meet an old one.
#pragma once

#include "doa/StatementPipeline.h"

#include <QByteArray>
#include <QHash>

struct TDOAStatement;

// What the group of one statement holds besides the statement and its answer.
struct TGroupSteps {
  bool Opens = false;   // BEGIN first: no transaction is open
  bool Wrapped = false; // under a savepoint of its own, released at its end
  bool Creates = false; // its block routine first: the session lacks it
  bool Named = false;   // the release and a statement run again go prepared
};

class TPreparedStatements {
public:
  // Fills Group (empty) with the steps that run Statement, as Steps says.
  void Group(TStatementGroup &Group, const TDOAStatement &Statement,
             const TGroupSteps &Steps) const;
  // Notes what the answers to Group tell of the statements it prepared.
  void Note(const TStatementGroup &Group);
  // The step that releases the statement savepoint.
  TStep Release() const;
  // The connection's prepared statements are gone, or may be.
  void Forget();

private:
  QByteArray name(const char *Base) const;
  QByteArray statementName(const TDOAStatement &Statement, QByteArray &PrepareKey) const;

  int FGeneration = 0;
  bool FReleasePrepared = false;
  QByteArray FReleaseName = name("tovek_release");
  QHash<QByteArray, QByteArray> FPrepared; // by text and parameter types
};

// Whether a statement's failure may come of what the session keeps on the connection rather
// than of the statement: a prepared statement the server no longer holds (a routine ran
// DEALLOCATE ALL), a block routine it dropped (DISCARD TEMP; KeptRoutine: the statement ran
// its routine as kept), or a prepared statement whose parameter types the change of a
// column's type made wrong.
bool MayBeStale(const PGresult *Failure, const TStatementGroup &Group, bool KeptRoutine);
