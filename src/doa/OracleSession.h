// A session with the database in the manner of an Oracle session, running on PostgreSQL through
// libpq: logon, Oracle transaction semantics (a failed statement undoes only itself, DDL
// commits, disconnect rolls back), commit, rollback, cancelling a running call.
//
// The logon's connect identifier and privilege, and how they reach libpq: Logon.h.
// Blocks and procedure calls run inside the open transaction. The first COMMIT or ROLLBACK
// they reach there the server refuses; the session then undoes the statement, commits or rolls
// back the pending work as that COMMIT or ROLLBACK would have, and runs the statement again
// outside a transaction block, where the server carries out its transaction control itself. A
// block run while nothing is pending whose own statements end the transaction runs there at once;
// a block's outermost exception handler runs apart from its body, and a block whose COMMIT or
// ROLLBACK would stand under another handler is refused before it runs (BlockPlan.h). Session
// settings (ALTER SESSION) outlive the rollback of the transaction they were made in, as Oracle's
// do. Each statement in a transaction runs in one round trip with a savepoint of its own
// (StatementPipeline.h); that savepoint's release and a statement a query runs again (one that
// returns no rows) go as statements prepared once per connection (PreparedStatements.h).
#pragma once

#include "doa/Logon.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class TOracleQuery;
class EOracleError;
struct TDOAStatement;
struct TDOAResult;
struct TEarlySend;
struct TBlockPlan;
struct TStatementGroup;

// Whether the session switches the server's statement trace on after logon.
enum TSQLTrace { stUnchanged, stFalse, stTrue };

class TOracleSession;

// Something that works through a session without owning it (a script): the session keeps a
// list of them and tells each when it is freed, so that none goes on using it.
class TOracleSessionDependent {
public:
  virtual void SessionFreed(TOracleSession &Session) = 0;

protected:
  ~TOracleSessionDependent() = default;
};

class TOracleSession {
public:
  TOracleSession();
  virtual ~TOracleSession(); // logs off (rolling back) when connected
  TOracleSession(const TOracleSession &) = delete;
  TOracleSession &operator=(const TOracleSession &) = delete;

  QString LogonUsername;
  QString LogonPassword;
  QString LogonDatabase;
  TConnectAs ConnectAs = caNormal;
  // True: logging off undoes uncommitted work (the default); False: it is committed.
  bool RollbackOnDisconnect = true;
  // The message table (doa/MessageTable.h): a constraint violation whose constraint has a row
  // there keeps its number and takes the row's text. Empty: messages stay as the server gave
  // them.
  QString MessageTable;
  TSQLTrace SQLTrace = stUnchanged;
  // Called after each successful logon, inside the logon call; an exception it raises logs
  // the session off again and propagates to the caller of LogOn.
  std::function<void(TOracleSession &)> AfterLogOn;

  // Connects with the logon fields; EOracleError (1017 invalid logon, 1033 starting or
  // stopping, 12541 unreachable, ...) when the server refuses.
  void LogOn();
  // Rolls back (or commits, see RollbackOnDisconnect) and disconnects; nothing when not
  // connected. Never raises: a connection that is already gone is simply dropped.
  void LogOff();
  bool Connected() const;
  void SetConnected(bool Value);

  void Commit();
  void Rollback();
  void Savepoint(const QString &Name);
  void RollbackToSavepoint(const QString &Name);
  // True between the first statement after a commit or rollback and the next commit or
  // rollback.
  bool InTransaction() const;

  // Asks the server to cancel the call running on this session; safe from another thread.
  // The cancelled call raises EOracleError 1013.
  void BreakExecution();

  // Called on the waiting thread with the waiting session, about every twentieth of a second
  // while a statement of any session keeps waiting for the server's answer (none: the call
  // just waits). A window serves its events through it during a long statement and may call
  // BreakExecution from it; it must run nothing else on the waiting session. A call made from
  // within the hook waits without it.
  using TWaitHook = std::function<void(TOracleSession &Session)>;
  static void SetWaitHook(TWaitHook Hook);

  // The server's process id of this session (0 when not connected).
  int ServerProcessId() const;

  // True when every query of this session runs in debug mode whatever its own Debug flag.
  virtual bool DebugChildQueries() const { return false; }

  // The dependents that work through this session, in the order they were added; each is
  // told once when the session is freed.
  void AddDependent(TOracleSessionDependent *Dependent);
  void RemoveDependent(TOracleSessionDependent *Dependent);
  const QList<TOracleSessionDependent *> &Dependents() const { return FDependents; }

private:
  friend class TOracleQuery;
  // Runs one translated statement with Oracle semantics; raises EOracleError, a constraint
  // violation with the message table's text when it has one. Early: the caller's part in the
  // early send (see StatementPipeline.h).
  void ExecuteStatement(const TDOAStatement &Statement, TDOAResult &Result,
                        const TEarlySend &Early);
  // After the server refused a COMMIT (Commits) or ROLLBACK that Statement reached inside the
  // open transaction: ends the pending work as that statement would have, then runs Statement
  // again outside a transaction block, where the server carries out its transaction control.
  void RunOutsideTransaction(const TDOAStatement &Statement, bool Commits, TDOAResult &Result);
  // Runs outside a transaction block (with nothing pending): the server carries out the
  // statement's own COMMIT and ROLLBACK, and commits what it leaves open at its end.
  void RunWithoutTransactionBlock(const TDOAStatement &Statement, TDOAResult &Result);
  // A block that may end a transaction, run by its plan (BlockPlan.h): refused before anything
  // runs, taken apart from its outermost handler, or run once outside a transaction block when
  // nothing is pending and it ends the transaction at its top level. False for any other
  // statement, left to the caller.
  bool RunPlannedBlock(const TDOAStatement &Statement, TDOAResult &Result);
  // Raises ORA-14552 for a CREATE FUNCTION or PROCEDURE whose routine can never end a transaction
  // as written (BlockPlan.h), before anything is created; nothing for any other statement.
  void RefuseRoutineThatCannotEnd(const TDOAStatement &Statement);
  // Raises ORA-14552 for a CALL of a procedure whose text can never end a transaction as written,
  // before it runs; nothing when the procedure is not found.
  void RefuseCallThatCannotEnd(const TDOAStatement &Statement);
  // Runs a block's body without its outermost handler, and the handler, in a block of its own,
  // only for the failure that ended the body.
  void RunSplitBlock(const TDOAStatement &Statement, const TBlockPlan &Plan, TDOAResult &Result);
  // Again: a second run after a failure that what the session keeps on the connection may
  // have caused; it uses none of it.
  void RunStatement(const TDOAStatement &Statement, TDOAResult &Result, const TEarlySend &Early,
                    bool Again = false);
  // Runs a statement inside the transaction, under a savepoint of its own unless it makes,
  // releases or rolls back to a user savepoint; Again as RunStatement.
  void RunInTransaction(const TDOAStatement &Statement, TDOAResult &Result, const TEarlySend &Early,
                        bool Again);
  // After Group, which ran Statement, failed: the statement undone, then run outside the
  // transaction (a COMMIT or ROLLBACK the server refused), again (a failure that what the
  // session keeps may have caused; KeptRoutine: it ran its block routine as kept), or its
  // failure raised.
  void RecoverFailedStatement(const TDOAStatement &Statement, TDOAResult &Result,
                              const TStatementGroup &Group, bool KeptRoutine, bool Again);
  // Runs the statement that went to the server ahead of its turn, now that its caller asks
  // for it.
  void RunAheadStatement(TDOAResult &Result, const TEarlySend &Early);
  // Runs the statements that take no savepoint of their own (transaction control, DDL, and
  // reading or session settings outside a transaction); False for any other, left to the
  // caller.
  bool RunOutsideStatementSavepoint(const TDOAStatement &Statement, TDOAResult &Result);
  // Runs a query while no transaction is open: in one of its own, which stays open only when
  // the query wrote (through a function it calls).
  void RunOpeningQuery(const TDOAStatement &Statement, TDOAResult &Result);
  // After a statement failed in its pipeline: back to its own savepoint when it was made
  // (OwnSavepointHeld); otherwise the whole transaction rolled back.
  void undoFailedStatement(bool OwnSavepointHeld);
  void CommitWork();
  // Raises Error again with the message table's text for its constraint; returns when there
  // is none (no table, no constraint, no matching row), leaving the caller to rethrow.
  void TranslateConstraintError(const EOracleError &Error, QChar Action);

  QList<TOracleSessionDependent *> FDependents;

  struct TImpl;
  std::unique_ptr<TImpl> d;
};
