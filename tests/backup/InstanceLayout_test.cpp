// The instance stand-in's files at rest, without a server: which file holds which part of the
// cluster directory, a byte-for-byte pack and unpack of a synthetic cluster (files of several
// sizes, empty files and folders, modes, links as pg_wal and tablespaces use them), and the
// refusal of damaged or hostile files at rest.
#include "InstanceLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Indexes into TInstanceLayout::Files().
enum { kSystem, kUsers, kUndo, kRedo1, kRedo2, kControl, kTemp, kSpFile, kPassword };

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
      {redo + QStringLiteral("O1_MF_1_2MRW5C6T_.LOG"), 1},
      {redo + QStringLiteral("O1_MF_2_2MRW5D89_.LOG"), 1},
      {data + QStringLiteral("CONTROL.DBF"), 2},
      {data + QStringLiteral("TEMP.DBF"), 3},
      {home + QStringLiteral("/dbs/spfileXE.ora"), 4},
      {home + QStringLiteral("/database/PWDXE.ora"), 4},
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

QByteArray noise(qsizetype Size, quint32 Seed) {
  QByteArray out(Size, '\0');
  quint32 x = Seed * 2654435761u + 7;
  for (qsizetype i = 0; i < Size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = char(x >> 24);
  }
  return out;
}

void writeFile(const QString &Path, const QByteArray &Content, mode_t Mode = 0600) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
  ASSERT_EQ(f.write(Content), Content.size());
  f.close();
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
  const QString outside = dir.path() + QStringLiteral("/wal elsewhere");
  QDir().mkpath(outside);
  writeFile(root + QStringLiteral("/PG_VERSION"), "15\n");
  writeFile(root + QStringLiteral("/global/pg_control"), noise(8192, 1));
  writeFile(root + QStringLiteral("/global/1262"), noise(1, 2), 0644);
  writeFile(root + QStringLiteral("/global/pg_filenode.map"), QByteArray());
  writeFile(root + QStringLiteral("/base/1/2619"), noise(65536 + 7, 3));
  writeFile(root + QStringLiteral("/base/1/2619_fsm"), noise(4095, 4));
  writeFile(root + QStringLiteral("/base/16384/deep/er/still"), noise(1024 * 1024 + 3, 5));
  writeFile(root + QStringLiteral("/base/16384/empty"), QByteArray(), 0400);
  writeFile(root + QStringLiteral("/pg_xact/0000"), QByteArray(8192, '\0'));
  writeFile(root + QStringLiteral("/pg_stat/пробіл і кирилиця"), "stat");
  writeFile(root + QStringLiteral("/postgresql.conf"), "port = 5432\n");
  writeFile(root + QStringLiteral("/pg_hba.conf"), "local all all scram-sha-256\n");
  QDir().mkpath(root + QStringLiteral("/pg_logical/snapshots"));
  QDir().mkpath(root + QStringLiteral("/pg_replslot"));
  QDir().mkpath(root + QStringLiteral("/pg_tblspc"));
  chmod(QFile::encodeName(root + QStringLiteral("/pg_replslot")).constData(), 0750);
  // pg_wal moved away (relative link), a tablespace elsewhere (absolute link), a dangling link.
  ASSERT_EQ(symlink("../../../wal elsewhere", QFile::encodeName(root + "/pg_wal").constData()), 0);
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
  writeFile(outside + QStringLiteral("/000000010000000000000001"), "wal");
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
  EXPECT_TRUE(QFile::exists(root + QStringLiteral("/pg_wal/000000010000000000000001")))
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
      {"missing file", {}, true, QStringLiteral("missing instance file")},
      {"not a pack", QByteArrayLiteral("PK\x03\x04 zip"), false,
       QStringLiteral("not an instance file")},
      {"cut inside the header", magic + QByteArray("F\x80\x01", 3), false,
       QStringLiteral("damaged instance file")},
      {"name beyond the end", magic + entry('F', "base/x", &data).left(12), false,
       QStringLiteral("damaged instance file")},
      {"content beyond the end", magic + entry('F', "base/x", &data, 5), false,
       QStringLiteral("damaged instance file")},
      {"length that wraps around", magic + entry('F', "base/x", &data, ~quint64(0) - 2), false,
       QStringLiteral("damaged instance file")},
      {"length of 2^63", magic + entry('F', "base/x", &data, quint64(1) << 63), false,
       QStringLiteral("damaged instance file")},
      {"unknown entry type", magic + entry('X', "base/x", &data), false,
       QStringLiteral("damaged instance file")},
      {"empty name", magic + entry('F', "", &data), false, QStringLiteral("damaged instance file")},
      {"absolute name", magic + entry('F', outsideName + "/abs", &data), false,
       QStringLiteral("damaged instance file")},
      {"name climbing out", magic + entry('F', "base/../../../../outside/up", &data), false,
       QStringLiteral("damaged instance file")},
      {"file through a link out",
       magic + entry('L', "base", &outsideName) + entry('F', "base/through", &data), false,
       QStringLiteral("damaged instance file")},
      {"folder mode through a link",
       magic + entry('L', "base", &outsideName) + entry('D', "base", nullptr, 0, 0777), false,
       QStringLiteral("damaged instance file")},
  };
  for (const TCase &c : cases) {
    QTemporaryDir home;
    QDir().mkpath(outside);
    chmod(outsideName.constData(), 0700);
    const TInstanceLayout layout(home.path());
    QDir().mkpath(layout.ClusterDir());
    QString error;
    ASSERT_TRUE(layout.Pack(error)) << error.toStdString();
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
    struct stat st {};
    ASSERT_EQ(stat(outsideName.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.Name << ": a mode changed outside";
  }
}
} // namespace
