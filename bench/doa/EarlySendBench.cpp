// Rows of plain inserts through the Oracle layer, each naming the one after it as the statement
// it runs next (the early send: the next goes to the server behind the one that runs), against
// the same rows run without naming it, each statement in its turn. The two alternate block by
// block in one session, a block being a transaction of its own; prints the median of each
// side's blocks and their ratio, for statements of a short text and of texts around the length
// above which a statement waits its turn (MaxEarlyText in the pipeline), where the ratio tells
// what going early would buy a long text.
//
//   doa_early_send_bench [rows per block] [text size in bytes ...]
//                                       (default 50 rows; 100 bytes, 48, 80 and 1,024 KiB)
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE; the
// blocks TOVEK_BENCH_ROUNDS (default 21).
#include "../support/Rounds.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void exec(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
}

// The insert of row Id, its text Size characters long or a little more.
QString insertText(int Id, qsizetype Size) {
  const QString head =
      QStringLiteral("insert into doa_bench_early (id, note) values (%1, '").arg(Id);
  return head + QString(std::max<qsizetype>(1, Size - head.size() - 2), u'x') +
         QStringLiteral("')");
}

// The milliseconds of one block: the statement that opens the transaction, Rows inserts, and the
// commit. Early: each insert names the one after it.
double block(TOracleSession &Session, int Rows, qsizetype Size, bool Early) {
  exec(Session, QStringLiteral("truncate doa_bench_early"));
  QElapsedTimer timer;
  timer.start();
  // Nothing goes early behind a statement that opens the transaction.
  exec(Session, QStringLiteral("insert into doa_bench_early (id, note) values (0, 'first')"));
  TOracleQuery q(&Session);
  for (int i = 1; i <= Rows; ++i) {
    q.SetSQL(insertText(i, Size));
    if (Early && i < Rows)
      q.SetNextText([i, Size] { return insertText(i + 1, Size); });
    else
      q.SetNextText(nullptr);
    q.Execute();
  }
  Session.Commit();
  return double(timer.nsecsElapsed()) / 1e6;
}

void compare(TOracleSession &Session, int Rows, qsizetype Size, int Rounds) {
  std::vector<double> early, inTurn;
  // Each side goes first in every other round, so that neither always finds what the other left.
  for (int r = 0; r < Rounds; ++r)
    for (const bool named : {r % 2 == 0, r % 2 != 0})
      (named ? early : inTurn).push_back(block(Session, Rows, Size, named));
  const double e = bench::Median(early), t = bench::Median(inTurn);
  std::printf("%d inserts of %lld bytes each, %d blocks each\n", Rows, qlonglong(Size), Rounds);
  std::printf("  the next named (early send): %9.2f ms (median)\n", e);
  std::printf("  each in its turn:            %9.2f ms (median)\n", t);
  std::printf("  ratio early / in turn: %.2f\n", e / t);
}

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
  const int rounds = bench::Rounds(21);
  try {
    TOracleSession session;
    session.LogonUsername = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
    session.LogOn();
    exec(session, QStringLiteral("drop table if exists doa_bench_early"));
    exec(session, QStringLiteral("create table doa_bench_early (id integer, note text)"));
    std::vector<qsizetype> sizes;
    for (int i = 2; i < argc; ++i)
      sizes.push_back(std::max<qsizetype>(1, std::atoll(argv[i])));
    if (sizes.empty())
      sizes = {qsizetype(100), qsizetype(48) << 10, qsizetype(80) << 10, qsizetype(1) << 20};
    for (const qsizetype size : sizes)
      compare(session, rows, size, rounds);
    exec(session, QStringLiteral("drop table if exists doa_bench_early"));
    return 0;
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
