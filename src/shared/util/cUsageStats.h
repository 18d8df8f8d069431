// Records that a window was used, in the database's usage statistics.
#pragma once

#include <QString>

class TOracleSession;

// What the main form's services hand over for recording: the session, and whether recording
// is on.
struct TUsageStatsContext {
  TOracleSession *Session = nullptr;
  bool Enabled = false;
};

// One use of the window FormName, through the database's usage_stats_upsert; nothing unless
// recording is on, the session is connected and the database has that routine. Database
// errors propagate.
void RegisterFormUsage(const TUsageStatsContext *Context, const QString &FormName);
