/*
 * Records one use of a form by calling the database routine usage_stats_upsert with the form's
 * name, once recording is on, the session is connected and the routine exists.
 */
#include "shared/util/cUsageStats.h"

#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "shared/util/uOracleDOA.h"

void RegisterFormUsage(const TUsageStatsContext *Context, const QString &FormName) {
  if (!Context || !Context->Enabled || !Context->Session || !Context->Session->Connected() ||
      !IsOracleObjectExists(Context->Session, QStringLiteral("USAGE_STATS_UPSERT")))
    return;
  TOracleQuery query(Context->Session);
  // A procedure is called with CALL inside a PostgreSQL block.
  query.SetSQL(
      QStringLiteral("begin\n  call usage_stats_upsert(i_form_name => :FORM_NAME);\nend;"));
  query.DeclareVariable(QStringLiteral("FORM_NAME"), otString);
  query.SetVariable(QStringLiteral("FORM_NAME"), FormName);
  query.Execute();
}
