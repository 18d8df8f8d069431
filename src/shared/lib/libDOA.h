// Applying the cached updates of several datasets in one transaction with the deferrable
// constraints of dictionary datasets deferred, with the user-facing error dialog; and turning
// the sort markers of a data grid into the ORDER BY clause of its dataset.
#pragma once

#include <QList>
#include <QString>

class TOracleDataSet;
class TColumnEh;
class TDBGridEh;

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

// The text a column sorts by: the key fields (or, for a field named "..._LOOKUP", the looked-up
// field) of a lookup column, else the column's own sort field, else the field's position in the
// query when its name has Cyrillic letters, else the field name. A missing column is an
// assertion failure.
QString GetColumnSortField(TColumnEh *Column);
// When the grid's dataset is open and declares "order_by": sets it to " ORDER BY " and the
// sort-marked columns' terms in sort order (empty when nothing is marked), re-runs the query
// and puts the markers back.
void ApplyGridSorting(TDBGridEh *Grid);
