// Turning the sort markers of a data grid into the ORDER BY clause of its dataset.
#pragma once

#include <QString>

class TColumnEh;
class TDBGridEh;

// The text a column sorts by: the key fields (or, for a field named "..._LOOKUP", the looked-up
// field) of a lookup column, else the column's own sort field, else the field's position in the
// query when its name has Cyrillic letters, else the field name. A missing column is an
// assertion failure.
QString GetColumnSortField(TColumnEh *Column);
// When the grid's dataset is open and declares "order_by": sets it to " ORDER BY " and the
// sort-marked columns' terms in sort order (empty when nothing is marked), re-runs the query
// and puts the markers back.
void ApplyGridSorting(TDBGridEh *Grid);
