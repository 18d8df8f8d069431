#include "doa/OracleSession.h"

#include "doa/BlockPlan.h"
#include "doa/DOAStatement.h"
#include "doa/MessageTable.h"
#include "doa/OracleError.h"
#include "doa/PgErrors.h"
#include "doa/SqlText.h"
#include "doa/StatementPipeline.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>

namespace {

std::shared_ptr<PGresult> own(PGresult *r) { return std::shared_ptr<PGresult>(r, PQclear); }

TOracleSession::TWaitHook &waitHook() {
  static TOracleSession::TWaitHook hook;
  return hook;
}

// How long a call waits for the server before it serves the wait hook: short enough that a
// window serving its events through the hook never seems to hang, long enough that a quick
// statement never reaches it.
constexpr int WaitHookIntervalMs = 50;

bool succeeded(const PGresult *r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// The steps that run one statement inside the transaction, and what the session learns from
// their answers.
struct TStatementRun {
  QList<TStep> Steps;
  int SavepointStep = -1; // the step that makes the statement's own savepoint (-1: none)
  std::shared_ptr<PGresult> ReleasePrepared, StatementPrepared;
  QByteArray PreparedKey, PreparedName; // the statement's key and name when this run prepares it
  bool MainNamed = false;               // the statement runs as one prepared before
};

// Whether a statement's failure may come of what the session keeps on the connection rather
// than of the statement: a prepared statement the server no longer holds (a routine ran
// DEALLOCATE ALL), a block routine it dropped (DISCARD TEMP), or a prepared statement whose
// parameter types the change of a column's type made wrong.
bool mayBeStale(const PGresult *Failure, const TStatementRun &Run, bool KeptRoutine) {
  const QByteArray state(Failure ? PQresultErrorField(Failure, PG_DIAG_SQLSTATE) : "");
  if (state == "26000")
    return true;
  if (state == "42883")
    return KeptRoutine;
  return Run.MainNamed && (state.startsWith("22") || state == "42804" || state == "0A000");
}

// At most this many statements run again are kept prepared on a connection: a script of many
// different statements run again does not fill the server's memory.
const int MaxPreparedStatements = 200;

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

// A user savepoint statement: its verb (SAVEPOINT, ROLLBACK or RELEASE) and the savepoint's
// name in lower case.
struct TUserSavepoint {
  QString Verb;
  QString Name;
};

} // namespace

struct TOracleSession::TImpl {
  explicit TImpl(TOracleSession &Self)
      : Self(Self), Pipeline([this] { awaitAnswer(); }, [this] { checkConnection(); }) {}
  TOracleSession &Self;
  PGconn *Conn = nullptr;
  bool InTx = false;
  QStringList UserSavepoints;       // lower case, oldest first
  QSet<QByteArray> Routines;        // temporary block routines that exist for good
  QSet<QByteArray> PendingRoutines; // created in the open transaction
  // Named statements prepared on this connection (prepared statements outlive a rollback):
  // the statement savepoint's release, and the statements run again, by text and parameter
  // types. The savepoint itself goes as text: a routine that deallocates the connection's
  // statements (DEALLOCATE ALL, DISCARD) then leaves it standing, and the statement can be
  // undone and run again.
  // Names carry a generation, so that after the connection's statements may have been
  // deallocated new ones never meet an old name.
  int PreparedGeneration = 0;
  bool ReleasePrepared = false;
  QHash<QByteArray, QByteArray> Prepared;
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
    forgetPrepared();
  }

  // The connection's prepared statements are gone, or may be.
  void forgetPrepared() {
    ++PreparedGeneration;
    ReleaseName = preparedName("tovek_release");
    ReleasePrepared = false;
    Prepared.clear();
  }

  QByteArray preparedName(const char *Base) const {
    return QByteArray(Base) + '_' + QByteArray::number(PreparedGeneration);
  }
  // The name of the statement savepoint's release of this generation, made once for every
  // statement that runs.
  QByteArray ReleaseName = preparedName("tovek_release");

  // The name a statement run again runs under (a null name: it runs unnamed), and in
  // PrepareKey the key to note it under when this run prepares it (empty when the name is
  // prepared already or there is none). Only statements that return no rows are prepared: a
  // prepared query fails when a change of its tables changes its columns.
  QByteArray preparedStatement(const TDOAStatement &Statement, QByteArray &PrepareKey) const {
    PrepareKey.clear();
    if (!Statement.RunAgain || Statement.Kind != TStatementKind::DML || Statement.MayEndTransaction)
      return QByteArray();
    QByteArray key = Statement.Text;
    key += '\0';
    for (const TDOAParam &p : Statement.Params)
      key.append(reinterpret_cast<const char *>(&p.Type), sizeof p.Type);
    const auto known = Prepared.constFind(key);
    if (known != Prepared.cend())
      return *known;
    if (Prepared.size() >= MaxPreparedStatements ||
        LeadingWords(QString::fromUtf8(Statement.Text), -1).contains(QStringLiteral("RETURNING")))
      return QByteArray();
    PrepareKey = key;
    return preparedName("tovek_q") + '_' + QByteArray::number(Prepared.size() + 1);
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

  // The pipeline that runs one statement inside the transaction: BEGIN when none is open, the
  // statement's own savepoint (Wrapped), its block routine when the session lacks it
  // (Creates), and the release of the savepoint. With Named the release and a statement run
  // again go as prepared statements, parsed once per connection.
  void statementSteps(TStatementRun &Run, const TDOAStatement &Statement, bool Opens, bool Wrapped,
                      bool Creates, bool Named) const {
    QList<TStep> &steps = Run.Steps;
    if (Opens)
      steps << TStep{.Text = "BEGIN"};
    const QByteArray &release = ReleaseName;
    if (Wrapped && Named && !ReleasePrepared)
      steps << TStep{
          .Text = StatementRelease, .Out = &Run.ReleasePrepared, .Name = release, .Prepare = true};
    if (Wrapped) {
      Run.SavepointStep = int(steps.size());
      steps << TStep{.Text = StatementSavepoint};
    }
    if (Creates)
      steps << TStep{.Text = Statement.CreateRoutine};
    const QByteArray name = Named ? preparedStatement(Statement, Run.PreparedKey) : QByteArray();
    if (!Run.PreparedKey.isEmpty()) {
      Run.PreparedName = name;
      steps << TStep{.Text = Statement.Text,
                     .Params = &Statement,
                     .Out = &Run.StatementPrepared,
                     .Name = name,
                     .Prepare = true};
    }
    Run.MainNamed = !name.isEmpty();
    steps << TStep{.Text = Statement.Text, .Params = &Statement, .Main = true, .Name = name};
    if (Wrapped)
      steps << (Named ? TStep{.Name = release} : TStep{.Text = StatementRelease});
  }

  // What the answers tell of the statements the run prepared.
  void notePrepared(const TStatementRun &Run) {
    if (Run.ReleasePrepared)
      ReleasePrepared = true;
    if (Run.StatementPrepared)
      Prepared.insert(Run.PreparedKey, Run.PreparedName);
  }

  // A statement's answer as the query reads it.
  void answer(TDOAResult &Result, const std::shared_ptr<PGresult> &R) const {
    Result.Result = R;
    Result.CommandTag = R ? QString::fromUtf8(PQcmdStatus(R.get())) : QString();
    Result.DateStyle = QString::fromUtf8(PQparameterStatus(Conn, "DateStyle"));
  }

  // Runs one text outside a pipeline; raises on failure.
  std::shared_ptr<PGresult> exec(const QByteArray &Text, const TDOAStatement *Params = nullptr) {
    std::shared_ptr<PGresult> r = own(execParams(Text, Params));
    if (!r || !succeeded(r.get())) {
      checkConnection();
      if (!r)
        throw EOracleError(oraConnectionLost, QStringLiteral("no answer from the server"));
      raise(r.get());
    }
    return r;
  }

  // Runs one statement through PQexecParams and waits for its answer. While a wait hook is set
  // the answer is awaited as PQexecParams does, serving the hook meanwhile: the last result,
  // null when the statement could not be sent.
  PGresult *execParams(const QByteArray &Text, const TDOAStatement *Params) {
    sendRelease();
    const TParamArrays p(Params);
    if (!waitHook() || PQpipelineStatus(Conn) != PQ_PIPELINE_OFF)
      return PQexecParams(Conn, Text.constData(), p.count(), p.types(), p.values(), p.lengths(),
                          p.formats(), 0);
    dropUnread();
    if (!PQsendQueryParams(Conn, Text.constData(), p.count(), p.types(), p.values(), p.lengths(),
                           p.formats(), 0))
      return nullptr;
    return lastAnswer();
  }

  // A tablespace's name, asked once a failed statement was undone, so that a full disk under it
  // is told by the name the user gave it; empty when the session cannot ask now.
  QString tablespaceName(const QString &Oid) {
    if (PQpipelineStatus(Conn) != PQ_PIPELINE_OFF || PQtransactionStatus(Conn) == PQTRANS_INERROR)
      return {};
    TDOAStatement st;
    st.Text = "SELECT upper(spcname) FROM pg_tablespace WHERE oid = $1::oid";
    TDOAParam oid;
    oid.IsNull = false;
    oid.Value = Oid.toLatin1();
    st.Params << oid;
    const std::shared_ptr<PGresult> r = lookUp(st);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
      return {};
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
  }

  // Runs a look-up made while a failure is raised (a message's text, a tablespace's name):
  // inside the caller's transaction under a savepoint of its own, so that a look-up that fails
  // (a database without the table, a cancel) never ends that transaction. Null when the
  // connection broke meanwhile: the failure being raised is still what to report.
  std::shared_ptr<PGresult> lookUp(const TDOAStatement &St) {
    if (!InTx)
      return own(execParams(St.Text, &St));
    const QList<TStep> steps{TStep{.Text = StatementSavepoint},
                             TStep{.Text = St.Text, .Params = &St, .Main = true},
                             TStep{.Text = StatementRelease}};
    std::shared_ptr<PGresult> failure, r;
    int failedStep = -1;
    try {
      r = Pipeline.Run(steps, failure, failedStep);
    } catch (const EOracleError &) {
      return nullptr;
    }
    if (failedStep > 0)
      PQclear(execFixed(StatementUndo));
    return r;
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
    const std::shared_ptr<PGresult> r = lookUp(st);
    return r && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
           QByteArray(PQgetvalue(r.get(), 0, 0)) != "0";
  }
  TTablespaceNamer tablespaceNamer() {
    return [this](const QString &Oid) { return tablespaceName(Oid); };
  }
  // Raises the server's failure, a full disk under a tablespace named by its name where the
  // session can still ask it (DDL, which runs outside a transaction, above all).
  [[noreturn]] void raise(const PGresult *Result) {
    noteFailure(Result);
    RaiseResultError(Result, tablespaceNamer());
  }
  // What the server told of the last failure raised, as a block's handler would read it.
  std::optional<TServerFailure> LastFailure;
  void noteFailure(const PGresult *Result) {
    LastFailure.reset();
    if (!Result || !PQresultErrorField(Result, PG_DIAG_SQLSTATE))
      return;
    const auto field = [Result](int Code) { return QByteArray(PQresultErrorField(Result, Code)); };
    LastFailure = TServerFailure{field(PG_DIAG_SQLSTATE),       field(PG_DIAG_MESSAGE_PRIMARY),
                                 field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT),
                                 field(PG_DIAG_COLUMN_NAME),    field(PG_DIAG_CONSTRAINT_NAME),
                                 field(PG_DIAG_DATATYPE_NAME),  field(PG_DIAG_TABLE_NAME),
                                 field(PG_DIAG_SCHEMA_NAME)};
  }

  // Runs one text of fixed statements (transaction control) as execParams does.
  PGresult *execFixed(const char *Text) {
    sendRelease();
    if (!waitHook())
      return PQexec(Conn, Text);
    dropUnread();
    // Several statements in one text go by the simple protocol, which PQexec uses too.
    if (!PQsendQuery(Conn, Text))
      return nullptr;
    return lastAnswer();
  }

  // What an earlier call left unread is dropped, as PQexec drops it.
  void dropUnread() {
    while (PGresult *left = PQgetResult(Conn))
      PQclear(left);
  }

  // The last answer to the statements just sent, as PQexec keeps it, awaited through the hook.
  PGresult *lastAnswer() {
    PGresult *last = nullptr;
    for (;;) {
      awaitAnswer();
      PGresult *r = PQgetResult(Conn);
      if (!r)
        break;
      PQclear(last);
      last = r;
      if (PQstatus(Conn) == CONNECTION_BAD)
        break;
    }
    return last;
  }

  // Waits until the next answer can be read without blocking, serving the wait hook each time
  // the server keeps it waiting for WaitHookIntervalMs. Without a hook, or inside it (a call
  // made by the hook waits plainly), it returns at once and libpq waits.
  void awaitAnswer() {
    static thread_local bool inHook = false;
    if (!waitHook() || inHook)
      return;
    const int socket = PQsocket(Conn);
    while (socket >= 0 && PQisBusy(Conn)) {
      pollfd ready{socket, POLLIN, 0};
      const int n = ::poll(&ready, 1, WaitHookIntervalMs);
      if (n > 0) {
        // A failure to read is PQgetResult's to report.
        if (!PQconsumeInput(Conn))
          return;
      } else if (n == 0) {
        // A copy: the hook may be replaced while it runs.
        const TWaitHook hook = waitHook();
        inHook = true;
        const auto leave = qScopeGuard([] { inHook = false; });
        if (hook)
          hook(Self);
      } else if (errno != EINTR) {
        return;
      }
    }
  }

  TStep releaseStep() const {
    return ReleasePrepared ? TStep{.Name = ReleaseName} : TStep{.Text = StatementRelease};
  }

  // The release the pipeline keeps for its next group goes before a statement sent outside it.
  void sendRelease() {
    if (Pipeline.HoldsRelease())
      settle(false);
  }

  // Whatever the pipeline left unread is read before anything else is sent: a statement sent
  // ahead whose turn never came is undone. PreviousFailed: the statement before them failed.
  // KeepRelease: the caller sends a group through the pipeline next, which carries the release
  // the pipeline keeps.
  void settle(bool PreviousFailed, bool KeepRelease = false) {
    std::shared_ptr<PGresult> failure;
    switch (Pipeline.Settle(PreviousFailed, failure, KeepRelease)) {
    case TStatementPipeline::TSettled::Nothing:
      return;
    case TStatementPipeline::TSettled::TransactionLost:
      abandonTransaction(failure);
    case TStatementPipeline::TSettled::Undo: {
      std::shared_ptr<PGresult> undo = own(execFixed(StatementUndo));
      if (!undo || !succeeded(undo.get())) {
        checkConnection();
        abandonTransaction(undo);
      }
      return;
    }
    }
  }

  // The transaction can no longer be used: only a full rollback leaves the session usable.
  [[noreturn]] void abandonTransaction(const std::shared_ptr<PGresult> &Failure) {
    Pipeline.DropRelease();
    PQclear(execFixed("ROLLBACK"));
    forgetTransaction();
    restoreSettings();
    if (!Failure)
      throw EOracleError(oraOtherError,
                         QStringLiteral("the transaction could not go on and was rolled back"));
    raise(Failure.get());
  }
};

TConnectTarget ParseConnectIdentifier(const QString &LogonDatabase, const QString &LogonUsername) {
  auto unresolved = [] {
    return EOracleError(oraUnknownIdentifier,
                        QStringLiteral("TNS:could not resolve the connect identifier specified"));
  };
  TConnectTarget t;
  const QString id = LogonDatabase.trimmed();
  QString hostPort = id;
  const int slash = id.indexOf(u'/');
  if (slash >= 0) {
    hostPort = id.left(slash);
    t.DatabaseName = id.mid(slash + 1);
    if (t.DatabaseName.isEmpty() || t.DatabaseName.contains(u'/'))
      throw unresolved();
  }
  if (hostPort.startsWith(u'[')) { // [IPv6]:port
    const int close = hostPort.indexOf(u']');
    if (close < 0)
      throw unresolved();
    t.Host = hostPort.mid(1, close - 1);
    hostPort = hostPort.mid(close + 1);
    if (hostPort.startsWith(u':'))
      t.Port = hostPort.mid(1);
    else if (!hostPort.isEmpty())
      throw unresolved();
  } else {
    const int colon = hostPort.indexOf(u':');
    t.Host = colon >= 0 ? hostPort.left(colon) : hostPort;
    if (colon >= 0)
      t.Port = hostPort.mid(colon + 1);
  }
  if (!t.Port.isEmpty()) {
    bool ok = false;
    const int port = t.Port.toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
      throw unresolved();
  }
  if (t.DatabaseName.isEmpty()) {
    const QString configured = qEnvironmentVariable("TOVEK_DATABASE");
    t.DatabaseName = configured.isEmpty() ? LogonUsername.toLower() : configured;
  }
  return t;
}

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
  if (ConnectAs == caSYSOPER)
    throw EOracleError(oraInsufficientPrivileges,
                       QStringLiteral("insufficient privileges: this server has no SYSOPER "
                                      "logon; connect AS SYSDBA or as a normal user"));
  const TConnectTarget t = ParseConnectIdentifier(LogonDatabase, LogonUsername);
  const QByteArray host = t.Host.toUtf8(), port = t.Port.toUtf8(), db = t.DatabaseName.toUtf8(),
                   user = LogonUsername.toLower().toUtf8(), password = LogonPassword.toUtf8();
  QList<const char *> keys, values;
  auto add = [&](const char *k, const QByteArray &v) {
    if (!v.isEmpty()) {
      keys << k;
      values << v.constData();
    }
  };
  add("host", host);
  add("port", port);
  add("dbname", db);
  add("user", user);
  add("password", password);
  static const QByteArray appName("tovek"), encoding("UTF8"), timeout("10");
  add("application_name", appName);
  add("client_encoding", encoding);
  add("connect_timeout", timeout);
  keys << nullptr;
  values << nullptr;
  PGconn *conn = PQconnectdbParams(keys.constData(), values.constData(), 0);
  if (!conn)
    throw EOracleError(oraConnectFailed, QStringLiteral("out of memory"));
  if (PQstatus(conn) != CONNECTION_OK) {
    const QString why = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    RaiseConnectError(why, LogonPassword);
  }
  if (ConnectAs == caSYSDBA &&
      QByteArray(PQparameterStatus(conn, "is_superuser")) != QByteArrayLiteral("on")) {
    PQfinish(conn);
    throw EOracleError(oraInsufficientPrivileges,
                       QStringLiteral("insufficient privileges: a SYSDBA logon needs a role "
                                      "that is the server's superuser"));
  }
  // Server notices ("table does not exist, skipping", RAISE NOTICE) have no place in an
  // Oracle session: programs read their output through dbms_output. libpq would print them.
  PQsetNoticeProcessor(
      conn, [](void *, const char *) {}, nullptr);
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
    d->settle(false);
  } catch (const EOracleError &) {
    // Its transaction was rolled back, or the connection is gone: either way nothing of it
    // is left to commit, and logging off goes on.
  }
  if (d->InTx && PQstatus(d->Conn) == CONNECTION_OK) {
    // Errors are of no use here: the connection closes next, and a transaction the server
    // could not end is rolled back by the server when the connection goes.
    PQclear(PQexec(d->Conn, RollbackOnDisconnect ? "ROLLBACK" : "COMMIT"));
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
  d->Pipeline.DropRelease();
  d->settle(false);
  if (!d->InTx)
    return;
  std::shared_ptr<PGresult> r = own(d->execFixed("COMMIT"));
  d->InTx = false;
  d->UserSavepoints.clear();
  if (!r || !succeeded(r.get())) {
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
  d->Pipeline.DropRelease();
  d->settle(false);
  if (!d->InTx)
    return;
  std::shared_ptr<PGresult> r = own(d->execFixed("ROLLBACK"));
  d->forgetTransaction();
  if (!r || !succeeded(r.get())) {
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
  const std::shared_ptr<PGresult> r = d->lookUp(st);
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
  // A statement run outside the pipeline sends the kept release before it (execParams).
  d->settle(false, true);
  if (RunOutsideStatementSavepoint(Statement, Result))
    return;
  if (!Again && RunPlannedBlock(Statement, Result))
    return;

  std::optional<TUserSavepoint> savepoint;
  if (Statement.Kind == TStatementKind::Savepoint)
    savepoint = d->userSavepointOf(Statement.Text);
  const bool opened = !d->InTx;
  // A user savepoint statement is not wrapped in the statement's own savepoint: it would end
  // the savepoint it makes or releases.
  const bool wrapped = !savepoint;
  const bool creates = !Statement.CreateRoutine.isEmpty() &&
                       !d->Routines.contains(Statement.RoutineKey) &&
                       !d->PendingRoutines.contains(Statement.RoutineKey);
  // A text that may deallocate prepared statements runs with none, and leaves none the
  // session can count on.
  const bool deallocates = Again || (!Statement.RunAgain &&
                                     (TStatementPipeline::MayDeallocate(Statement.Text) ||
                                      TStatementPipeline::MayDeallocate(Statement.CreateRoutine)));
  TStatementRun run;
  d->statementSteps(run, Statement, opened, wrapped, creates, !deallocates);

  // While the server works on it, the next statement may follow it into the transaction this
  // one leaves open (see TStatementPipeline).
  const TDOAStatement *next =
      !opened && wrapped && !deallocates && TStatementPipeline::MayGoEarly(Statement)
          ? TStatementPipeline::NextToSend(Early)
          : nullptr;
  // A statement that goes ahead shares this one's sync: should this one fail, the server skips
  // it all the same, and the one sync spares a write on each side and a flush of the server's
  // answers (with the release kept for the next group, one group per statement instead of two
  // at the start of a row of statements and one after its end: see TStatementPipeline).
  d->Pipeline.Send(run.Steps, !next);
  if (next)
    *Early.Sent = d->Pipeline.SendAhead(*next);
  std::shared_ptr<PGresult> failure;
  int failedStep = -1;
  std::shared_ptr<PGresult> r = d->Pipeline.Read(run.Steps, failure, failedStep);
  // The sync is the statement ahead's to read then.
  if (!next)
    d->Pipeline.ReadSync();
  if (const std::shared_ptr<PGresult> lost = d->Pipeline.TakeReleaseFailure()) {
    // The release of the statement before, sent first, failed: the server skipped the rest.
    d->settle(true);
    d->abandonTransaction(lost);
  }
  d->notePrepared(run);
  if (deallocates)
    d->forgetPrepared();
  if (opened && failedStep != 0)
    d->InTx = true;
  if (failedStep >= 0) {
    d->settle(true);
    const bool ownSavepointHeld = wrapped && failedStep > run.SavepointStep;
    const TRefusedEnd end = refusedTransactionEnd(failure.get());
    if (ownSavepointHeld && end != TRefusedEnd::None) {
      RunOutsideTransaction(Statement, end == TRefusedEnd::Commit, Result);
      return;
    }
    undoFailedStatement(ownSavepointHeld);
    if (ownSavepointHeld && !Again &&
        mayBeStale(failure.get(), run, !Statement.CreateRoutine.isEmpty() && !creates)) {
      // Run again with nothing the server may have forgotten or changed since.
      d->forgetPrepared();
      d->Routines.remove(Statement.RoutineKey);
      d->PendingRoutines.remove(Statement.RoutineKey);
      RunStatement(Statement, Result, TEarlySend{}, true);
      return;
    }
    d->raise(failure.get());
  }
  if (creates)
    d->PendingRoutines.insert(Statement.RoutineKey);
  if (savepoint)
    d->noteUserSavepoint(*savepoint);
  if (Statement.Kind == TStatementKind::AlterSession)
    d->Settings << Statement;
  d->answer(Result, r);
}

void TOracleSession::RunOutsideTransaction(const TDOAStatement &Statement, bool Commits,
                                           TDOAResult &Result) {
  // The refused statement ended the pending work as Oracle's would: all of it, or all but the
  // refused statement's own, which its second run does again.
  if (Commits) {
    PQclear(PQexec(d->Conn, StatementUndo));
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
      PQclear(d->execParams(restore.Text, &restore));
    throw;
  }
  d->exec(restore.Text, &restore);
  d->answer(Result, r);
}

namespace {

// The body of a block as the translation framed it: a DO statement's, or the routine's that a
// block with bind variables runs as (both "... <tag>\n<body>\n<tag>").
QString blockBody(const TDOAStatement &Statement) {
  const QByteArray &framed =
      Statement.CreateRoutine.isEmpty() ? Statement.Text : Statement.CreateRoutine;
  const qsizetype last = framed.lastIndexOf('\n');
  if (last < 0)
    return QString();
  const QByteArray tag = framed.mid(last + 1);
  const qsizetype head = framed.indexOf(tag + '\n');
  if (tag.isEmpty() || head < 0 || head + tag.size() + 1 > last)
    return QString();
  const qsizetype from = head + tag.size() + 1;
  return QString::fromUtf8(framed.mid(from, last - from));
}

// A block of the session's own making (a part of a block it takes apart), framed as a DO
// statement the way the translation frames the one it comes from.
TDOAStatement blockStatement(const QString &Body, const TDOAStatement &From) {
  QString tag = QStringLiteral("$tovek$");
  for (int n = 1; Body.contains(tag); ++n)
    tag = QStringLiteral("$tovek%1$").arg(n);
  TDOAStatement s;
  s.Kind = From.Kind;
  s.FunctionType = From.FunctionType;
  s.MayEndTransaction = true;
  s.Text = (QStringLiteral("DO ") + tag + u'\n' + Body + u'\n' + tag).toUtf8();
  return s;
}

} // namespace

bool TOracleSession::RunPlannedBlock(const TDOAStatement &Statement, TDOAResult &Result) {
  if (!Statement.MayEndTransaction ||
      (Statement.Kind != TStatementKind::Block && Statement.Kind != TStatementKind::DoBlock))
    return false;
  const QString body = blockBody(Statement);
  if (body.isEmpty())
    return false;
  const TBlockPlan plan = PlanBlock(body, !Statement.CreateRoutine.isEmpty());
  if (!plan.Refusal.isEmpty())
    throw EOracleError(14552, plan.Refusal);
  for (const TBlockCall &call : plan.HandledCalls)
    if (d->endsTransactions(call.Name))
      throw EOracleError(14552, call.Refusal);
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
    RunStatement(blockStatement(Plan.Body, Statement), Result, TEarlySend{});
    return;
  } catch (const EOracleError &e) {
    // Only the body's own failure reaches its handler. A cancel ends the statement (the
    // server's handlers never catch one either), a lost connection ends everything, and a
    // COMMIT or ROLLBACK the server refused even there stays refused, loudly: the handler
    // would hide it.
    const std::optional<TServerFailure> &f = d->LastFailure;
    if (!d->Conn || !f || f->State == "57014" || f->State == "2D000" ||
        e.SQLState().toUtf8() != f->State)
      throw;
    failure = *f;
  }
  RunStatement(blockStatement(HandlerBlock(Plan, failure), Statement), Result, TEarlySend{});
}

void TOracleSession::RunAheadStatement(TDOAResult &Result, const TEarlySend &Early) {
  // Asked for before anything else happens: a caller that fails to name the next statement
  // leaves this one pending, and the next call undoes it.
  const TDOAStatement *next = TStatementPipeline::NextToSend(Early);
  const TStatementPipeline::TAheadAnswer answer =
      d->Pipeline.RunAhead(d->releaseStep(), next, Early.Sent);
  if (answer.Failed) {
    d->settle(true);
    // The release before it failing leaves a transaction the server no longer runs.
    if (answer.ReleaseBeforeFailed)
      d->abandonTransaction(answer.Failure);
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
    if (d->InTx)
      Commit();
    d->answer(Result, d->exec(Statement.Text, &Statement));
    // DISCARD ALL also drops the session's prepared statements and temporary routines.
    if (TStatementPipeline::MayDeallocate(Statement.Text)) {
      d->forgetPrepared();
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
      PQclear(d->execFixed("ROLLBACK"));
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
      PQclear(d->execFixed("ROLLBACK"));
      d->forgetTransaction();
      d->restoreSettings();
    }
    return;
  }
  std::shared_ptr<PGresult> undo = own(d->execFixed(StatementUndo));
  if (!undo || !succeeded(undo.get())) {
    d->checkConnection();
    // The statement's own savepoint could not be restored: only a full rollback leaves the
    // session usable.
    PQclear(d->execFixed("ROLLBACK"));
    d->forgetTransaction();
    d->restoreSettings();
  }
}
