#include "shared/lib/libDOA.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "shared/class/cDictDataSet.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"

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
  struct TLeaveDeferred {
    const QList<TOracleDataSet *> &D;
    ~TLeaveDeferred() {
      try {
        SetConstraintsMode(D, true);
      } catch (const Exception &) {
        // Already unwinding or done: the first error is the one the caller needs.
      }
    }
  } leaveDeferred{DataSets};
  try {
    for (TOracleDataSet *d : DataSets)
      d->ApplyUpdates();
    SetConstraintsMode(DataSets, false);
    if (CommitUpdates) {
      for (TOracleDataSet *d : DataSets)
        d->CommitUpdates();
      session->Commit();
    }
  } catch (const Exception &e) {
    if (IsOracleErrorText(e.Message()))
      session->Rollback();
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
    DataSets.first()->Session()->Rollback();
    if (IsOracleErrorText(e.Message()))
      ShowErrorDlg(QStringLiteral("Помилка"),
                   QStringLiteral("VYR-0002. Помилка збереження в базу даних."), e.Message());
    else
      MessageDlgEx(e.Message(), mdtError, MsgButtons({mbkOk}));
  }
  return false;
}
