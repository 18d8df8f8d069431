/*
 * Adds named parameters that mirror a query's variables, and an ExecFunction that runs a block
 * with them. Creating a session also installs the debug-query hook.
 */
#include "shared/lib/OracleSessionEx.h"

#include "doa/OracleQuery.h"
#include "doa/SqlText.h"
#include "platform/Exceptions.h"
#include "shared/lib/OracleMessageDOA.h"

// Appends without checking for an existing name; FindParam then returns the earlier entry.
TParam &TParams::CreateParam(const QString &Name) {
  FItems.append(TParam{Name, QVariant()});
  return FItems.last();
}

TParam *TParams::FindParam(const QString &Name) {
  for (TParam &p : FItems)
    if (p.Name.compare(Name, Qt::CaseInsensitive) == 0)
      return &p;
  return nullptr;
}

const TParam *TParams::FindParam(const QString &Name) const {
  return const_cast<TParams *>(this)->FindParam(Name);
}

TParam &TParams::ParamByName(const QString &Name) {
  if (TParam *p = FindParam(Name))
    return *p;
  throw Exception(QStringLiteral("Parameter '%1' not found").arg(Name));
}

TOracleSessionEx::TOracleSessionEx() { InstallDebugQueryHook(); }

TOracleSessionEx::~TOracleSessionEx() = default;

// Every variable of SQL is declared as a string and set to null. Params is rebuilt with one entry
// per variable in the same order, so index i matches in both.
QVariant TOracleSessionEx::ExecFunction(const QString &SQL, const QVariantList &Args) {
  TOracleQuery query(this);
  query.SetSQL(SQL);
  query.SetDebug(Debug);

  query.DeleteVariables();
  Params.Clear();
  for (const QString &name : FindVariables(SQL, false)) {
    query.DeclareVariable(name, otString);
    query.SetVariable(name, QVariant());
    Params.CreateParam(name);
  }

  if (!Args.isEmpty()) {
    // Args with one value per variable bind by position; any other count is read as name-value
    // pairs. For example, {"p_id", 7} binds p_id, and an odd last item is ignored.
    if (Args.size() == query.VariableCount()) {
      for (int i = 0; i < Args.size(); ++i) {
        query.SetVariable(i, Args[i]);
        Params.Items(i).Value = Args[i];
      }
    } else {
      for (int i = 0; i + 1 < Args.size(); i += 2) {
        const QString name = Args[i].toString();
        if (query.VariableIndex(name) < 0)
          continue; // a name that matches no variable is skipped, as callers pass optional ones
        query.SetVariable(name, Args[i + 1]);
        if (TParam *p = Params.FindParam(name))
          p->Value = Args[i + 1];
      }
    }
  }

  query.Execute();

  // After execution, each variable's value goes back into its parameter. The answer is the
  // parameter named "result", or a null QVariant when the block has none.
  for (int i = 0; i < query.VariableCount(); ++i)
    if (TParam *p = Params.FindParam(query.VariableName(i).mid(1)))
      p->Value = query.GetVariable(i);

  const TParam *result = Params.FindParam(QStringLiteral("result"));
  return result ? result->Value : QVariant();
}
