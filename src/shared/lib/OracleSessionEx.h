// The system's Oracle session: the layer's session with two debug switches, a parameter
// collection and ExecFunction, which runs one statement or block with arguments and hands back
// the value of its variable "result".
#pragma once

#include "doa/OracleSession.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One named value of a parameter collection.
class TParam {
public:
  QString Name;
  QVariant Value;
};

// A parameter collection: named values in order, found by name without regard to case.
class TParams {
public:
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  TParam &Items(int Index) { return FItems[Index]; }
  const TParam &Items(int Index) const { return FItems[Index]; }
  TParam &CreateParam(const QString &Name);
  TParam *FindParam(const QString &Name);
  const TParam *FindParam(const QString &Name) const;
  // Exception when there is no parameter of that name.
  TParam &ParamByName(const QString &Name);

private:
  QList<TParam> FItems;
};

class TOracleSessionEx : public TOracleSession {
public:
  // Also puts the system's debug routine (the debug-query window) into the query-debug hook.
  TOracleSessionEx();
  ~TOracleSessionEx() override;

  // Copied into the query of ExecFunction, so that this one query runs in debug mode.
  bool Debug = false;
  // Every query of this session counts as debugged.
  bool DebugChild = false;
  // After ExecFunction: one entry per variable of the last text (name without colon), holding
  // the variable's value after execution.
  TParams Params;

  // Runs SQL once. Its variables are declared as texts set to null; Args bind by position
  // when there are as many as variables, else as name/value pairs (names that match nothing
  // and a trailing odd element are skipped). Returns the value of "result", null without it.
  // The layer's errors propagate unchanged.
  QVariant ExecFunction(const QString &SQL, const QVariantList &Args = QVariantList());

  bool DebugChildQueries() const override { return DebugChild; }
};
