#include "doa/OracleSession.h"

#include "doa/BlockPlan.h"
#include "doa/ConnectionIO.h"
#include "doa/DOAStatement.h"
#include "doa/MessageTable.h"
#include "doa/OracleError.h"
#include "doa/PgErrors.h"
#include "doa/PreparedStatements.h"
#include "doa/QueryTranslation.h"
#include "doa/SqlText.h"
#include "doa/StatementPipeline.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <libpq-fe.h>
#include <mutex>
#include <optional>

namespace {

TOracleSession::TWaitHook &waitHook() {
  static TOracleSession::TWaitHook hook;
  return hook;
}

// The transaction end a block or procedure reached inside the open transaction, where the
// server refuses it ("invalid transaction termination"), when running the statement again
// outside a transaction block lets the server carry it out: the refused COMMIT or ROLLBACK
// (innermost in the error's context) is reached from the top through procedure calls only. A
// function, a trigger or dynamic SQL on the way would refuse it there as well.
enum class TRefusedEnd { None, Commit, Rollback };

TRefusedEnd refusedTransactionEnd(const PGresult *Failure) {
  if (!Failure || QByteArray(PQresultErrorField(Failure, PG_DIAG_SQLSTATE)) != "2D000")
    return TRefusedEnd::None;
  const QList<QByteArray> context =
      QByteArray(PQresultErrorField(Failure, PG_DIAG_CONTEXT)).split('\n');
  const QByteArray &innermost = context.first();
  const TRefusedEnd end = innermost.endsWith(" at COMMIT")     ? TRefusedEnd::Commit
                          : innermost.endsWith(" at ROLLBACK") ? TRefusedEnd::Rollback
                                                               : TRefusedEnd::None;
  for (qsizetype i = 1; i < context.size() && end != TRefusedEnd::None; ++i) {
    const QByteArray line = context[i].trimmed();
    static const QByteArray statement("SQL statement \"");
    const bool call =
        line.endsWith(" at CALL") ||
        (line.startsWith(statement) &&
         line.mid(statement.size()).trimmed().left(5).toUpper() == QByteArrayLiteral("CALL "));
    if (!call)
      return TRefusedEnd::None;
  }
  return end;
}

// The server's refusal of a transaction command: a COMMIT or ROLLBACK where it ends no
// transaction (2D000), or one run as dynamic SQL (0A000). No handler of a script's takes it for a
// failure of its own: it ends the statement.
bool refusesTransactionCommand(const TServerFailure &Failure) {
  return Failure.State == "2D000" ||
         (Failure.State == "0A000" && Failure.Message.contains("transaction command"));
}

// The name a CALL statement calls, as written; empty when the text is no CALL.
QString calledProcedure(const QString &Text) {
  QString name;
  int words = 0;
  bool done = false;
  ForEachSqlPiece(Text, [&](const TSqlPiece &P) {
    if (done)
      return;
    const QStringView w = QStringView(Text).mid(P.Begin, P.End - P.Begin);
    if (words++ == 0)
      done = P.Kind != TSqlPiece::Word || w.compare(u"CALL", Qt::CaseInsensitive) != 0;
    else if (P.Kind == TSqlPiece::Mark && w == u"(")
      done = true;
    else
      name += w;
  });
  return name;
}

// A user savepoint statement: its verb (SAVEPOINT, ROLLBACK or RELEASE) and the savepoint's
// name in lower case.
struct TUserSavepoint {
  QString Verb;
  QString Name;
};

} // namespace

struct TOracleSession::TImpl {
  explicit TImpl(TOracleSession &Self)
      : Self(Self), Pipeline([] { return bool(waitHook()); }, [this] { serveWaitHook(); },
                             [this] { checkConnection(); },
                             [this](const std::shared_ptr<PGresult> &Failure) {
                               abandonTransaction(Failure);
                             }) {}
  TOracleSession &Self;
  PGconn *Conn = nullptr;
  bool InTx = false;
  QStringList UserSavepoints;       // lower case, oldest first
  QSet<QByteArray> Routines;        // temporary block routines that exist for good
  QSet<QByteArray> PendingRoutines; // created in the open transaction
  // The statements kept prepared on this connection (they outlive a rollback).
  TPreparedStatements Prepared;
  // Session settings made inside the open transaction: Oracle keeps them whatever becomes
  // of the transaction, the server undoes them with it, so a rollback makes them again.
  QList<TDOAStatement> Settings;
  std::mutex CancelLock;
  PGcancel *Cancel = nullptr;
  // The statements in flight on the connection, and the one sent ahead of its turn.
  TStatementPipeline Pipeline;

  void drop() {
    {
      std::lock_guard<std::mutex> lock(CancelLock);
      if (Cancel)
        PQfreeCancel(Cancel);
      Cancel = nullptr;
    }
    if (Conn)
      PQfinish(Conn);
    Conn = nullptr;
    Pipeline.Attach(nullptr);
    forgetTransaction();
    Routines.clear();
    Settings.clear();
    Prepared.Forget();
  }

  // The transaction is over (committed, rolled back, or lost with the server's rollback).
  void forgetTransaction() {
    InTx = false;
    UserSavepoints.clear();
    PendingRoutines.clear();
  }

  // After a rollback (to a savepoint or whole): the session settings made in the transaction
  // again. Outside a transaction they hold for good from then on.
  void restoreSettings() {
    if (Settings.isEmpty() || !Conn || PQstatus(Conn) != CONNECTION_OK)
      return;
    const QList<TDOAStatement> settings = Settings;
    if (!InTx)
      Settings.clear();
    for (const TDOAStatement &setting : settings)
      exec(setting.Text, &setting);
  }

  void requireConnection() const {
    if (!Conn)
      throw EOracleError(oraNotConnected, QStringLiteral("not connected to ORACLE"));
  }

  // After a failure: a connection that broke is dropped and reported as lost.
  void checkConnection() {
    if (Conn && PQstatus(Conn) == CONNECTION_BAD) {
      const QString why = QString::fromUtf8(PQerrorMessage(Conn)).trimmed();
      drop();
      throw EOracleError(oraConnectionLost,
                         QStringLiteral("end-of-file on communication channel") +
                             (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'));
    }
  }

  // The user savepoint a SAVEPOINT, ROLLBACK TO or RELEASE statement names. A name never
  // established fails before anything is sent, as a savepoint error must not disturb the
  // transaction.
  TUserSavepoint userSavepointOf(const QByteArray &Text) const {
    const QStringList w = LeadingWords(QString::fromUtf8(Text), 6);
    TUserSavepoint s{w.value(0), QString()};
    QStringList rest = w.mid(1);
    for (const char *filler : {"WORK", "TO", "SAVEPOINT"})
      rest.removeAll(QLatin1String(filler));
    s.Name = rest.value(0).toLower();
    if (s.Name.isEmpty())
      throw EOracleError(900, QStringLiteral("invalid SQL statement"));
    if (s.Verb != u"SAVEPOINT" && !UserSavepoints.contains(s.Name))
      throw EOracleError(1086, QStringLiteral("savepoint '%1' never established in this "
                                              "session or is invalid")
                                   .arg(s.Name.toUpper()));
    return s;
  }

  // The user savepoints after the statement succeeded on the server.
  void noteUserSavepoint(const TUserSavepoint &S) {
    if (S.Verb == u"SAVEPOINT") {
      UserSavepoints.removeAll(S.Name);
      UserSavepoints << S.Name;
      return;
    }
    const int at = int(UserSavepoints.indexOf(S.Name));
    // Rolling back to a savepoint keeps it; releasing it ends it; both end later ones.
    UserSavepoints = UserSavepoints.mid(0, S.Verb == u"RELEASE" ? at : at + 1);
    if (S.Verb != u"RELEASE")
      restoreSettings();
  }

  // A statement's answer as the query reads it.
  void answer(TDOAResult &Result, const std::shared_ptr<PGresult> &R) const {
    Result.Result = R;
    Result.CommandTag = R ? QString::fromUtf8(PQcmdStatus(R.get())) : QString();
    Result.DateStyle = QString::fromUtf8(PQparameterStatus(Conn, "DateStyle"));
  }

  // Runs one statement alone; raises on failure.
  std::shared_ptr<PGresult> exec(const QByteArray &Text, const TDOAStatement *Params = nullptr) {
    const std::shared_ptr<PGresult> r = Pipeline.Exec(Text, Params);
    if (!r || !Succeeded(r.get())) {
      checkConnection();
      if (!r)
        throw EOracleError(oraConnectionLost, QStringLiteral("no answer from the server"));
      raise(r.get());
    }
    return r;
  }

  // Serves the wait hook once, while a call waits for the server.
  void serveWaitHook() {
    // A copy: the hook may be replaced while it runs.
    const TWaitHook hook = waitHook();
    if (hook)
      hook(Self);
  }

  // A tablespace's name, asked once a failed statement was undone, so that a full disk under it
  // is told by the name the user gave it; empty when the session cannot ask now.
  QString tablespaceName(const QString &Oid) {
    if (!Pipeline.CanLookUp())
      return {};
    TDOAStatement st;
    st.Text = "SELECT upper(spcname) FROM pg_tablespace WHERE oid = $1::oid";
    TDOAParam oid;
    oid.IsNull = false;
    oid.Value = Oid.toLatin1();
    st.Params << oid;
    const std::shared_ptr<PGresult> r = Pipeline.LookUp(st, InTx);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      return {};
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
  }

  // Whether the procedure of that name, or one it calls (as far as their texts show), holds a
  // COMMIT or ROLLBACK. A procedure the name does not find, or a look-up that fails, tells
  // nothing: the call is then the server's to judge.
  bool endsTransactions(const QString &Procedure) {
    TDOAStatement st;
    st.Text = "WITH RECURSIVE reach(oid) AS ("
              " SELECT to_regproc($1)::oid WHERE to_regproc($1) IS NOT NULL"
              " UNION SELECT to_regproc(m[1])::oid FROM reach r JOIN pg_proc p ON p.oid = r.oid"
              " CROSS JOIN LATERAL regexp_matches(p.prosrc,"
              " '\\mcall\\s+([A-Za-z_][A-Za-z0-9_$.\"]*)', 'gi') m"
              " WHERE to_regproc(m[1]) IS NOT NULL)"
              " SELECT count(*) FROM reach r JOIN pg_proc p ON p.oid = r.oid"
              " WHERE p.prokind = 'p' AND p.prosrc ~* '\\m(commit|rollback)\\M'";
    TDOAParam name;
    name.IsNull = false;
    name.Type = oidText;
    name.Value = Procedure.toUtf8();
    st.Params << name;
    const std::shared_ptr<PGresult> r = Pipeline.LookUp(st, InTx);
    return r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
           QByteArray(PQgetvalue(r.get(), 0, 0)) != "0";
  }
  // The body of the PL/pgSQL procedure of that name; none when the name finds no single one of
  // them (the call is then the server's to judge) or the look-up fails.
  std::optional<QString> procedureBody(const QString &Procedure) {
    TDOAStatement st;
    st.Text = "SELECT p.prosrc FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang"
              " WHERE p.oid = to_regproc($1) AND p.prokind = 'p' AND l.lanname = 'plpgsql'";
    TDOAParam name;
    name.IsNull = false;
    name.Type = oidText;
    name.Value = Procedure.toUtf8();
    st.Params << name;
    const std::shared_ptr<PGresult> r = Pipeline.LookUp(st, InTx);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      return std::nullopt;
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
  }

  // Raises the routine's refusal (ORA-14552) when its text, or a procedure it calls under its
  // handlers, can never end a transaction as written.
  void refuseRoutine(const TRoutinePlan &Plan) {
    if (!Plan.Refusal.isEmpty())
      throw EOracleError(14552, Plan.Refusal);
    for (const TBlockCall &call : Plan.HandledCalls)
      if (endsTransactions(call.Name))
        throw EOracleError(14552, call.Refusal);
  }

  // Raises the refusal (ending with Outcome) of the procedure of that name when its text can
  // never end a transaction as written; nothing when the name finds none.
  void refuseProcedure(const QString &Name, const QString &Outcome) {
    if (const std::optional<QString> body = procedureBody(Name))
      refuseRoutine(PlanRoutine(*body, TRoutineKind::Procedure, Name, Outcome));
  }

  // Raises the server's failure, a full disk under a tablespace named by its name where the
  // session can still ask it (DDL, which runs outside a transaction, above all).
  [[noreturn]] void raise(const PGresult *Result) {
    LastFailure = ServerFailureOf(Result);
    RaiseResultError(Result, [this](const QString &Oid) { return tablespaceName(Oid); });
  }
  // What the server told of the last failure raised, as a block's handler would read it.
  std::optional<TServerFailure> LastFailure;

  // The transaction can no longer be used: only a full rollback leaves the session usable.
  [[noreturn]] void abandonTransaction(const std::shared_ptr<PGresult> &Failure) {
    // The rollback takes the statement savepoint with it: a release kept for it is not sent.
    Pipeline.Settle(true, TStatementPipeline::TThen::End);
    Pipeline.ExecText("ROLLBACK");
    forgetTransaction();
    restoreSettings();
    if (!Failure)
      throw EOracleError(oraOtherError,
                         QStringLiteral("the transaction could not go on and was rolled back"));
    raise(Failure.get());
  }
};

TOracleSession::TOracleSession() : d(std::make_unique<TImpl>(*this)) {}

TOracleSession::~TOracleSession() {
  // A dependent may remove itself while it is told: tell each of a copy.
  const QList<TOracleSessionDependent *> dependents = FDependents;
  FDependents.clear();
  for (TOracleSessionDependent *dependent : dependents)
    dependent->SessionFreed(*this);
  LogOff();
}

void TOracleSession::AddDependent(TOracleSessionDependent *Dependent) {
  if (Dependent && !FDependents.contains(Dependent))
    FDependents.append(Dependent);
}

void TOracleSession::RemoveDependent(TOracleSessionDependent *Dependent) {
  FDependents.removeAll(Dependent);
}

void TOracleSession::LogOn() {
  if (d->Conn)
    return;
  PGconn *conn = OpenConnection(TLogon{LogonUsername, LogonPassword, LogonDatabase, ConnectAs});
  d->Conn = conn;
  d->Pipeline.Attach(conn);
  {
    std::lock_guard<std::mutex> lock(d->CancelLock);
    d->Cancel = PQgetCancel(conn);
  }
  if (AfterLogOn) {
    try {
      AfterLogOn(*this);
    } catch (...) {
      // A session whose set-up failed is not handed out half prepared.
      LogOff();
      throw;
    }
  }
}

void TOracleSession::LogOff() {
  if (!d->Conn)
    return;
  try {
    // A statement sent ahead and never asked for is undone before anything is committed.
    d->Pipeline.Settle(false);
  } catch (const EOracleError &) {
    // Its transaction was rolled back, or the connection is gone: either way nothing of it
    // is left to commit, and logging off goes on.
  }
  if (d->InTx && PQstatus(d->Conn) == CONNECTION_OK) {
    // Errors are of no use here: the connection closes next, and a transaction the server
    // could not end is rolled back by the server when the connection goes.
    d->Pipeline.ExecText(RollbackOnDisconnect ? "ROLLBACK" : "COMMIT", TWait::Plain);
  }
  d->drop();
}

bool TOracleSession::Connected() const { return d->Conn != nullptr; }

void TOracleSession::SetConnected(bool Value) {
  if (Value)
    LogOn();
  else
    LogOff();
}

bool TOracleSession::InTransaction() const { return d->InTx; }

int TOracleSession::ServerProcessId() const { return d->Conn ? PQbackendPID(d->Conn) : 0; }

void TOracleSession::Commit() {
  try {
    CommitWork();
  } catch (const EOracleError &e) {
    // A deferred constraint is checked here.
    TranslateConstraintError(e, QChar());
    throw;
  }
}

void TOracleSession::CommitWork() {
  d->requireConnection();
  // The commit ends the statement's savepoint with the transaction: its release is not sent.
  d->Pipeline.Settle(false, TStatementPipeline::TThen::End);
  if (!d->InTx)
    return;
  const std::shared_ptr<PGresult> r = d->Pipeline.ExecText("COMMIT");
  d->InTx = false;
  d->UserSavepoints.clear();
  if (!r || !Succeeded(r.get())) {
    d->PendingRoutines.clear();
    d->checkConnection();
    d->raise(r.get());
  }
  if (QByteArray(PQcmdStatus(r.get())) == "ROLLBACK") {
    d->PendingRoutines.clear();
    throw EOracleError(oraOtherError,
                       QStringLiteral("the transaction was rolled back by the server"));
  }
  d->Routines.unite(d->PendingRoutines);
  d->PendingRoutines.clear();
  d->Settings.clear();
}

void TOracleSession::Rollback() {
  d->requireConnection();
  d->Pipeline.Settle(false, TStatementPipeline::TThen::End);
  if (!d->InTx)
    return;
  const std::shared_ptr<PGresult> r = d->Pipeline.ExecText("ROLLBACK");
  d->forgetTransaction();
  if (!r || !Succeeded(r.get())) {
    d->Settings.clear();
    d->checkConnection();
    d->raise(r.get());
  }
  d->restoreSettings();
}

namespace {
// Savepoint names are plain identifiers, so the text needs no quoting.
QByteArray savepointName(const QString &Name) {
  static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]{0,62}$"));
  if (!ident.match(Name).hasMatch())
    throw EDOAError(QStringLiteral("Invalid savepoint name \"%1\"").arg(Name));
  return Name.toLower().toUtf8();
}
} // namespace

void TOracleSession::Savepoint(const QString &Name) {
  d->requireConnection();
  TDOAStatement s;
  s.Kind = TStatementKind::Savepoint;
  s.Text = "SAVEPOINT " + savepointName(Name);
  TDOAResult r;
  ExecuteStatement(s, r, TEarlySend{});
}

void TOracleSession::RollbackToSavepoint(const QString &Name) {
  d->requireConnection();
  TDOAStatement s;
  s.Kind = TStatementKind::Savepoint;
  s.Text = "ROLLBACK TO SAVEPOINT " + savepointName(Name);
  TDOAResult r;
  ExecuteStatement(s, r, TEarlySend{});
}

void TOracleSession::SetWaitHook(TWaitHook Hook) { waitHook() = std::move(Hook); }

void TOracleSession::BreakExecution() {
  std::lock_guard<std::mutex> lock(d->CancelLock);
  if (d->Cancel) {
    char err[256];
    // A failed cancel request changes nothing: the call simply runs to its end.
    PQcancel(d->Cancel, err, sizeof err);
  }
}

void TOracleSession::ExecuteStatement(const TDOAStatement &Statement, TDOAResult &Result,
                                      const TEarlySend &Early) {
  try {
    RunStatement(Statement, Result, Early);
  } catch (const EOracleError &e) {
    TranslateConstraintError(e, ConstraintAction(Statement.Text));
    RaiseNamingBusyObject(e, QString::fromUtf8(Statement.Text));
    throw;
  }
}

void TOracleSession::TranslateConstraintError(const EOracleError &Error, QChar Action) {
  if (MessageTable.isEmpty() || Error.ConstraintName().isEmpty() || !d->Conn)
    return;
  const QByteArray lookup = ConstraintMessageQuery(MessageTable);
  // A table name that is no plain name is the program's mistake, but the user's error is the
  // one to report: it stays as the server gave it.
  if (lookup.isEmpty())
    return;
  TDOAStatement st;
  st.Text = lookup;
  for (const QString &value :
       {Error.ConstraintName(), Action.isNull() ? QString() : QString(Action),
        ConstraintSide(Error.ErrorCode())}) {
    TDOAParam p;
    p.IsNull = false;
    p.Value = value.toUpper().toUtf8();
    st.Params << p;
  }
  const std::shared_ptr<PGresult> r = d->Pipeline.LookUp(st, d->InTx);
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1 ||
      PQgetisnull(r.get(), 0, 0))
    return;
  throw EOracleError(Error.ErrorCode(), QString::fromUtf8(PQgetvalue(r.get(), 0, 0)),
                     Error.SQLState());
}

void TOracleSession::RunStatement(const TDOAStatement &Statement, TDOAResult &Result,
                                  const TEarlySend &Early, bool Again) {
  d->requireConnection();
  Result = TDOAResult();
  if (d->Pipeline.IsAhead(Early.Running)) {
    RunAheadStatement(Result, Early);
    return;
  }
  // What the pipeline left unread is read first; a release it keeps goes with the next group
  // it sends, or alone before a statement run outside it.
  d->Pipeline.Settle(false, TStatementPipeline::TThen::Group);
  if (RunOutsideStatementSavepoint(Statement, Result))
    return;
  if (!Again && RunPlannedBlock(Statement, Result))
    return;
  RunInTransaction(Statement, Result, Early, Again);
}

void TOracleSession::RunInTransaction(const TDOAStatement &Statement, TDOAResult &Result,
                                      const TEarlySend &Early, bool Again) {
  std::optional<TUserSavepoint> savepoint;
  if (Statement.Kind == TStatementKind::Savepoint)
    savepoint = d->userSavepointOf(Statement.Text);
  TGroupSteps shape;
  shape.Opens = !d->InTx;
  // A user savepoint statement is not wrapped in the statement's own savepoint: it would end
  // the savepoint it makes or releases.
  shape.Wrapped = !savepoint;
  shape.Creates = !Statement.CreateRoutine.isEmpty() &&
                  !d->Routines.contains(Statement.RoutineKey) &&
                  !d->PendingRoutines.contains(Statement.RoutineKey);
  // A text that may deallocate prepared statements runs with none, and leaves none the
  // session can count on.
  shape.Named = !Again && (Statement.RunAgain ||
                           (!TStatementPipeline::MayDeallocate(Statement.Text) &&
                            !TStatementPipeline::MayDeallocate(Statement.CreateRoutine)));
  TStatementGroup group;
  d->Prepared.Group(group, Statement, shape);
  const std::shared_ptr<PGresult> r = d->Pipeline.RunGroup(Statement, group, Early);
  d->Prepared.Note(group);
  if (!shape.Named)
    d->Prepared.Forget();
  if (shape.Opens && group.FailedStep != 0)
    d->InTx = true;
  if (group.FailedStep >= 0) {
    const bool keptRoutine = !Statement.CreateRoutine.isEmpty() && !shape.Creates;
    RecoverFailedStatement(Statement, Result, group, keptRoutine, Again);
    return;
  }
  if (shape.Creates)
    d->PendingRoutines.insert(Statement.RoutineKey);
  if (savepoint)
    d->noteUserSavepoint(*savepoint);
  if (Statement.Kind == TStatementKind::AlterSession)
    d->Settings << Statement;
  d->answer(Result, r);
}

void TOracleSession::RecoverFailedStatement(const TDOAStatement &Statement, TDOAResult &Result,
                                            const TStatementGroup &Group, bool KeptRoutine,
                                            bool Again) {
  d->Pipeline.Settle(true);
  const bool ownSavepointHeld = Group.SavepointStep >= 0 && Group.FailedStep > Group.SavepointStep;
  const TRefusedEnd end = refusedTransactionEnd(Group.Failure.get());
  if (ownSavepointHeld && end != TRefusedEnd::None) {
    RunOutsideTransaction(Statement, end == TRefusedEnd::Commit, Result);
    return;
  }
  undoFailedStatement(ownSavepointHeld);
  if (ownSavepointHeld && !Again && MayBeStale(Group.Failure.get(), Group, KeptRoutine)) {
    // Run again with nothing the server may have forgotten or changed since.
    d->Prepared.Forget();
    d->Routines.remove(Statement.RoutineKey);
    d->PendingRoutines.remove(Statement.RoutineKey);
    RunStatement(Statement, Result, TEarlySend{}, true);
    return;
  }
  d->raise(Group.Failure.get());
}

void TOracleSession::RunOutsideTransaction(const TDOAStatement &Statement, bool Commits,
                                           TDOAResult &Result) {
  // The refused statement ended the pending work as Oracle's would: all of it, or all but the
  // refused statement's own, which its second run does again.
  if (Commits) {
    d->Pipeline.ExecText(StatementUndo, TWait::Plain);
    Commit();
  } else {
    Rollback();
  }
  RunWithoutTransactionBlock(Statement, Result);
}

void TOracleSession::RunWithoutTransactionBlock(const TDOAStatement &Statement,
                                                TDOAResult &Result) {
  // Its routine went with the first run's savepoint, or was never made.
  if (!Statement.CreateRoutine.isEmpty() && !d->Routines.contains(Statement.RoutineKey)) {
    d->exec(Statement.CreateRoutine);
    d->Routines.insert(Statement.RoutineKey);
  }
  // Outside a transaction block the server carries out the statement's own COMMIT and
  // ROLLBACK; what it leaves open at its end is committed with it. As Oracle's PL/SQL, it waits
  // for the log only once the statement returns, not at each COMMIT inside it: a loop that
  // commits every one of 100,000 rows took 1.4 times as long with the waits on a cluster that
  // does not even sync its log, and the waits are a disk's on one that does.
  const std::shared_ptr<PGresult> was = d->exec("SELECT current_setting('synchronous_commit'), "
                                                "set_config('synchronous_commit', 'off', false)");
  TDOAStatement restore;
  restore.Text = "SELECT set_config('synchronous_commit', $1, false), pg_current_xact_id()";
  TDOAParam setting;
  setting.IsNull = false;
  setting.Value = PQgetvalue(was.get(), 0, 0);
  restore.Params << setting;
  std::shared_ptr<PGresult> r;
  try {
    r = d->exec(Statement.Text, &Statement);
  } catch (const EOracleError &) {
    // The statement's error is the one to report; the setting goes back all the same (a
    // transaction that takes an id commits with the restored wait, which flushes the log of
    // every commit before it).
    if (d->Conn)
      d->Pipeline.Exec(restore.Text, &restore);
    throw;
  }
  d->exec(restore.Text, &restore);
  d->answer(Result, r);
}

void TOracleSession::RefuseRoutineThatCannotEnd(const TDOAStatement &Statement) {
  // The words that tell a routine's CREATE come after a few lines of comments at most: a long
  // DDL text (tens of MiB) is not converted whole for them.
  const QStringList words = LeadingWords(QString::fromUtf8(Statement.Text.left(65536)), 4);
  if (words.value(0) != u"CREATE" ||
      (!words.contains(QStringLiteral("FUNCTION")) && !words.contains(QStringLiteral("PROCEDURE"))))
    return;
  const std::optional<TCreatedRoutine> routine = CreatedRoutine(QString::fromUtf8(Statement.Text));
  if (!routine)
    return;
  d->refuseRoutine(PlanRoutine(routine->Body, routine->Kind, routine->Name,
                               routine->Kind == TRoutineKind::Function
                                   ? QStringLiteral("the function was not created")
                                   : QStringLiteral("the procedure was not created")));
}

void TOracleSession::RefuseCallThatCannotEnd(const TDOAStatement &Statement) {
  const QString name = calledProcedure(QString::fromUtf8(Statement.Text));
  if (name.isEmpty())
    return;
  d->refuseProcedure(name, QStringLiteral("the call was not run"));
}

bool TOracleSession::RunPlannedBlock(const TDOAStatement &Statement, TDOAResult &Result) {
  if (!Statement.MayEndTransaction)
    return false;
  if (Statement.Kind != TStatementKind::Block && Statement.Kind != TStatementKind::DoBlock) {
    // A plain CALL: the procedure's own handlers would hide its COMMIT's refusal.
    RefuseCallThatCannotEnd(Statement);
    return false;
  }
  const QString body = FramedBlockBody(Statement);
  if (body.isEmpty())
    return false;
  const TBlockPlan plan = PlanBlock(body, !Statement.CreateRoutine.isEmpty());
  if (!plan.Refusal.isEmpty())
    throw EOracleError(14552, plan.Refusal);
  for (const TBlockCall &call : plan.HandledCalls)
    if (d->endsTransactions(call.Name))
      throw EOracleError(14552, call.Refusal);
  for (const QString &name : plan.Called)
    d->refuseProcedure(name, QStringLiteral("the block was not run"));
  if (plan.Split) {
    RunSplitBlock(Statement, plan, Result);
    return true;
  }
  if (plan.EndsAtTopLevel && !d->InTx) {
    // Nothing is pending, and inside a transaction the server would refuse the block's COMMIT
    // or ROLLBACK: it runs once, where the server carries them out, instead of running up to
    // that refusal, being undone and running again. On 1,000,000 rows "update, then commit"
    // updated every row twice and took 1.2 to 1.6 times psql's time.
    RunWithoutTransactionBlock(Statement, Result);
    return true;
  }
  return false;
}

void TOracleSession::RunSplitBlock(const TDOAStatement &Statement, const TBlockPlan &Plan,
                                   TDOAResult &Result) {
  d->LastFailure.reset();
  TServerFailure failure;
  try {
    RunStatement(FramedBlock(Plan.Body, Statement), Result, TEarlySend{});
    return;
  } catch (const EOracleError &e) {
    // Only the body's own failure reaches its handler. A cancel ends the statement (the
    // server's handlers never catch one either), a lost connection ends everything, and a
    // COMMIT or ROLLBACK the server refused even there (in a function, as dynamic SQL, under an
    // inner handler) stays refused, loudly: the handler would hide it.
    const std::optional<TServerFailure> &f = d->LastFailure;
    if (!d->Conn || !f || f->State == "57014" || refusesTransactionCommand(*f) ||
        e.SQLState().toUtf8() != f->State)
      throw;
    failure = *f;
  }
  RunStatement(FramedBlock(HandlerBlock(Plan, failure), Statement), Result, TEarlySend{});
}

void TOracleSession::RunAheadStatement(TDOAResult &Result, const TEarlySend &Early) {
  const TStatementPipeline::TAheadAnswer answer =
      d->Pipeline.RunAhead(d->Prepared.Release(), Early);
  if (answer.Failed) {
    d->Pipeline.Settle(true);
    undoFailedStatement(answer.OwnSavepointHeld);
    d->raise(answer.Failure.get());
  }
  d->answer(Result, answer.Result);
}

bool TOracleSession::RunOutsideStatementSavepoint(const TDOAStatement &Statement,
                                                  TDOAResult &Result) {
  switch (Statement.Kind) {
  case TStatementKind::Empty:
    throw EOracleError(900, QStringLiteral("invalid SQL statement"));
  case TStatementKind::Commit:
    Commit();
    Result.CommandTag = QStringLiteral("COMMIT");
    return true;
  case TStatementKind::Rollback:
    Rollback();
    Result.CommandTag = QStringLiteral("ROLLBACK");
    return true;
  case TStatementKind::Transaction: {
    const QStringList w = LeadingWords(QString::fromUtf8(Statement.Text), 2);
    const bool setTransaction = !w.isEmpty() && w[0] == u"SET";
    if (!d->InTx) {
      d->answer(Result, d->exec(setTransaction ? QByteArray("BEGIN") : Statement.Text));
      d->InTx = true;
    }
    if (setTransaction)
      d->answer(Result, d->exec(Statement.Text));
    return true;
  }
  case TStatementKind::DDL:
    RefuseRoutineThatCannotEnd(Statement);
    if (d->InTx)
      Commit();
    d->answer(Result, d->exec(Statement.Text, &Statement));
    // DISCARD ALL also drops the session's prepared statements and temporary routines.
    if (TStatementPipeline::MayDeallocate(Statement.Text)) {
      d->Prepared.Forget();
      d->Routines.clear();
    }
    return true;
  case TStatementKind::Query:
    if (d->InTx)
      return false;
    RunOpeningQuery(Statement, Result);
    return true;
  case TStatementKind::AlterSession:
    // Session settings outside a transaction need no transaction.
    if (d->InTx)
      return false;
    d->answer(Result, d->exec(Statement.Text, &Statement));
    return true;
  default:
    return false;
  }
}

void TOracleSession::RunOpeningQuery(const TDOAStatement &Statement, TDOAResult &Result) {
  // The query runs in a transaction of its own, asking in the same round trip whether it wrote
  // anything (a function it calls may): if not, that transaction ends at once and the query
  // leaves none open, as a query on Oracle does; if so, what it wrote is the open transaction's,
  // as it would be had a transaction been open before the query. A query that only draws
  // sequence numbers may keep a transaction open too: its numbers are not undone either way.
  std::shared_ptr<PGresult> written;
  const QList<TStep> steps{
      TStep{.Text = "BEGIN"}, TStep{.Text = Statement.Text, .Params = &Statement, .Main = true},
      TStep{.Text = "SELECT pg_current_xact_id_if_assigned() IS NOT NULL", .Out = &written}};
  std::shared_ptr<PGresult> failure;
  int failedStep = -1;
  std::shared_ptr<PGresult> r = d->Pipeline.Run(steps, failure, failedStep);
  if (failedStep >= 0) {
    // Nothing was pending: the failed query's transaction goes whole.
    if (failedStep > 0)
      d->Pipeline.ExecText("ROLLBACK");
    d->raise(failure.get());
  }
  d->answer(Result, r);
  if (written && PQntuples(written.get()) == 1 && PQgetvalue(written.get(), 0, 0)[0] == 't') {
    d->InTx = true;
    return;
  }
  // Nothing to keep: the commit goes at once and its answer is read with the next statement's,
  // sparing the round trip a query outside a transaction took before it ran in one (the
  // engine's generated upgrade of 1,000 items took 1.6 times as long waiting for it).
  d->Pipeline.SendFollowUp(TStep{.Text = "COMMIT"});
}

void TOracleSession::undoFailedStatement(bool OwnSavepointHeld) {
  if (!OwnSavepointHeld) {
    // Failed before its savepoint was made: nothing of the transaction can be kept.
    if (d->InTx) {
      d->Pipeline.ExecText("ROLLBACK");
      d->forgetTransaction();
      d->restoreSettings();
    }
    return;
  }
  const std::shared_ptr<PGresult> undo = d->Pipeline.ExecText(StatementUndo);
  if (!undo || !Succeeded(undo.get())) {
    d->checkConnection();
    // The statement's own savepoint could not be restored: only a full rollback leaves the
    // session usable.
    d->Pipeline.ExecText("ROLLBACK");
    d->forgetTransaction();
    d->restoreSettings();
  }
}
