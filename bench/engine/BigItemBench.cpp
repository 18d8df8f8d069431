// Archives with one big item, run by the engine against a plain peer in the same run, each side
// a process of its own so that its peak memory (the kernel's maximum resident size) is its own:
//   a data blob item of BLOB MiB (default 200) of incompressible bytes, against a libpq client
//   that writes the same bytes into the same column as one binary parameter;
//   an SQL script item of SCRIPT MB (default 50) of single-row inserts, against
//   psql -1 -f of the same script.
// The sides alternate for several rounds (TOVEK_BENCH_ROUNDS, default 2: each round of the big
// items takes a while). Prints each side's median time and peak memory, the time ratio and the peak
// per MiB of the item.
//
//   big_item_bench [BLOB MiB] [SCRIPT MB]
// The server as for engine_patch_bench: PGHOST, PGPORT, TOVEK_DATABASE and PGPASSFILE, the user
// TOVEK_BENCH_USER (default tovek_owner).
#include "../support/Rounds.h"
#include "EngineRun.h"
#include "doa/OracleQuery.h"
#include "engine/core/PatchArchive.h"
#include "engine/core/ZipArchive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

QString benchUser() {
  return qEnvironmentVariable("TOVEK_BENCH_USER", QStringLiteral("tovek_owner"));
}

QString databaseName() { return qEnvironmentVariable("TOVEK_DATABASE", benchUser()); }

int fail(const QString &Message) {
  std::fprintf(stderr, "big_item_bench: %s\n", qPrintable(Message));
  return 1;
}

void exec(const QString &Sql) {
  TOracleQuery query(dmMain->ossnMain);
  query.SetSQL(Sql);
  query.Execute();
  dmMain->ossnMain->Commit();
}

// ---- the measured sides, each run as its own process ----

// The engine applies the archive as the program does.
int runEngine(const QString &Archive, const QString &Strings) {
  if (!bench::UseNoServiceScripts(Strings))
    return fail(QStringLiteral("cannot write the string table"));
  try {
    TdmMain module;
    dmMain = &module;
    module.ossnMain->LogonUsername = benchUser();
    module.ossnMain->LogOn();
    TZipArchive zip;
    const QString error = bench::RunArchive(zip, Archive, QStringLiteral("bench"));
    ResetOraScript();
    dmMain = nullptr;
    if (!error.isEmpty())
      return fail(error);
  } catch (const std::exception &e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
  return 0;
}

// A plain libpq client: the bytes of the file as one binary parameter of one update.
int runLibpq(const QString &DataFile) {
  QFile file(DataFile);
  if (!file.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("cannot read ") + DataFile);
  const QByteArray data = file.readAll();
  const QByteArray conninfo = "dbname=" + databaseName().toUtf8() + " user=" + benchUser().toUtf8();
  PGconn *conn = PQconnectdb(conninfo.constData());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return fail(QStringLiteral("libpq: cannot connect"));
  }
  const char *values[] = {data.constData()};
  const int lengths[] = {static_cast<int>(data.size())};
  const int formats[] = {1};
  PGresult *r = PQexecParams(conn, "update bench_blob set data = $1 where id = 1", 1, nullptr,
                             values, lengths, formats, 0);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQfinish(conn);
  return ok ? 0 : fail(QStringLiteral("libpq: the update failed"));
}

// ---- the parent: builds the cases, runs each side and reports ----

struct TMeasure {
  double Ms = 0;
  double PeakMiB = 0;
};

// Runs the program (an absolute path) with its arguments as a child and measures its wall time
// and peak memory. The child is forked, not spawned: a spawned child shares this process's memory
// until it execs, and the kernel then counts this process's own peak as the child's.
bool measure(const QStringList &Arguments, TMeasure &Result) {
  std::vector<QByteArray> bytes;
  for (const QString &a : Arguments)
    bytes.push_back(QFile::encodeName(a));
  std::vector<char *> argv;
  for (QByteArray &b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return false;
  Result.Ms = double(timer.nsecsElapsed()) / 1e6;
  Result.PeakMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One side of a case: what readies the database, the process to run (its arguments), what checks
// what it did, and what a failed run is reported as.
struct TSide {
  std::function<void()> Ready;
  QStringList Arguments;
  std::function<bool()> Check;
  QString Failure;
};

// Runs the engine's side and its peer's alternately for Rounds rounds and gives the median time
// and peak memory of each; an empty text when every run went well, else what failed.
QString alternate(int Rounds, const TSide &Engine, const TSide &Peer, TMeasure &EngineMedian,
                  TMeasure &PeerMedian) {
  std::vector<double> times[2], peaks[2];
  for (int round = 0; round < Rounds; ++round)
    for (int side = 0; side < 2; ++side) {
      const TSide &run = side == 0 ? Engine : Peer;
      run.Ready();
      TMeasure measured;
      if (!measure(run.Arguments, measured) || !run.Check())
        return run.Failure;
      times[side].push_back(measured.Ms);
      peaks[side].push_back(measured.PeakMiB);
    }
  EngineMedian = TMeasure{bench::Median(times[0]), bench::Median(peaks[0])};
  PeerMedian = TMeasure{bench::Median(times[1]), bench::Median(peaks[1])};
  return QString();
}

void report(const char *Case, double ItemMiB, const char *Peer, const TMeasure &Engine,
            const TMeasure &Other, int Rounds) {
  std::printf("%s (%.0f MiB), median of %d rounds:\n", Case, ItemMiB, Rounds);
  std::printf("  engine: %9.0f ms  peak %7.0f MiB (%.1f MiB per MiB)\n", Engine.Ms, Engine.PeakMiB,
              Engine.PeakMiB / ItemMiB);
  std::printf("  %-6s  %9.0f ms  peak %7.0f MiB (%.1f MiB per MiB)\n", Peer, Other.Ms,
              Other.PeakMiB, Other.PeakMiB / ItemMiB);
  std::printf("  ratio engine / %s: time %.2f, peak memory %.2f\n", Peer,
              Other.Ms > 0 ? Engine.Ms / Other.Ms : 0.0,
              Other.PeakMiB > 0 ? Engine.PeakMiB / Other.PeakMiB : 0.0);
}

bool writeFile(const QString &Name, const QByteArray &Bytes) {
  QFile file(Name);
  return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

QByteArray blobDescriptor() {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<blobs><table "
         "table_name=\"bench_blob\">"
         "<key_field field=\"id\">1</key_field><field_type>BLOB</field_type>"
         "<blob_field field=\"data\">DATA</blob_field></table></blobs>";
}

// The upgrade archive of one item from version 1.1.0.0 to 1.1.1.0.
bool writeArchive(const QString &Archive, const QString &ItemName, const QByteArray &Item) {
  try {
    WriteZipArchive(Archive,
                    {TZipEntry{QStringLiteral("Upd1.1.1.0.0/") + ItemName, Item},
                     TZipEntry{QStringLiteral("Init.ini"),
                               bench::Manifest(benchUser(), QStringLiteral("1.1.0.0"),
                                               QStringLiteral("1.1.1.0"))}},
                    PatchArchivePassword(QStringLiteral("bench")));
  } catch (const Exception &e) {
    return fail(e.Message()) == 0;
  }
  return true;
}

void resetVersion() {
  exec(QStringLiteral("delete from dict_setting where setting_id like '%\\_QRV'"));
  exec(QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.1.0.0')"));
}

int blobCase(const QString &Self, const QTemporaryDir &Dir, int SizeMiB, int Rounds) {
  const QString dataFile = Dir.filePath(QStringLiteral("blob.bin"));
  const QString archive = Dir.filePath(QStringLiteral("blob.pdt"));
  {
    QByteArray data(SizeMiB * MiB, Qt::Uninitialized);
    QRandomGenerator random(20240601);
    random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
    if (!writeFile(dataFile, data))
      return fail(QStringLiteral("cannot write ") + dataFile);
    const QString inner = Dir.filePath(QStringLiteral("item.bfb"));
    WriteZipArchive(inner, {TZipEntry{QStringLiteral("data.xml"), blobDescriptor()},
                            TZipEntry{QStringLiteral("DATA.vbv"), data}});
    data.clear();
    QFile innerFile(inner);
    if (!innerFile.open(QIODevice::ReadOnly) ||
        !writeArchive(archive, QStringLiteral("010_data.bfb"), innerFile.readAll()))
      return fail(QStringLiteral("cannot write the blob archive"));
  }
  exec(QStringLiteral("drop table if exists bench_blob"));
  exec(QStringLiteral("create table bench_blob (id integer primary key, data bytea)"));
  exec(QStringLiteral("insert into bench_blob values (1, null)"));
  const auto blobLength = [] {
    TOracleQuery check(dmMain->ossnMain);
    check.SetSQL(QStringLiteral("select length(data) from bench_blob where id = 1"));
    check.Execute();
    return check.Field(0).toLongLong();
  };
  const auto emptyBlob = [] { exec(QStringLiteral("update bench_blob set data = null")); };
  const auto wholeBlob = [&] { return blobLength() == SizeMiB * MiB; };
  TMeasure engine, libpq;
  const QString failure = alternate(
      Rounds,
      TSide{[&] {
              resetVersion();
              emptyBlob();
            },
            {Self, QStringLiteral("--engine"), archive, Dir.filePath(QStringLiteral("s.bin"))},
            wholeBlob,
            QStringLiteral("the engine's run of the blob item failed")},
      TSide{emptyBlob,
            {Self, QStringLiteral("--libpq"), dataFile},
            wholeBlob,
            QStringLiteral("the libpq client failed")},
      engine, libpq);
  exec(QStringLiteral("drop table bench_blob"));
  if (!failure.isEmpty())
    return fail(failure);
  report("data blob item", SizeMiB, "libpq", engine, libpq, Rounds);
  return 0;
}

int scriptCase(const QString &Self, const QTemporaryDir &Dir, int SizeMB, const QString &Psql,
               int Rounds) {
  const QString archive = Dir.filePath(QStringLiteral("script.pdt"));
  const QString psqlFile = Dir.filePath(QStringLiteral("script.sql"));
  qint64 rows = 0;
  {
    QByteArray script;
    script.reserve(SizeMB * 1000000 + 200);
    while (script.size() < SizeMB * 1000000) {
      script += "insert into bench_big (id, note) values (" + QByteArray::number(rows) + ", 'row " +
                QByteArray::number(rows) + " of a long script');\r\n";
      ++rows;
    }
    if (!writeFile(psqlFile, script) ||
        !writeArchive(archive, QStringLiteral("010_big.sql"), script))
      return fail(QStringLiteral("cannot write the script archive"));
  }
  const auto resetTable = [] {
    exec(QStringLiteral("drop table if exists bench_big"));
    exec(QStringLiteral("create table bench_big (id integer, note text)"));
  };
  const auto rowCount = [] {
    TOracleQuery count(dmMain->ossnMain);
    count.SetSQL(QStringLiteral("select count(*) from bench_big"));
    count.Execute();
    return count.Field(0).toLongLong();
  };
  const auto allRows = [&] { return rowCount() == rows; };
  TMeasure engine, psql;
  const QString failure = alternate(
      Rounds,
      TSide{[&] {
              resetTable();
              resetVersion();
            },
            {Self, QStringLiteral("--engine"), archive, Dir.filePath(QStringLiteral("s.bin"))},
            allRows,
            QStringLiteral("the engine's run of the script item failed")},
      TSide{resetTable,
            {Psql, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-1"),
             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-U"),
             benchUser(), QStringLiteral("-d"), databaseName(), QStringLiteral("-f"), psqlFile},
            allRows,
            QStringLiteral("psql failed")},
      engine, psql);
  exec(QStringLiteral("drop table bench_big"));
  if (!failure.isEmpty())
    return fail(failure);
  report("SQL script item", double(SizeMB) * 1e6 / double(MiB), "psql", engine, psql, Rounds);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == u"--engine")
    return runEngine(args[2], args[3]);
  if (args.size() == 3 && args[1] == u"--libpq")
    return runLibpq(args[2]);
  const int blobMiB = args.size() > 1 ? args[1].toInt() : 200;
  const int scriptMB = args.size() > 2 ? args[2].toInt() : 50;
  if (blobMiB <= 0 || scriptMB <= 0)
    return fail(QStringLiteral("sizes must be above 0"));
  const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
  if (psql.isEmpty())
    return fail(QStringLiteral("psql not found"));
  QTemporaryDir dir; // private, removed at the end
  if (!dir.isValid())
    return fail(QStringLiteral("cannot create a temporary folder"));
  const QString self = QCoreApplication::applicationFilePath();
  try {
    TdmMain module;
    dmMain = &module;
    module.ossnMain->LogonUsername = benchUser();
    module.ossnMain->LogOn();
    const int rounds = bench::Rounds(2);
    int rc = blobCase(self, dir, blobMiB, rounds);
    if (rc == 0)
      rc = scriptCase(self, dir, scriptMB, psql, rounds);
    resetVersion();
    dmMain = nullptr;
    return rc;
  } catch (const std::exception &e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
}
