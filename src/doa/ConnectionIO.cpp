/*
 * Carries out the libpq exchanges of one connection. Await polls the socket while a wait hook is
 * set and serves the hook after each idle 50 ms. Exec and ExecText send their text without
 * blocking and collect the answer through lastAnswer, which drops what an earlier call left unread
 * first. Without a hook they fall back to libpq's blocking calls. Every result comes back wrapped
 * so that PQclear runs when the last owner lets it go.
 */
#include "doa/ConnectionIO.h"

#include "doa/DOAStatement.h"

#include <QScopeGuard>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace {
constexpr int WaitHookIntervalMs = 50;
} // namespace

std::shared_ptr<PGresult> OwnResult(PGresult *Result) {
  return std::shared_ptr<PGresult>(Result, PQclear);
}

bool Succeeded(const PGresult *Result) {
  const ExecStatusType s = PQresultStatus(Result);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

TParamArrays::TParamArrays(const TDOAStatement *Statement) {
  if (Statement)
    for (const TDOAParam &p : Statement->Params) {
      // A null pointer is how libpq receives SQL NULL; the length and format entries still keep
      // each parameter in step across the arrays.
      Values << (p.IsNull ? nullptr : p.Value.constData());
      Lengths << int(p.Value.size());
      Formats << (p.Binary ? 1 : 0);
      Types << p.Type;
    }
}

TConnectionIO::TConnectionIO(std::function<bool()> Hooked, std::function<void()> Serve)
    : FHooked(std::move(Hooked)), FServe(std::move(Serve)) {}

void TConnectionIO::Await() {
  // A call made from inside FServe on the same thread returns here at once, so the hook is never
  // served within itself.
  static thread_local bool inHook = false;
  if (!FHooked() || inHook)
    return;
  const int socket = PQsocket(FConn);
  while (socket >= 0 && PQisBusy(FConn)) {
    pollfd ready{socket, POLLIN, 0};
    const int n = ::poll(&ready, 1, WaitHookIntervalMs);
    if (n > 0) {
      // A failure to read is PQgetResult's to report.
      if (!PQconsumeInput(FConn))
        return;
    } else if (n == 0) {
      // n == 0 means the poll waited 50 ms with nothing to read.
      inHook = true;
      const auto leave = qScopeGuard([] { inHook = false; });
      FServe();
    } else if (errno != EINTR) {
      return;
    }
  }
}

std::shared_ptr<PGresult> TConnectionIO::Exec(const QByteArray &Text, const TDOAStatement *Params) {
  const TParamArrays p(Params);
  if (!FHooked() || PQpipelineStatus(FConn) != PQ_PIPELINE_OFF)
    return OwnResult(PQexecParams(FConn, Text.constData(), p.count(), p.types(), p.values(),
                                  p.lengths(), p.formats(), 0));
  dropUnread();
  if (!PQsendQueryParams(FConn, Text.constData(), p.count(), p.types(), p.values(), p.lengths(),
                         p.formats(), 0))
    return nullptr;
  return OwnResult(lastAnswer());
}

std::shared_ptr<PGresult> TConnectionIO::ExecText(const char *Text, TWait Wait) {
  if (Wait == TWait::Plain || !FHooked())
    return OwnResult(PQexec(FConn, Text));
  dropUnread();
  if (!PQsendQuery(FConn, Text))
    return nullptr;
  return OwnResult(lastAnswer());
}

void TConnectionIO::dropUnread() {
  while (PGresult *left = PQgetResult(FConn))
    PQclear(left);
}

PGresult *TConnectionIO::lastAnswer() {
  PGresult *last = nullptr;
  for (;;) {
    Await();
    PGresult *r = PQgetResult(FConn);
    if (!r)
      break;
    // Only the last result is kept, as PQexec keeps it, and each earlier one is cleared.
    PQclear(last);
    last = r;
    if (PQstatus(FConn) == CONNECTION_BAD)
      break;
  }
  return last;
}
