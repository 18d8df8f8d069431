// What a query hands its session to run, and what it gets back: the layer's own traffic
// between TOracleQuery and TOracleSession (not for callers of the layer).
#pragma once

#include "doa/SqlText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <libpq-fe.h>
#include <memory>

// PostgreSQL type numbers the layer tells apart.
enum : Oid {
  oidBool = 16,
  oidBytea = 17,
  oidName = 19,
  oidInt8 = 20,
  oidInt2 = 21,
  oidInt4 = 23,
  oidText = 25,
  oidOid = 26,
  oidFloat4 = 700,
  oidFloat8 = 701,
  oidBpchar = 1042,
  oidVarchar = 1043,
  oidDate = 1082,
  oidTimestamp = 1114,
  oidTimestamptz = 1184,
  oidNumeric = 1700
};

struct TDOAParam {
  QByteArray Value; // text form, or raw bytes when Binary
  bool IsNull = true;
  bool Binary = false;
  Oid Type = 0; // 0: the server infers it from the context
};

struct TDOAStatement {
  TStatementKind Kind = TStatementKind::Empty;
  QByteArray Text; // PostgreSQL text, variables as $n
  QList<TDOAParam> Params;
  // An anonymous block with variables runs as a temporary procedure: its key in the
  // session's cache and the statement that creates it when the cache does not have it.
  QByteArray RoutineKey;
  QByteArray CreateRoutine;
  // A block or a procedure call that may reach a COMMIT or ROLLBACK: it runs inside the
  // caller's transaction, and when the server refuses such a statement there the session runs
  // it again on its own (see TOracleSession).
  bool MayEndTransaction = false;
  // The query runs the same text again (with new values): worth keeping prepared.
  bool RunAgain = false;
  // The Oracle function code of the text (OracleFunctionCode): what the early send reads.
  int FunctionType = 0;
};

struct TDOAResult {
  std::shared_ptr<PGresult> Result; // rows and columns; null when the statement had none
  QString CommandTag;               // the server's command tag, "INSERT 0 1", "SELECT 3", ...
  QString DateStyle;                // the session's DateStyle when the result arrived
};
