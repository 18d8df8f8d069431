#include "doa/StatementPipeline.h"

#include "doa/OracleError.h"
#include "doa/OracleQuery.h"

#include <QRandomGenerator>
#include <algorithm>
#include <string_view>
#include <utility>

namespace {

std::shared_ptr<PGresult> own(PGresult *r) { return std::shared_ptr<PGresult>(r, PQclear); }

bool succeeded(const PGresult *r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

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

TParamArrays::TParamArrays(const TDOAStatement *Statement) {
  if (Statement)
    for (const TDOAParam &p : Statement->Params) {
      Values << (p.IsNull ? nullptr : p.Value.constData());
      Lengths << int(p.Value.size());
      Formats << (p.Binary ? 1 : 0);
      Types << p.Type;
    }
}

TStatementPipeline::TStatementPipeline(std::function<void()> Await, std::function<void()> Check)
    : FAwait(std::move(Await)), FCheck(std::move(Check)),
      // Numbers start anywhere: a handle kept past its session never names the statement of a
      // pipeline made later at the same address.
      FLastId(QRandomGenerator::system()->generate64() >> 1) {}

void TStatementPipeline::Attach(PGconn *Conn) {
  FConn = Conn;
  FUnreadSyncs = 0;
  FAheadId = 0;
  FAheadAfterRelease = false;
  FFollowUpUnread = false;
  FRelease.reset();
  FReleaseAfterSyncs = -1;
  FReleaseFailure.reset();
}

bool TStatementPipeline::MayDeallocate(const QByteArray &Text) {
  return containsNoCase(Text, "deallocate") || containsNoCase(Text, "discard");
}

bool TStatementPipeline::MayGoEarly(const TDOAStatement &Statement) {
  constexpr qsizetype MaxEarlyText = 64 * 1024;
  static constexpr int kinds[] = {fcInsert, fcUpdate, fcDelete, fcMerge, fcBlock};
  return std::find(std::begin(kinds), std::end(kinds), Statement.FunctionType) != std::end(kinds) &&
         !Statement.MayEndTransaction && Statement.CreateRoutine.isEmpty() &&
         Statement.Params.isEmpty() && Statement.Text.size() <= MaxEarlyText &&
         !MayDeallocate(Statement.Text);
}

const TDOAStatement *TStatementPipeline::NextToSend(const TEarlySend &Early) {
  if (!Early.Next || !Early.Sent)
    return nullptr;
  const TDOAStatement *next = Early.Next();
  return next && MayGoEarly(*next) ? next : nullptr;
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

void TStatementPipeline::Send(const QList<TStep> &Steps, bool Sync) {
  if (PQpipelineStatus(FConn) == PQ_PIPELINE_OFF && !PQenterPipelineMode(FConn)) {
    FCheck();
    throw EOracleError(oraOtherError, QString::fromUtf8(PQerrorMessage(FConn)).trimmed());
  }
  // The kept release goes first: it belongs to a statement before all of Steps.
  const std::optional<TStep> release = std::exchange(FRelease, std::nullopt);
  bool sent = !release || queue(FConn, *release);
  for (qsizetype i = 0; sent && i < Steps.size(); ++i)
    sent = queue(FConn, Steps[i]);
  if (!sent || (Sync && !PQpipelineSync(FConn))) {
    FCheck();
    if (FUnreadSyncs == 0)
      PQexitPipelineMode(FConn);
    throw EOracleError(oraConnectionLost, QString::fromUtf8(PQerrorMessage(FConn)).trimmed());
  }
  if (release)
    FReleaseAfterSyncs = FUnreadSyncs;
  if (Sync)
    ++FUnreadSyncs;
}

std::shared_ptr<PGresult> TStatementPipeline::readAnswer() {
  FAwait();
  std::shared_ptr<PGresult> r = own(PQgetResult(FConn));
  if (!r) {
    FCheck();
    throw EOracleError(oraConnectionLost, QStringLiteral("no answer from the server"));
  }
  // Each statement's answer ends with a null result.
  while (PGresult *extra = PQgetResult(FConn))
    PQclear(extra);
  return r;
}

std::shared_ptr<PGresult> TStatementPipeline::TakeReleaseFailure() {
  return std::exchange(FReleaseFailure, nullptr);
}

std::shared_ptr<PGresult> TStatementPipeline::Read(const QList<TStep> &Steps,
                                                   std::shared_ptr<PGresult> &Failure,
                                                   int &FailedStep) {
  FailedStep = -1;
  if (FReleaseAfterSyncs == 0) {
    FReleaseAfterSyncs = -1;
    std::shared_ptr<PGresult> r = readAnswer();
    if (!succeeded(r.get()))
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
    } else if (succeeded(r.get())) {
      if (Steps[i].Main)
        main = r;
      if (Steps[i].Out)
        *Steps[i].Out = r;
    }
  }
  return FailedStep >= 0 ? nullptr : main;
}

void TStatementPipeline::ReadSync() {
  for (;;) {
    FAwait();
    PGresult *r = PQgetResult(FConn);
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
    PQexitPipelineMode(FConn);
  FCheck();
}

std::shared_ptr<PGresult> TStatementPipeline::Run(const QList<TStep> &Steps,
                                                  std::shared_ptr<PGresult> &Failure,
                                                  int &FailedStep) {
  Send(Steps);
  std::shared_ptr<PGresult> main = Read(Steps, Failure, FailedStep);
  ReadSync();
  return main;
}

QList<TStep> TStatementPipeline::aheadSteps(const QByteArray &Text, const TStep *ReleaseBefore) {
  QList<TStep> steps;
  if (ReleaseBefore)
    steps << *ReleaseBefore;
  steps << TStep{.Text = StatementSavepoint} << TStep{.Text = Text, .Main = true};
  return steps;
}

void TStatementPipeline::SendFollowUp(const TStep &Step) {
  Send({Step});
  FFollowUpUnread = true;
}

TAheadHandle TStatementPipeline::SendAhead(const TDOAStatement &Next) {
  Send(aheadSteps(Next.Text, nullptr));
  FAheadId = ++FLastId;
  FAheadAfterRelease = false;
  return TAheadHandle{this, FAheadId};
}

bool TStatementPipeline::IsAhead(const TAheadHandle &Handle) const {
  return Handle.Pipeline == this && FAheadId != 0 && Handle.Id == FAheadId;
}

TStatementPipeline::TAheadAnswer TStatementPipeline::RunAhead(const TStep &Release,
                                                              const TDOAStatement *Next,
                                                              TAheadHandle *SentNext) {
  const bool afterRelease = FAheadAfterRelease;
  FAheadId = 0;
  // Asked for now: its release goes next, with the statement after it when there is one, else
  // with whatever is sent next; its answer is read with that group's, so that nobody waits for
  // it.
  if (Next) {
    Send(aheadSteps(Next->Text, &Release));
    FAheadId = ++FLastId;
    FAheadAfterRelease = true;
    if (SentNext)
      *SentNext = TAheadHandle{this, FAheadId};
  } else {
    FRelease = Release;
  }
  TAheadAnswer answer;
  int failedStep = -1;
  const QList<TStep> steps = afterRelease ? QList<TStep>{AnyStep, AnyStep, TStep{.Main = true}}
                                          : QList<TStep>{AnyStep, TStep{.Main = true}};
  answer.Result = Read(steps, answer.Failure, failedStep);
  ReadSync();
  // A statement that failed is undone to its savepoint instead of released.
  if (failedStep >= 0 && !Next)
    FRelease.reset();
  if (failedStep >= 0) {
    const int savepointAt = afterRelease ? 1 : 0;
    answer.Failed = true;
    answer.ReleaseBeforeFailed = failedStep < savepointAt;
    answer.OwnSavepointHeld = failedStep > savepointAt;
  }
  return answer;
}

TStatementPipeline::TSettled TStatementPipeline::Settle(bool PreviousFailed,
                                                        std::shared_ptr<PGresult> &Failure,
                                                        bool KeepRelease) {
  // A kept release that failed in a group read by a caller that did not ask.
  if (std::shared_ptr<PGresult> lost = TakeReleaseFailure(); lost && !PreviousFailed) {
    Failure = lost;
    return TSettled::TransactionLost;
  }
  if (FRelease && !KeepRelease)
    SendFollowUp(*std::exchange(FRelease, std::nullopt));
  int failedStep = -1;
  if (FFollowUpUnread) {
    FFollowUpUnread = false;
    Read({AnyStep}, Failure, failedStep);
    ReadSync();
    if (failedStep >= 0 && !PreviousFailed)
      return TSettled::TransactionLost;
  }
  if (!FAheadId)
    return TSettled::Nothing;
  const bool afterRelease = FAheadAfterRelease;
  FAheadId = 0;
  Read(aheadSteps(QByteArray(), afterRelease ? &AnyStep : nullptr), Failure, failedStep);
  ReadSync();
  const int savepointAt = afterRelease ? 1 : 0;
  if (failedStep >= 0 && failedStep <= savepointAt)
    // Nothing of it ran: skipped after a failure before it, or the transaction is lost.
    return PreviousFailed ? TSettled::Nothing : TSettled::TransactionLost;
  // Its savepoint was made: it is undone with everything after it.
  return TSettled::Undo;
}
