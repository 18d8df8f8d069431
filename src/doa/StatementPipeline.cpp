#include "doa/StatementPipeline.h"

#include "doa/OracleError.h"
#include "doa/OracleQuery.h"

#include <QRandomGenerator>
#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// Looked for in every statement sent: searched without regard to case in place, as a lowered
// copy of each text would cost a copy of every statement.
// Word is lower-case letters: a byte matches one when it is that letter in either case.
bool containsNoCase(const QByteArray &Text, std::string_view Word) {
  return std::search(Text.begin(), Text.end(), Word.begin(), Word.end(),
                     [](char a, char b) { return (a | 0x20) == b; }) != Text.end();
}

// Any one step: reading an answer needs no more of a step than whether it is the main one.
const TStep AnyStep{};

} // namespace

TStatementPipeline::TStatementPipeline(
    std::function<bool()> Hooked, std::function<void()> Serve, std::function<void()> Check,
    std::function<void(const std::shared_ptr<PGresult> &Failure)> Lost)
    : FIO(std::move(Hooked), std::move(Serve)), FCheck(std::move(Check)), FLost(std::move(Lost)),
      // Numbers start anywhere: a handle kept past its session never names the statement of a
      // pipeline made later at the same address.
      FLastId(QRandomGenerator::system()->generate64() >> 1) {}

void TStatementPipeline::Attach(PGconn *Conn) {
  FIO.Attach(Conn);
  FUnreadSyncs = 0;
  FAheadId = 0;
  FAhead = TAheadShape{};
  FFollowUpUnread = false;
  FRelease.reset();
  FReleaseAfterSyncs = -1;
  FReleaseFailure.reset();
}

bool TStatementPipeline::MayDeallocate(const QByteArray &Text) {
  return containsNoCase(Text, "deallocate") || containsNoCase(Text, "discard");
}

bool TStatementPipeline::MayGoEarly(const TDOAStatement &Statement) {
  // A long text waits its turn: sent early it is written while the server still works on the
  // statement before it, and the client waits for room on the connection instead of overlapping
  // the server. Rows of 20 inserts of 80 KiB, 256 KiB and 1 MiB texts, each naming the next,
  // took 1.09 to 1.13 times as long with the limit lifted as each in its turn (7 of 9 runs;
  // 0.96 and 1.00 in the other two), against 0.87 to 1.07 with the limit, where both sides run
  // alike (doa_early_send_bench, 9 blocks a side, a shared 8-core machine).
  constexpr qsizetype MaxEarlyText = 64 * 1024;
  static constexpr int kinds[] = {fcInsert, fcUpdate, fcDelete, fcMerge, fcBlock};
  return std::find(std::begin(kinds), std::end(kinds), Statement.FunctionType) != std::end(kinds) &&
         !Statement.MayEndTransaction && Statement.CreateRoutine.isEmpty() &&
         Statement.Params.isEmpty() && Statement.Text.size() <= MaxEarlyText &&
         !MayDeallocate(Statement.Text);
}

const TDOAStatement *TStatementPipeline::nextToSend(const TEarlySend &Early) {
  if (!Early.Next || !Early.Sent)
    return nullptr;
  const TDOAStatement *next = Early.Next();
  return next && MayGoEarly(*next) ? next : nullptr;
}

QList<TStep> TStatementPipeline::TAheadShape::steps(const TStep *ReleaseBefore,
                                                    const QByteArray &Text) const {
  QList<TStep> steps;
  if (AfterRelease)
    steps << (ReleaseBefore ? *ReleaseBefore : AnyStep);
  steps << TStep{.Text = StatementSavepoint} << TStep{.Text = Text, .Main = true};
  return steps;
}

namespace {
// Queues one step; False when libpq could not.
bool queue(PGconn *Conn, const TStep &Step) {
  const TParamArrays p(Step.Params);
  if (Step.Prepare)
    return PQsendPrepare(Conn, Step.Name.constData(), Step.Text.constData(), p.count(),
                         p.types()) != 0;
  if (!Step.Name.isEmpty())
    return PQsendQueryPrepared(Conn, Step.Name.constData(), p.count(), p.values(), p.lengths(),
                               p.formats(), 0) != 0;
  return PQsendQueryParams(Conn, Step.Text.constData(), p.count(), p.types(), p.values(),
                           p.lengths(), p.formats(), 0) != 0;
}
} // namespace

void TStatementPipeline::send(const QList<TStep> &Steps, bool Sync) {
  PGconn *conn = FIO.Conn();
  if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF && !PQenterPipelineMode(conn)) {
    FCheck();
    throw EOracleError(oraOtherError, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
  }
  // The kept release goes first: it belongs to a statement before all of Steps.
  const std::optional<TStep> release = std::exchange(FRelease, std::nullopt);
  bool sent = !release || queue(conn, *release);
  for (qsizetype i = 0; sent && i < Steps.size(); ++i)
    sent = queue(conn, Steps[i]);
  if (!sent || (Sync && !PQpipelineSync(conn))) {
    FCheck();
    if (FUnreadSyncs == 0)
      PQexitPipelineMode(conn);
    throw EOracleError(oraConnectionLost, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
  }
  if (release)
    FReleaseAfterSyncs = FUnreadSyncs;
  if (Sync)
    ++FUnreadSyncs;
}

std::shared_ptr<PGresult> TStatementPipeline::readAnswer() {
  FIO.Await();
  std::shared_ptr<PGresult> r = OwnResult(PQgetResult(FIO.Conn()));
  if (!r) {
    FCheck();
    throw EOracleError(oraConnectionLost, QStringLiteral("no answer from the server"));
  }
  // Each statement's answer ends with a null result.
  while (PGresult *extra = PQgetResult(FIO.Conn()))
    PQclear(extra);
  return r;
}

std::shared_ptr<PGresult> TStatementPipeline::read(const QList<TStep> &Steps,
                                                   std::shared_ptr<PGresult> &Failure,
                                                   int &FailedStep) {
  FailedStep = -1;
  if (FReleaseAfterSyncs == 0) {
    FReleaseAfterSyncs = -1;
    std::shared_ptr<PGresult> r = readAnswer();
    if (!Succeeded(r.get()))
      FReleaseFailure = r;
  }
  std::shared_ptr<PGresult> main;
  for (int i = 0; i < Steps.size(); ++i) {
    std::shared_ptr<PGresult> r = readAnswer();
    const ExecStatusType st = PQresultStatus(r.get());
    if ((st == PGRES_FATAL_ERROR || st == PGRES_PIPELINE_ABORTED) && FailedStep < 0) {
      if (st == PGRES_FATAL_ERROR)
        Failure = r;
      FailedStep = i;
    } else if (Succeeded(r.get())) {
      if (Steps[i].Main)
        main = r;
      if (Steps[i].Out)
        *Steps[i].Out = r;
    }
  }
  return FailedStep >= 0 ? nullptr : main;
}

void TStatementPipeline::readSync() {
  PGconn *conn = FIO.Conn();
  for (;;) {
    FIO.Await();
    PGresult *r = PQgetResult(conn);
    if (!r) {
      FCheck();
      continue;
    }
    const ExecStatusType st = PQresultStatus(r);
    PQclear(r);
    if (st == PGRES_PIPELINE_SYNC)
      break;
  }
  if (FReleaseAfterSyncs > 0)
    --FReleaseAfterSyncs;
  if (--FUnreadSyncs == 0)
    PQexitPipelineMode(conn);
  FCheck();
}

std::shared_ptr<PGresult> TStatementPipeline::Run(const QList<TStep> &Steps,
                                                  std::shared_ptr<PGresult> &Failure,
                                                  int &FailedStep) {
  send(Steps);
  std::shared_ptr<PGresult> main = read(Steps, Failure, FailedStep);
  readSync();
  return main;
}

std::shared_ptr<PGresult> TStatementPipeline::RunGroup(const TDOAStatement &Running,
                                                       TStatementGroup &Group,
                                                       const TEarlySend &Early) {
  // While the server works on it, the next statement may follow it into the transaction it
  // leaves open.
  const bool mayLead =
      !Group.Opens && Group.SavepointStep >= 0 && Group.KeepsPrepared && MayGoEarly(Running);
  const TDOAStatement *next = mayLead ? nextToSend(Early) : nullptr;
  // A statement that goes ahead shares this one's sync: should this one fail, the server skips
  // it all the same, and the one sync spares a write on each side and a flush of the server's
  // answers (with the release kept for the next group, one group per statement instead of two
  // at the start of a row of statements and one after its end).
  send(Group.Steps, !next);
  if (next)
    *Early.Sent = sendAhead(*next, TAheadShape{}, nullptr);
  std::shared_ptr<PGresult> main = read(Group.Steps, Group.Failure, Group.FailedStep);
  // The sync is the statement ahead's to read then.
  if (!next)
    readSync();
  loseOnReleaseFailure();
  return main;
}

void TStatementPipeline::loseOnReleaseFailure() {
  if (const std::shared_ptr<PGresult> lost = std::exchange(FReleaseFailure, nullptr)) {
    Settle(true);
    FLost(lost);
  }
}

void TStatementPipeline::SendFollowUp(const TStep &Step) {
  send({Step});
  FFollowUpUnread = true;
}

TAheadHandle TStatementPipeline::sendAhead(const TDOAStatement &Next, TAheadShape Shape,
                                           const TStep *ReleaseBefore) {
  send(Shape.steps(ReleaseBefore, Next.Text));
  FAheadId = ++FLastId;
  FAhead = Shape;
  return TAheadHandle{this, FAheadId};
}

bool TStatementPipeline::IsAhead(const TAheadHandle &Handle) const {
  return Handle.Pipeline == this && FAheadId != 0 && Handle.Id == FAheadId;
}

TStatementPipeline::TAheadAnswer TStatementPipeline::RunAhead(const TStep &Release,
                                                              const TEarlySend &Early) {
  // Asked for before anything else happens: a caller that fails to name the next statement
  // leaves this one pending, and the next call undoes it.
  const TDOAStatement *next = nextToSend(Early);
  const TAheadShape shape = FAhead;
  FAheadId = 0;
  // Asked for now: its release goes next, with the statement after it when there is one, else
  // with whatever is sent next; its answer is read with that group's, so that nobody waits for
  // it.
  if (next)
    *Early.Sent = sendAhead(*next, TAheadShape{.AfterRelease = true}, &Release);
  else
    FRelease = Release;
  TAheadAnswer answer;
  int failedStep = -1;
  answer.Result = read(shape.steps(), answer.Failure, failedStep);
  readSync();
  if (failedStep < 0)
    return answer;
  // A statement that failed is undone to its savepoint instead of released.
  if (!next)
    FRelease.reset();
  answer.Failed = true;
  answer.OwnSavepointHeld = failedStep > shape.savepointStep();
  if (failedStep < shape.savepointStep()) {
    // The release before it failed: the server no longer runs the transaction.
    Settle(true);
    FLost(answer.Failure);
  }
  return answer;
}

void TStatementPipeline::Settle(bool PreviousFailed, TThen Then) {
  if (Then == TThen::End)
    FRelease.reset();
  std::shared_ptr<PGresult> failure;
  // A kept release that failed in a group read by a caller that did not ask.
  if (std::shared_ptr<PGresult> lost = std::exchange(FReleaseFailure, nullptr);
      lost && !PreviousFailed) {
    FLost(lost);
    return;
  }
  if (FRelease && Then == TThen::Anything)
    SendFollowUp(*std::exchange(FRelease, std::nullopt));
  int failedStep = -1;
  if (FFollowUpUnread) {
    FFollowUpUnread = false;
    read({AnyStep}, failure, failedStep);
    readSync();
    if (failedStep >= 0 && !PreviousFailed) {
      FLost(failure);
      return;
    }
  }
  if (!FAheadId)
    return;
  const TAheadShape shape = FAhead;
  FAheadId = 0;
  read(shape.steps(), failure, failedStep);
  readSync();
  if (failedStep >= 0 && failedStep <= shape.savepointStep()) {
    // Nothing of it ran: skipped after a failure before it, or the transaction is lost.
    if (!PreviousFailed)
      FLost(failure);
    return;
  }
  // Its savepoint was made: it is undone with everything after it.
  const std::shared_ptr<PGresult> undo = ExecText(StatementUndo);
  if (!undo || !Succeeded(undo.get())) {
    FCheck();
    FLost(undo);
  }
}

void TStatementPipeline::rest() {
  if (FRelease || FFollowUpUnread || FAheadId)
    Settle(false);
}

std::shared_ptr<PGresult> TStatementPipeline::Exec(const QByteArray &Text,
                                                   const TDOAStatement *Params) {
  rest();
  return FIO.Exec(Text, Params);
}

std::shared_ptr<PGresult> TStatementPipeline::ExecText(const char *Text, TWait Wait) {
  rest();
  return FIO.ExecText(Text, Wait);
}

bool TStatementPipeline::CanLookUp() const {
  return PQpipelineStatus(FIO.Conn()) == PQ_PIPELINE_OFF &&
         PQtransactionStatus(FIO.Conn()) != PQTRANS_INERROR;
}

std::shared_ptr<PGresult> TStatementPipeline::LookUp(const TDOAStatement &Statement,
                                                     bool InTransaction) {
  if (!InTransaction)
    return Exec(Statement.Text, &Statement);
  const QList<TStep> steps{TStep{.Text = StatementSavepoint},
                           TStep{.Text = Statement.Text, .Params = &Statement, .Main = true},
                           TStep{.Text = StatementRelease}};
  std::shared_ptr<PGresult> failure, r;
  int failedStep = -1;
  try {
    r = Run(steps, failure, failedStep);
  } catch (const EOracleError &) {
    // The connection broke: the failure being raised is still what to report.
    return nullptr;
  }
  if (failedStep > 0)
    ExecText(StatementUndo);
  return r;
}
