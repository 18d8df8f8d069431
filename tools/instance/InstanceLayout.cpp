#include "InstanceLayout.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Whether the link Full, followed to its end, lies inside Root (a dangling link does not). The
// write-ahead log must: the server cannot start from data files without the log that matches
// them, so a log kept elsewhere (as "initdb --waldir" makes it) would be missing from the files
// at rest, or there but from another time once they are put back. Tablespaces' links are packed
// as links whatever they point at: a backup refuses a database that has such tablespaces.
bool leadsInside(const QString &Root, const QString &Full) {
  char resolved[PATH_MAX];
  char root[PATH_MAX];
  if (!realpath(QFile::encodeName(Full).constData(), resolved) ||
      !realpath(QFile::encodeName(Root).constData(), root))
    return false;
  const QByteArray inside = QByteArray(root) + '/';
  return QByteArray(resolved).startsWith(inside);
}

// Bytes copied at a time: the packs and the cluster's files are streamed, so the memory a stop
// or a start takes does not grow with the cluster.
constexpr qint64 chunkSize = 1 << 20;

QString systemError() { return QString::fromLocal8Bit(strerror(errno)); }

// One pack being written: beside its file at rest under a fixed name (so that a pack cut short
// by a kill is simply written over by the next one), renamed over the file once every pack is
// complete.
struct TPackOut {
  QString Path; // the file at rest
  QString Part; // the pack being written
  QFile File;
  bool Failed = false;
  // The system's reason, taken when a write fails: the file object's own text is "Unknown error"
  // when the write stops part-way, as it does at a file-size limit.
  QString Reason;

  explicit TPackOut(const QString &AtRest)
      : Path(AtRest), Part(AtRest + QStringLiteral(".packing")), File(Part) {}
  bool Write(const char *Data, qint64 Size) {
    if (Failed)
      return false;
    errno = 0;
    Failed = File.write(Data, Size) != Size;
    if (Failed && errno != 0)
      Reason = systemError();
    return !Failed;
  }
  bool Write(const QByteArray &Bytes) { return Write(Bytes.constData(), Bytes.size()); }
  bool WriteHeader(char Type, quint32 Mode, const QByteArray &Rel) {
    QByteArray header(1, Type);
    putU32(header, Mode);
    putU32(header, quint32(Rel.size()));
    header.append(Rel);
    return Write(header);
  }
  bool WriteLength(quint64 Length) {
    QByteArray bytes;
    putU64(bytes, Length);
    return Write(bytes);
  }
  QString ErrorText() const {
    return QStringLiteral("не вдалося записати %1: %2")
        .arg(Path, Reason.isEmpty() ? File.errorString() : Reason);
  }
};

struct TWalker {
  const TInstanceLayout &Layout;
  QString Root;
  std::vector<std::unique_ptr<TPackOut>> &Outs;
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
        ErrorText = QStringLiteral("не вдалося прочитати %1: %2").arg(full, systemError());
        return false;
      }
      TPackOut &out = *Outs[size_t(Layout.TargetOf(rel))];
      const QByteArray relBytes = rel.toUtf8();
      if (S_ISDIR(st.st_mode)) {
        if (!out.WriteHeader('D', st.st_mode & 07777, relBytes))
          return writeFailed(out);
        if (!Walk(rel))
          return false;
      } else if (S_ISLNK(st.st_mode)) {
        // The link's own text: a relative target must stay relative to where the link lies.
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length =
            readlink(QFile::encodeName(full).constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
          ErrorText = QStringLiteral("не вдалося прочитати %1").arg(full);
          return false;
        }
        target.truncate(length);
        if (Layout.TargetOf(rel) == fRedo1 && !leadsInside(Root, full)) {
          ErrorText = QStringLiteral("%1 - посилання на %2, поза папкою кластера %3: файли "
                                     "бази даних зберегли б посилання без журналу попереднього "
                                     "запису, на який воно вказує, і їх копію не можна було б "
                                     "запустити; поверніть журнал до папки кластера")
                          .arg(rel, QFile::decodeName(target), Root);
          return false;
        }
        if (!out.WriteHeader('L', st.st_mode & 07777, relBytes) ||
            !out.WriteLength(quint64(target.size())) || !out.Write(target))
          return writeFailed(out);
      } else if (S_ISREG(st.st_mode)) {
        if (!CopyFile(full, st, relBytes, out))
          return false;
      }
      // Sockets and other special files are not part of a stopped cluster.
    }
    return true;
  }

  bool CopyFile(const QString &Full, const struct stat &St, const QByteArray &Rel, TPackOut &Out) {
    QFile in(Full);
    if (!in.open(QIODevice::ReadOnly)) {
      ErrorText = QStringLiteral("не вдалося прочитати %1: %2").arg(Full, in.errorString());
      return false;
    }
    // The length goes ahead of the content: exactly that many bytes follow, however the file
    // changes while it is read (it must not: the server is stopped).
    const qint64 length = qint64(St.st_size);
    if (!Out.WriteHeader('F', St.st_mode & 07777, Rel) || !Out.WriteLength(quint64(length)))
      return writeFailed(Out);
    QByteArray buffer(qsizetype(std::min(chunkSize, std::max<qint64>(length, 1))),
                      Qt::Uninitialized);
    for (qint64 left = length; left > 0;) {
      const qint64 n = in.read(buffer.data(), std::min<qint64>(left, buffer.size()));
      if (n <= 0) {
        ErrorText = QStringLiteral("не вдалося прочитати %1: %2").arg(Full, in.errorString());
        return false;
      }
      if (!Out.Write(buffer.constData(), n))
        return writeFailed(Out);
      left -= n;
    }
    return true;
  }

  bool writeFailed(const TPackOut &Out) {
    ErrorText = Out.ErrorText();
    return false;
  }
};

// Reads exactly Size bytes; false at the end of the file or on an error.
bool readExact(QFile &In, char *Data, qint64 Size) {
  while (Size > 0) {
    const qint64 n = In.read(Data, Size);
    if (n <= 0)
      return false;
    Data += n;
    Size -= n;
  }
  return true;
}

bool readU32(QFile &In, quint32 &V) {
  QByteArray bytes(4, Qt::Uninitialized);
  qsizetype pos = 0;
  return readExact(In, bytes.data(), 4) && getU32(bytes, pos, V);
}

bool readU64(QFile &In, quint64 &V) {
  QByteArray bytes(8, Qt::Uninitialized);
  qsizetype pos = 0;
  return readExact(In, bytes.data(), 8) && getU64(bytes, pos, V);
}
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
    ErrorText = QStringLiteral("немає папки кластера %1").arg(ClusterDir());
    return false;
  }
  // Every pack is written completely before any file at rest is replaced: a failure on the way
  // (a full disk, a file that cannot be read) leaves the files at rest as they were.
  const QList<TInstanceFile> files = Files();
  std::vector<std::unique_ptr<TPackOut>> outs;
  const auto dropParts = [&outs] {
    for (const auto &out : outs) {
      out->File.close();
      QFile::remove(out->Part);
    }
  };
  for (int i = 0; i < fCount; ++i) {
    auto out = std::make_unique<TPackOut>(files[i].Path);
    QDir().mkpath(QFileInfo(out->Path).absolutePath());
    // Nothing may stop the packs from taking their files' places once written.
    const bool opened =
        !QFileInfo(out->Path).isDir() && out->File.open(QIODevice::WriteOnly | QIODevice::Truncate);
    outs.push_back(std::move(out));
    if (!opened || !outs.back()->Write(packMagic)) {
      ErrorText = outs.back()->ErrorText();
      dropParts();
      return false;
    }
  }
  TWalker walker{*this, ClusterDir(), outs, ErrorText};
  if (!walker.Walk(QString())) {
    dropParts();
    return false;
  }
  for (const auto &out : outs)
    if (!out->File.flush() || fsync(out->File.handle()) != 0) {
      ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(out->Path, systemError());
      dropParts();
      return false;
    }
  for (const auto &out : outs) {
    out->File.close();
    if (rename(QFile::encodeName(out->Part).constData(),
               QFile::encodeName(out->Path).constData()) != 0) {
      ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(out->Path, systemError());
      dropParts();
      return false;
    }
  }
  return true;
}

bool TInstanceLayout::Unpack(QString &ErrorText) const {
  if (QFileInfo::exists(ClusterDir()) || QFileInfo(ClusterDir()).isSymLink()) {
    ErrorText = QStringLiteral("папка кластера %1 містить зміни, яких немає у файлах бази даних: "
                               "зупиніть службу (stop), щоб зберегти їх, або видаліть папку, щоб "
                               "повернутися до файлів бази даних")
                    .arg(ClusterDir());
    return false;
  }
  // Unpacked beside the cluster directory (at the same depth, for relative links) and renamed
  // into place when complete.
  const QString root = ClusterDir() + QStringLiteral(".unpacking");
  QDir(root).removeRecursively();
  if (!QDir().mkpath(root) || chmod(QFile::encodeName(root).constData(), 0700) != 0) {
    ErrorText = QStringLiteral("не вдалося створити %1").arg(root);
    return false;
  }
  if (!UnpackInto(root, ErrorText)) {
    QDir(root).removeRecursively(); // a leftover is removed again by the next unpacking
    return false;
  }
  if (rename(QFile::encodeName(root).constData(), QFile::encodeName(ClusterDir()).constData()) !=
      0) {
    ErrorText = QStringLiteral("не вдалося створити %1").arg(ClusterDir());
    return false;
  }
  return true;
}

bool TInstanceLayout::UnpackInto(const QString &Root, QString &ErrorText) const {
  QList<QPair<QString, quint32>> dirModes;
  QByteArray buffer;
  for (const TInstanceFile &file : Files()) {
    QFile in(file.Path);
    if (!in.open(QIODevice::ReadOnly)) {
      ErrorText = QStringLiteral("немає файлу бази даних %1").arg(file.Path);
      return false;
    }
    const auto damaged = [&ErrorText, &file] {
      ErrorText = QStringLiteral("пошкоджений файл бази даних %1").arg(file.Path);
      return false;
    };
    QByteArray magic(packMagic.size(), Qt::Uninitialized);
    if (!readExact(in, magic.data(), magic.size()) || magic != packMagic) {
      ErrorText = QStringLiteral("не файл бази даних: %1").arg(file.Path);
      return false;
    }
    while (!in.atEnd()) {
      char type = 0;
      quint32 mode = 0, nameLength = 0;
      if (!in.getChar(&type) || !readU32(in, mode) || !readU32(in, nameLength) ||
          qint64(nameLength) > in.size() - in.pos())
        return damaged();
      QByteArray name(qsizetype(nameLength), Qt::Uninitialized);
      if (!readExact(in, name.data(), name.size()))
        return damaged();
      const QString rel = QString::fromUtf8(name);
      if (rel.isEmpty() || rel.startsWith(u'/') || rel.split(u'/').contains(QStringLiteral("..")))
        return damaged();
      const QString full = Root + u'/' + rel;
      const QByteArray fullName = QFile::encodeName(full);
      if (passesThroughLink(Root, rel))
        return damaged();
      if (type == 'D') {
        QDir().mkpath(full);
        dirModes.append({full, mode});
        continue;
      }
      quint64 length = 0;
      if ((type != 'F' && type != 'L') || !readU64(in, length) ||
          length > quint64(in.size() - in.pos()))
        return damaged();
      QDir().mkpath(QFileInfo(full).absolutePath());
      if (type == 'L') {
        QByteArray target(qsizetype(length), Qt::Uninitialized);
        if (length > PATH_MAX || !readExact(in, target.data(), target.size()))
          return damaged();
        if (symlink(target.constData(), fullName.constData()) != 0) {
          ErrorText = QStringLiteral("не вдалося створити %1: %2").arg(full, systemError());
          return false;
        }
        continue;
      }
      QFile out(full);
      if (!out.open(QIODevice::WriteOnly)) {
        ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(full, out.errorString());
        return false;
      }
      buffer.resize(qsizetype(std::min<quint64>(quint64(chunkSize), std::max<quint64>(length, 1))));
      for (quint64 left = length; left > 0;) {
        const qint64 n = qint64(std::min<quint64>(left, quint64(buffer.size())));
        if (!readExact(in, buffer.data(), n))
          return damaged();
        if (out.write(buffer.constData(), n) != n) {
          ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(full, out.errorString());
          return false;
        }
        left -= quint64(n);
      }
      if (!out.flush()) {
        ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(full, out.errorString());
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
    ErrorText = QStringLiteral("не вдалося видалити %1").arg(ClusterDir());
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
    ErrorText = QStringLiteral("не номер порту: %1").arg(Port);
    return false;
  }
  if (SocketDir().contains(u'\n') || SocketDir().contains(u'\r')) {
    ErrorText = QStringLiteral("назва папки %1 містить розрив рядка").arg(SocketDir());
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
      ErrorText = QStringLiteral("не вдалося прочитати %1: %2").arg(path, in.errorString());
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
    ErrorText = QStringLiteral("не вдалося записати %1: %2").arg(path, out.errorString());
    return false;
  }
  return true;
}
