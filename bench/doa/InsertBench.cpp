// Single-row inserts through the Oracle layer (each statement in its own savepoint, as the
// layer runs every statement) against the same inserts sent with plain libpq (PQexecParams) in
// one transaction. Both connections stay open, each in its own transaction, and the inserts go
// in small alternating blocks, one through the layer, the next through plain libpq, so that the
// machine's busy moments fall on both alike. Prints both totals, and as the figure to hold the
// ratio of the two medians of a block's time, which a burst of other work on the machine does
// not move.
//
//   doa_insert_bench [rows] [blocks]
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE.
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <stdexcept>

namespace {

QString noteOf(int Row) { return QStringLiteral("row %1").arg(Row); }

double msSince(const QElapsedTimer &Timer) { return double(Timer.nsecsElapsed()) / 1e6; }

class TLayerInserts {
public:
  explicit TLayerInserts(const QString &User) : Insert(&Session) {
    Session.LogonUsername = User;
    Session.LogOn();
    TOracleQuery ddl(&Session);
    ddl.SetSQL(QStringLiteral("drop table if exists doa_bench_layer"));
    ddl.Execute();
    ddl.SetSQL(QStringLiteral("create table doa_bench_layer (id integer, note varchar(40))"));
    ddl.Execute();
    Insert.SetSQL(QStringLiteral("insert into doa_bench_layer (id, note) values (:id, :note)"));
    Insert.DeclareVariable(QStringLiteral("id"), otInteger);
    Insert.DeclareVariable(QStringLiteral("note"), otString);
  }
  ~TLayerInserts() {
    TOracleQuery ddl(&Session);
    ddl.SetSQL(QStringLiteral("drop table if exists doa_bench_layer"));
    ddl.Execute();
  }
  double run(int From, int Count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = From; i < From + Count; ++i) {
      Insert.SetVariable(0, i);
      Insert.SetVariable(1, noteOf(i));
      Insert.Execute();
    }
    return msSince(timer);
  }
  double commit() {
    QElapsedTimer timer;
    timer.start();
    Session.Commit();
    return msSince(timer);
  }

private:
  TOracleSession Session;
  TOracleQuery Insert;
};

class TPlainInserts {
public:
  explicit TPlainInserts(const QString &User) {
    const QByteArray user = User.toLower().toUtf8();
    const QByteArray db = qEnvironmentVariable("TOVEK_DATABASE", User.toLower()).toUtf8();
    const char *keys[] = {"user", "dbname", nullptr};
    const char *values[] = {user.constData(), db.constData(), nullptr};
    Conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(Conn) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(Conn);
      PQfinish(Conn);
      throw std::runtime_error("plain libpq: " + why);
    }
    PQsetNoticeProcessor(
        Conn, [](void *, const char *) {}, nullptr);
    command("drop table if exists doa_bench_plain");
    command("create table doa_bench_plain (id integer, note varchar(40))");
  }
  ~TPlainInserts() {
    PQclear(PQexec(Conn, "drop table if exists doa_bench_plain"));
    PQfinish(Conn);
  }
  double run(int From, int Count) {
    QElapsedTimer timer;
    timer.start();
    if (!Open) {
      command("BEGIN");
      Open = true;
    }
    for (int i = From; i < From + Count; ++i) {
      const QByteArray id = QByteArray::number(i);
      const QByteArray note = noteOf(i).toUtf8();
      const char *params[] = {id.constData(), note.constData()};
      PGresult *r = PQexecParams(Conn, "insert into doa_bench_plain (id, note) values ($1, $2)", 2,
                                 nullptr, params, nullptr, nullptr, 0);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      const std::string why = ok ? std::string() : PQresultErrorMessage(r);
      PQclear(r);
      if (!ok)
        throw std::runtime_error("plain libpq: " + why);
    }
    return msSince(timer);
  }
  double commit() {
    QElapsedTimer timer;
    timer.start();
    command("COMMIT");
    Open = false;
    return msSince(timer);
  }

private:
  void command(const char *Sql) {
    PGresult *r = PQexec(Conn, Sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = ok ? std::string() : PQresultErrorMessage(r);
    PQclear(r);
    if (!ok)
      throw std::runtime_error("plain libpq: " + why);
  }
  PGconn *Conn = nullptr;
  bool Open = false;
};

// The value below which the given share of the values lie.
double quantile(QList<double> Values, double Share) {
  std::sort(Values.begin(), Values.end());
  return Values[std::min(Values.size() - 1, qsizetype(Share * double(Values.size())))];
}
double median(const QList<double> &Values) { return quantile(Values, 0.5); }

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int blocks = std::clamp(argc > 2 ? std::atoi(argv[2]) : rows / 10, 1, rows);
  const QString user = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  try {
    TLayerInserts layer(user);
    TPlainInserts plain(user);
    double layerTotal = 0, plainTotal = 0;
    QList<double> layerBlocks, plainBlocks;
    for (int b = 0; b < blocks; ++b) {
      const int from = int(qint64(rows) * b / blocks);
      const int count = int(qint64(rows) * (b + 1) / blocks) - from;
      const double l = layer.run(from, count);
      const double p = plain.run(from, count);
      layerTotal += l;
      plainTotal += p;
      layerBlocks << l;
      plainBlocks << p;
    }
    layerTotal += layer.commit();
    plainTotal += plain.commit();
    std::printf("%d single-row inserts in %d alternating blocks\n", rows, blocks);
    std::printf("  Oracle layer (savepoint per statement): %10.1f ms, block median %.3f ms\n",
                layerTotal, median(layerBlocks));
    std::printf("  plain libpq, one transaction:           %10.1f ms, block median %.3f ms\n",
                plainTotal, median(plainBlocks));
    std::printf("  ratio layer / plain: %.2f (of the block medians; of the totals %.2f, of the "
                "tenth percentiles %.2f)\n",
                median(layerBlocks) / median(plainBlocks), layerTotal / plainTotal,
                quantile(layerBlocks, 0.1) / quantile(plainBlocks, 0.1));
    return 0;
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
