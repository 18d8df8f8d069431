#include "shared/lib/libDOA.h"

#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "shared/lib/OracleDataSetEx.h"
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
    const auto *own = dynamic_cast<const TOracleDataSetEx *>(dataSet);
    if (!own)
      continue;
    for (const QString &name : own->DeferrableConstraints())
      runOnSession(dataSet->Session(), sql, name);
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
