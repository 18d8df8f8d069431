// A block that commits after every row it inserts, run through the Oracle layer while work is
// pending (the server refuses its first COMMIT inside the open transaction, and the layer runs
// it again on its own), against the same block without the COMMIT, run the same way. The two
// alternate round by round; prints the median of each side's rounds and their ratio, the figure
// to hold (at most 2).
//
// Where the time goes: the layer's own part (the refused first run, its undo, the commit of the
// pending work and the second run's setting) is a few round trips; the rest is the server's.
// perf on the server process of the committing loop gave about a quarter of its time to waking
// the server's WAL writer (a signal at nearly every asynchronous commit, as the writer writes at
// once but flushes only every wal_writer_flush_after, so the flushed position stays a page
// behind), the rest to the commits themselves (a transaction id each, its lock, a commit
// record). On a loaded 8-core machine: 1,861 ms against 751 ms (2.48); right after, with the
// server's wal_writer_flush_after at 0, which flushes as it writes: 1,024 ms against 667 ms
// (1.54). That is the server's setting, not a session's; synchronous commits, the
// session's only other choice, took 1.4 times as long.
//
//   doa_commit_loop_bench [rows]
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE; the
// rounds TOVEK_BENCH_ROUNDS (default 5).
#include "../support/Rounds.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void exec(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
}

// The milliseconds of one run of the loop after a pending insert, committed at its end.
double loop(TOracleSession &Session, int Rows, bool Commits) {
  exec(Session, QStringLiteral("truncate doa_bench_loop"));
  exec(Session, QStringLiteral("insert into doa_bench_loop (id, note, amount) values (0, 'first', "
                               "0)"));
  QElapsedTimer timer;
  timer.start();
  exec(Session, QStringLiteral("begin for i in 1 .. %1 loop insert into doa_bench_loop (id, note, "
                               "amount) values (i, 'line ' || i, i * 1.5);%2 end loop; end;")
                    .arg(Rows)
                    .arg(Commits ? QStringLiteral(" commit;") : QString()));
  Session.Commit();
  return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int rounds = bench::Rounds(5);
  try {
    TOracleSession session;
    session.LogonUsername = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
    session.LogOn();
    exec(session, QStringLiteral("drop table if exists doa_bench_loop"));
    // An order line's row: a key, a text and an amount, the time it was made.
    exec(session, QStringLiteral("create table doa_bench_loop (id integer primary key, note "
                                 "varchar(40), amount numeric(12, 2), made timestamp default "
                                 "localtimestamp)"));
    std::vector<double> committing, plain;
    for (int r = 0; r < rounds; ++r) {
      committing.push_back(loop(session, rows, true));
      plain.push_back(loop(session, rows, false));
    }
    exec(session, QStringLiteral("drop table if exists doa_bench_loop"));
    const double c = bench::Median(committing), p = bench::Median(plain);
    std::printf("a block inserting %d rows, after pending work, %d rounds each\n", rows, rounds);
    std::printf("  committing every row: %10.1f ms (median)\n", c);
    std::printf("  one commit at the end: %9.1f ms (median)\n", p);
    std::printf("  ratio committing / not: %.2f (to hold: at most 2)\n", c / p);
    return 0;
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
