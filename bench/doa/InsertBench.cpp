// Single-row inserts through the Oracle layer (each statement in its own savepoint, as the
// layer runs every statement) against the same inserts sent with plain libpq in one
// transaction, in the same run; prints both times and their ratio.
//
//   doa_insert_bench [rows]
// The server: PGHOST, PGPORT and TOVEK_DATABASE (as the layer's local instance); the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq reads from PGPASSFILE.
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"

#include <QElapsedTimer>
#include <cstdio>
#include <libpq-fe.h>

namespace {

const char *const CreateTable = "create table doa_bench_insert (id integer, note varchar(40))";

double throughLayer(int Rows, const QString &User) {
  TOracleSession session;
  session.LogonUsername = User;
  session.LogOn();
  TOracleQuery ddl(&session);
  ddl.SetSQL(QStringLiteral("drop table if exists doa_bench_insert"));
  ddl.Execute();
  ddl.SetSQL(QString::fromLatin1(CreateTable));
  ddl.Execute();

  TOracleQuery insert(&session);
  insert.SetSQL(QStringLiteral("insert into doa_bench_insert (id, note) values (:id, :note)"));
  insert.DeclareVariable(QStringLiteral("id"), otInteger);
  insert.DeclareVariable(QStringLiteral("note"), otString);
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < Rows; ++i) {
    insert.SetVariable(0, i);
    insert.SetVariable(1, QStringLiteral("row %1").arg(i));
    insert.Execute();
  }
  session.Commit();
  return double(timer.nsecsElapsed()) / 1e6;
}

double plainLibpq(int Rows, const QString &User) {
  const QByteArray user = User.toLower().toUtf8();
  const QByteArray db = qEnvironmentVariable("TOVEK_DATABASE", User.toLower()).toUtf8();
  const char *keys[] = {"user", "dbname", nullptr};
  const char *values[] = {user.constData(), db.constData(), nullptr};
  PGconn *conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "plain libpq: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return -1;
  }
  PQsetNoticeProcessor(
      conn, [](void *, const char *) {}, nullptr);
  PQclear(PQexec(conn, "drop table if exists doa_bench_insert"));
  PQclear(PQexec(conn, CreateTable));
  QElapsedTimer timer;
  timer.start();
  PQclear(PQexec(conn, "BEGIN"));
  for (int i = 0; i < Rows; ++i) {
    const QByteArray id = QByteArray::number(i);
    const QByteArray note = QStringLiteral("row %1").arg(i).toUtf8();
    const char *params[] = {id.constData(), note.constData()};
    PGresult *r = PQexecParams(conn, "insert into doa_bench_insert (id, note) values ($1, $2)", 2,
                               nullptr, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
      std::fprintf(stderr, "plain libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
  }
  PQclear(PQexec(conn, "COMMIT"));
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  PQclear(PQexec(conn, "drop table if exists doa_bench_insert"));
  PQfinish(conn);
  return ms;
}

} // namespace

int main(int argc, char **argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const QString user = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  try {
    const double layer = throughLayer(rows, user);
    const double plain = plainLibpq(rows, user);
    if (plain <= 0)
      return 1;
    std::printf("%d single-row inserts\n", rows);
    std::printf("  Oracle layer (savepoint per statement): %10.1f ms\n", layer);
    std::printf("  plain libpq, one transaction:           %10.1f ms\n", plain);
    std::printf("  ratio layer / plain: %.2f\n", layer / plain);
    return 0;
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
