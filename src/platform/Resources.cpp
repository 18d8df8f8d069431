/*
 * Reads and writes a resource table appended to the end of a file, by default the running program.
 * A table holds the items' bytes one after another, then a directory (a count and one entry per
 * item: kind, id, name length, name, offset, size), then a 24-byte trailer with the directory
 * offset, the table size and the magic, all little-endian. TResourceTable reads the trailer and
 * directory once in its constructor. It keeps only positions for RCDATA items and reads their
 * bytes on each request, while strings and the version record are read in full up front. The
 * writer emits the items first and the directory last, because offsets are known only once the
 * items are out.
 */
#include "platform/Resources.h"

#include "platform/Exceptions.h"
#include "platform/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <elf.h>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Only the first kMagicSize bytes are used. The literal's terminating zero is never written or
// compared.
constexpr char kMagic[] = "TVKRES01";
constexpr qint64 kMagicSize = 8;
// 8 + 8 + 8 = 24 bytes: the directory offset, the table size and the magic.
constexpr qint64 kTrailerSize = 8 + 8 + kMagicSize;
// kind, id, name length, offset, size: the smallest directory entry (an empty name).
constexpr qint64 kMinEntrySize = 1 + 4 + 2 + 8 + 8;

// The entry's first byte. The reader treats any other value as damage.
enum : quint8 { kindRCData = 1, kindString = 2, kindVersion = 3 };

// These helpers append fixed-width little-endian integers, whatever the host's byte order.
void putU16(QByteArray &b, quint16 v) {
  char raw[2];
  qToLittleEndian(v, raw);
  b.append(raw, 2);
}
void putU32(QByteArray &b, quint32 v) {
  char raw[4];
  qToLittleEndian(v, raw);
  b.append(raw, 4);
}
void putU64(QByteArray &b, quint64 v) {
  char raw[8];
  qToLittleEndian(v, raw);
  b.append(raw, 8);
}

// Reads little-endian integers from a buffer, never past its end.
class TReader {
public:
  explicit TReader(const QByteArray &bytes) : FBytes(bytes) {}
  // Written as a comparison with what is left, so no sum can overflow. A negative n is refused.
  bool has(qint64 n) const { return n >= 0 && n <= FBytes.size() - FPos; }
  qint64 left() const { return FBytes.size() - FPos; }
  // Does no check of its own, so callers call has first. The directory's count is read unchecked
  // because tableStart leaves at least 4 bytes of directory.
  template <typename T> T get() {
    const T v = qFromLittleEndian<T>(FBytes.constData() + FPos);
    FPos += qint64(sizeof(T));
    return v;
  }
  // mid clamps at the end of the buffer. Callers call has first, so the position never passes the
  // end.
  QByteArray take(qint64 n) {
    const QByteArray v = FBytes.mid(FPos, n);
    FPos += n;
    return v;
  }

private:
  const QByteArray &FBytes;
  qint64 FPos = 0;
};

// DirOffset counts from the table's first byte. TableSize covers the items, the directory and the
// trailer.
struct TTrailer {
  quint64 DirOffset = 0;
  quint64 TableSize = 0;
};

// The trailer read from a file's last kTrailerSize bytes (tail); nothing when the magic is not
// there (a file without a table).
std::optional<TTrailer> parseTrailer(const QByteArray &tail) {
  // The magic is the last 8 bytes. The offset and the size come before it, in that order.
  if (tail.size() != kTrailerSize || !tail.endsWith(QByteArrayView(kMagic, kMagicSize)))
    return std::nullopt;
  TTrailer t;
  t.DirOffset = qFromLittleEndian<quint64>(tail.constData());
  t.TableSize = qFromLittleEndian<quint64>(tail.constData() + 8);
  return t;
}

// On Linux this link names the running executable.
QString selfPath() { return QStringLiteral("/proc/self/exe"); }

// The name a message gives a file: the program's real path rather than /proc/self/exe.
QString shownName(const QString &file) {
  // symLinkTarget resolves the link to the program's path. When that gives nothing, the link's own
  // name is shown.
  if (file == selfPath()) {
    const QString target = QFile::symLinkTarget(file);
    if (!target.isEmpty())
      return target;
  }
  return file;
}

// Every damage report is an EFileError naming the file, with the reason appended.
[[noreturn]] void damaged(const QString &file, const QString &why) {
  throw EFileError(
      QStringLiteral("Таблицю ресурсів файлу %1 пошкоджено: %2").arg(shownName(file), why));
}

// Checks the trailer against the file size; the table's first byte in the file.
qint64 tableStart(const QString &file, qint64 fileSize, const TTrailer &t) {
  // The table must fit in the file and have room for the trailer and a 4-byte count. Example:
  // fileSize 1000, TableSize 100 and DirOffset 40 pass, since 40 <= 100 - 28. The table then
  // starts at 900, and the directory at 940 with 100 - 24 - 40 = 36 bytes.
  if (t.TableSize < quint64(kTrailerSize + 4) || t.TableSize > quint64(fileSize))
    damaged(file, QStringLiteral("розмір таблиці %1 не відповідає розміру файлу %2")
                      .arg(t.TableSize)
                      .arg(fileSize));
  if (t.DirOffset > t.TableSize - quint64(kTrailerSize + 4))
    damaged(file,
            QStringLiteral("зміщення переліку ресурсів %1 лежить поза таблицею").arg(t.DirOffset));
  return fileSize - qint64(t.TableSize);
}

// Missing fields read as empty strings. A non-string value in Strings becomes an empty string.
TVersionRecord versionFromJson(const QByteArray &json, const QString &file) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    damaged(file, QStringLiteral("запис версії не є об'єктом JSON"));
  const QJsonObject o = doc.object();
  TVersionRecord v;
  v.FileVersion = o.value(QLatin1String("FileVersion")).toString();
  v.ProductVersion = o.value(QLatin1String("ProductVersion")).toString();
  const QJsonObject strings = o.value(QLatin1String("Strings")).toObject();
  for (auto it = strings.begin(); it != strings.end(); ++it)
    v.Strings.insert(it.key(), it.value().toString());
  return v;
}

QByteArray versionToJson(const TVersionRecord &v) {
  QJsonObject strings;
  for (auto it = v.Strings.begin(); it != v.Strings.end(); ++it)
    strings.insert(it.key(), it.value());
  QJsonObject o;
  o.insert(QLatin1String("FileVersion"), v.FileVersion);
  o.insert(QLatin1String("ProductVersion"), v.ProductVersion);
  o.insert(QLatin1String("Strings"), strings);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A failed seek or a short read gives an empty array, so callers compare the size they got with
// the size they asked for.
QByteArray readAt(QFile &f, qint64 offset, qint64 size) {
  if (!f.seek(offset))
    return QByteArray();
  QByteArray bytes = f.read(size);
  return bytes.size() == size ? bytes : QByteArray();
}

// Where the program itself ends in an ELF file: past its headers, its segments and every
// section that has bytes in the file. Nothing for a file that is no 64-bit ELF file (the
// little stand-ins tests write), whose own end is not known.
std::optional<qint64> elfProgramEnd(QFile &f) {
  const QByteArray header = readAt(f, 0, sizeof(Elf64_Ehdr));
  // Only the magic and the 64-bit class are checked. memcpy takes the fields in the host's byte
  // order.
  if (header.size() != qint64(sizeof(Elf64_Ehdr)) || !header.startsWith(ELFMAG) ||
      header[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  Elf64_Ehdr eh;
  std::memcpy(&eh, header.constData(), sizeof eh);
  // Starts from the ELF header and from both header tables at the size the header claims for them,
  // whether or not they can be read.
  quint64 end = quint64(eh.e_ehsize);
  end = std::max(end, quint64(eh.e_phoff) + quint64(eh.e_phnum) * eh.e_phentsize);
  end = std::max(end, quint64(eh.e_shoff) + quint64(eh.e_shnum) * eh.e_shentsize);
  // Entries of an unexpected size are not walked. The table's claimed size still counted above.
  if (eh.e_phentsize == sizeof(Elf64_Phdr)) {
    const QByteArray table = readAt(f, qint64(eh.e_phoff), qint64(eh.e_phnum) * eh.e_phentsize);
    // The loop is bounded by the bytes actually read, so a table that runs past the file's end
    // adds only its claimed size from above.
    for (qsizetype at = 0; at + qsizetype(sizeof(Elf64_Phdr)) <= table.size();
         at += sizeof(Elf64_Phdr)) {
      Elf64_Phdr ph;
      std::memcpy(&ph, table.constData() + at, sizeof ph);
      end = std::max(end, quint64(ph.p_offset) + ph.p_filesz);
    }
  }
  if (eh.e_shentsize == sizeof(Elf64_Shdr)) {
    const QByteArray table = readAt(f, qint64(eh.e_shoff), qint64(eh.e_shnum) * eh.e_shentsize);
    for (qsizetype at = 0; at + qsizetype(sizeof(Elf64_Shdr)) <= table.size();
         at += sizeof(Elf64_Shdr)) {
      Elf64_Shdr sh;
      std::memcpy(&sh, table.constData() + at, sizeof sh);
      // SHT_NOBITS sections take up no bytes in the file.
      if (sh.sh_type != SHT_NOBITS)
        end = std::max(end, quint64(sh.sh_offset) + sh.sh_size);
    }
  }
  // Sums of 64-bit fields can exceed qint64. Such a file counts as having no known end, which
  // skips the check.
  if (end > quint64(std::numeric_limits<qint64>::max()))
    return std::nullopt;
  return qint64(end);
}

// A package is the program with its table right after it. Bytes after the program that end in
// no table, or a table that does not begin where the program ends, mean the file was cut short
// or had bytes added on its way: said as such, rather than that an item is missing.
void checkProgramEnd(QFile &f, const QString &file, qint64 fileSize, qint64 tableStart) {
  const std::optional<qint64> programEnd = elfProgramEnd(f);
  // Either nothing is known about the program, or the table starts exactly where it ends, which
  // makes a sound package.
  if (!programEnd || *programEnd == tableStart)
    return;
  // Example: a program ending at 800 in a 1000-byte file with no table gives "200 bytes follow".
  // With a table starting at 900, it gives "starts 100 bytes after".
  const QString why =
      tableStart == fileSize
          ? QStringLiteral(
                "за програмою йде ще %1 байт, але вони не закінчуються таблицею ресурсів")
                .arg(fileSize - *programEnd)
          : QStringLiteral("його таблиця ресурсів починається через %1 байт після кінця програми")
                .arg(tableStart - *programEnd);
  // A program that claims more bytes than the file holds means the file was cut short.
  if (*programEnd > fileSize)
    throw EFileError(QStringLiteral("Пакет %1 пошкоджено: він на %2 байт коротший за програму, яку "
                                    "містить, тобто його обрізано")
                         .arg(shownName(file))
                         .arg(*programEnd - fileSize));
  throw EFileError(QStringLiteral("Пакет %1 пошкоджено: %2, тобто його обрізано або до нього "
                                  "дописано зайве")
                       .arg(shownName(file), why));
}

// Copies go in 1 MiB pieces, so an item is never held whole in memory.
constexpr qint64 kPiece = qint64(1) << 20;

// Copies Size bytes (all that is left when -1) from From to To a piece at a time; the bytes
// copied, or -1 when reading fails or ends early, -2 when writing fails.
qint64 copyPieces(QIODevice &From, QIODevice &To, qint64 Size) {
  QByteArray buffer(kPiece, Qt::Uninitialized);
  qint64 copied = 0;
  // Example: Size 2.5 MiB is read as 1, 1 and 0.5 MiB.
  while (Size < 0 || copied < Size) {
    const qint64 want = Size < 0 ? kPiece : std::min(kPiece, Size - copied);
    const qint64 got = From.read(buffer.data(), want);
    // With a known Size, a zero read means the source ended early. With -1, a zero read is the
    // normal end.
    if (got < 0 || (got == 0 && Size >= 0))
      return -1;
    if (got == 0)
      break;
    if (To.write(buffer.constData(), got) != got)
      return -2;
    copied += got;
  }
  return copied;
}

[[noreturn]] void cannotWrite(const QIODevice &Out, const QString &Name) {
  throw EFileError(QStringLiteral("Cannot write the file %1: %2").arg(Name, Out.errorString()));
}

// Gives the name for messages. A device that is neither a QFileDevice nor a TSafeFile, such as the
// QBuffer of BuildResourceTable, is shown as "(memory)".
QString outName(const QIODevice &Out) {
  if (const auto *file = qobject_cast<const QFileDevice *>(&Out))
    return file->fileName();
  if (const auto *file = dynamic_cast<const TSafeFile *>(&Out))
    return file->fileName();
  return QStringLiteral("(memory)");
}

// State shared by the whole process, guarded by Lock for Self and SetSelfFile.
struct TSelfState {
  std::mutex Lock;
  QString File;
  std::shared_ptr<TResourceTable> Table;
  // Tables replaced by SetSelfFile stay alive: references handed out earlier remain valid.
  std::vector<std::shared_ptr<TResourceTable>> Retired;
};

// A function-local static, created once even when several threads reach it first.
TSelfState &selfState() {
  static TSelfState state;
  return state;
}

} // namespace

// An empty FileName means the running program.
TResourceTable::TResourceTable(const QString &FileName)
    : FFileName(FileName.isEmpty() ? selfPath() : FileName) {
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(shownName(FFileName), f.errorString());
  const qint64 fileSize = f.size();
  // A file shorter than a trailer cannot hold a table.
  const std::optional<TTrailer> trailer =
      fileSize < kTrailerSize ? std::nullopt
                              : parseTrailer(readAt(f, fileSize - kTrailerSize, kTrailerSize));
  if (!trailer) {
    // Without a table, the table start is taken as the file's end, so any bytes after the program
    // are reported.
    checkProgramEnd(f, FFileName, fileSize, fileSize);
    return;
  }
  const qint64 start = tableStart(FFileName, fileSize, *trailer);
  checkProgramEnd(f, FFileName, fileSize, start);
  const qint64 dirStart = start + qint64(trailer->DirOffset);
  // tableStart guarantees at least 4 bytes here, enough for the count.
  const qint64 dirSize = fileSize - kTrailerSize - dirStart;
  const QByteArray dir = readAt(f, dirStart, dirSize);
  if (dir.size() != dirSize)
    damaged(FFileName, QStringLiteral("перелік ресурсів неможливо прочитати"));

  TReader r(dir);
  const quint32 count = r.get<quint32>();
  // Every entry needs at least kMinEntrySize (23) bytes, so an impossible count is refused before
  // the loop. For example, 46 bytes left allow at most 2 entries.
  if (qint64(count) > r.left() / kMinEntrySize)
    damaged(FFileName, QStringLiteral("перелік ресурсів називає %1 елементів, але має лише %2 байт")
                           .arg(count)
                           .arg(dirSize));
  for (quint32 i = 0; i < count; ++i) {
    if (!r.has(1 + 4 + 2))
      damaged(FFileName, QStringLiteral("елемент %1 переліку ресурсів обрізано").arg(i + 1));
    const quint8 kind = r.get<quint8>();
    const quint32 id = r.get<quint32>();
    const quint16 nameLength = r.get<quint16>();
    // The name's bytes plus 8 for the offset and 8 for the size.
    if (!r.has(qint64(nameLength) + 16))
      damaged(FFileName, QStringLiteral("елемент %1 переліку ресурсів обрізано").arg(i + 1));
    const QString name = QString::fromUtf8(r.take(nameLength));
    const quint64 offset = r.get<quint64>();
    const quint64 size = r.get<quint64>();
    // Items lie before the directory; both sums are checked without overflow.
    if (offset > trailer->DirOffset || size > trailer->DirOffset - offset)
      damaged(FFileName, QStringLiteral("елемент %1 (%2) лежить поза таблицею")
                             .arg(i + 1)
                             .arg(name.isEmpty() ? QString::number(id) : name));
    const qint64 place = start + qint64(offset);
    switch (kind) {
    case kindRCData:
      if (name.isEmpty())
        damaged(FFileName, QStringLiteral("елемент %1 є ресурсом RCDATA без назви").arg(i + 1));
      // Keys are upper-cased, so lookups ignore case. A repeated name keeps the later entry's
      // place.
      FData.insert(name.toUpper(), TItemPlace{place, qint64(size)});
      break;
    case kindString: {
      const QByteArray text = readAt(f, place, qint64(size));
      if (qint64(text.size()) != qint64(size))
        damaged(FFileName, QStringLiteral("рядок %1 неможливо прочитати").arg(id));
      // A repeated id keeps the later string. Likewise, a later version record replaces an earlier
      // one.
      FStrings.insert(int(id), QString::fromUtf8(text));
      break;
    }
    case kindVersion: {
      const QByteArray json = readAt(f, place, qint64(size));
      if (qint64(json.size()) != qint64(size))
        damaged(FFileName, QStringLiteral("запис версії неможливо прочитати"));
      FVersion = versionFromJson(json, FFileName);
      break;
    }
    default:
      damaged(FFileName, QStringLiteral("елемент %1 має невідомий вид %2").arg(i + 1).arg(kind));
    }
  }
  // Bytes left over between the last entry and the trailer are damage.
  if (r.left() != 0)
    damaged(FFileName,
            QStringLiteral("за останнім елементом переліку ресурсів іде ще %1 байт").arg(r.left()));
  // Set only after every check has passed. A file without a table keeps this false and its maps
  // empty.
  FHasTable = true;
}

// Opens the file again for each call. When the file has shrunk since the table was read, the short
// read is reported as a change to the file.
QByteArray TResourceTable::RCData(const QString &Name) const {
  const auto it = FData.find(Name.toUpper());
  if (it == FData.end())
    throw EResNotFound(QStringLiteral("Resource %1 not found").arg(Name));
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(shownName(FFileName), f.errorString());
  QByteArray bytes = readAt(f, it->Offset, it->Size);
  if (bytes.size() != it->Size)
    throw EFileError(QStringLiteral("Ресурс %1 неможливо прочитати з файлу %2: файл змінився")
                         .arg(Name, shownName(FFileName)));
  return bytes;
}

// Streams the item through copyPieces, so a large item is never held whole. A result of -1 is a
// failed read and -2 a failed write.
void TResourceTable::SaveRCData(const QString &Name, QIODevice &Target) const {
  const auto it = FData.find(Name.toUpper());
  if (it == FData.end())
    throw EResNotFound(QStringLiteral("Resource %1 not found").arg(Name));
  QFile f(FFileName);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(it->Offset))
    throw EFileError::CannotRead(shownName(FFileName), f.errorString());
  const qint64 copied = copyPieces(f, Target, it->Size);
  if (copied == -1)
    throw EFileError(QStringLiteral("Ресурс %1 неможливо прочитати з файлу %2: файл змінився")
                         .arg(Name, shownName(FFileName)));
  if (copied < 0)
    throw EFileError(
        QStringLiteral("Cannot write the resource %1: %2").arg(Name, Target.errorString()));
}

bool TResourceTable::HasRCData(const QString &Name) const { return FData.contains(Name.toUpper()); }

// Gives the names upper-cased, as stored.
QStringList TResourceTable::RCDataNames() const { return FData.keys(); }

qint64 TResourceTable::RCDataSize(const QString &Name) const {
  const auto it = FData.find(Name.toUpper());
  return it == FData.end() ? -1 : it->Size;
}

// An unknown id gives an empty string.
QString TResourceTable::LoadStr(int Id) const { return FStrings.value(Id); }

QMap<int, QString> TResourceTable::Strings() const { return FStrings; }

std::optional<TVersionRecord> TResourceTable::Version() const { return FVersion; }

// The table is built on the first call, under the lock. When the constructor throws, Table stays
// empty and the next call tries again. The reference stays valid because the table is kept in
// Table or, after SetSelfFile, in Retired.
const TResourceTable &TResourceTable::Self() {
  TSelfState &state = selfState();
  std::lock_guard<std::mutex> guard(state.Lock);
  if (!state.Table)
    state.Table = std::make_shared<TResourceTable>(state.File);
  return *state.Table;
}

// The next Self reads FileName anew. An empty FileName goes back to the running program.
void TResourceTable::SetSelfFile(const QString &FileName) {
  TSelfState &state = selfState();
  std::lock_guard<std::mutex> guard(state.Lock);
  if (state.Table)
    state.Retired.push_back(std::move(state.Table));
  state.Table.reset();
  state.File = FileName;
}

// Names are trimmed and upper-cased before the duplicate check, so "logo" in RCData and " LOGO" in
// RCDataFiles collide. RCDATA items are written in byName's order, then the strings, then the
// version record.
void WriteResourceTable(const TResourceSet &Set, QIODevice &Out) {
  // An item's bytes, or the file they are read from.
  struct TItem {
    QByteArray Bytes;
    QString File;
  };
  QMap<QString, TItem> byName;
  const auto addName = [&byName](const QString &key, TItem item) {
    const QString name = key.trimmed().toUpper();
    if (name.isEmpty())
      throw Exception(QStringLiteral("An RCDATA resource needs a name"));
    if (byName.contains(name))
      throw Exception(QStringLiteral("The resource name %1 is given twice").arg(name));
    byName.insert(name, std::move(item));
  };
  for (auto it = Set.RCData.begin(); it != Set.RCData.end(); ++it)
    addName(it.key(), TItem{it.value(), QString()});
  for (auto it = Set.RCDataFiles.begin(); it != Set.RCDataFiles.end(); ++it)
    addName(it.key(), TItem{QByteArray(), it.value()});

  const QString target = outName(Out);
  QByteArray dir;
  quint32 count = 0;
  quint64 written = 0; // the table's bytes so far: the next item's offset
  // The name's length is stored in 16 bits, so at most 65535 UTF-8 bytes fit.
  auto add = [&](quint8 kind, quint32 id, const QString &name, quint64 offset, quint64 size) {
    const QByteArray nameBytes = name.toUtf8();
    if (nameBytes.size() > 0xFFFF)
      throw Exception(QStringLiteral("The resource name %1... is too long").arg(name.left(40)));
    dir.append(char(kind));
    putU32(dir, id);
    putU16(dir, quint16(nameBytes.size()));
    dir.append(nameBytes);
    putU64(dir, offset);
    putU64(dir, size);
    ++count;
  };
  // The offset recorded is written before the bytes are added, which is exactly where they start.
  auto addBytes = [&](quint8 kind, quint32 id, const QString &name, const QByteArray &bytes) {
    add(kind, id, name, written, quint64(bytes.size()));
    if (Out.write(bytes) != bytes.size())
      cannotWrite(Out, target);
    written += quint64(bytes.size());
  };
  for (auto it = byName.begin(); it != byName.end(); ++it) {
    if (it->File.isEmpty()) {
      addBytes(kindRCData, 0, it.key(), it->Bytes);
      continue;
    }
    QFile in(it->File);
    if (!in.open(QIODevice::ReadOnly))
      throw EFileError::CannotRead(it->File, in.errorString());
    // A file item's size is known only after the copy. written is still its start at that point,
    // so the entry is added afterwards.
    const qint64 copied = copyPieces(in, Out, -1);
    if (copied == -1)
      throw EFileError::CannotRead(it->File, in.errorString());
    if (copied < 0)
      cannotWrite(Out, target);
    add(kindRCData, 0, it.key(), written, quint64(copied));
    written += quint64(copied);
  }
  for (auto it = Set.Strings.begin(); it != Set.Strings.end(); ++it) {
    // Ids are stored as unsigned 32-bit numbers, so a negative id cannot be represented.
    if (it.key() < 0)
      throw Exception(QStringLiteral("The string number %1 is negative").arg(it.key()));
    addBytes(kindString, quint32(it.key()), QString(), it.value().toUtf8());
  }
  if (Set.Version)
    addBytes(kindVersion, 1, QStringLiteral("VERSION"), versionToJson(*Set.Version));

  QByteArray tail;
  putU32(tail, count);
  tail.append(dir);
  const quint64 dirOffset = written;
  // Example: a single 5-byte string gives written 5, a count plus one unnamed entry of 4 + 23 = 27
  // bytes, and a tableSize of 5 + 27 + 24 = 56. The reader then finds the directory at 5 with 56 -
  // 24 - 5 = 27 bytes.
  const quint64 tableSize = written + quint64(tail.size()) + quint64(kTrailerSize);
  putU64(tail, dirOffset);
  putU64(tail, tableSize);
  tail.append(kMagic, kMagicSize);
  if (Out.write(tail) != tail.size())
    cannotWrite(Out, target);
}

// QBuffer grows the array as it is written, so offsets count from the table's own first byte.
QByteArray BuildResourceTable(const TResourceSet &Set) {
  QByteArray table;
  QBuffer buffer(&table);
  buffer.open(QIODevice::WriteOnly);
  WriteResourceTable(Set, buffer);
  return table;
}

void WriteResourcesToExecutable(const QString &Source, const QString &Target,
                                const TResourceSet &Set) {
  QFile in(Source);
  if (!in.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(Source, in.errorString());
  const QFile::Permissions permissions = in.permissions();
  // The program's own bytes: all of them, or those before a table it already has, which is
  // replaced as a whole; its size must be believable before it is cut off.
  qint64 program = in.size();
  // An existing table is cut off, so writing again replaces it instead of stacking a second table.
  // tableStart refuses a trailer that does not fit the file.
  if (program >= kTrailerSize) {
    if (const std::optional<TTrailer> trailer =
            parseTrailer(readAt(in, program - kTrailerSize, kTrailerSize)))
      program = tableStart(Source, program, *trailer);
  }
  if (!in.seek(0))
    throw EFileError::CannotRead(Source, in.errorString());
  // The target is replaced only by commit, after the program and the table have both been written.
  TSafeFile out(Target);
  if (!out.open(QIODevice::WriteOnly))
    cannotWrite(out, Target);
  const qint64 copied = copyPieces(in, out, program);
  if (copied == -1)
    throw EFileError::CannotRead(Source, in.errorString());
  if (copied < 0)
    cannotWrite(out, Target);
  WriteResourceTable(Set, out);
  if (!out.commit())
    cannotWrite(out, Target);
  // The source's permissions are copied, so an executable program stays executable.
  if (!QFile::setPermissions(Target, permissions))
    throw EFileError(QStringLiteral("Cannot set the permissions of %1").arg(Target));
}
