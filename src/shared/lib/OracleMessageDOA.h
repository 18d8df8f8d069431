// The debug-query window: what a developer sees when a query runs in debug mode (its SQL with
// the values of its variables, the query before it, copying to the clipboard, and handing the
// query to the outside PL/SQL tool), and the query-debug hook routine that shows it.
//
// Hand-over to the PL/SQL tool: the tool's command is the default value of the registry key
// "PL/SQL Developer\Shell\Open\Command" under Software\Classes (the user's hive first, then
// the machine's). The query block is written to a file in a private folder and the file's path
// is the last argument of the started command; the logon "user/password[@database]" reaches
// the tool only in its environment, as PLSQLDEV_USERID, never on its command line. The folder
// is removed as soon as the tool has read the file (closed it), and at the latest when the
// program ends.
#pragma once

#include "shared/lib/libMessageMemo.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TOracleQuery;
class TOracleSession;
class QCheckBox;
class QToolButton;

// A snapshot of one query.
class TDebugQueryInfo {
public:
  QString Text;        // SQL, then per variable: CR, name, " = ", value
  QString Caption;     // the query's owner's name, or its own when it has no owner
  QByteArray SendData; // the hand-over block: zero-terminated parts
  QString Password;
  QString Username;
  QString Database;

  // Copies all six fields; from nullptr raises Exception.
  void Assign(const TDebugQueryInfo *Source);
  // Takes the snapshot of Query.
  void TakeSnapshot(const TOracleQuery &Query);
};

class TfrmMessageDOA : public TfrmMessageMemo {
  Q_OBJECT

public:
  explicit TfrmMessageDOA(QWidget *Owner = nullptr);

  // memDetail, pnlBottom and btnOk (and Ctrl+A in the memo) come from the memo box.
  QToolButton *spbSendToPLSQL = nullptr;
  QCheckBox *cbCopyToClipboard = nullptr;
  QToolButton *spbPreviousQuery = nullptr;

  std::unique_ptr<TDebugQueryInfo> CurrentInfo;
  std::unique_ptr<TDebugQueryInfo> PreviousInfo;

  void ShowInfo(const TDebugQueryInfo *Info);
  void spbPreviousQueryClick();
  void SendToPLSQLDeveloper();
};

// Shows the debug-query window for Query (nothing for nullptr); with ForgetPrevious the
// previous query is forgotten first. Without windows (console, scripted tests) the snapshot's
// caption and text go to the seam's ShowText instead, and the previous query moves on as well.
void ShowDebugQuery(const TOracleQuery *Query, bool ForgetPrevious);
// The routine for the query-debug hook: ShowDebugQuery(query, False).
void DebugQueryHook(TOracleQuery &Query);
// Puts DebugQueryHook into the Oracle layer's process-wide hook slot.
void InstallDebugQueryHook();

// Process-wide state carried from one window to the next.
const TDebugQueryInfo *PreviousQuery();
bool CopyToClipboard();
void ResetDebugQueryState(); // tests: no previous query, copying off

// Starts the registered PL/SQL tool with the block of Info; False when there is no tool or it
// cannot be started (the caller reports it).
bool SendQueryToPLSQLDeveloper(const TDebugQueryInfo &Info);
// The hand-over folders the tools have not read yet (what the end of the program removes).
QStringList PendingHandOverFolders();
