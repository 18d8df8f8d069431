#include "shared/lib/libDOA.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "shared/class/cDictDataSet.h"
#include "shared/grid/DBGridEh.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"

#include <QScopeGuard>

const char *const SetConstraintDeferredSQL =
    "begin call set_constraint_deferred(:constraint_name); end;";
const char *const SetConstraintImmediateSQL =
    "begin call set_constraint_immediate(:constraint_name); end;";

namespace {

void runOnSession(TOracleSession *Session, const QString &Sql, const QString &Name) {
  if (auto *ex = dynamic_cast<TOracleSessionEx *>(Session)) {
    ex->ExecFunction(Sql, {Name});
    return;
  }
  TOracleQuery q(Session);
  q.SetSQL(Sql);
  q.DeclareVariable(QStringLiteral("constraint_name"), otString);
  q.SetVariable(QStringLiteral("constraint_name"), Name);
  q.Execute();
}

// Undoes the transaction after a failure. A rollback that fails too (the connection is gone)
// says nothing new: the failure that led here is the one the user must see.
void rollbackKeepingCause(TOracleSession *Session) {
  try {
    Session->Rollback();
  } catch (const Exception &) {
  }
}

} // namespace

bool IsOracleErrorText(const QString &Text) { return Text.left(4) == QLatin1String("ORA-"); }

bool HasHighChars(const QString &Text) {
  for (QChar c : Text)
    if (c.unicode() >= 192)
      return true;
  return false;
}

void SetConstraintsMode(const QList<TOracleDataSet *> &DataSets, bool Deferred) {
  const QString sql =
      QString::fromUtf8(Deferred ? SetConstraintDeferredSQL : SetConstraintImmediateSQL);
  for (TOracleDataSet *dataSet : DataSets) {
    auto *dict = dynamic_cast<TDictDataSet *>(dataSet);
    if (!dict || !dict->DictionaryInfo() || !HasDeferrable(*dict->DictionaryInfo()))
      continue;
    TSuspectedList items; // borrowed from the description
    CollectDeferrable(*dict->DictionaryInfo(), items);
    for (int i = 0; i < items.Count(); ++i)
      runOnSession(dict->Session(), sql, items.Items(i)->Name);
  }
}

bool ApplyUpdatesDeferred(const QList<TOracleDataSet *> &DataSets, bool CommitUpdates) {
  if (DataSets.isEmpty())
    return false;
  TOracleSession *session = DataSets.first()->Session();
  SetConstraintsMode(DataSets, true);
  const auto leaveDeferred = qScopeGuard([&DataSets] {
    try {
      SetConstraintsMode(DataSets, true);
    } catch (const Exception &) {
      // Already unwinding or done: the first error is the one the caller needs.
    }
  });
  try {
    for (TOracleDataSet *d : DataSets)
      d->ApplyUpdates();
    SetConstraintsMode(DataSets, false);
    if (CommitUpdates) {
      // The cache is confirmed only once the server has the changes: a COMMIT refused (a
      // deferred constraint) or cut off leaves every record pending for the next try.
      session->Commit();
      for (TOracleDataSet *d : DataSets)
        d->CommitUpdates();
    }
  } catch (const Exception &e) {
    if (IsOracleErrorText(e.Message()))
      rollbackKeepingCause(session);
    throw;
  }
  return true;
}

bool ApplyUpdatesWithDialog(const QList<TOracleDataSet *> &DataSets, bool CommitUpdates) {
  try {
    return ApplyUpdatesDeferred(DataSets, CommitUpdates);
  } catch (const EAbort &) {
    throw;
  } catch (const Exception &e) {
    rollbackKeepingCause(DataSets.first()->Session());
    if (IsOracleErrorText(e.Message()))
      ShowErrorDlg(QStringLiteral("Помилка"),
                   QStringLiteral("VYR-0002. Помилка збереження в базу даних."), e.Message());
    else
      MessageDlgEx(e.Message(), mdtError, MsgButtons({mbkOk}));
  }
  return false;
}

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

void ApplyGridSorting(TDBGridEh *Grid) {
  TOracleDataSet *ds = Grid ? Grid->DataSet() : nullptr;
  const QString variable = QStringLiteral("order_by");
  if (!ds || !ds->Active() || ds->VariableIndex(variable) < 0)
    return;
  QString clause;
  for (TColumnEh *column : Grid->SortMarkedColumns()) {
    if (!column->Field())
      continue;
    clause += GetColumnSortField(column) + (column->Title.SortMarker == smDownEh
                                                ? QStringLiteral(" NULLS FIRST, ")
                                                : QStringLiteral(" DESC NULLS LAST, "));
  }
  struct TMark {
    TSortMarkerEh Marker;
    int Index;
  };
  QList<TMark> marks;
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
    ds->SetVariable(variable, clause);
    ds->Open();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
