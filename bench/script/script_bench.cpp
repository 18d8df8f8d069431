// Benchmark of the script runner against psql: the same generated statements (single-row
// inserts, and every tenth a small anonymous block) run through TOracleScript and through
// "psql -f", both in one transaction on the same database, alternating for several rounds
// (TOVEK_BENCH_ROUNDS, default 5) in the same run; the median of each side is printed.
//
// Run it against the throwaway test cluster:
//   scripts/pgcluster start /tmp/tovek-bench 27999
//   export TOVEK_TEST_PGHOST=/tmp/tovek-bench/socket TOVEK_TEST_PGPORT=27999
//   export PGPASSFILE=/tmp/tovek-bench/pgpass
//   build/bench/script/script_bench [statements]
//   scripts/pgcluster stop /tmp/tovek-bench 27999
// It logs on as the schema owner (TOVEK_OWNER, default tovek_owner) to the database
// TOVEK_DATABASE (default tovek); the password is read from PGPASSFILE, which psql reads too.
#include "../support/Psql.h"
#include "../support/Rounds.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "engine/script/OracleScript.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

QString envOr(const char *Name, const char *Default) {
  const QString value = qEnvironmentVariable(Name);
  return value.isEmpty() ? QString::fromUtf8(Default) : value;
}

// The password of a role from the pgpass file ("host:port:db:user:password" lines).
QString pgpassPassword(const QString &User) {
  QFile file(qEnvironmentVariable("PGPASSFILE"));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  while (!file.atEnd()) {
    const QStringList parts = QString::fromUtf8(file.readLine()).trimmed().split(u':');
    if (parts.size() >= 5 && parts[3] == User)
      return parts.mid(4).join(u':');
  }
  return QString();
}

void runSql(TOracleSession &Session, const QString &Sql) {
  TOracleQuery query(&Session);
  query.SetSQL(Sql);
  query.Execute();
}

qlonglong rowCount(TOracleSession &Session) {
  TOracleQuery query(&Session);
  query.SetSQL(QStringLiteral("select count(*) from bench_script"));
  query.Execute();
  return query.Field(0).toLongLong();
}

// The i-th statement; ForRunner adds the "/" line that closes a block in the runner's syntax.
QString statement(int i, bool ForRunner) {
  if (i % 10 == 9) {
    const QString block = QStringLiteral("do $$\nbegin\n  insert into bench_script values (%1, "
                                         "'block; %1');\nend $$;")
                              .arg(i);
    return ForRunner ? block + QStringLiteral("\n/") : block;
  }
  return QStringLiteral("insert into bench_script values (%1, 'row %1');").arg(i);
}

int fail(const QString &Message) {
  std::fprintf(stderr, "script_bench: %s\n", Message.toLocal8Bit().constData());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
  if (count <= 0)
    return fail(QStringLiteral("the number of statements must be above 0"));
  if (!qEnvironmentVariableIsEmpty("TOVEK_TEST_PGHOST")) {
    qputenv("PGHOST", qgetenv("TOVEK_TEST_PGHOST"));
    qputenv("PGPORT", qgetenv("TOVEK_TEST_PGPORT"));
  }
  if (qEnvironmentVariableIsEmpty("PGPASSFILE"))
    return fail(QStringLiteral("PGPASSFILE must name the password file of the database"));
  const QString database = envOr("TOVEK_DATABASE", "tovek");
  const QString owner = envOr("TOVEK_OWNER", "tovek_owner");
  const QString psql = bench::FindPsql();
  if (psql.isEmpty())
    return fail(QStringLiteral("psql not found"));

  QStringList runnerLines;
  QString psqlText = QStringLiteral("begin;\n");
  for (int i = 0; i < count; ++i) {
    runnerLines << statement(i, true).split(u'\n');
    psqlText += statement(i, false) + u'\n';
  }
  psqlText += QStringLiteral("commit;\n");
  QTemporaryDir dir; // private (mode 0700), removed at the end
  if (!dir.isValid())
    return fail(QStringLiteral("cannot create a temporary folder"));
  const QString psqlFile = dir.filePath(QStringLiteral("statements.sql"));
  {
    QFile file(psqlFile);
    if (!file.open(QIODevice::WriteOnly))
      return fail(QStringLiteral("cannot write ") + psqlFile);
    file.write(psqlText.toUtf8());
  }

  try {
    TOracleSession session;
    session.LogonUsername = owner;
    session.LogonPassword = pgpassPassword(owner);
    session.LogonDatabase = QStringLiteral("/") + database;
    session.LogOn();
    runSql(session, QStringLiteral("drop table if exists bench_script"));
    runSql(session, QStringLiteral("create table bench_script (id integer, note text)"));

    const auto runRunner = [&]() -> qint64 {
      // Parsing included, as an upgrade item pays for it too.
      TOracleScript script;
      script.SetSession(&session);
      QElapsedTimer timer;
      timer.start();
      script.SetLines(runnerLines);
      const bool ok = script.Execute();
      session.Commit();
      const qint64 ms = timer.elapsed();
      if (!ok || rowCount(session) != count)
        return -1;
      return ms;
    };
    const auto runPsql = [&]() -> qint64 {
      QProcess process;
      process.setProgram(psql);
      process.setArguments({QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), database,
                            QStringLiteral("-U"), owner, QStringLiteral("-f"), psqlFile});
      process.setStandardInputFile(QProcess::nullDevice());
      QElapsedTimer timer;
      timer.start();
      process.start();
      if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
          process.exitCode() != 0) {
        std::fprintf(stderr, "script_bench: psql failed: %s\n",
                     process.readAllStandardError().constData());
        return -1;
      }
      const qint64 ms = timer.elapsed();
      return rowCount(session) == count ? ms : -1;
    };
    const auto emptyTable = [&] {
      runSql(session, QStringLiteral("truncate table bench_script"));
      session.Commit();
    };

    const int rounds = bench::Rounds(5);
    std::vector<double> runnerMs, psqlMs;
    for (int round = 0; round < rounds; ++round) {
      const qint64 runner = runRunner();
      if (runner < 0)
        return fail(QStringLiteral("the runner did not insert every row"));
      runnerMs.push_back(double(runner));
      emptyTable();
      const qint64 plain = runPsql();
      if (plain < 0)
        return fail(QStringLiteral("psql did not insert every row"));
      psqlMs.push_back(double(plain));
      emptyTable();
    }
    runSql(session, QStringLiteral("drop table bench_script"));
    session.Commit();

    const double runner = bench::Median(runnerMs);
    const double plain = bench::Median(psqlMs);
    std::printf("statements: %d (every tenth an anonymous block), median of %d rounds\n", count,
                rounds);
    std::printf("script runner: %.0f ms\n", runner);
    std::printf("psql -f:       %.0f ms\n", plain);
    std::printf("ratio runner/psql: %.2f\n", plain > 0 ? runner / plain : 0.0);
  } catch (const Exception &e) {
    return fail(e.Message());
  }
  return 0;
}
