// Applying the cached updates of several datasets in one transaction with the deferrable
// constraints of dictionary datasets deferred, with the user-facing error dialog.
#pragma once

#include <QList>
#include <QString>

class TOracleDataSet;

// The statements that defer a constraint and check it again, as this server runs them.
extern const char *const SetConstraintDeferredSQL;
extern const char *const SetConstraintImmediateSQL;

// Defers (or checks again) the deferrable constraints of every dictionary dataset given.
void SetConstraintsMode(const QList<TOracleDataSet *> &DataSets, bool Deferred);
// Applies without committing, checks the constraints, then (CommitUpdates) confirms and commits.
// False for no datasets; an Oracle error rolls back and is raised again. The constraints are
// left deferred in every case.
bool ApplyUpdatesDeferred(const QList<TOracleDataSet *> &DataSets, bool CommitUpdates);
// As ApplyUpdatesDeferred, but an error rolls back and is shown; False then. An abort passes.
bool ApplyUpdatesWithDialog(const QList<TOracleDataSet *> &DataSets, bool CommitUpdates);
bool IsOracleErrorText(const QString &Text);
// A character of code 192 or above (a Cyrillic letter) occurs.
bool HasHighChars(const QString &Text);
