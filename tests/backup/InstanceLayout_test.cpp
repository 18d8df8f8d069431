// The instance stand-in's files at rest, without a server: which file holds which part of the
// cluster directory, a byte-for-byte pack and unpack of a synthetic cluster (files of several
// sizes, empty files and folders, modes, links as tablespaces use them), and the refusal of
// damaged or hostile files at rest and of a write-ahead log kept outside the cluster; the same
// file set as the restore's built-in map, a failed pack that loses nothing, and the server
// settings for any home folder.
#include "InstanceLayout.h"
#include "TestFiles.h"
#include "backup/cDBRestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Indexes into TInstanceLayout::Files().
enum {
  kSystem,
  kUsers,
  kUndo,
  kSysAux,
  kVyrBlob,
  kVyrDict,
  kVyrIndex,
  kVyrWork,
  kVyrLog,
  kRedo1,
  kRedo2,
  kControl,
  kTemp,
  kSpFile,
  kPassword,
  kInit
};

TEST(TInstanceLayout, FilesAtRestLieWhereTheServerKeepsThem) {
  const TInstanceLayout layout(QStringLiteral("/srv/inst"), QStringLiteral("XE"));
  const QString data = QStringLiteral("/srv/inst/oraclexe/oradata/XE/");
  const QString redo =
      QStringLiteral("/srv/inst/oraclexe/app/oracle/flash_recovery_area/XE/onlinelog/");
  const QString home = QStringLiteral("/srv/inst/oraclexe/app/oracle/product/10.2.0/server");
  const QList<QPair<QString, int>> expected = {
      {data + QStringLiteral("SYSTEM.DBF"), 0},
      {data + QStringLiteral("USERS.DBF"), 0},
      {data + QStringLiteral("UNDO.DBF"), 0},
      {data + QStringLiteral("SYSAUX.DBF"), 0},
      {data + QStringLiteral("VYR_BLOB_01.DBF"), 0},
      {data + QStringLiteral("VYR_DICT_01.DBF"), 0},
      {data + QStringLiteral("VYR_INDEX_01.DBF"), 0},
      {data + QStringLiteral("VYR_WORK_01.DBF"), 0},
      {data + QStringLiteral("VYR_LOG_01.DBF"), 0},
      {redo + QStringLiteral("O1_MF_1_2MRW5C6T_.LOG"), 1},
      {redo + QStringLiteral("O1_MF_2_2MRW5D89_.LOG"), 1},
      {data + QStringLiteral("CONTROL.DBF"), 2},
      {data + QStringLiteral("TEMP.DBF"), 3},
      {home + QStringLiteral("/dbs/spfileXE.ora"), 4},
      {home + QStringLiteral("/database/PWDXE.ora"), 4},
      {home + QStringLiteral("/database/initXE.ora"), 4},
  };
  const QList<TInstanceFile> files = layout.Files();
  ASSERT_EQ(files.size(), expected.size());
  for (int i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].Path, expected[i].first);
    EXPECT_EQ(files[i].Group, expected[i].second) << files[i].Path.toStdString();
  }
  EXPECT_EQ(layout.OracleHome(), home);
  EXPECT_EQ(layout.SpFile(), files[kSpFile].Path);
  EXPECT_EQ(layout.ClusterDir(), QStringLiteral("/srv/inst/run/pgdata"));
  EXPECT_EQ(TInstanceLayout(QStringLiteral("/srv/inst/../inst/"), QStringLiteral("ORCL")).Home(),
            QStringLiteral("/srv/inst"));
}

TEST(TInstanceLayout, EveryClusterEntryGoesToItsFileAtRest) {
  const QPair<const char *, int> cases[] = {
      {"base", kUsers},
      {"base/16384/2619", kUsers},
      {"global/pg_control", kControl},
      {"global/1262", kSystem},
      {"global", kSystem},
      {"PG_VERSION", kSystem},
      {"pg_wal", kRedo1},
      {"pg_wal/000000010000000000000001", kRedo1},
      {"pg_xact/0000", kUndo},
      {"pg_multixact/offsets/0000", kUndo},
      {"pg_subtrans/0000", kUndo},
      {"pg_twophase", kUndo},
      {"pg_logical/snapshots", kRedo2},
      {"pg_replslot", kRedo2},
      {"pg_stat/pgstat.stat", kTemp},
      {"pg_stat_tmp", kTemp},
      {"postgresql.conf", kSpFile},
      {"postgresql.auto.conf", kSpFile},
      {"pg_hba.conf", kPassword},
      {"pg_ident.conf", kPassword},
      {"basement", kSystem},
      {"pg_tblspc/16390", kSystem},
  };
  const TInstanceLayout layout(QStringLiteral("/x"));
  for (const auto &[rel, target] : cases)
    EXPECT_EQ(layout.TargetOf(QLatin1String(rel)), target) << rel;
}

void writeFile(const QString &Path, const QByteArray &Content, mode_t Mode = 0600) {
  WriteTestFile(Path, Content);
  ASSERT_EQ(chmod(QFile::encodeName(Path).constData(), Mode), 0);
}

// What a tree holds: per relative path its kind, mode and content (or link text).
struct TEntry {
  char Kind;
  mode_t Mode;
  QByteArray Content;
  bool operator==(const TEntry &O) const {
    return Kind == O.Kind && Mode == O.Mode && Content == O.Content;
  }
};

QMap<QString, TEntry> snapshot(const QString &Root) {
  QMap<QString, TEntry> tree;
  QDirIterator it(Root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    EXPECT_EQ(lstat(name.constData(), &st), 0);
    TEntry entry{'?', mode_t(st.st_mode & 07777), {}};
    if (S_ISLNK(st.st_mode)) {
      char buffer[4096];
      const ssize_t n = readlink(name.constData(), buffer, sizeof buffer);
      entry = {'L', 0, QByteArray(buffer, n < 0 ? 0 : n)};
    } else if (S_ISDIR(st.st_mode)) {
      entry.Kind = 'D';
    } else {
      entry.Kind = 'F';
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly));
      entry.Content = f.readAll();
    }
    tree.insert(path.mid(Root.size() + 1), entry);
  }
  return tree;
}

TEST(TInstanceLayout, PackThenUnpackGivesTheClusterBackByteForByte) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TInstanceLayout layout(dir.path() + QStringLiteral("/home"));
  const QString root = layout.ClusterDir();
  const QString outside = dir.path() + QStringLiteral("/space elsewhere");
  QDir().mkpath(outside);
  writeFile(root + QStringLiteral("/PG_VERSION"), "15\n");
  writeFile(root + QStringLiteral("/global/pg_control"), NoiseBytes(8192, 1));
  writeFile(root + QStringLiteral("/global/1262"), NoiseBytes(1, 2), 0644);
  writeFile(root + QStringLiteral("/global/pg_filenode.map"), QByteArray());
  writeFile(root + QStringLiteral("/base/1/2619"), NoiseBytes(65536 + 7, 3));
  writeFile(root + QStringLiteral("/base/1/2619_fsm"), NoiseBytes(4095, 4));
  writeFile(root + QStringLiteral("/base/16384/deep/er/still"), NoiseBytes(1024 * 1024 + 3, 5));
  writeFile(root + QStringLiteral("/base/16384/empty"), QByteArray(), 0400);
  writeFile(root + QStringLiteral("/pg_xact/0000"), QByteArray(8192, '\0'));
  writeFile(root + QStringLiteral("/pg_wal/000000010000000000000001"), NoiseBytes(16384, 6));
  writeFile(root + QStringLiteral("/pg_stat/пробіл і кирилиця"), "stat");
  writeFile(root + QStringLiteral("/postgresql.conf"), "port = 5432\n");
  writeFile(root + QStringLiteral("/pg_hba.conf"), "local all all scram-sha-256\n");
  QDir().mkpath(root + QStringLiteral("/pg_logical/snapshots"));
  QDir().mkpath(root + QStringLiteral("/pg_replslot"));
  QDir().mkpath(root + QStringLiteral("/pg_tblspc"));
  chmod(QFile::encodeName(root + QStringLiteral("/pg_replslot")).constData(), 0750);
  // Tablespaces elsewhere (a relative and an absolute link to one folder), a dangling link.
  ASSERT_EQ(symlink("../../../../space elsewhere",
                    QFile::encodeName(root + "/pg_tblspc/16391").constData()),
            0);
  ASSERT_EQ(symlink(QFile::encodeName(outside).constData(),
                    QFile::encodeName(root + "/pg_tblspc/16390").constData()),
            0);
  ASSERT_EQ(symlink("no/such/target", QFile::encodeName(root + "/base/dangling").constData()), 0);
  // A running cluster's lock file is not kept.
  writeFile(root + QStringLiteral("/postmaster.pid"), "4242\n");

  QMap<QString, TEntry> before = snapshot(root);
  before.remove(QStringLiteral("postmaster.pid"));
  ASSERT_GT(before.size(), 20);

  QString error;
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  for (const TInstanceFile &file : layout.Files()) {
    QFile f(file.Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.Path.toStdString();
    EXPECT_TRUE(f.readAll().startsWith("TVKPACK1")) << file.Path.toStdString();
  }
  // The files at rest do not hold the link targets' content: the outside folder is untouched.
  writeFile(outside + QStringLiteral("/PG_15_202209061"), "space");
  ASSERT_TRUE(QDir(root).removeRecursively());

  ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
  const QMap<QString, TEntry> after = snapshot(root);
  EXPECT_EQ(after.keys(), before.keys());
  for (auto it = before.cbegin(); it != before.cend(); ++it) {
    const TEntry got = after.value(it.key(), TEntry{'-', 0, {}});
    EXPECT_EQ(got.Kind, it->Kind) << it.key().toStdString();
    EXPECT_EQ(got.Mode, it->Mode) << it.key().toStdString();
    EXPECT_TRUE(got.Content == it->Content) << it.key().toStdString();
  }
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(root).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(QFile::exists(root + QStringLiteral("/pg_tblspc/16391/PG_15_202209061")))
      << "the relative link points at the same place again";

  // A second round gives the same files at rest.
  QList<QByteArray> first;
  for (const TInstanceFile &file : layout.Files()) {
    QFile f(file.Path);
    f.open(QIODevice::ReadOnly);
    first.append(f.readAll());
  }
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  for (int i = 0; i < layout.Files().size(); ++i) {
    QFile f(layout.Files()[i].Path);
    f.open(QIODevice::ReadOnly);
    EXPECT_TRUE(f.readAll() == first[i]) << layout.Files()[i].Path.toStdString();
  }
}

TEST(TInstanceLayout, PackWithoutAClusterDirectoryKeepsTheFilesAtRest) {
  QTemporaryDir dir;
  const TInstanceLayout layout(dir.path());
  writeFile(layout.ClusterDir() + QStringLiteral("/base/1/1"), "data");
  QString error;
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  QFile users(layout.Files()[kUsers].Path);
  ASSERT_TRUE(users.open(QIODevice::ReadOnly));
  const QByteArray packed = users.readAll();
  users.close();
  ASSERT_TRUE(QDir(layout.ClusterDir()).removeRecursively());
  EXPECT_FALSE(layout.Pack(error));
  EXPECT_TRUE(error.contains(layout.ClusterDir())) << error.toStdString();
  ASSERT_TRUE(users.open(QIODevice::ReadOnly));
  EXPECT_TRUE(users.readAll() == packed) << "the data at rest survives";
}

// One pack entry as the files at rest hold it.
QByteArray entry(char Type, const QByteArray &Rel, const QByteArray *Content = nullptr,
                 quint64 Length = ~quint64(0), quint32 Mode = 0600) {
  QByteArray out(1, Type);
  for (int i = 0; i < 4; ++i)
    out.append(char((Mode >> (8 * i)) & 0xff));
  for (int i = 0; i < 4; ++i)
    out.append(char((quint32(Rel.size()) >> (8 * i)) & 0xff));
  out.append(Rel);
  if (Content) {
    const quint64 length = Length == ~quint64(0) ? quint64(Content->size()) : Length;
    for (int i = 0; i < 8; ++i)
      out.append(char((length >> (8 * i)) & 0xff));
    out.append(*Content);
  }
  return out;
}

TEST(TInstanceLayout, DamagedOrHostileFilesAtRestAreRefused) {
  const QByteArray magic = QByteArrayLiteral("TVKPACK1");
  const QByteArray data = QByteArrayLiteral("data");
  QTemporaryDir dir;
  const QString outside = dir.path() + QStringLiteral("/outside");
  const QByteArray outsideName = QFile::encodeName(outside);
  struct TCase {
    const char *Name;
    QByteArray Users; // the content of USERS.DBF; the other files are valid and empty
    bool Remove;      // USERS.DBF missing altogether
    QString Error;
  };
  const TCase cases[] = {
      {"missing file", {}, true, QStringLiteral("немає файлу бази даних")},
      {"not a pack", QByteArrayLiteral("PK\x03\x04 zip"), false,
       QStringLiteral("не файл бази даних")},
      {"cut inside the header", magic + QByteArray("F\x80\x01", 3), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"name beyond the end", magic + entry('F', "base/x", &data).left(12), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"content beyond the end", magic + entry('F', "base/x", &data, 5), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"length that wraps around", magic + entry('F', "base/x", &data, ~quint64(0) - 2), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"length of 2^63", magic + entry('F', "base/x", &data, quint64(1) << 63), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"unknown entry type", magic + entry('X', "base/x", &data), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"empty name", magic + entry('F', "", &data), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"absolute name", magic + entry('F', outsideName + "/abs", &data), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"name climbing out", magic + entry('F', "base/../../../../outside/up", &data), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"file through a link out",
       magic + entry('L', "base", &outsideName) + entry('F', "base/through", &data), false,
       QStringLiteral("пошкоджений файл бази даних")},
      {"folder mode through a link",
       magic + entry('L', "base", &outsideName) + entry('D', "base", nullptr, 0, 0777), false,
       QStringLiteral("пошкоджений файл бази даних")},
  };
  for (const TCase &c : cases) {
    QTemporaryDir home;
    QDir().mkpath(outside);
    chmod(outsideName.constData(), 0700);
    const TInstanceLayout layout(home.path());
    QDir().mkpath(layout.ClusterDir());
    QString error;
    ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
    ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
    const QString users = layout.Files()[kUsers].Path;
    if (c.Remove) {
      QFile::remove(users);
    } else {
      QFile f(users);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Users);
    }
    error.clear();
    EXPECT_FALSE(layout.Unpack(error)) << c.Name;
    EXPECT_TRUE(error.startsWith(c.Error)) << c.Name << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(users)) << c.Name << ": " << error.toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty()) << c.Name << ": something was written outside";
    EXPECT_FALSE(QFileInfo::exists(layout.ClusterDir()))
        << c.Name << ": a half-unpacked cluster would be taken for newer than the files at rest";
    struct stat st {};
    ASSERT_EQ(stat(outsideName.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.Name << ": a mode changed outside";
  }
}

// A restore while the database is down works from the built-in map of the server's files: every
// file there must be a file at rest of the stand-in, in the same group, and the backup's list
// (the dictionary views plus the parameter files) must name the same files.
TEST(TInstanceLayout, FilesAtRestAreTheRestoreMapsFiles) {
  for (const QString &home : {QStringLiteral("/srv/inst"), QStringLiteral("/home/a b/інстанс")}) {
    const TInstanceLayout layout(home, QStringLiteral("XE"));
    QStringList fromMap;
    QStringList mapListed; // groups 0 to 3: what the dictionary views list
    QString mapSpFile;
    for (const TDBFile &row : TcDBRestore::XEFileMap(home)) {
      const QString &name = row.Name;
      const QString path = row.Folder + u'/' + name;
      const int group = row.Group;
      fromMap.append(QStringLiteral("%1|%2").arg(group).arg(path));
      if (group < 4)
        mapListed.append(QStringLiteral("file|%1|%2").arg(group).arg(path));
      if (name.startsWith(QLatin1String("spfile")))
        mapSpFile = path;
    }
    QStringList fromLayout;
    for (const TInstanceFile &file : layout.Files())
      fromLayout.append(QStringLiteral("%1|%2").arg(file.Group).arg(file.Path));
    fromMap.sort();
    fromLayout.sort();
    EXPECT_EQ(fromLayout, fromMap) << home.toStdString();

    const QStringList lines =
        layout.FileList(QStringLiteral("XE"), QStringLiteral("10.2.0.1.0"), QStringLiteral("h1"))
            .split(u'\n', Qt::SkipEmptyParts);
    QStringList listed = lines.filter(QRegularExpression(QStringLiteral("^file\\|")));
    listed.sort();
    mapListed.sort();
    EXPECT_EQ(listed, mapListed) << home.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("spfile|") + mapSpFile)) << home.toStdString();
    for (const char *line : {"sid|XE", "edition|XE", "version|10.2.0.1.0", "host|h1"})
      EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
  }
}

// A stop that stopped the server but could not pack it must lose nothing: the files at rest
// stay as they were, the cluster directory is kept and is not unpacked over, and the next pack
// brings its newer state into the files at rest.
TEST(TInstanceLayout, AFailedPackLosesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TInstanceLayout layout(dir.path() + QStringLiteral("/home"));
  const QString root = layout.ClusterDir();
  writeFile(root + QStringLiteral("/base/1/1"), "old");
  writeFile(root + QStringLiteral("/postgresql.conf"), "old conf");
  QString error;
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  QList<QByteArray> atRest;
  for (const TInstanceFile &file : layout.Files())
    atRest.append(ReadTestFile(file.Path));

  // Newer state; the packing fails on one file at rest (whichever is written last or first).
  writeFile(root + QStringLiteral("/base/1/1"), "new");
  writeFile(root + QStringLiteral("/postgresql.conf"), "new conf");
  for (const int blocked : {int(layout.Files().size()) - 1, 0}) {
    const QString path = layout.Files()[blocked].Path;
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file must go cannot be replaced
    error.clear();
    EXPECT_FALSE(layout.Pack(error)) << blocked;
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    ASSERT_TRUE(QDir(path).removeRecursively());
    writeFile(path, atRest[blocked]);
    for (int i = 0; i < layout.Files().size(); ++i)
      EXPECT_TRUE(ReadTestFile(layout.Files()[i].Path) == atRest[i])
          << blocked << ": replaced " << layout.Files()[i].Path.toStdString();
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath())
                    .entryList(QDir::Files | QDir::Hidden)
                    .filter(QRegularExpression(QStringLiteral("^(?!.*\\.(DBF|LOG|ora)$)")))
                    .isEmpty())
        << blocked << ": unfinished packs left beside the files at rest";

    // The next start refuses to unpack the older files over the newer cluster.
    error.clear();
    EXPECT_FALSE(layout.Unpack(error));
    EXPECT_TRUE(error.contains(root)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("містить зміни, яких немає у файлах бази даних")))
        << error.toStdString();
    EXPECT_TRUE(ReadTestFile(root + QStringLiteral("/base/1/1")) == "new");
    EXPECT_TRUE(ReadTestFile(root + QStringLiteral("/postgresql.conf")) == "new conf");
  }

  // Packed at last, removed, unpacked: the newer state.
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(root));
  ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
  EXPECT_TRUE(ReadTestFile(root + QStringLiteral("/base/1/1")) == "new");
  EXPECT_TRUE(ReadTestFile(root + QStringLiteral("/postgresql.conf")) == "new conf");
}

// The write-ahead log must be packed with the data files it matches: a pg_wal that leads outside
// the cluster directory (moved away and linked, as "initdb --waldir" makes it) would leave only its
// link in the files at rest, so the packing is refused, naming the link, where it leads and the
// cluster directory, and the files at rest stay as they were. A log moved within the cluster
// directory is packed with it, and tablespaces' links are packed whatever they point at.
TEST(TInstanceLayout, AWriteAheadLogOutsideTheClusterIsNeverPacked) {
  struct WalCase {
    const char *Name;
    // Links made in the cluster directory: its relative path, the link text ("@" stands for the
    // test's folder, which holds the cluster's home and the folders outside it).
    QList<QPair<QString, QString>> Links;
    QString Refused; // the link the refusal names; empty: the cluster is packed
  };
  const QString segment = QStringLiteral("000000010000000000000002");
  const WalCase cases[] = {
      {"a relative link to a folder outside", {{"pg_wal", "../../../outside"}}, "pg_wal"},
      {"an absolute link to a folder outside", {{"pg_wal", "@/outside"}}, "pg_wal"},
      {"a folder beside the cluster whose name begins as the cluster's",
       {{"pg_wal", "@/home/run/pgdata_wal"}},
       "pg_wal"},
      {"a link inside the cluster that leads on outside",
       {{"pg_wal", "wal_hop"}, {"wal_hop", "@/outside"}},
       "pg_wal"},
      {"a dangling link", {{"pg_wal", "@/no such folder"}}, "pg_wal"},
      {"one segment of a log folder linked outside",
       {{"pg_wal/" + segment, "@/outside/" + segment}},
       "pg_wal/" + segment},
      {"a link to a folder inside the cluster", {{"pg_wal", "wal_kept"}}, ""},
      {"an absolute link into the cluster", {{"pg_wal", "@/home/run/pgdata/wal_kept"}}, ""},
  };
  for (const WalCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TInstanceLayout layout(dir.path() + QStringLiteral("/home"));
    const QString root = layout.ClusterDir();
    // A cluster packed once: what the files at rest hold before the log is moved.
    writeFile(root + QStringLiteral("/base/1/1"), "packed");
    writeFile(root + QStringLiteral("/pg_wal/000000010000000000000001"), "packed wal");
    QString error;
    ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
    QList<QByteArray> atRest;
    for (const TInstanceFile &file : layout.Files())
      atRest.append(ReadTestFile(file.Path));

    // The log moved: its segments lie in each folder a link may lead to, a tablespace elsewhere.
    writeFile(root + QStringLiteral("/base/1/1"), "newer");
    ASSERT_TRUE(QDir(root + QStringLiteral("/pg_wal")).removeRecursively());
    for (const QString &folder :
         {dir.path() + QStringLiteral("/outside"),
          dir.path() + QStringLiteral("/home/run/pgdata_wal"), root + QStringLiteral("/wal_kept")})
      writeFile(folder + u'/' + segment, "wal");
    QDir().mkpath(root + QStringLiteral("/pg_wal"));
    QDir().mkpath(root + QStringLiteral("/pg_tblspc"));
    ASSERT_EQ(symlink(QFile::encodeName(dir.path() + QStringLiteral("/outside")).constData(),
                      QFile::encodeName(root + QStringLiteral("/pg_tblspc/16390")).constData()),
              0);
    for (const auto &[rel, text] : c.Links) {
      const QString link = root + u'/' + rel;
      QFile::remove(link);
      QDir(link).removeRecursively();
      QString target = text;
      target.replace(u'@', dir.path());
      ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
                0)
          << rel.toStdString();
    }

    error.clear();
    const bool packed = layout.Pack(error);
    if (c.Refused.isEmpty()) {
      ASSERT_TRUE(packed) << error.toStdString();
      ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
      ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
      EXPECT_EQ(ReadTestFile(root + QStringLiteral("/pg_wal/") + segment), QByteArray("wal"));
      EXPECT_EQ(ReadTestFile(root + QStringLiteral("/base/1/1")), QByteArray("newer"));
      EXPECT_TRUE(QFileInfo(root + QStringLiteral("/pg_tblspc/16390")).isSymLink());
      continue;
    }
    EXPECT_FALSE(packed);
    QString linkText = c.Links.first().second;
    linkText.replace(u'@', dir.path());
    for (const QString &named :
         {c.Refused + QStringLiteral(" - посилання на ") + linkText + QStringLiteral(","), root})
      EXPECT_TRUE(error.contains(named))
          << error.toStdString() << "\nlacks " << named.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("журналу попереднього запису")))
        << error.toStdString();
    for (int i = 0; i < layout.Files().size(); ++i)
      EXPECT_TRUE(ReadTestFile(layout.Files()[i].Path) == atRest[i])
          << "replaced " << layout.Files()[i].Path.toStdString();
    for (const TInstanceFile &file : layout.Files())
      EXPECT_FALSE(QFileInfo::exists(file.Path + QStringLiteral(".packing")))
          << "an unfinished pack left beside " << file.Path.toStdString();
    EXPECT_EQ(ReadTestFile(root + QStringLiteral("/base/1/1")), QByteArray("newer"))
        << "the cluster directory is kept";
  }
}

// Leftovers of an unpacking or a removal that were cut short do not get in the way, and a
// dangling link where the cluster directory belongs is not unpacked through.
TEST(TInstanceLayout, LeftoversOfInterruptedWorkAreCleared) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TInstanceLayout layout(dir.path());
  const QString root = layout.ClusterDir();
  writeFile(root + QStringLiteral("/base/1/1"), "data");
  QString error;
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
  EXPECT_TRUE(layout.DiscardCluster(error)) << "nothing to remove is no failure";
  writeFile(root + QStringLiteral(".unpacking/base/1/stale"), "half");
  writeFile(root + QStringLiteral(".removing/base/1/1"), "old");
  ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
  EXPECT_TRUE(ReadTestFile(root + QStringLiteral("/base/1/1")) == "data");
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/base/1/stale")));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral(".unpacking")));
  ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral(".removing")));

  const QString target = dir.path() + QStringLiteral("/elsewhere");
  ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(root).constData()), 0);
  EXPECT_FALSE(layout.Unpack(error));
  EXPECT_FALSE(QFileInfo::exists(target));
}

// The settings the server starts with: the socket folder reaches it unchanged whatever the home
// folder is called, the port is a number, and settings already in the file are kept once.
TEST(TInstanceLayout, ServerSettingsCarryAnyHomeFolder) {
  struct TCase {
    const char *Home; // below the temporary folder
    const char *Port;
    const char *Socket; // the settings file's text for the socket folder; null: refused
  };
  const TCase cases[] = {
      {"plain", "5432", "'\"%1/plain/run/socket\"'"},
      {"with blanks  and\ttab", "5433", "'\"%1/with blanks  and\ttab/run/socket\"'"},
      {"it's", "5432", "'\"%1/it''s/run/socket\"'"},
      {"say \"hi\", then", "5432", "'\"%1/say \"\"hi\"\", then/run/socket\"'"},
      {"back\\slash", "5432", "'\"%1/back\\\\slash/run/socket\"'"},
      {"кирилиця", "1", "'\"%1/кирилиця/run/socket\"'"},
      {"line\nbreak", "5432", nullptr},
      {"plain", "", nullptr},
      {"plain", "54x", nullptr},
      {"plain", "0", nullptr},
      {"plain", "65536", nullptr},
      {"plain", "5432 -c x=y", nullptr},
  };
  for (const TCase &c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TInstanceLayout layout(dir.path() + u'/' + QString::fromUtf8(c.Home));
    const QString conf = layout.ClusterDir() + QStringLiteral("/postgresql.auto.conf");
    const QByteArray before = "# Do not edit this file manually!\n"
                              "work_mem = '8MB'\n"
                              "port = 1111\n"
                              "unix_socket_directories = '/old'\n"
                              "Fsync=on\n";
    writeFile(conf, before);
    QString error;
    const bool ok = layout.WriteServerSettings(QString::fromUtf8(c.Port), error);
    if (!c.Socket) {
      EXPECT_FALSE(ok) << c.Home << " " << c.Port;
      EXPECT_FALSE(error.isEmpty());
      EXPECT_TRUE(ReadTestFile(conf) == before) << c.Home << " " << c.Port;
      continue;
    }
    ASSERT_TRUE(ok) << c.Home << ": " << error.toStdString();
    const QString expected =
        QStringLiteral("# Do not edit this file manually!\n"
                       "work_mem = '8MB'\n"
                       "port = %1\n"
                       "unix_socket_directories = %2\n"
                       "listen_addresses = ''\n"
                       "fsync = off\n")
            .arg(QString::fromUtf8(c.Port), QString::fromUtf8(c.Socket).arg(dir.path()));
    EXPECT_EQ(QString::fromUtf8(ReadTestFile(conf)), expected) << c.Home;
    // Written again (the next start), the file stays the same.
    ASSERT_TRUE(layout.WriteServerSettings(QString::fromUtf8(c.Port), error));
    EXPECT_EQ(QString::fromUtf8(ReadTestFile(conf)), expected) << c.Home;
  }
}
} // namespace

// A cluster much larger than the memory allowed here is packed and unpacked byte for byte: the
// stand-in streams it rather than holding it.
TEST(TInstanceLayout, PackingAndUnpackingTakeBoundedMemory) {
  constexpr qint64 chunk = 1 << 20;
  constexpr int chunks = 96;
  constexpr long allowedKb = 32 * 1024;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TInstanceLayout layout(dir.path() + QStringLiteral("/home"));
  const QString big = layout.ClusterDir() + QStringLiteral("/base/1/16384");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(big).absolutePath()));
  QCryptographicHash written(QCryptographicHash::Sha256);
  {
    QFile out(big);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QByteArray block(chunk, Qt::Uninitialized);
    for (int i = 0; i < chunks; ++i) {
      block.fill(char('a' + i % 26));
      block[0] = char(i);
      written.addData(block);
      ASSERT_EQ(out.write(block), chunk);
    }
  }
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  QString error;
  ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
  ASSERT_TRUE(layout.DiscardCluster(error)) << error.toStdString();
  ASSERT_TRUE(layout.Unpack(error)) << error.toStdString();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, allowedKb)
      << "peak grew by " << (after.ru_maxrss - before.ru_maxrss) << " KB";
  QFile in(big);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QCryptographicHash read(QCryptographicHash::Sha256);
  ASSERT_TRUE(read.addData(&in));
  EXPECT_EQ(read.result(), written.result());
}
