// The statement pipeline of one connection: statements go to the server in groups, each closed
// by a sync (a statement sent ahead may share the sync of the one before it), in libpq's
// pipeline mode, and their answers are read in the order sent. It also
// carries the early send: the statement its caller runs next may go to the server behind the
// one that runs, so that the server never waits for the client between two statements.
//
// The one "may go early" rule (MayGoEarly, applied to both statements): a statement goes early
// only when its caller names it as the one it runs next, sure to be asked for unless the
// statement that runs fails (the server then skips it); when it is a plain insert, update,
// delete, merge or block that takes no values of the caller's, makes no routine, may end no
// transaction, cannot drop the connection's prepared statements and is not long (a long text
// waits its turn, so that the server's answers never wait long for the client to finish
// writing); and only behind a statement of the open transaction that keeps to the same rule,
// so that the transaction it runs in is the one its turn would find. Where the caller cannot be
// sure (an item boundary, a stop point, a script command in between), it names none.
//
// The invariant: at most one statement is ahead of its turn. It went with a savepoint of its
// own made right before it, and nothing follows it on the connection but what its own run
// sends. Its caller knows it only by the handle it was given when it went; the handle run next
// runs it (its answers are read then, none sent again). Anything else that comes first on the
// connection settles it before anything is sent: its answers are read and, its turn never
// having come, it is undone to its savepoint, so that the transaction holds exactly what it
// would hold had the statement never been sent.
//
// The pipeline makes every exchange on the connection (ConnectionIO.h): a statement sent alone,
// outside a group (Exec, ExecText, LookUp), first settles whatever is left unread, so that no
// call can come between a statement sent ahead and its settling.
#pragma once

#include "doa/ConnectionIO.h"
#include "doa/DOAStatement.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <optional>

// The statement savepoint every statement of a transaction runs under, its release, and the
// undo of the statement back to it.
inline constexpr const char *StatementSavepoint = "SAVEPOINT tovek_stmt";
inline constexpr const char *StatementRelease = "RELEASE SAVEPOINT tovek_stmt";
inline constexpr const char *StatementUndo =
    "ROLLBACK TO SAVEPOINT tovek_stmt; RELEASE SAVEPOINT tovek_stmt";

// One statement sent in a pipeline; Params only for the statement of the caller.
struct TStep {
  QByteArray Text{};
  const TDOAStatement *Params = nullptr;
  bool Main = false;
  std::shared_ptr<PGresult> *Out = nullptr; // receives the step's result when it succeeds
  // A named statement: with Prepare the step parses Text under this name (and runs nothing),
  // without it the step runs the statement prepared under this name (Text is not sent).
  QByteArray Name{};
  bool Prepare = false;
};

// The group that runs one statement of the caller inside the transaction (filled by
// TPreparedStatements::Group), and what its answers tell. Its steps point into it: it is never
// copied.
struct TStatementGroup {
  TStatementGroup() = default;
  TStatementGroup(const TStatementGroup &) = delete;
  TStatementGroup &operator=(const TStatementGroup &) = delete;

  QList<TStep> Steps;
  bool Opens = false;        // its first step opens the transaction (BEGIN)
  int SavepointStep = -1;    // the step that makes the statement's own savepoint (-1: none)
  bool KeepsPrepared = true; // it cannot drop the connection's prepared statements
  // The statements the group prepares: the savepoint's release and the statement, their
  // answers when they were prepared, and the statement's key and name.
  std::shared_ptr<PGresult> ReleasePrepared, StatementPrepared;
  QByteArray PreparedKey, PreparedName;
  bool MainNamed = false; // the statement runs as one prepared before
  // The first step that failed, or that the server skipped after an earlier failure (-1:
  // none), and the error of the one that failed.
  int FailedStep = -1;
  std::shared_ptr<PGresult> Failure;
};

class TStatementPipeline;

// The statement sent ahead of its turn, as its caller holds it (an empty handle: none).
struct TAheadHandle {
  const TStatementPipeline *Pipeline = nullptr;
  quint64 Id = 0;
};

// The early send as the caller of one statement takes part in it.
struct TEarlySend {
  // Asked for while the server works on the statement that runs: the statement the caller runs
  // next (null: none, or none it is sure of). It must live until the call returns.
  std::function<const TDOAStatement *()> Next;
  // The handle the running statement went ahead under (empty: it did not).
  TAheadHandle Running;
  // Receives the handle of the next statement when it goes ahead (null: none may go).
  TAheadHandle *Sent = nullptr;
};

class TStatementPipeline {
public:
  // Hooked and Serve: the wait hook, as TConnectionIO takes it. Check raises when the
  // connection broke. Lost: the transaction can no longer be used (Failure: why, null when
  // unknown); it rolls the transaction back and raises, and never returns.
  TStatementPipeline(std::function<bool()> Hooked, std::function<void()> Serve,
                     std::function<void()> Check,
                     std::function<void(const std::shared_ptr<PGresult> &Failure)> Lost);

  // The connection the pipeline works on; null when it is gone, which forgets everything
  // unread.
  void Attach(PGconn *Conn);

  // The one rule above, for the statement that runs and for the one that may follow it.
  static bool MayGoEarly(const TDOAStatement &Statement);
  // Whether a text may drop the connection's prepared statements (DEALLOCATE, DISCARD).
  static bool MayDeallocate(const QByteArray &Text);

  // Runs Group, which runs Running, and reads its answers (its failure into Group). The
  // statement Early names goes ahead behind it when the rule lets it (Running keeps to it, and
  // Group runs it in the open transaction under a savepoint of its own, keeping the prepared
  // statements): it then shares Group's sync. Returns the main step's result, null when a step
  // failed. A kept release that went first in the group and failed loses the transaction.
  std::shared_ptr<PGresult> RunGroup(const TDOAStatement &Running, TStatementGroup &Group,
                                     const TEarlySend &Early);
  // Runs Steps in one round trip, nothing sent ahead. Returns the main step's result; the first
  // step that failed, or that the server skipped after an earlier failure, leaves its index in
  // FailedStep (and, when it failed, its error in Failure).
  std::shared_ptr<PGresult> Run(const QList<TStep> &Steps, std::shared_ptr<PGresult> &Failure,
                                int &FailedStep);
  // Sends one step whose answer nobody waits for: it is read with whatever comes next (Settle),
  // and its failure leaves a transaction that can no longer be used.
  void SendFollowUp(const TStep &Step);

  // Whether Handle is the statement that is ahead of its turn now.
  bool IsAhead(const TAheadHandle &Handle) const;
  // What the run of the statement that was ahead gave.
  struct TAheadAnswer {
    std::shared_ptr<PGresult> Result; // null when it failed
    std::shared_ptr<PGresult> Failure;
    bool Failed = false;
    // It failed after its own savepoint was made: it can be undone alone.
    bool OwnSavepointHeld = false;
  };
  // Runs the statement that is ahead now that its caller asks for it: sends its release (in
  // Release's form), with the statement Early names ahead behind it when the rule lets it, and
  // reads its answers. Its release is read with whatever comes next; with nothing ahead it is
  // kept, to go first in whatever is sent next, so that the end of a row of statements costs
  // no group of its own. The release of the statement before it failing loses the transaction.
  TAheadAnswer RunAhead(const TStep &Release, const TEarlySend &Early);

  // What the caller does once it has settled the pipeline, which decides what becomes of the
  // release kept for what is sent next.
  enum class TThen {
    Anything, // sends anything: the release goes now
    Group,    // sends a group through the pipeline, which carries the release
    End,      // ends the transaction, which takes the statement savepoint with it: not sent
  };
  // Reads the answers left for later: the step sent as a follow-up, and the statement that is
  // ahead, whose turn never came, which is undone to its savepoint. PreviousFailed: the
  // statement before them failed, so the server skipped them. Whatever leaves a transaction that
  // can no longer be used loses it.
  void Settle(bool PreviousFailed, TThen Then = TThen::Anything);

  // Runs one statement alone, outside any group, once the pipeline is settled.
  std::shared_ptr<PGresult> Exec(const QByteArray &Text, const TDOAStatement *Params = nullptr);
  // Runs a text of fixed statements (transaction control) alone, once the pipeline is settled.
  std::shared_ptr<PGresult> ExecText(const char *Text, TWait Wait = TWait::Served);
  // Whether a look-up can run now: nothing is in flight and the transaction is not failed.
  bool CanLookUp() const;
  // Runs a look-up made while a failure is raised (a message's text, a tablespace's name):
  // inside the caller's transaction (InTransaction) under a savepoint of its own, so that a
  // look-up that fails (a database without the table, a cancel) never ends that transaction.
  // Null when the connection broke meanwhile: the failure being raised is still what to report.
  std::shared_ptr<PGresult> LookUp(const TDOAStatement &Statement, bool InTransaction);

private:
  // The one shape of the group of a statement sent ahead: the release of the statement before
  // it when its group carries it, its savepoint and itself. Its own release goes first in
  // whatever is sent after it once its caller has asked for it: a statement run out of turn can
  // then still be undone alone. The sending, the running and the settling all read it here.
  struct TAheadShape {
    bool AfterRelease = false;
    int savepointStep() const { return AfterRelease ? 1 : 0; }
    // Its steps; without Text, the steps its answers are read by.
    QList<TStep> steps(const TStep *ReleaseBefore = nullptr, const QByteArray &Text = {}) const;
  };

  // The statement Early names to go ahead, when the rule lets it (null: none).
  static const TDOAStatement *nextToSend(const TEarlySend &Early);
  // Sends Steps and a sync after whatever was sent before and is still unanswered (one write,
  // no wait); raises when the connection fails. A release kept for later goes first in the same
  // group. Without Sync the steps share the sync of what is sent next (the statement sent ahead
  // behind them), and their reader leaves it to that one's.
  void send(const QList<TStep> &Steps, bool Sync = true);
  // Sends Next ahead of its turn in the shape Shape, right behind the group just sent; its
  // handle.
  TAheadHandle sendAhead(const TDOAStatement &Next, TAheadShape Shape, const TStep *ReleaseBefore);
  // Reads the answers to Steps, the next ones due, as Run tells. The answer to a kept
  // release that went first in their group is read before them (its failure: FReleaseFailure).
  std::shared_ptr<PGresult> read(const QList<TStep> &Steps, std::shared_ptr<PGresult> &Failure,
                                 int &FailedStep);
  // Reads the answer to the next sync; once none is left unread the connection leaves pipeline
  // mode.
  void readSync();
  // Reads the answer to the next step.
  std::shared_ptr<PGresult> readAnswer();
  // A kept release that went first in the group just read failed: the server skipped the
  // rest, and the transaction is lost once what is left is read.
  void loseOnReleaseFailure();
  // Settles whatever is left unread or kept before a statement goes alone.
  void rest();

  TConnectionIO FIO;
  std::function<void()> FCheck;
  std::function<void(const std::shared_ptr<PGresult> &)> FLost;
  // Syncs sent whose answers are not read yet; the connection is in pipeline mode while any is.
  int FUnreadSyncs = 0;
  // The statement ahead of its turn: its handle's number (0: none), and its group's shape.
  quint64 FAheadId = 0;
  TAheadShape FAhead;
  quint64 FLastId;
  // A follow-up (the release of the statement run last, say) sent and not read yet.
  bool FFollowUpUnread = false;
  // The release of the statement run last, kept unsent until something else is sent: it then
  // goes first in that group, whose sync answers for both. With this, and the statement sent
  // ahead sharing the sync of the one before it, an item of three statements takes two groups
  // instead of four: for the engine's generated upgrade of 20,000 items in 400 folders the
  // program's writes to the server fell from 89,000 to 47,000, its processor time from 2.19 to
  // 1.93 s and the server's for it from 3.75 to 3.13 s (medians of 9 runs on a loaded machine,
  // engine_patch_bench).
  std::optional<TStep> FRelease;
  // The kept release went with a group: its answer comes once this many syncs sent before it
  // were read (-1: none is due).
  int FReleaseAfterSyncs = -1;
  std::shared_ptr<PGresult> FReleaseFailure;
};
