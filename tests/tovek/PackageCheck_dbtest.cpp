// Packages with items that cannot all be applied, made by scripts/make-package and run by the
// real program ("tovek -execute") against the test cluster: an item whose listing understates
// its data, a script item that unpacks past the bound of one entry, a blob whose data the server
// cannot take, a damaged item, an item without an extension, two items of one name, a script
// item with a NUL byte in the last of three folders, two folders of one version, a folder whose
// version cannot be read, a folder that no installed version of the range would run, one above
// the range's end and a report archive that does not open are each refused with their
// message before the database is marked as being upgraded (dict_setting read with psql
// afterwards) and before the first item runs, while the program's peak memory stays far below
// what the items claim or hold; scripts/make-package refuses, with the same message, every such
// package it can see. A TEMP that other users may change is refused.
#include "support/ShellTestSupport.h"

#include "ChildRun.h"
#include "DbSession.h"
#include "ScopedEnv.h"
#include "TestFiles.h"
#include "ZipListing.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cTOVEKExecutor.h"
#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

// One file of the items folder: its bytes, or Zeros bytes of zeros written as a sparse file (a
// bomb of any size costs no disk).
struct TItemFile {
  QString Name;
  QByteArray Bytes;
  qint64 Zeros = 0;
};

// One run of a package: what it printed, its log archive's members joined, and the peak of its
// resident memory.
struct TCheckedRun {
  int ExitCode = -1;
  QString Text;
  qint64 PeakMiB = -1;
};

// The largest resident size the process has had so far, in KiB; -1 once it is gone.
qint64 peakKiB(qint64 Pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Runs psql as the cluster's superuser; its output, trimmed.
QString psql(const QString &Sql) {
  const auto db = testenv::TestDatabase();
  const auto super = testenv::SuperuserLogon();
  QByteArray out;
  EXPECT_EQ(RunToEnd({q("psql"), q("-X"), q("-At"), q("-v"), q("ON_ERROR_STOP=1"), q("-h"),
                      db->host, q("-p"), QString::number(db->port), q("-U"), super->user, q("-d"),
                      super->database, q("-c"), Sql},
                     out),
            0)
      << out.constData();
  return QString::fromUtf8(out).trimmed();
}

class PackageCheckDb : public ::testing::Test {
protected:
  void SetUp() override {
    TOVEK_REQUIRE_DB();
    testenv::UseTestDatabaseAsLocal();
    owner = *testenv::OwnerLogon();
    reset();
  }
  // The database as before a first run: no table, the installed version, no mark.
  static void reset() {
    OwnerSql(q("drop table if exists pkg_check"));
    ResetInstalledVersion();
  }
  void TearDown() override {
    if (testenv::TestDatabase())
      OwnerSql(q("drop table if exists pkg_check"));
  }

  // Makes the package of the first item (which makes the table pkg_check, in Upd1.1.1.0.0) and
  // the files given (named below the items folder) with scripts/make-package, or with the
  // archive of those items as they stand where make-package refuses them (its refusal then in
  // Refusal); Change then alters its bytes.
  QString makePackage(const QList<TItemFile> &Files,
                      const std::function<void(QByteArray &)> &Change = {},
                      QString *Refusal = nullptr) {
    const QDir base(dir.path());
    QDir(base.filePath(q("items"))).removeRecursively();
    base.mkpath(q("items/Upd1.1.1.0.0"));
    WriteTestFile(base.filePath(q("items/Init.ini")), TestManifest(owner.user).toUtf8());
    WriteTestFile(base.filePath(q("items/Upd1.1.1.0.0/010_first.sql")),
                  "create table pkg_check (id integer);\r\n");
    for (const TItemFile &file : Files) {
      const QString path = base.filePath(q("items/") + file.Name);
      base.mkpath(QFileInfo(path).path());
      WriteTestFile(path, file.Bytes);
      if (file.Zeros > 0) {
        QFile sparse(path);
        EXPECT_TRUE(sparse.resize(file.Zeros));
      }
    }
    const QString package = base.filePath(q("package"));
    const QString refusal = MakeUncheckedTestPackage(q(TOVEK_PROGRAM), base.filePath(q("items")),
                                                     owner.user, package, 300000);
    if (Refusal)
      *Refusal = refusal;
    else
      EXPECT_EQ(refusal, QString()) << "make-package refused the package";
    if (Change) {
      QByteArray bytes = ReadTestFile(package);
      Change(bytes);
      WriteTestFile(package, bytes);
    }
    return package;
  }

  // Runs the package unattended, watching its peak memory.
  TCheckedRun run(const QString &Package) {
    const QString log = dir.filePath(q("run.out"));
    QFile::remove(log);
    QProcess program;
    program.setProgram(Package);
    program.setArguments({q("-execute"), log});
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start();
    EXPECT_TRUE(program.waitForStarted());
    const qint64 pid = program.processId();
    TCheckedRun result;
    qint64 peak = 0;
    for (int waited = 0; !program.waitForFinished(10) && waited < 120000; waited += 10)
      peak = std::max(peak, peakKiB(pid));
    EXPECT_EQ(program.state(), QProcess::NotRunning) << "still running";
    result.ExitCode = program.exitCode();
    result.PeakMiB = peak / 1024;
    result.Text = QString::fromLocal8Bit(program.readAll());
    for (const auto &member : ZipMembers(log))
      result.Text += u'\n' + FromCp1251(member.second);
    return result;
  }

  testenv::DbLogon owner;
  QTemporaryDir dir;
  TTestTempFolder temp;
  TTestRegistry registry;
};

// A blob item whose one data member holds Size bytes of zeros (a sparse file, deflated small).
QByteArray blobOfZeros(const QString &Folder, qint64 Size) {
  const QString data = Folder + q("/PIC.vbv");
  QFile file(data);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(Size));
  file.close();
  const QString item = Folder + q("/item.bfb");
  WriteZipArchive(item, {{q("data.xml"), R"(<?xml version="1.0" encoding="windows-1251"?>
<blobs><table table_name="pkg_check"><key_field field="id">1</key_field>
<blob_field field="pic">PIC</blob_field></table></blobs>)"},
                         {q("PIC.vbv"), QByteArray(), data}});
  QFile::remove(data);
  return ReadTestFile(item);
}

// Flips bytes in the middle of the packed data of the entry Name, inside a package: its local
// header holds the name 30 bytes after the header's signature, and the data follows.
void damageEntry(QByteArray &Package, const QByteArray &Name) {
  qsizetype at = Package.indexOf(Name);
  while (at >= 30 && Package.mid(at - 30, 4) != QByteArray("PK\x03\x04", 4))
    at = Package.indexOf(Name, at + 1);
  ASSERT_GE(at, 30);
  for (qsizetype i = at + Name.size() + 5000; i < at + Name.size() + 5016; ++i)
    Package[i] = char(~Package[i]);
}

TEST_F(PackageCheckDb, AnItemThatCannotBeAppliedIsRefusedBeforeTheDatabaseIsMarked) {
  // A text that deflates to almost nothing: a lying listing would make a reader that trusts the
  // data take all of it.
  QByteArray comments;
  while (comments.size() < (256 << 20))
    comments += QByteArray(1023, '-') + '\n';
  QTemporaryDir blobs;
  // Whether scripts/make-package refuses the items as well (with the same message): it cannot
  // see what is changed in a package afterwards.
  enum TMade { Made, Refused };
  const struct {
    const char *what;
    QList<TItemFile> files;
    std::function<void(QByteArray &)> change;
    QString says;
    TMade made;
  } cases[] = {
      {"a listing that gives 4 KiB for 256 MiB",
       {{q("Upd1.1.1.0.0/020_lying.sql"), comments}},
       [](QByteArray &Package) {
         ASSERT_EQ(SetListedSize(Package, "Upd1.1.1.0.0/020_lying.sql", 4096), 1);
       },
       q("Архів пошкоджено: елемент \"Upd1.1.1.0.0/020_lying.sql\" більший, ніж вказано в "
         "каталозі архіву (4096 байт)"),
       Made},
      {"a script item of 1 GiB and 1 MiB of zeros",
       {{q("Upd1.1.1.0.0/020_bomb.sql"), QByteArray(), MaxZipEntrySize + (1 << 20)}},
       {},
       q("Елемент \"Upd1.1.1.0.0/020_bomb.sql\" архіву завеликий: %1 байт після розпакування, "
         "найбільше допустимо %2 байт")
           .arg(MaxZipEntrySize + (1 << 20))
           .arg(MaxZipEntrySize),
       Refused},
      {"a blob over the server's limit for one value",
       {{q("Upd1.1.1.0.0/020_blob.bfb"), blobOfZeros(blobs.path(), MaxServerValueSize + 1)}},
       {},
       q("Елемент \"Upd1.1.1.0.0\\020_blob.bfb\": дані \"PIC.vbv\" для pkg_check.pic займають %1 "
         "байт, а сервер бази даних приймає значення не більше %2 байт")
           .arg(MaxServerValueSize + 1)
           .arg(MaxServerValueSize),
       Refused},
      {"a damaged item",
       // A library: only read through before the run, whatever bytes it holds.
       {{q("Upd1.1.1.0.0/020_damaged.dll"), NoiseBytes(64 << 10, 5)}},
       [](QByteArray &Package) { damageEntry(Package, "Upd1.1.1.0.0/020_damaged.dll"); },
       q("пошкоджено: елемент \"Upd1.1.1.0.0/020_damaged.dll\""),
       Made},
      {"an item without an extension",
       {{q("Upd1.1.1.0.0/020_noext"), "select 1 from dual;\r\n"}},
       {},
       q("Елемент \"020_NOEXT\" каталогу \"UPD1.1.1.0.0\" не має розширення"),
       Refused},
      {"two items of one name",
       {{q("Upd1.1.1.0.0/010_FIRST.sql"), "select 1 from dual;\r\n"}},
       {},
       q("Елемент UPD1.1.1.0.0\\010_FIRST.SQL трапляється в каталозі двічі"),
       Refused},
      // A script saved as UTF-16, say: the server would read its statement only up to the byte.
      {"a NUL byte in an item of the last of three folders",
       {{q("Upd1.1.2.0.0/010_second.sql"), "insert into pkg_check values (2);\r\n"},
        {q("Upd1.1.3.0.0/010_third.sql"),
         QByteArray("insert into pkg_check values (3);\r\n-- a note\r\ndelete") + '\0' +
             " from pkg_check;\r\n"}},
       {},
       q("Елемент \"Upd1.1.3.0.0\\010_third.sql\", рядок 3: текст скрипта містить нульовий "
         "байт (0x00); елемент не виконано"),
       Refused},
      {"two folders of one version",
       {{q("Upd1.1.01.0.0/010_again.sql"), "insert into pkg_check values (2);\r\n"}},
       {},
       q("Каталоги \"Upd1.1.01.0.0\" і \"Upd1.1.1.0.0\" позначають одну версію (1.1.01.0.0 і "
         "1.1.1.0.0 при порівнянні версій рівні)"),
       Refused},
      // The comparison stops at the shorter version: 1.1.0.0 and 1.1.0.0.1 are equal, so no
      // installed version of the range 1.1.0.0 - 1.2.0.0 is lower than the folder.
      {"a folder no installed version of the range would run",
       {{q("Upd1.1.0.0.1/010_hotfix.sql"), "insert into pkg_check values (2);\r\n"}},
       {},
       q("Каталог \"Upd1.1.0.0.1\" не буде встановлено ніколи: його версія 1.1.0.0.1 не вища за "
         "початок діапазону модифікації \"1.1.0.0 - 1.2.0.0\""),
       Refused},
      {"a folder above the range's end",
       {{q("Upd1.3.0.0.0/010_later.sql"), "insert into pkg_check values (2);\r\n"}},
       {},
       q("Каталог \"Upd1.3.0.0.0\" лежить за кінцем діапазону модифікації \"1.1.0.0 - "
         "1.2.0.0\": його версія 1.3.0.0.0 вища за 1.2.0.0"),
       Refused},
      {"a folder whose version cannot be read",
       {{q("Upd1.1.2a.0.0/010_second.sql"), "insert into pkg_check values (2);\r\n"}},
       {},
       q("Каталог \"Upd1.1.2a.0.0\": номер версії \"1.1.2a.0.0\" у його назві неможливо "
         "прочитати"),
       Refused},
      {"a report archive that does not open",
       {{q("Upd1.1.2.0.0/010_reports.rbz"), NoiseBytes(4096, 9)}},
       {},
       q("Елемент \"Upd1.1.2.0.0\\010_reports.rbz\": Не вдалося відкрити архів"),
       Refused},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    QString refusal;
    const QString package = makePackage(c.files, c.change, &refusal);
    if (c.made == Refused)
      EXPECT_TRUE(refusal.contains(c.says)) << "make-package: " << refusal.toStdString();
    else
      EXPECT_EQ(refusal, QString());
    const TCheckedRun result = run(package);
    EXPECT_NE(result.ExitCode, 0);
    EXPECT_TRUE(result.Text.contains(c.says)) << result.Text.toStdString();
    // A refusal of the package's content is for its author: no place in the program's sources.
    EXPECT_FALSE(result.Text.contains(q(".cpp"))) << result.Text.toStdString();
    EXPECT_FALSE(refusal.contains(q(".cpp"))) << refusal.toStdString();
    // Far below what the item holds or claims: nothing of it was held whole.
    EXPECT_LT(result.PeakMiB, 200) << "peak memory";
    EXPECT_EQ(psql(q("select count(*) from tovek_owner.dict_setting "
                     "where setting_id = 'UPDATE_VERSION_QRV'")),
              q("0"));
    EXPECT_EQ(psql(q("select setting_value from tovek_owner.dict_setting "
                     "where setting_id = 'PROGRAM_VERSION_QRV'")),
              q("1.1.0.0"));
    EXPECT_EQ(psql(q("select count(*) from pg_tables where tablename = 'pkg_check'")), q("0"))
        << "the first item ran";
  }
}

TEST_F(PackageCheckDb, ATempOtherUsersMayChangeIsRefused) {
  const QString package = makePackage({});
  QTemporaryDir open;
  // Writable by everyone and without the sticky bit: anyone may rename what others make in it.
  ASSERT_EQ(chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
  ScopedEnv env("TEMP", open.path().toUtf8());
  const TCheckedRun result = run(package);
  EXPECT_NE(result.ExitCode, 0);
  EXPECT_TRUE(result.Text.contains(
      q("Тимчасовий каталог \"%1\" (змінна TEMP) не захищений від інших користувачів")
          .arg(open.path())))
      << result.Text.toStdString();
  EXPECT_TRUE(QDir(open.path()).isEmpty()) << "something was made in it";
  EXPECT_EQ(psql(q("select count(*) from pg_tables where tablename = 'pkg_check'")), q("0"));
}

} // namespace
