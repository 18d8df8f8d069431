// "Update, then commit" with nothing pending: the block "begin update t set v = v + 1; commit;
// end;" over a big table, run through the Oracle layer (a session logged on for the round, as an
// upgrade item's), against the same block run by "psql -f" as a DO statement. The two alternate
// round by round, the table vacuumed before each; prints the median of each side's rounds, their
// ratio (to hold: at most 1.10) and the rows each side's server process updated (the table's
// n_tup_upd, which counts an update that was undone too): the same number, once each row.
//
//   doa_big_update_bench [rows]        (default 1,000,000)
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq and psql read from PGPASSFILE;
// the rounds TOVEK_BENCH_ROUNDS (default 5).
#include "../support/Psql.h"
#include "../support/Rounds.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString table = QStringLiteral("doa_bench_big");

void exec(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
}

qlonglong value(TOracleSession &Session, const QString &Sql) {
  TOracleQuery q(&Session);
  q.SetSQL(Sql);
  q.Execute();
  return q.Field(0).toLongLong();
}

// The rows the table's updates touched so far, once the session that ran them has ended and its
// counts reached the server's statistics (they go there as the session ends, a little after its
// client has gone): the count once it no longer grows and has passed Since.
qlonglong updatedRows(TOracleSession &Observer, qlonglong Since) {
  const QString sql = QStringLiteral("select n_tup_upd from pg_stat_user_tables where relname = "
                                     "'%1'")
                          .arg(table);
  qlonglong last = -1;
  for (int i = 0; i < 100; ++i) {
    QThread::msleep(100);
    exec(Observer, QStringLiteral("select pg_stat_clear_snapshot() from dual"));
    const qlonglong now = value(Observer, sql);
    if (now > Since && now == last)
      return now;
    last = now;
  }
  return last;
}

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const int rounds = bench::Rounds(5);
  const QString user = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  const QString block = QStringLiteral("begin update %1 set v = v + 1; commit; end;").arg(table);
  try {
    const QString psql = bench::FindPsql();
    if (psql.isEmpty())
      throw Exception(QStringLiteral("psql not found"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("update.sql"));
    {
      QFile f(file);
      if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("cannot write ") + file);
      f.write(QStringLiteral("do $$ %1 $$;\n").arg(block).toUtf8());
    }
    TOracleSession observer;
    observer.LogonUsername = user;
    observer.LogOn();
    exec(observer, QStringLiteral("drop table if exists %1").arg(table));
    // Left to the benchmark's own vacuum before each round, so that each round starts alike.
    exec(observer, QStringLiteral("create table %1 (id integer primary key, v integer not null "
                                  "default 0) with (autovacuum_enabled = false)")
                       .arg(table));
    exec(observer,
         QStringLiteral("insert into %1 (id) select generate_series(1, %2)").arg(table).arg(rows));
    observer.Commit();

    const auto layer = [&]() -> double {
      QElapsedTimer timer;
      timer.start();
      TOracleSession session;
      session.LogonUsername = user;
      session.LogOn();
      exec(session, block);
      session.LogOff();
      return double(timer.nsecsElapsed()) / 1e6;
    };
    const auto plain = [&]() -> double {
      QProcess process;
      process.setProgram(psql);
      process.setArguments({QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                            qEnvironmentVariable("TOVEK_DATABASE", QStringLiteral("tovek")),
                            QStringLiteral("-U"), user, QStringLiteral("-f"), file});
      process.setStandardInputFile(QProcess::nullDevice());
      QElapsedTimer timer;
      timer.start();
      process.start();
      if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
          process.exitCode() != 0)
        throw Exception(QStringLiteral("psql failed: ") +
                        QString::fromUtf8(process.readAllStandardError()));
      return double(timer.nsecsElapsed()) / 1e6;
    };
    // One side's round: the table vacuumed first, then the time and the rows updated.
    const auto round = [&](const auto &Side, std::vector<double> &Ms, std::vector<double> &Rows) {
      exec(observer, QStringLiteral("vacuum %1").arg(table));
      const qlonglong before = updatedRows(observer, -1);
      Ms.push_back(Side());
      Rows.push_back(double(updatedRows(observer, before) - before));
    };
    std::vector<double> layerMs, plainMs, layerRows, plainRows;
    for (int r = 0; r < rounds; ++r) {
      round(layer, layerMs, layerRows);
      round(plain, plainMs, plainRows);
    }
    const qlonglong wrong =
        value(observer,
              QStringLiteral("select count(*) from %1 where v <> %2").arg(table).arg(2 * rounds));
    exec(observer, QStringLiteral("drop table if exists %1").arg(table));
    const double l = bench::Median(layerMs), p = bench::Median(plainMs);
    std::printf("\"update, then commit\" of %d rows with nothing pending, %d rounds each\n", rows,
                rounds);
    std::printf("  layer:   %10.1f ms (median), %.0f rows updated\n", l, bench::Median(layerRows));
    std::printf("  psql -f: %10.1f ms (median), %.0f rows updated\n", p, bench::Median(plainRows));
    std::printf("  ratio layer / psql: %.2f (to hold: at most 1.10, with as many rows updated)\n",
                l / p);
    if (wrong != 0 || bench::Median(layerRows) != bench::Median(plainRows)) {
      std::fprintf(
          stderr, "the sides updated different rows (%lld rows not updated once a round)\n", wrong);
      return 1;
    }
    return 0;
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
