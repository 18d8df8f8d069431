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
#pragma once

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

// A statement's parameters as the arrays libpq takes (null pointers for none).
class TParamArrays {
public:
  explicit TParamArrays(const TDOAStatement *Statement);
  int count() const { return int(Values.size()); }
  const Oid *types() const { return count() ? Types.constData() : nullptr; }
  const char *const *values() const { return count() ? Values.constData() : nullptr; }
  const int *lengths() const { return count() ? Lengths.constData() : nullptr; }
  const int *formats() const { return count() ? Formats.constData() : nullptr; }

private:
  QList<const char *> Values;
  QList<int> Lengths, Formats;
  QList<Oid> Types;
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
  // Await waits until the next answer can be read (serving whatever must be served meanwhile);
  // Check raises when the connection broke.
  TStatementPipeline(std::function<void()> Await, std::function<void()> Check);

  // The connection the pipeline works on; null when it is gone, which forgets everything
  // unread.
  void Attach(PGconn *Conn);

  // The one rule above, for the statement that runs and for the one that may follow it.
  static bool MayGoEarly(const TDOAStatement &Statement);
  // Whether a text may drop the connection's prepared statements (DEALLOCATE, DISCARD).
  static bool MayDeallocate(const QByteArray &Text);
  // The statement Early names to go ahead, when the rule lets it (null: none).
  static const TDOAStatement *NextToSend(const TEarlySend &Early);

  // Sends Steps and a sync after whatever was sent before and is still unanswered (one write,
  // no wait); raises when the connection fails. A release kept for later (see RunAhead) goes
  // first in the same group. Without Sync the steps share the sync of what is sent next (the
  // statement sent ahead behind them), and their reader leaves it to that one's.
  void Send(const QList<TStep> &Steps, bool Sync = true);
  // Reads the answers to Steps, the next ones due. Returns the main step's result; the first
  // step that failed, or that the server skipped after an earlier failure, leaves its index in
  // FailedStep (and, when it failed, its error in Failure). The answer to a kept release that
  // went first in their group is read before them (see ReleaseFailure).
  std::shared_ptr<PGresult> Read(const QList<TStep> &Steps, std::shared_ptr<PGresult> &Failure,
                                 int &FailedStep);
  // The failure of a kept release that went with the steps just read (null: none failed); the
  // server then skipped the steps, and the transaction can no longer be used. Taken once.
  std::shared_ptr<PGresult> TakeReleaseFailure();
  // Whether a release is kept for what is sent next.
  bool HoldsRelease() const { return FRelease.has_value(); }
  // The kept release is no longer needed: the transaction ends without it.
  void DropRelease() { FRelease.reset(); }
  // Reads the answer to the next sync; once none is left unread the connection leaves pipeline
  // mode.
  void ReadSync();
  // Send, Read and ReadSync: every step in one round trip.
  std::shared_ptr<PGresult> Run(const QList<TStep> &Steps, std::shared_ptr<PGresult> &Failure,
                                int &FailedStep);

  // Sends one step whose answer nobody waits for: it is read with whatever comes next (Settle),
  // and its failure leaves a transaction that can no longer be used.
  void SendFollowUp(const TStep &Step);

  // Sends Next ahead of its turn, right behind the group just sent; its handle.
  TAheadHandle SendAhead(const TDOAStatement &Next);
  // Whether Handle is the statement that is ahead of its turn now.
  bool IsAhead(const TAheadHandle &Handle) const;

  // What the run of the statement that was ahead gave.
  struct TAheadAnswer {
    std::shared_ptr<PGresult> Result; // null when it failed
    std::shared_ptr<PGresult> Failure;
    bool Failed = false;
    // The release of the statement before it failed: the transaction can no longer be used.
    bool ReleaseBeforeFailed = false;
    // It failed after its own savepoint was made: it can be undone alone.
    bool OwnSavepointHeld = false;
  };
  // Runs the statement that is ahead now that its caller asks for it: sends its release (in
  // Release's form), with Next ahead behind it when there is one (its handle into *SentNext),
  // and reads its answers. Its release is read with whatever comes next; without Next it is
  // kept, to go first in whatever is sent next, so that the end of a row of statements costs
  // no group of its own.
  TAheadAnswer RunAhead(const TStep &Release, const TDOAStatement *Next, TAheadHandle *SentNext);

  // What settling left to its caller.
  enum class TSettled {
    Nothing,         // nothing was left unread, or nothing of it needs more
    Undo,            // a statement ahead ran and is to be undone to its savepoint
    TransactionLost, // the transaction can no longer be used (Failure: why)
  };
  // Reads the answers left for later: the step sent as a follow-up, and the statement that is
  // ahead, whose turn never came. PreviousFailed: the statement before them failed,
  // so the server skipped them. A kept release is sent and read here too, unless KeepRelease:
  // its caller sends a group next, which carries it.
  TSettled Settle(bool PreviousFailed, std::shared_ptr<PGresult> &Failure,
                  bool KeepRelease = false);

private:
  // The steps of a statement sent ahead: the release of the statement before it when its
  // group carries it, its savepoint and itself. Its own release goes first in whatever is sent
  // after it once its caller has asked for it: a statement run out of turn can then still be
  // undone alone.
  static QList<TStep> aheadSteps(const QByteArray &Text, const TStep *ReleaseBefore);

  std::function<void()> FAwait, FCheck;
  PGconn *FConn = nullptr;
  // Syncs sent whose answers are not read yet; the connection is in pipeline mode while any is.
  int FUnreadSyncs = 0;
  // The statement ahead of its turn: its handle's number (0: none), and whether its group
  // begins with the release of the statement before it.
  quint64 FAheadId = 0;
  bool FAheadAfterRelease = false;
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
  // Reads the answer to the next step.
  std::shared_ptr<PGresult> readAnswer();
};
