// Archives with one big item, run by the engine against a plain peer in the same run, each side
// a process of its own so that its peak memory (the kernel's maximum resident size) is its own:
//   a data blob item of BLOB MiB (default 200) of incompressible bytes, against a libpq client
//   that writes the same bytes into the same column as one binary parameter: once read from a
//   plain file, and once got out of the same upgrade archive the engine runs. The second is the
//   peer the engine is held to: a plain client handed the package cannot skip deciphering the
//   archive's entry and inflating the item's member, so it does that with the same reader the
//   engine uses (the fastest this program has), then sends the bytes as the first one does;
//   an SQL script item of SCRIPT MB (default 50) of single-row inserts, against
//   psql -1 -f of the same script.
// Prints each side's time and peak memory, the time ratio and the peak per MiB of the item (the
// blob case's sides take turns for TOVEK_BENCH_ROUNDS rounds, default 3, and each side's median
// time and largest peak are compared); then the time and peak memory of scripts/make-package
// for 2,000 small items and for the blob item.
// Each side is started by a small measuring process of this program (--measure): a child's peak
// counts the memory of the process it was started from, which must not be this one, which has
// held the whole item while making the archive.
//
//   big_item_bench [BLOB MiB] [SCRIPT MB]
// Then script items of every shape and many failing statements through the engine, and the same
// shapes and failures as packages run by the real program, each against psql (see below).
// TOVEK_BENCH_CASES, when set, names the cases to run, separated by commas: blob, package,
// script, shapes, failures, program (default all). TOVEK_BENCH_KEEP, when set, keeps the folder the
// cases are made in. The server as for engine_patch_bench: PGHOST, PGPORT, TOVEK_DATABASE and
// PGPASSFILE, the user TOVEK_BENCH_USER (default tovek_owner).
#include "../support/Rounds.h"
#include "EngineRun.h"
#include "doa/OracleQuery.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/PatchArchive.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <libpq-fe.h>
#include <spawn.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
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

// The engine applies the archive as the program does; with Failing, the run must end with
// errors (an archive of failing statements).
int runEngine(const QString &Archive, const QString &Strings, bool Failing = false) {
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
    if (Failing)
      return error.isEmpty() ? fail(QStringLiteral("the failing statements did not fail")) : 0;
    if (!error.isEmpty())
      return fail(error);
  } catch (const std::exception &e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
  return 0;
}

// A plain libpq client: the bytes as one binary parameter of one update.
int sendWithLibpq(const QByteArray &Data) {
  const QByteArray conninfo = "dbname=" + databaseName().toUtf8() + " user=" + benchUser().toUtf8();
  PGconn *conn = PQconnectdb(conninfo.constData());
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return fail(QStringLiteral("libpq: cannot connect"));
  }
  const char *values[] = {Data.constData()};
  const int lengths[] = {static_cast<int>(Data.size())};
  const int formats[] = {1};
  PGresult *r = PQexecParams(conn, "update bench_blob set data = $1 where id = 1", 1, nullptr,
                             values, lengths, formats, 0);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQfinish(conn);
  return ok ? 0 : fail(QStringLiteral("libpq: the update failed"));
}

// The bytes of a plain file.
int runLibpq(const QString &DataFile) {
  QFile file(DataFile);
  if (!file.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("cannot read ") + DataFile);
  return sendWithLibpq(file.readAll());
}

// The bytes of the blob item's data member, got out of the upgrade archive: the item deciphered
// and inflated, then its member inflated, the item let go before the data is sent.
int runLibpqFromArchive(const QString &Archive) {
  QByteArray data;
  try {
    TZipArchive outer;
    outer.SetZipName(Archive);
    outer.SetPassword(PatchArchivePassword(QStringLiteral("bench")));
    outer.ReadZip();
    TZipArchive inner;
    for (int i = 0; i < outer.Count(); ++i)
      if (outer.Filename(i).endsWith(QLatin1String(".bfb")))
        inner.ReadZipFromMemory(outer.UnZip(i));
    outer.ClearZip();
    for (int i = 0; i < inner.Count(); ++i)
      if (inner.Filename(i) == u"DATA.vbv")
        data = inner.UnZip(i);
  } catch (const Exception &e) {
    return fail(e.Message());
  }
  if (data.isEmpty())
    return fail(QStringLiteral("no data member in ") + Archive);
  return sendWithLibpq(data);
}

// The measuring process: runs the program with its arguments and prints its peak memory in
// kilobytes and the processor time it took in seconds; fails as the program does.
int measureChild(char **Argv) {
  // Standard output carries the report: what the program prints there is dropped, its errors
  // still show.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Set for a side whose errors are expected, one per failing statement.
  if (qEnvironmentVariableIsSet("TOVEK_BENCH_QUIET_CHILD"))
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, Argv[0], &actions, nullptr, Argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return 127;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return 127;
  const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  std::printf("%ld %.3f\n", usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ---- the parent: builds the cases, runs each side and reports ----

struct TMeasure {
  double Ms = 0;
  double PeakMiB = 0;
  double CpuMs = 0; // the side's own processor time: the server's is in neither
};

// Runs the program with its arguments through the measuring process and measures its wall time
// and peak memory; true when it ended with ExpectedExit.
bool measure(const QStringList &Arguments, TMeasure &Result, int ExpectedExit = 0) {
  std::vector<QByteArray> bytes{QFile::encodeName(QCoreApplication::applicationFilePath()),
                                QByteArrayLiteral("--measure")};
  for (const QString &a : Arguments)
    bytes.push_back(QFile::encodeName(a));
  std::vector<char *> argv;
  for (QByteArray &b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  QByteArray report;
  char buffer[256];
  for (ssize_t got; spawned && (got = read(out[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, got);
  close(out[0]);
  int status = 0;
  if (!spawned || waitpid(pid, &status, 0) != pid)
    return false;
  Result.Ms = double(timer.nsecsElapsed()) / 1e6;
  const QList<QByteArray> fields = report.simplified().split(' ');
  bool peakRead = false, cpuRead = false;
  Result.PeakMiB = double(fields.value(0).toLongLong(&peakRead)) / 1024.0; // kilobytes on Linux
  Result.CpuMs = fields.value(1).toDouble(&cpuRead) * 1000.0;
  return peakRead && cpuRead && WIFEXITED(status) && WEXITSTATUS(status) == ExpectedExit;
}

// The median time and processor time of the rounds, and the largest peak memory of any.
TMeasure median(const std::vector<TMeasure> &Rounds) {
  std::vector<double> ms, cpuMs;
  TMeasure result;
  for (const TMeasure &m : Rounds) {
    ms.push_back(m.Ms);
    cpuMs.push_back(m.CpuMs);
    result.PeakMiB = std::max(result.PeakMiB, m.PeakMiB);
  }
  result.Ms = bench::Median(ms);
  result.CpuMs = bench::Median(cpuMs);
  return result;
}

void report(const char *Case, double ItemMiB, const char *Peer, const TMeasure &Engine,
            const TMeasure &Other, const char *Side = "engine") {
  std::printf("%s (%.0f MiB):\n", Case, ItemMiB);
  std::printf("  %-7s %9.0f ms  cpu %7.0f ms  peak %7.0f MiB (%.1f MiB per MiB)\n", Side, Engine.Ms,
              Engine.CpuMs, Engine.PeakMiB, Engine.PeakMiB / ItemMiB);
  std::printf("  %-7s %9.0f ms  cpu %7.0f ms  peak %7.0f MiB (%.1f MiB per MiB)\n", Peer, Other.Ms,
              Other.CpuMs, Other.PeakMiB, Other.PeakMiB / ItemMiB);
  std::printf("  ratio %s / %s: time %.2f, peak memory %.2f\n", Side, Peer,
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

// Whether the column holds the bytes of the file, by their MD5 on both sides.
bool sameBlob(const QString &DataFile) {
  QFile file(DataFile);
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    return false;
  TOracleQuery check(dmMain->ossnMain);
  check.SetSQL(QStringLiteral("select md5(data) from bench_blob where id = 1"));
  check.Execute();
  return check.Field(0).toString() == QString::fromLatin1(hash.result().toHex());
}

void resetVersion() {
  exec(QStringLiteral("delete from dict_setting where setting_id like '%\\_QRV'"));
  exec(QStringLiteral("insert into dict_setting values ('PROGRAM_VERSION_QRV', '1.1.0.0')"));
}

// Makes the blob item (which the package case also uses) and, when Measured, runs its sides.
int blobCase(const QString &Self, const QTemporaryDir &Dir, int SizeMiB, bool Measured) {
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
  if (!Measured)
    return 0;
  exec(QStringLiteral("drop table if exists bench_blob"));
  exec(QStringLiteral("create table bench_blob (id integer primary key, data bytea)"));
  exec(QStringLiteral("insert into bench_blob values (1, null)"));
  resetVersion();
  // The three sides take turns for several rounds, so that a busy spell of the machine falls on
  // each of them alike; each side's median time and largest peak are compared.
  std::vector<TMeasure> engine, libpq, unpacking;
  for (int round = 0; round < bench::Rounds(3); ++round) {
    resetVersion();
    exec(QStringLiteral("update bench_blob set data = null"));
    if (!measure({Self, QStringLiteral("--engine"), archive, Dir.filePath(QStringLiteral("s.bin"))},
                 engine.emplace_back()))
      return fail(QStringLiteral("the engine's run of the blob item failed"));
    if (!sameBlob(dataFile))
      return fail(QStringLiteral("the engine did not write the blob's bytes"));
    for (const auto &[mode, input, side] : {std::tuple{"--libpq", dataFile, &libpq},
                                            std::tuple{"--libpq-archive", archive, &unpacking}}) {
      exec(QStringLiteral("update bench_blob set data = null"));
      if (!measure({Self, QString::fromLatin1(mode), input}, side->emplace_back()))
        return fail(QStringLiteral("the libpq client failed"));
      if (!sameBlob(dataFile))
        return fail(QStringLiteral("the libpq client did not write the data"));
    }
  }
  exec(QStringLiteral("drop table bench_blob"));
  const TMeasure engineMedian = median(engine);
  report("data blob item", SizeMiB, "libpq", engineMedian, median(libpq));
  report("data blob item, both got out of the archive", SizeMiB, "libpq", engineMedian,
         median(unpacking));
  return 0;
}

// scripts/make-package as a user runs it: a package of 2,000 small UTF-8 script items, and one
// of the blob case's item (BLOB MiB); its time and peak memory, that of every process it starts
// included (the kernel gives the largest of them).
int makePackageCase(const QTemporaryDir &Dir, int SizeMiB) {
  const QDir base(Dir.path());
  const QString params = base.filePath(QStringLiteral("params.ini"));
  if (!writeFile(params,
                 "[Form]\nPackagePassword=bench\nSchemeLogin=" + benchUser().toUtf8() + "\n"))
    return fail(QStringLiteral("cannot write ") + params);
  const QString script = QStringLiteral(TOVEK_SOURCE_DIR "/scripts/make-package");
  const QString build = QStringLiteral(TOVEK_BUILD_DIR);
  const QByteArray manifest =
      bench::Manifest(benchUser(), QStringLiteral("1.1.0.0"), QStringLiteral("1.1.1.0"));
  const QString many = base.filePath(QStringLiteral("many"));
  const QString big = base.filePath(QStringLiteral("big"));
  if (!base.mkpath(QStringLiteral("many/Upd1.1.1.0.0")) ||
      !base.mkpath(QStringLiteral("big/Upd1.1.1.0.0")) ||
      !writeFile(many + QStringLiteral("/Init.ini"), manifest) ||
      !writeFile(big + QStringLiteral("/Init.ini"), manifest) ||
      !QFile::copy(base.filePath(QStringLiteral("item.bfb")),
                   big + QStringLiteral("/Upd1.1.1.0.0/010_data.bfb")))
    return fail(QStringLiteral("cannot write the items of make-package"));
  for (int i = 1; i <= 2000; ++i)
    if (!writeFile(many +
                       QStringLiteral("/Upd1.1.1.0.0/%1_item.sql").arg(i, 4, 10, QLatin1Char('0')),
                   "insert into bench_items values (" + QByteArray::number(i) +
                       ", '\xd0\xa0\xd1\x8f\xd0\xb4\xd0\xbe\xd0\xba');\n"))
      return fail(QStringLiteral("cannot write the items of make-package"));
  const struct {
    const char *what;
    QString folder;
    double itemMiB;
  } cases[] = {{"make-package, 2,000 script items", many, 0},
               {"make-package, one data blob item", big, double(SizeMiB)}};
  for (const auto &c : cases) {
    TMeasure made;
    if (!measure({script, QStringLiteral("--build"), build, QStringLiteral("--utf8-items"),
                  c.folder, params, base.filePath(QStringLiteral("package"))},
                 made))
      return fail(QStringLiteral("make-package failed: ") + QString::fromUtf8(c.what));
    std::printf("%s:\n  time %9.0f ms  cpu %7.0f ms  peak %7.0f MiB", c.what, made.Ms, made.CpuMs,
                made.PeakMiB);
    if (c.itemMiB > 0)
      std::printf(" (%.1f MiB per MiB of the item)", made.PeakMiB / c.itemMiB);
    std::printf("\n");
  }
  return 0;
}

// Runs the engine over Archive and psql (with Options) over PsqlFile, each into a fresh
// bench_big, and checks that both leave Rows rows.
bool engineAndPsql(const QString &Self, const QTemporaryDir &Dir, const QString &Archive,
                   bool Failing, const QString &Psql, const QStringList &Options,
                   const QString &PsqlFile, qint64 Rows, TMeasure &Engine, TMeasure &Other) {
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
  resetTable();
  resetVersion();
  if (!measure({Self, Failing ? QStringLiteral("--engine-failing") : QStringLiteral("--engine"),
                Archive, Dir.filePath(QStringLiteral("s.bin"))},
               Engine) ||
      (!Failing && rowCount() != Rows))
    return fail(QStringLiteral("the engine's run of ") + Archive + QStringLiteral(" failed")) == 0;
  resetTable();
  // psql's error messages, one per failure, are not part of the report.
  if (Failing)
    qputenv("TOVEK_BENCH_QUIET_CHILD", "1");
  const auto loud = qScopeGuard([] { qunsetenv("TOVEK_BENCH_QUIET_CHILD"); });
  if (!measure(QStringList{Psql, QStringLiteral("-X"), QStringLiteral("-q")} + Options +
                   QStringList{QStringLiteral("-U"), benchUser(), QStringLiteral("-d"),
                               databaseName(), QStringLiteral("-f"), PsqlFile},
               Other) ||
      (!Failing && rowCount() != Rows))
    return fail(QStringLiteral("psql failed on ") + PsqlFile) == 0;
  exec(QStringLiteral("drop table bench_big"));
  return true;
}

int scriptCase(const QString &Self, const QTemporaryDir &Dir, int SizeMB, const QString &Psql) {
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
  TMeasure engine, psql;
  if (!engineAndPsql(
          Self, Dir, archive, false, Psql,
          {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")}, psqlFile,
          rows, engine, psql))
    return 1;
  report("SQL script item", double(SizeMB) * 1e6 / double(MiB), "psql", engine, psql);
  return 0;
}

// ---- script items of every shape, and many failures ----

// Lines of about 100 bytes until Size bytes, each made by Line from its number.
template <typename TLine> QByteArray repeatLines(qint64 Size, TLine Line) {
  QByteArray text;
  text.reserve(Size + 256);
  for (qint64 i = 0; text.size() < Size; ++i)
    text += Line(i);
  return text;
}

// One script item of each shape real archives hold, and the statements psql runs for it (a
// block written as DO), in the sizes real archives were seen to hold:
//   statement     one insert whose literal spans every line, 50 MB
//   line          one insert of 50 MB on one line, its literal the hex text of generated data
//   block         one PL/SQL block of simple assignments, 20 MiB and 36 MiB
//   comments      100 MiB of comment lines, then one insert
//   comments-end  one insert, then 100 MiB of comment lines that end the item
//   empty         100 MiB of empty lines, then one insert
// TOVEK_BENCH_SHAPE_MIB, when set, makes every item of that size instead (for a quick run);
// TOVEK_BENCH_SHAPES, when set, names the shapes to run, separated by commas: statement, line,
// block20, block36, comments, comments-end, empty (a block of 36 MiB takes the server minutes on
// each side).
struct TShape {
  const char *key;
  const char *name;
  std::function<QByteArray()> engine;
  std::function<QByteArray()> psql; // none: the engine's item
  qint64 rows;                      // the rows both sides leave in bench_big
};

std::vector<TShape> itemShapes() {
  const qint64 chosen = qEnvironmentVariableIntValue("TOVEK_BENCH_SHAPE_MIB") * MiB;
  const auto sized = [chosen](qint64 Size) { return chosen > 0 ? chosen : Size; };
  const QByteArray insert = "insert into bench_big (id, note) values (1, 'after the lines');\r\n";
  const QByteArray filler(97, 'x');
  const auto assignments = [](qint64 Size) {
    return repeatLines(Size,
                       [](qint64) { return QByteArray("  n := n + 1; -- counts the lines\r\n"); });
  };
  const auto block = [](const QByteArray &Body) {
    return "declare\r\n  n integer := 0;\r\nbegin\r\n" + Body + "end;\r\n/\r\n";
  };
  const auto doBlock = [](const QByteArray &Body) {
    return "do $$declare\r\n  n integer := 0;\r\nbegin\r\n" + Body + "end$$;\r\n";
  };
  const auto comments = [sized] {
    return repeatLines(sized(100 * MiB), [](qint64 i) {
      return "-- " + QByteArray::number(i) + " a comment line as long as real scripts write\r\n";
    });
  };
  std::vector<TShape> shapes{
      {"statement", "one statement",
       [=] {
         return "insert into bench_big (id, note) values (1, '" +
                repeatLines(sized(50000000), [&](qint64) { return filler + "\r\n"; }) + "');\r\n";
       },
       nullptr, 1},
      {"line", "one statement on one line",
       [=] {
         QByteArray data(sized(50000000) / 2, Qt::Uninitialized);
         QRandomGenerator random(20240602);
         random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
         return "insert into bench_big (id, note) values (1, '" + data.toHex() + "');\r\n";
       },
       nullptr, 1},
      {"block20", "one PL/SQL block", [=] { return block(assignments(sized(20 * MiB))); },
       [=] { return doBlock(assignments(sized(20 * MiB))); }, 0},
      {"block36", "one PL/SQL block", [=] { return block(assignments(sized(36 * MiB))); },
       [=] { return doBlock(assignments(sized(36 * MiB))); }, 0},
      {"comments", "comment lines", [=] { return comments() + insert; }, nullptr, 1},
      {"comments-end", "comment lines that end it", [=] { return insert + comments(); }, nullptr,
       1},
      {"empty", "empty lines", [=] { return QByteArray(sized(100 * MiB), '\n') + insert; }, nullptr,
       1},
  };
  const QStringList chosenShapes =
      qEnvironmentVariable("TOVEK_BENCH_SHAPES").split(QLatin1Char(','), Qt::SkipEmptyParts);
  std::erase_if(shapes, [&](const TShape &Shape) {
    return !chosenShapes.isEmpty() && !chosenShapes.contains(QString::fromLatin1(Shape.key));
  });
  return shapes;
}

// Each shape through the engine against psql -1 -f of the same statements. Besides the time and
// peak per MiB, each prints what the engine's peak holds beyond twice the item: the constant of
// the bound "twice the item plus a constant".
// Measured here (8 cores shared with other work; psql's peak in brackets, the time ratio over
// two or three runs): one statement of 48 MiB 170 MiB (154), 1.09 to 1.50 as the machine's load
// went (the engine's own processor time is a third of its run, the rest is the server's); a
// block of 20 MiB 88 MiB (71), 0.97 to 1.27; of 36 MiB 136 MiB (119), 1.12 to 1.17; 100 MiB of
// comment lines 135 MiB (21), 0.50 to 0.60 (1.99 under a load of 25); the same lines ending the
// item 134 MiB (20), 1.31 under that load (547 MiB while a command of comments only was read as
// text, its words taken, before it was echoed); 100 MiB of empty lines 228 MiB (21), 0.06. Before a
// long command was held in UTF-8 the same shapes peaked at 265, 126, 207, 232 and 428 MiB,
// comment lines at 2.23 times psql's time. Neither side goes below three times a statement's
// size: libpq holds two copies of the text it sends (its output buffer and the text it keeps
// for its error reports) beside the one it is given. A block is translated from a QString of
// twice its size, its UTF-8 text let go by then: three times its size too.
// One statement of 48 MiB on one line, loads of 30 to 45: 413 MiB (psql 297) and 1.74 to 2.19
// times psql's time while the check of the item gathered the line, a first long line was made
// text of twice its size before its UTF-8, the comment filter kept the line as text, the line's
// text was held while its statement ran and its echo was made whole as text; 222 MiB and 1.42
// to 1.53 once none of them is (the engine's processor time 5.2 to 8.1 s instead of 7.7 to 9.6).
int shapesCase(const QString &Self, const QTemporaryDir &Dir, const QString &Psql) {
  for (const TShape &shape : itemShapes()) {
    const QString archive = Dir.filePath(QStringLiteral("shape.pdt"));
    const QString psqlFile = Dir.filePath(QStringLiteral("shape.sql"));
    double itemMiB = 0;
    {
      const QByteArray item = shape.engine();
      itemMiB = double(item.size()) / double(MiB);
      if (!writeArchive(archive, QStringLiteral("010_shape.sql"), item) ||
          !writeFile(psqlFile, shape.psql ? shape.psql() : item))
        return fail(QStringLiteral("cannot write the shape archive"));
    }
    TMeasure engine, psql;
    if (!engineAndPsql(
            Self, Dir, archive, false, Psql,
            {QStringLiteral("-1"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")},
            psqlFile, shape.rows, engine, psql))
      return 1;
    report((QStringLiteral("script item, ") + QString::fromLatin1(shape.name)).toUtf8().constData(),
           itemMiB, "psql", engine, psql);
    std::printf("  engine's peak beyond twice the item: %.0f MiB\n", engine.PeakMiB - 2 * itemMiB);
  }
  return 0;
}

// Failing statements: 1,000 and 10,000 of them in items of 100, and 5,000 and 10,000 in one item,
// against psql -f (which goes on after errors). The error member holds each failure once (its
// heading and what its item wrote since the failure before), so that its size and the time to
// write it grow as the failures do in both shapes; memory stays bounded by a constant and the
// item. (When each failure's entry held its item's whole output up to it, 3,000 failures in one
// item took the engine 29 times psql's time, and 10,000 took 346 s against psql's 1 s.)
int failuresCase(const QString &Self, const QTemporaryDir &Dir, const QString &Psql) {
  const auto failing = [](qint64 i) {
    return "insert into bench_missing (id, note) values (" + QByteArray::number(i) +
           ", 'a failing row');\r\n";
  };
  const struct {
    const char *name;
    int failures;
    int perItem;
  } cases[] = {{"1,000 failures in items of 100", 1000, 100},
               {"10,000 failures in items of 100", 10000, 100},
               {"5,000 failures in one item", 5000, 5000},
               {"10,000 failures in one item", 10000, 10000}};
  double previousMs = 0;
  for (const auto &c : cases) {
    const QString archive = Dir.filePath(QStringLiteral("failures.pdt"));
    const QString psqlFile = Dir.filePath(QStringLiteral("failures.sql"));
    QList<TZipEntry> entries;
    QByteArray all;
    for (int item = 0; item * c.perItem < c.failures; ++item) {
      QByteArray text;
      for (int i = item * c.perItem; i < (item + 1) * c.perItem && i < c.failures; ++i)
        text += failing(i);
      all += text;
      entries.append(TZipEntry{
          QStringLiteral("Upd1.1.1.0.0/%1_failing.sql").arg(item, 5, 10, QLatin1Char('0')), text});
    }
    entries.append(TZipEntry{
        QStringLiteral("Init.ini"),
        bench::Manifest(benchUser(), QStringLiteral("1.1.0.0"), QStringLiteral("1.1.1.0"))});
    try {
      WriteZipArchive(archive, entries, PatchArchivePassword(QStringLiteral("bench")));
    } catch (const Exception &e) {
      return fail(e.Message());
    }
    if (!writeFile(psqlFile, all))
      return fail(QStringLiteral("cannot write ") + psqlFile);
    TMeasure engine, psql;
    if (!engineAndPsql(Self, Dir, archive, true, Psql, {}, psqlFile, 0, engine, psql))
      return 1;
    report(c.name, double(all.size()) / double(MiB), "psql", engine, psql);
    // The cases come in pairs of one shape: the second's time against the first's.
    if ((&c - cases) % 2 == 1)
      std::printf("  growth of the engine's time for %.0f times the failures: %.1f\n",
                  double(c.failures) / double((&c - 1)->failures), engine.Ms / previousMs);
    previousMs = engine.Ms;
  }
  return 0;
}

// ---- the real program, end to end ----

// Where the real program finds what it needs beside its package: a registry naming the database
// server's folder (the bench cluster's, above its socket folder PGHOST), a private TEMP, and the
// upgrade parameters for the bench user.
struct TProgramPlace {
  QString Params;
  QString Items;
  QString Log;
};

bool prepareProgram(const QTemporaryDir &Dir, TProgramPlace &Place) {
  const QDir base(Dir.path());
  const QString server = QFileInfo(qEnvironmentVariable("PGHOST")).path();
  if (!base.mkpath(QStringLiteral("registry")) || !base.mkpath(QStringLiteral("tmp")) ||
      !QFile::setPermissions(base.filePath(QStringLiteral("tmp")),
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
      !writeFile(base.filePath(QStringLiteral("registry/HKEY_LOCAL_MACHINE.json")),
                 R"({"name": "", "values": [], "keys": [{"name": "SOFTWARE", "values": [], "keys": [
 {"name": "Dalmek", "values": [], "keys": [{"name": "InstalledComponents", "values": [], "keys": [
 {"name": "SERVER", "values": [{"name": "PATH", "type": "string", "data": ")" +
                     server.toUtf8() + R"("}], "keys": []}]}]}]}]})"))
    return false;
  qputenv("TOVEK_REGISTRY_DIR", QFile::encodeName(base.filePath(QStringLiteral("registry"))));
  qputenv("TEMP", QFile::encodeName(base.filePath(QStringLiteral("tmp"))));
  Place.Params = base.filePath(QStringLiteral("program.ini"));
  Place.Items = base.filePath(QStringLiteral("program-items"));
  Place.Log = base.filePath(QStringLiteral("program-log.zip"));
  return writeFile(Place.Params, "[Form]\nPackagePassword=bench\nFormCaption=Bench\nSchemeLogin=" +
                                     benchUser().toUtf8() +
                                     "\nSchemePassword=\nProgName=QRV\nIsNeedVerify=0\n");
}

// scripts/make-package of one item (not timed): the package Package.
bool makeItemPackage(const TProgramPlace &Place, const QByteArray &Item, const QString &Package) {
  QDir(Place.Items).removeRecursively();
  TMeasure made;
  return QDir().mkpath(Place.Items + QStringLiteral("/Upd1.1.1.0.0")) &&
         writeFile(
             Place.Items + QStringLiteral("/Init.ini"),
             bench::Manifest(benchUser(), QStringLiteral("1.1.0.0"), QStringLiteral("1.1.1.0"))) &&
         writeFile(Place.Items + QStringLiteral("/Upd1.1.1.0.0/010_item.sql"), Item) &&
         measure({QStringLiteral(TOVEK_SOURCE_DIR "/scripts/make-package"),
                  QStringLiteral("--build"), QStringLiteral(TOVEK_BUILD_DIR), Place.Items,
                  Place.Params, Package},
                 made);
}

// The package run by "tovek -execute" (ending with ProgramExit) against psql with Options over
// PsqlFile, taking turns for the rounds, each into a fresh bench_big; both must leave Rows rows
// (-1: not counted). The bench's own session is logged off while the program runs: the program
// refuses to run beside another session of its schema's owner.
bool programAndPsql(const TProgramPlace &Place, const QString &Package, int ProgramExit,
                    const QString &Psql, const QStringList &Options, const QString &PsqlFile,
                    qint64 Rows, TMeasure &Program, TMeasure &Other) {
  const auto resetTable = [] {
    exec(QStringLiteral("drop table if exists bench_big"));
    exec(QStringLiteral("create table bench_big (id integer, note text)"));
  };
  const auto rowsRight = [Rows] {
    if (Rows < 0)
      return true;
    TOracleQuery count(dmMain->ossnMain);
    count.SetSQL(QStringLiteral("select count(*) from bench_big"));
    count.Execute();
    return count.Field(0).toLongLong() == Rows;
  };
  std::vector<TMeasure> program, other;
  // psql's error messages, one per failure, are not part of the report.
  const auto loud = qScopeGuard([] { qunsetenv("TOVEK_BENCH_QUIET_CHILD"); });
  for (int round = 0; round < bench::Rounds(3); ++round) {
    resetTable();
    resetVersion();
    dmMain->ossnMain->LogOff();
    qputenv("TOVEK_BENCH_QUIET_CHILD", "1");
    const bool ran = measure({Package, QStringLiteral("-execute"), Place.Log},
                             program.emplace_back(), ProgramExit);
    qunsetenv("TOVEK_BENCH_QUIET_CHILD");
    dmMain->ossnMain->LogOn();
    if (!ran || !rowsRight())
      return fail(QStringLiteral("the program's run of ") + Package +
                  QStringLiteral(" did not end as it should")) == 0;
    resetTable();
    if (ProgramExit != 0)
      qputenv("TOVEK_BENCH_QUIET_CHILD", "1");
    if (!measure(QStringList{Psql, QStringLiteral("-X"), QStringLiteral("-q")} + Options +
                     QStringList{QStringLiteral("-U"), benchUser(), QStringLiteral("-d"),
                                 databaseName(), QStringLiteral("-f"), PsqlFile},
                 other.emplace_back()) ||
        !rowsRight())
      return fail(QStringLiteral("psql failed on ") + PsqlFile) == 0;
    qunsetenv("TOVEK_BENCH_QUIET_CHILD");
  }
  exec(QStringLiteral("drop table bench_big"));
  Program = median(program);
  Other = median(other);
  return true;
}

// What the user waits for: each shape of item, and 10,000 failures in one item, as a package
// made with scripts/make-package and run by the real "tovek -execute" (reading its package,
// checking and unpacking the item, running it, writing the log archive and its copy, the
// service scripts), against psql -f of the same statements. Aim: at most 1.5 times psql's time
// for the shapes, 3 times for the failures. Peaks are the program's own, beside psql's.
// Measured here under a load of 18 to 25 on 8 cores: 100 MiB of comment lines ending the item
// took 33.8 s against psql's 5.8 s while the log members were written in Windows-1251 through
// iconv (two thirds of the run); 11.1 s (5.5) written by table; 8.8 s (5.0) with the members
// deflated at zlib's default level instead of its highest; the same lines before a statement
// 12.9 s (4.7); 10,000 failures in one item 4.6 s (1.7). The rest was fresh memory: a first
// touch of a page costs this machine 16 to 28 ms a MiB (a plain 100 MiB touched took 1.6 to
// 2.9 s), and the program unpacked the item whole twice (for the check of the package, then to
// run it) and held its comment lines as one command, peaking at 149 MiB where psql streams in
// 21 MiB. With the item read from the archive a piece at a time, and a long run of comment
// lines echoed as it is read instead of held (loads of 6 to 19, the same hour, three runs
// before and three after): comment lines before a statement 1.18, 2.17, 1.80 before, 0.69,
// 0.63, 0.73 after; ending the item 0.87, 1.78, 2.12 before, 0.82, 0.64, 0.62 after; the
// program's processor time 2.3 to 2.8 s instead of 6.5 to 7.4, its peak 51 MiB instead of 149. One
// statement of 48 MiB: 1.32, 1.21 before, 1.56, 1.35 after, the program's processor time 4.3 to 5.1
// s against 5.5 to 6.0 (the rest of its time is the server's), peak 180 to 185 MiB (154). 100 MiB
// of empty lines (after the banner's comment lines, so part of the statement's command): 0.13
// before, 0.08 after once blank lines after a run handed out were counted instead of held, peak 42
// MiB instead of 137 to 139. A block of 20 MiB (one round): 1.08 before, 0.89 after, peak 96 and
// 102 MiB (70).
// One statement of 48 MiB on one line: 2.57 times psql's time and a peak of 422 MiB (297) under a
// load of 44; 2.30 and 231 MiB under a load of 38 once the line is no longer gathered for the
// check, kept as text by the comment filter, held while it runs or echoed whole (three rounds).
int programCase(const QTemporaryDir &Dir, const QString &Psql) {
  TProgramPlace place;
  if (!prepareProgram(Dir, place))
    return fail(QStringLiteral("cannot prepare the program's folders"));
  const QString package = Dir.filePath(QStringLiteral("tovek-bench"));
  const QString psqlFile = Dir.filePath(QStringLiteral("program.sql"));
  const QStringList wholeOrNothing{QStringLiteral("-1"), QStringLiteral("-v"),
                                   QStringLiteral("ON_ERROR_STOP=1")};
  for (const TShape &shape : itemShapes()) {
    double itemMiB = 0;
    {
      const QByteArray item = shape.engine();
      itemMiB = double(item.size()) / double(MiB);
      if (!writeFile(psqlFile, shape.psql ? shape.psql() : item) ||
          !makeItemPackage(place, item, package))
        return fail(QStringLiteral("cannot make the package of ") + QString::fromLatin1(shape.key));
    }
    TMeasure program, psql;
    if (!programAndPsql(place, package, 0, Psql, wholeOrNothing, psqlFile, shape.rows, program,
                        psql))
      return 1;
    report((QStringLiteral("tovek -execute, script item, ") + QString::fromLatin1(shape.name))
               .toUtf8()
               .constData(),
           itemMiB, "psql", program, psql, "program");
    std::printf("  program's peak beyond twice the item: %.0f MiB\n",
                program.PeakMiB - 2 * itemMiB);
  }
  if (!qEnvironmentVariable("TOVEK_BENCH_SHAPES").isEmpty())
    return 0;
  QByteArray failing;
  for (int i = 0; i < 10000; ++i)
    failing += "insert into bench_missing (id, note) values (" + QByteArray::number(i) +
               ", 'a failing row');\r\n";
  TMeasure program, psql;
  if (!writeFile(psqlFile, failing) || !makeItemPackage(place, failing, package) ||
      !programAndPsql(place, package, 255, Psql, {}, psqlFile, -1, program, psql))
    return fail(QStringLiteral("the failures' package failed"));
  report("tovek -execute, 10,000 failures in one item", double(failing.size()) / double(MiB),
         "psql", program, psql, "program");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Before anything else, so that the measuring process stays small.
  if (argc > 2 && std::string_view(argv[1]) == "--measure")
    return measureChild(argv + 2);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == u"--engine")
    return runEngine(args[2], args[3]);
  if (args.size() == 4 && args[1] == u"--engine-failing")
    return runEngine(args[2], args[3], true);
  if (args.size() == 3 && args[1] == u"--libpq")
    return runLibpq(args[2]);
  if (args.size() == 3 && args[1] == u"--libpq-archive")
    return runLibpqFromArchive(args[2]);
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
  if (qEnvironmentVariableIsSet("TOVEK_BENCH_KEEP")) {
    // For profiling one side alone (--engine ARCHIVE STRINGS, --libpq FILE, ...).
    dir.setAutoRemove(false);
    std::fprintf(stderr, "big_item_bench: the cases are kept in %s\n", qPrintable(dir.path()));
  }
  const QString self = QCoreApplication::applicationFilePath();
  try {
    TdmMain module;
    dmMain = &module;
    module.ossnMain->LogonUsername = benchUser();
    module.ossnMain->LogOn();
    const QStringList cases =
        qEnvironmentVariable("TOVEK_BENCH_CASES",
                             QStringLiteral("blob,package,script,shapes,failures,program"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &c : cases)
      if (c != u"blob" && c != u"package" && c != u"script" && c != u"shapes" && c != u"failures" &&
          c != u"program")
        return fail(QStringLiteral("unknown case ") + c);
    // The package case makes a package of the blob case's item.
    const bool package = cases.contains(QStringLiteral("package"));
    int rc = 0;
    if (package || cases.contains(QStringLiteral("blob")))
      rc = blobCase(self, dir, blobMiB, cases.contains(QStringLiteral("blob")));
    if (rc == 0 && package)
      rc = makePackageCase(dir, blobMiB);
    if (rc == 0 && cases.contains(QStringLiteral("script")))
      rc = scriptCase(self, dir, scriptMB, psql);
    if (rc == 0 && cases.contains(QStringLiteral("shapes")))
      rc = shapesCase(self, dir, psql);
    if (rc == 0 && cases.contains(QStringLiteral("failures")))
      rc = failuresCase(self, dir, psql);
    if (rc == 0 && cases.contains(QStringLiteral("program")))
      rc = programCase(dir, psql);
    resetVersion();
    dmMain = nullptr;
    return rc;
  } catch (const std::exception &e) {
    return fail(QString::fromLocal8Bit(e.what()));
  }
}
