#include "InstanceLayout.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <climits>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const QByteArray packMagic = QByteArrayLiteral("TVKPACK1");

// Indexes into Files().
enum : int {
  fSystem,
  fUsers,
  fUndo,
  fSysAux,
  fVyrBlob,
  fVyrDict,
  fVyrIndex,
  fVyrWork,
  fVyrLog,
  fRedo1,
  fRedo2,
  fControl,
  fTemp,
  fSpFile,
  fPassword,
  fInit,
  fCount
};

struct TRule {
  const char *Top; // first component of the cluster-relative path
  int Target;
};
const TRule rules[] = {
    {"base", fUsers},           {"pg_xact", fUndo},           {"pg_multixact", fUndo},
    {"pg_subtrans", fUndo},     {"pg_commit_ts", fUndo},      {"pg_serial", fUndo},
    {"pg_twophase", fUndo},     {"pg_wal", fRedo1},           {"pg_logical", fRedo2},
    {"pg_replslot", fRedo2},    {"pg_snapshots", fRedo2},     {"pg_stat", fTemp},
    {"pg_stat_tmp", fTemp},     {"postgresql.conf", fSpFile}, {"postgresql.auto.conf", fSpFile},
    {"pg_hba.conf", fPassword}, {"pg_ident.conf", fPassword},
};

// Entries of a running cluster that must not be kept: the lock file and the stand-in's list.
bool isTransient(const QString &Rel) {
  return Rel == QLatin1String("postmaster.pid") || Rel == QLatin1String("tovek_instance.list");
}

void putU32(QByteArray &Out, quint32 V) {
  for (int i = 0; i < 4; ++i)
    Out.append(char((V >> (8 * i)) & 0xff));
}
void putU64(QByteArray &Out, quint64 V) {
  for (int i = 0; i < 8; ++i)
    Out.append(char((V >> (8 * i)) & 0xff));
}
bool getU32(const QByteArray &In, qsizetype &Pos, quint32 &V) {
  if (Pos + 4 > In.size())
    return false;
  V = 0;
  for (int i = 0; i < 4; ++i)
    V |= quint32(quint8(In[Pos + i])) << (8 * i);
  Pos += 4;
  return true;
}
bool getU64(const QByteArray &In, qsizetype &Pos, quint64 &V) {
  if (Pos + 8 > In.size())
    return false;
  V = 0;
  for (int i = 0; i < 8; ++i)
    V |= quint64(quint8(In[Pos + i])) << (8 * i);
  Pos += 8;
  return true;
}

// Whether Rel (below Root), or a folder on the way to it, is already a symbolic link: writing
// there would put the entry, or the mode of a folder, outside the cluster directory.
bool passesThroughLink(const QString &Root, const QString &Rel) {
  const QStringList parts = Rel.split(u'/', Qt::SkipEmptyParts);
  QString path = Root;
  for (const QString &part : parts) {
    path += u'/' + part;
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode))
      return true;
  }
  return false;
}

struct TWalker {
  const TInstanceLayout &Layout;
  QString Root;
  QList<QByteArray> &Packs;
  QString &ErrorText;

  bool Walk(const QString &Rel) {
    const QDir dir(Rel.isEmpty() ? Root : Root + u'/' + Rel);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
      const QString rel = Rel.isEmpty() ? name : Rel + u'/' + name;
      if (isTransient(rel))
        continue;
      const QString full = Root + u'/' + rel;
      struct stat st {};
      if (lstat(QFile::encodeName(full).constData(), &st) != 0) {
        ErrorText = QStringLiteral("cannot read %1").arg(full);
        return false;
      }
      QByteArray &out = Packs[Layout.TargetOf(rel)];
      const QByteArray relBytes = rel.toUtf8();
      if (S_ISDIR(st.st_mode)) {
        out.append('D');
        putU32(out, st.st_mode & 07777);
        putU32(out, quint32(relBytes.size()));
        out.append(relBytes);
        if (!Walk(rel))
          return false;
      } else if (S_ISLNK(st.st_mode)) {
        // The link's own text: a relative target must stay relative to where the link lies.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length =
            readlink(QFile::encodeName(full).constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
          ErrorText = QStringLiteral("cannot read %1").arg(full);
          return false;
        }
        target.truncate(length);
        out.append('L');
        putU32(out, st.st_mode & 07777);
        putU32(out, quint32(relBytes.size()));
        out.append(relBytes);
        putU64(out, quint64(target.size()));
        out.append(target);
      } else if (S_ISREG(st.st_mode)) {
        QFile f(full);
        if (!f.open(QIODevice::ReadOnly)) {
          ErrorText = QStringLiteral("cannot read %1: %2").arg(full, f.errorString());
          return false;
        }
        const QByteArray content = f.readAll();
        out.append('F');
        putU32(out, st.st_mode & 07777);
        putU32(out, quint32(relBytes.size()));
        out.append(relBytes);
        putU64(out, quint64(content.size()));
        out.append(content);
      }
      // Sockets and other special files are not part of a stopped cluster.
    }
    return true;
  }
};
} // namespace

TInstanceLayout::TInstanceLayout(const QString &Home, const QString &SID)
    : FHome(QDir::cleanPath(QDir(Home).absolutePath())), FSID(SID) {}

QString TInstanceLayout::OracleHome() const {
  return FHome + QStringLiteral("/oraclexe/app/oracle/product/10.2.0/server");
}

QString TInstanceLayout::SpFile() const {
  return OracleHome() + QStringLiteral("/dbs/spfile%1.ora").arg(FSID);
}

QString TInstanceLayout::ClusterDir() const { return FHome + QStringLiteral("/run/pgdata"); }
QString TInstanceLayout::SocketDir() const { return FHome + QStringLiteral("/run/socket"); }
QString TInstanceLayout::IniFile() const { return FHome + QStringLiteral("/instance.ini"); }

QList<TInstanceFile> TInstanceLayout::Files() const {
  const QString data = FHome + QStringLiteral("/oraclexe/oradata/") + FSID + u'/';
  const QString redo = FHome + QStringLiteral("/oraclexe/app/oracle/flash_recovery_area/") + FSID +
                       QStringLiteral("/onlinelog/");
  return {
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
      {SpFile(), 4},
      {OracleHome() + QStringLiteral("/database/PWD%1.ora").arg(FSID), 4},
      {OracleHome() + QStringLiteral("/database/init%1.ora").arg(FSID), 4},
  };
}

int TInstanceLayout::TargetOf(const QString &RelativePath) const {
  if (RelativePath == QLatin1String("global/pg_control"))
    return fControl;
  const QString top = RelativePath.section(u'/', 0, 0);
  for (const TRule &rule : rules)
    if (top == QLatin1String(rule.Top))
      return rule.Target;
  return fSystem;
}

bool TInstanceLayout::Pack(QString &ErrorText) const {
  // Without the cluster directory every file at rest would be replaced by an empty pack.
  if (!QFileInfo(ClusterDir()).isDir()) {
    ErrorText = QStringLiteral("no cluster directory %1").arg(ClusterDir());
    return false;
  }
  QList<QByteArray> packs(fCount, packMagic);
  TWalker walker{*this, ClusterDir(), packs, ErrorText};
  if (!walker.Walk(QString()))
    return false;
  // All packs are written before any file at rest is replaced: a failure on the way leaves the
  // files at rest as they were.
  const QList<TInstanceFile> files = Files();
  std::vector<std::unique_ptr<QSaveFile>> outs;
  for (int i = 0; i < fCount; ++i) {
    const QString path = files[i].Path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto out = std::make_unique<QSaveFile>(path);
    out->setDirectWriteFallback(false);
    if (!out->open(QIODevice::WriteOnly) || out->write(packs[i]) != packs[i].size() ||
        !out->flush() || fsync(out->handle()) != 0) {
      ErrorText = QStringLiteral("cannot write %1: %2").arg(path, out->errorString());
      return false; // the unfinished packs are dropped with their QSaveFile
    }
    outs.push_back(std::move(out));
  }
  for (int i = 0; i < fCount; ++i)
    if (!outs[size_t(i)]->commit()) {
      ErrorText =
          QStringLiteral("cannot write %1: %2").arg(files[i].Path, outs[size_t(i)]->errorString());
      return false;
    }
  return true;
}

bool TInstanceLayout::Unpack(QString &ErrorText) const {
  if (QFileInfo::exists(ClusterDir()) || QFileInfo(ClusterDir()).isSymLink()) {
    ErrorText = QStringLiteral("the cluster directory %1 holds changes that were not packed into "
                               "the files at rest: run stop to pack them, or remove the folder "
                               "to go back to the files at rest")
                    .arg(ClusterDir());
    return false;
  }
  // Unpacked beside the cluster directory (at the same depth, for relative links) and renamed
  // into place when complete.
  const QString root = ClusterDir() + QStringLiteral(".unpacking");
  QDir(root).removeRecursively();
  if (!QDir().mkpath(root) || chmod(QFile::encodeName(root).constData(), 0700) != 0) {
    ErrorText = QStringLiteral("cannot create %1").arg(root);
    return false;
  }
  if (!UnpackInto(root, ErrorText)) {
    QDir(root).removeRecursively(); // a leftover is removed again by the next unpacking
    return false;
  }
  if (rename(QFile::encodeName(root).constData(), QFile::encodeName(ClusterDir()).constData()) !=
      0) {
    ErrorText = QStringLiteral("cannot create %1").arg(ClusterDir());
    return false;
  }
  return true;
}

bool TInstanceLayout::UnpackInto(const QString &Root, QString &ErrorText) const {
  QList<QPair<QString, quint32>> dirModes;
  for (const TInstanceFile &file : Files()) {
    QFile in(file.Path);
    if (!in.open(QIODevice::ReadOnly)) {
      ErrorText = QStringLiteral("missing instance file %1").arg(file.Path);
      return false;
    }
    const QByteArray pack = in.readAll();
    if (!pack.startsWith(packMagic)) {
      ErrorText = QStringLiteral("not an instance file: %1").arg(file.Path);
      return false;
    }
    qsizetype pos = packMagic.size();
    while (pos < pack.size()) {
      const char type = pack[pos++];
      quint32 mode = 0, nameLength = 0;
      if (!getU32(pack, pos, mode) || !getU32(pack, pos, nameLength) ||
          pos + qsizetype(nameLength) > pack.size()) {
        ErrorText = QStringLiteral("damaged instance file %1").arg(file.Path);
        return false;
      }
      const QString rel = QString::fromUtf8(pack.mid(pos, nameLength));
      pos += nameLength;
      if (rel.isEmpty() || rel.startsWith(u'/') || rel.split(u'/').contains(QStringLiteral(".."))) {
        ErrorText = QStringLiteral("damaged instance file %1").arg(file.Path);
        return false;
      }
      const QString full = Root + u'/' + rel;
      const QByteArray fullName = QFile::encodeName(full);
      if (passesThroughLink(Root, rel)) {
        ErrorText = QStringLiteral("damaged instance file %1").arg(file.Path);
        return false;
      }
      if (type == 'D') {
        QDir().mkpath(full);
        dirModes.append({full, mode});
        continue;
      }
      quint64 length = 0;
      if ((type != 'F' && type != 'L') || !getU64(pack, pos, length) ||
          length > quint64(pack.size() - pos)) {
        ErrorText = QStringLiteral("damaged instance file %1").arg(file.Path);
        return false;
      }
      const QByteArray content = pack.mid(pos, qsizetype(length));
      pos += qsizetype(length);
      QDir().mkpath(QFileInfo(full).absolutePath());
      if (type == 'L') {
        if (symlink(content.constData(), fullName.constData()) != 0) {
          ErrorText = QStringLiteral("cannot create %1").arg(full);
          return false;
        }
        continue;
      }
      QFile out(full);
      if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
        ErrorText = QStringLiteral("cannot write %1").arg(full);
        return false;
      }
      out.close();
      chmod(fullName.constData(), mode);
    }
  }
  for (const auto &[dir, mode] : dirModes)
    chmod(QFile::encodeName(dir).constData(), mode);
  return true;
}

bool TInstanceLayout::DiscardCluster(QString &ErrorText) const {
  const QString aside = ClusterDir() + QStringLiteral(".removing");
  QDir(aside).removeRecursively();
  if (!QFileInfo::exists(ClusterDir()))
    return true;
  if (rename(QFile::encodeName(ClusterDir()).constData(), QFile::encodeName(aside).constData()) !=
      0) {
    ErrorText = QStringLiteral("cannot remove %1").arg(ClusterDir());
    return false;
  }
  // What cannot be removed now only takes space until the next time.
  QDir(aside).removeRecursively();
  return true;
}

QString TInstanceLayout::FileList(const QString &Edition, const QString &Version,
                                  const QString &Host) const {
  QString text;
  for (const TInstanceFile &file : Files())
    if (file.Group < 4)
      text += QStringLiteral("file|%1|%2\n").arg(file.Group).arg(file.Path);
  text += QStringLiteral("spfile|") + SpFile() + u'\n';
  text += QStringLiteral("sid|") + FSID + u'\n';
  text += QStringLiteral("edition|") + Edition + u'\n';
  text += QStringLiteral("version|") + Version + u'\n';
  text += QStringLiteral("host|") + Host + u'\n';
  return text;
}

bool TInstanceLayout::WriteServerSettings(const QString &Port, QString &ErrorText) const {
  bool ok = false;
  const uint port = Port.toUInt(&ok);
  if (!ok || port == 0 || port > 65535) {
    ErrorText = QStringLiteral("not a port number: %1").arg(Port);
    return false;
  }
  if (SocketDir().contains(u'\n') || SocketDir().contains(u'\r')) {
    ErrorText = QStringLiteral("a line break in the folder name %1").arg(SocketDir());
    return false;
  }
  // One quoted folder of the list setting (a double quote doubled), inside a settings string
  // (a backslash and a single quote escaped).
  QString folder = u'"' + QString(SocketDir()).replace(u'"', QStringLiteral("\"\"")) + u'"';
  folder.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
  const QStringList ours = {QStringLiteral("port"), QStringLiteral("unix_socket_directories"),
                            QStringLiteral("listen_addresses"), QStringLiteral("fsync")};
  const QString path = ClusterDir() + QStringLiteral("/postgresql.auto.conf");
  QString text;
  QFile in(path);
  if (in.exists()) {
    if (!in.open(QIODevice::ReadOnly)) {
      ErrorText = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
      return false;
    }
    for (const QString &line : QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
      const QString name = line.section(u'=', 0, 0).trimmed().section(u' ', 0, 0);
      if (!ours.contains(name, Qt::CaseInsensitive))
        text += line + u'\n';
    }
    in.close();
  }
  text += QStringLiteral("port = %1\n").arg(port);
  text += QStringLiteral("unix_socket_directories = '%1'\n").arg(folder);
  text += QStringLiteral("listen_addresses = ''\n");
  text += QStringLiteral("fsync = off\n");
  QSaveFile out(path);
  const QByteArray bytes = text.toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    ErrorText = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
    return false;
  }
  return true;
}
