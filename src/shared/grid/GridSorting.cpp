/*
 * Builds an ORDER BY clause from the grid's sort-marked columns and re-opens the grid's data set
 * with it, through the data set's order_by variable. GetColumnSortField picks the expression each
 * column sorts by, and ApplyGridSorting joins those expressions in marker order. Filtering, the
 * sum list and control updates are switched off for the re-query. Afterwards they are put back,
 * along with every column's sort marker and index, whether the re-query succeeds or throws.
 */
#include "shared/grid/GridSorting.h"

#include "doa/OracleDataSet.h"
#include "platform/Exceptions.h"
#include "shared/grid/DBGridEh.h"
#include "shared/lib/libDOA.h"

#include <QList>

// Lookup fields come first: one named *_LOOKUP sorts by LookupResultField, any other lookup by
// KeyFields. An explicit SortFieldName comes next, then the column's FieldName.
QString GetColumnSortField(TColumnEh *Column) {
  TOVEK_ASSERT(Column, QStringLiteral("Assertion failure"));
  TField *field = Column->Field();
  if (field && field->FieldKind == fkLookup)
    return field->Name.endsWith(QStringLiteral("_LOOKUP")) ? field->LookupResultField
                                                           : field->KeyFields;
  if (auto *sortColumn = dynamic_cast<TDBGridSortColumnEh *>(Column);
      sortColumn && !sortColumn->SortFieldName.isEmpty())
    return sortColumn->SortFieldName;
  // A Cyrillic alias cannot be written unquoted in the clause; its position in the select
  // list sorts the same.
  if (field && HasHighChars(Column->FieldName))
    return QString::number(field->FieldNo());
  return Column->FieldName;
}

// Does nothing without an active data set that declares the order_by variable.
void ApplyGridSorting(TDBGridEh *Grid) {
  TOracleDataSet *ds = Grid ? Grid->DataSet() : nullptr;
  const QString variable = QStringLiteral("order_by");
  if (!ds || !ds->Active() || ds->VariableIndex(variable) < 0)
    return;
  QString clause;
  for (TColumnEh *column : Grid->SortMarkedColumns()) {
    if (!column->Field())
      continue;
    // smDownEh sorts ascending with nulls first; any other marker sorts descending with nulls
    // last. Columns A (down) and B (up) give " ORDER BY A NULLS FIRST, B DESC NULLS LAST" once the
    // final ", " is cut.
    clause += GetColumnSortField(column) + (column->Title.SortMarker == smDownEh
                                                ? QStringLiteral(" NULLS FIRST, ")
                                                : QStringLiteral(" DESC NULLS LAST, "));
  }
  struct TMark {
    TSortMarkerEh Marker;
    int Index;
  };
  QList<TMark> marks;
  // Markers are saved before the re-query so restore can put them back afterwards.
  for (int i = 0; i < Grid->ColumnCount(); ++i)
    marks.append({Grid->Columns(i)->Title.SortMarker, Grid->Columns(i)->Title.SortIndex});
  if (!clause.isEmpty())
    clause = QStringLiteral(" ORDER BY ") + clause.left(clause.size() - 2);

  const bool sums = Grid->SumListActive;
  const bool filtered = ds->Filtered();
  // Settings switched off for the re-query come back however it ends; so do the markers.
  auto restore = [&]() {
    ds->SetFiltered(filtered);
    ds->EnableControls();
    Grid->SumListActive = sums;
    // Bounded by both counts in case the column count changed during the re-query.
    for (int i = 0; i < Grid->ColumnCount() && i < marks.size(); ++i) {
      Grid->Columns(i)->Title.SortMarker = marks[i].Marker;
      Grid->Columns(i)->Title.SortIndex = marks[i].Index;
    }
    Grid->RecreateWnd();
  };
  Grid->SumListActive = false;
  ds->SetFiltered(false);
  ds->DisableControls();
  try {
    ds->Close();
    // An empty clause re-opens the data set without any ORDER BY.
    ds->SetVariable(variable, clause);
    ds->Open();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
