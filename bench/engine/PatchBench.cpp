// Generated upgrade archives of 40 version folders and 1,000 SQL items, and of 400 folders and
// 20,000 items (what the engine spends per item and per folder), each applied by the engine
// (archive, runner, algorithm, script runner, version rows) against the same scripts run with
// psql -f, on the same database, alternating for several rounds (TOVEK_BENCH_ROUNDS, default 5)
// in the same run; prints the median of each side, their ratio, and each side's processor time
// (the engine's, its session's server process's when the server runs on this machine, and
// psql's).
//
// Figures on a machine under a load of 3 to 4 (8 cores, medians of 7 rounds): 0.85 for 1,000
// items in 40 folders and 1.18 for 20,000 items in 400 folders (earlier runs: 0.92 to 1.20 as
// the load varied). For 20,000 items the engine's elapsed time is close to the sum of its own
// processor time (1.9 s, psql 1.3 s) and its server process's (3.1 s; psql's server 2.4 to
// 2.6 s): the statement savepoint and its release cost the server about 27 us an item, which
// psql, committing each statement, does not pay. An item takes two groups of statements and
// about two waits for the server (psql: three of each).
// 1,000 folders of two items (what a folder costs of its own: its mark, its version block and
// their commits): 5.2 times psql's time under a load of 36 (8.0 under perf), when each version
// block was first sent inside the items' open transaction, refused at its COMMIT, undone and
// sent again; 2.06 under a load of 31 and 2.22 under 41 to 52 with the items' work committed
// first and the versions compared without copies (20,000 items in 400 folders 1.91 in that
// run). What is left of a folder is about seven round trips: the commit, and the mark and the
// version block, each with the wait setting turned off before and back after it.
//
//   engine_patch_bench [FOLDERS...]
// With FOLDERS, only the shapes of that many folders (40, 400, 1000) run.
// The server: PGHOST, PGPORT and TOVEK_DATABASE (the layer's local instance), the user
// TOVEK_BENCH_USER (default tovek_owner), whose password libpq and psql read from PGPASSFILE.
// With the test cluster: scripts/pgcluster start <dir> <port>, then PGHOST=<dir>/socket
// PGPORT=<port> PGPASSFILE=<dir>/pgpass TOVEK_DATABASE=tovek engine_patch_bench.
// The built-in service scripts are left out of the engine's run (an empty string table), so that
// both sides run the same statements.
#include "../support/Rounds.h"
#include "EngineRun.h"
#include "doa/OracleQuery.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/PatchArchive.h"
#include "engine/core/uMethod.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The shapes of upgrade archives: a thousand items in forty folders, and the many small
// folders of a long-lived product, where what the engine spends per item and per folder shows.
struct TShape {
  int Folders;
  int Items;
};
constexpr TShape Shapes[] = {{40, 1000}, {400, 20000}, {1000, 2000}};

// Up to 9,000 folders, each part of a version one digit as manifests write them, all above the
// installed version 1.0.0.0.
QString folderName(int f) {
  return QStringLiteral("Upd1.%1.%2.%3.%4")
      .arg(1 + f / 1000)
      .arg(f / 100 % 10)
      .arg(f / 10 % 10)
      .arg(f % 10);
}

// The script of item i: a few statements of the kinds archives carry.
QByteArray itemScript(int i) {
  return QStringLiteral("insert into engine_bench (id, note) values (%1, 'item %1');\r\n"
                        "update engine_bench set note = note || ' updated' where id = %1;\r\n"
                        "do $$\r\nbegin\r\n  insert into engine_bench (id, note) values (%2, "
                        "'block');\r\nend $$;\r\n/\r\n")
      .arg(i)
      .arg(100000 + i)
      .toUtf8();
}

// Processor time in ms, user and system, of this process (Who RUSAGE_SELF) or of its children
// that ended (RUSAGE_CHILDREN).
double processorMs(int Who) {
  rusage use{};
  getrusage(Who, &use);
  return (double(use.ru_utime.tv_sec) + double(use.ru_stime.tv_sec)) * 1e3 +
         (double(use.ru_utime.tv_usec) + double(use.ru_stime.tv_usec)) / 1e3;
}

// Processor time in ms of the server process with this id, read from /proc when the server
// runs on this machine (the test cluster); below 0 when it cannot be read.
double serverProcessorMs(int Pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
  if (Pid <= 0 || !stat.open(QIODevice::ReadOnly))
    return -1;
  // The fields after the command's name, which ends with the last ')': utime and stime are
  // the 12th and 13th of them.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13)
    return -1;
  return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

void exec(const QString &sql) {
  TOracleQuery query(dmMain->ossnMain);
  query.SetSQL(sql);
  query.Execute();
  dmMain->ossnMain->Commit();
}

void reset() {
  exec(QStringLiteral("drop table if exists engine_bench"));
  exec(QStringLiteral("create table engine_bench (id integer primary key, note text)"));
  exec(QStringLiteral("delete from dict_setting where setting_id like '%\\_QRV'"));
  exec(QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.0.0.0')"));
}

} // namespace

// Builds the archive of one shape and the psql script of the same items, runs both sides for
// several rounds and prints their medians and ratio.
int runShape(const QTemporaryDir &dir, const QString &user, const TShape &Shape) {

  // Archive and the psql script of the same items, in the order the engine runs them.
  QList<TZipEntry> entries;
  QByteArray psqlScript;
  const int Folders = Shape.Folders;
  const int Items = Shape.Items;
  for (int f = 0; f < Folders; ++f)
    for (int i = f * Items / Folders; i < (f + 1) * Items / Folders; ++i) {
      const QByteArray script = itemScript(i);
      entries.append(TZipEntry{
          folderName(f) + QStringLiteral("/%1_item.sql").arg(i, 5, 10, QLatin1Char('0')), script});
      // psql ends a block at its closing ";" itself; the "/" line is the script runner's.
      psqlScript += QByteArray(script).replace("\r\n/\r\n", "\r\n");
    }

  entries.append(
      TZipEntry{QStringLiteral("Init.ini"),
                bench::Manifest(user, QStringLiteral("1.0.0.0"),
                                QStringLiteral("%1.0.0.0").arg(2 + (Folders - 1) / 1000))});
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  try {
    WriteZipArchive(archive, entries, PatchArchivePassword(QStringLiteral("bench")));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "engine_patch_bench: %s\n", e.what());
    return 1;
  }
  QFile psqlFile(dir.filePath(QStringLiteral("items.sql")));
  if (!psqlFile.open(QIODevice::WriteOnly) || psqlFile.write(psqlScript) != psqlScript.size()) {
    std::fprintf(stderr, "engine_patch_bench: cannot write %s\n", qPrintable(psqlFile.fileName()));
    return 1;
  }
  psqlFile.close();

  // Where each side's time goes: the processor time of the engine, of its session's server
  // process and of psql, per round.
  std::vector<double> engineCpu, serverCpu, psqlCpu;

  // One run of each side, on an emptied table; a time below 0 when the run failed.
  const auto runEngine = [&]() -> double {
    TZipArchive zip;
    const int server = dmMain->ossnMain->ServerProcessId();
    const double serverBefore = serverProcessorMs(server);
    const double cpuBefore = processorMs(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    const QString error = bench::RunArchive(zip, archive, QStringLiteral("bench"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    engineCpu.push_back(processorMs(RUSAGE_SELF) - cpuBefore);
    serverCpu.push_back(serverBefore < 0 ? -1 : serverProcessorMs(server) - serverBefore);
    // Each round is a run of its own, as a program run is: the shared runner and the
    // algorithm places start anew.
    ResetOraScript();
    ResetAlgorithmFactory();
    if (!error.isEmpty()) {
      std::fprintf(stderr, "engine_patch_bench: %s\n", qPrintable(error));
      return -1;
    }
    return ms;
  };
  const auto runPsql = [&]() -> double {
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.setStandardInputFile(QProcess::nullDevice());
    const double cpuBefore = processorMs(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-U"), user, QStringLiteral("-d"),
                qEnvironmentVariable("TOVEK_DATABASE", user), QStringLiteral("-f"),
                psqlFile.fileName()});
    if (!psql.waitForStarted() || !psql.waitForFinished(-1) || psql.exitCode() != 0) {
      std::fprintf(stderr, "engine_patch_bench: psql failed: %s\n", psql.readAll().constData());
      return -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    psqlCpu.push_back(processorMs(RUSAGE_CHILDREN) - cpuBefore);
    return ms;
  };

  const int rounds = bench::Rounds(5);
  std::vector<double> engineRuns, psqlRuns;
  try {
    TdmMain module;
    dmMain = &module;
    module.ossnMain->LogonUsername = user;
    module.ossnMain->LogOn();
    for (int round = 0; round < rounds; ++round) {
      reset();
      const double engine = runEngine();
      if (engine < 0)
        return 1;
      engineRuns.push_back(engine);
      reset();
      const double plain = runPsql();
      if (plain < 0)
        return 1;
      psqlRuns.push_back(plain);
    }
    reset();
    dmMain = nullptr;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "engine_patch_bench: %s\n", e.what());
    return 1;
  }
  const double engineMs = bench::Median(engineRuns);
  const double psqlMs = bench::Median(psqlRuns);

  std::printf("upgrade archive: %d folders, %d SQL items, %d statements; median of %d rounds\n",
              Folders, Items, Items * 3, rounds);
  std::printf("engine (archive, runner, script runner, version rows): %10.1f ms\n", engineMs);
  std::printf("psql -f, same statements:                              %10.1f ms\n", psqlMs);
  std::printf("ratio engine / psql: %.2f\n", psqlMs > 0 ? engineMs / psqlMs : 0.0);
  // The processor time of either side's client, and of the engine's server process when it
  // can be read: what the elapsed times are made of besides waiting for each other.
  std::printf("processor time: engine %.0f ms, its server process %s, psql %.0f ms\n",
              bench::Median(engineCpu),
              bench::Median(serverCpu) < 0
                  ? "(not readable)"
                  : qPrintable(QStringLiteral("%1 ms").arg(bench::Median(serverCpu), 0, 'f', 0)),
              bench::Median(psqlCpu));
  return 0;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString user = qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
  QTemporaryDir dir;
  // No built-in service scripts: both sides run the items only.
  if (!bench::UseNoServiceScripts(dir.filePath(QStringLiteral("strings.bin"))))
    return 1;
  const QStringList chosen = app.arguments().mid(1);
  for (const TShape &shape : Shapes)
    if ((chosen.isEmpty() || chosen.contains(QString::number(shape.Folders))) &&
        runShape(dir, user, shape) != 0)
      return 1;
  return 0;
}
