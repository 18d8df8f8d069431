#include "engine/archive/ZipArchive.h"

#include "engine/archive/ZipEnciphered.h"
#include "shared/util/uZipText.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <functional>
#include <limits>
#include <utility>
#include <zip.h>

namespace {

// The largest archive file ReadZip holds in memory whole: an archive of many small items, where
// the seeks count; one with big items is read in place, so that memory follows its largest item.
constexpr qint64 MaxArchiveReadWhole = qint64(16) << 20;

void wipe(QByteArray &bytes) {
  if (!bytes.isEmpty())
    bytes.fill('\0');
  bytes.clear();
}

// Why an archive could not be opened. libzip says "File already exists" of an archive in which
// two members have one name (which one of them would an item be?); said here as what it is,
// with the name, which an opening that allows such twins (Loose) finds.
QString openErrorText(int Code, const std::function<zip_t *()> &Loose) {
  if (Code != ZIP_ER_EXISTS)
    return ZipErrorText(Code);
  QString twin;
  if (const TZipHandle handle{Loose()}) {
    QSet<QByteArray> seen;
    const zip_int64_t count = zip_get_num_entries(handle.get(), 0);
    for (zip_int64_t i = 0; i < count && twin.isEmpty(); ++i) {
      const char *name = zip_get_name(handle.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
      if (name && seen.contains(QByteArray(name)))
        twin = DecodeZipName(name);
      else if (name)
        seen.insert(QByteArray(name));
    }
  }
  return twin.isEmpty()
             ? QStringLiteral("архів пошкоджено: у ньому кілька елементів з однаковою назвою")
             : QStringLiteral("архів пошкоджено: у ньому кілька елементів з назвою \"%1\"")
                   .arg(twin);
}

} // namespace

TZipArchive::TZipArchive() = default;

TZipArchive::~TZipArchive() { ClearZip(); }

void TZipArchive::ClearZip() {
  FZip.reset();
  FNames.clear();
  FMemory.clear();
  FZipName.clear();
  wipe(FPassword);
}

void TZipArchive::SetZipName(const QString &FileName) { FZipName = FileName; }

void TZipArchive::SetPassword(const QByteArray &Password) {
  if (Password.contains('\0'))
    throw EZipError(QStringLiteral("Пароль архіву містить нульовий байт"));
  wipe(FPassword);
  FPassword = Password;
  FPassword.detach();
  if (FZip)
    zip_set_default_password(FZip.get(), FPassword.isEmpty() ? nullptr : FPassword.constData());
}

void TZipArchive::ReadZip() {
  // An archive of moderate size is read whole and its entries taken from memory: libzip reading
  // a file seeks it several times for every entry it opens. A file that cannot be read so is
  // left to libzip, which tells why.
  {
    QFile file(FZipName);
    const qint64 size = file.size();
    if (size > 0 && size <= MaxArchiveReadWhole && file.open(QIODevice::ReadOnly)) {
      QByteArray bytes = file.readAll();
      if (file.error() == QFileDevice::NoError && bytes.size() == size) {
        ReadZipFromMemory(std::move(bytes));
        return;
      }
    }
  }
  FZip.reset();
  FMemory.clear();
  int code = 0;
  QByteArray path = QFile::encodeName(FZipName);
  struct zip *handle = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!handle) {
    const QString why = openErrorText(code, [&path] {
      int ignored = 0;
      return zip_open(path.constData(), ZIP_RDONLY, &ignored);
    });
    throw EZipError(QStringLiteral("Не вдалося відкрити архів \"%1\": %2").arg(FZipName, why));
  }
  Open(TZipHandle(handle));
}

void TZipArchive::ReadZipFromMemory(QByteArray Bytes) {
  FZip.reset();
  // Held without a copy: a buffer shared with the caller is never written in place, so libzip
  // reads the same bytes until the archive is cleared.
  FMemory = std::move(Bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(FMemory.constData(), FMemory.size(), 0, &error);
  struct zip *handle = nullptr;
  if (source) {
    handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!handle)
      zip_source_free(source);
  }
  if (!handle) {
    const QString text = openErrorText(zip_error_code_zip(&error), [this]() -> zip_t * {
      zip_error_t looseError;
      zip_error_init(&looseError);
      zip_source_t *loose =
          zip_source_buffer_create(FMemory.constData(), FMemory.size(), 0, &looseError);
      zip_t *opened = loose ? zip_open_from_source(loose, ZIP_RDONLY, &looseError) : nullptr;
      if (loose && !opened)
        zip_source_free(loose);
      zip_error_fini(&looseError);
      return opened;
    });
    zip_error_fini(&error);
    FMemory.clear();
    if (FZipName.isEmpty())
      throw EZipError(QStringLiteral("Не вдалося відкрити архів: %1").arg(text));
    throw EZipError(QStringLiteral("Не вдалося відкрити архів \"%1\": %2").arg(FZipName, text));
  }
  zip_error_fini(&error);
  Open(TZipHandle(handle));
}

void TZipArchive::Open(TZipHandle Handle) {
  FZip = std::move(Handle);
  FNames.clear();
  zip_int64_t count = zip_get_num_entries(FZip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char *name = zip_get_name(FZip.get(), i, ZIP_FL_ENC_RAW);
    FNames.append(name ? DecodeZipName(name) : QString());
  }
  zip_set_default_password(FZip.get(), FPassword.isEmpty() ? nullptr : FPassword.constData());
}

int TZipArchive::Count() const { return FNames.size(); }

void TZipArchive::CheckIndex(int Index) const {
  TOVEK_ASSERT(Index >= 0 && Index < FNames.size(),
               QStringLiteral("TZipArchive: entry index %1 out of range").arg(Index));
}

QString TZipArchive::EntryName(int Index) const {
  CheckIndex(Index);
  return FNames.at(Index);
}

QString TZipArchive::Filename(int Index) const {
  const QString name = EntryName(Index);
  return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TZipArchive::Pathname(int Index) const {
  const QString name = EntryName(Index);
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  if (slash < 0)
    return QString();
  QString path = name.left(slash + 1);
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return path;
}

[[noreturn]] void TZipArchive::FailRead(int Index, int Code, const QString &Text) const {
  if (Code == ZipErLongerThanListed)
    throw EZipError(QStringLiteral("Архів пошкоджено: елемент \"%1\" більший, ніж вказано в "
                                   "каталозі архіву (%2 байт)")
                        .arg(FNames.at(Index))
                        .arg(EntrySize(Index)));
  if (Code == ZIP_ER_WRONGPASSWD || Code == ZIP_ER_NOPASSWD)
    throw EZipError(QStringLiteral("Невірний пароль архіву: елемент \"%1\" не розшифровано")
                        .arg(FNames.at(Index)));
  // A wrong password passes the one-byte check of the traditional protection once in 256
  // tries; the CRC of the unpacked data then fails.
  if (Code == ZIP_ER_CRC && !FPassword.isEmpty())
    throw EZipError(QStringLiteral("Невірний пароль архіву або архів пошкоджено: елемент \"%1\"")
                        .arg(FNames.at(Index)));
  throw EZipError(QStringLiteral("Архів пошкоджено: елемент \"%1\" не читається: %2")
                      .arg(FNames.at(Index), Text));
}

qint64 TZipArchive::EntrySize(int Index) const {
  CheckIndex(Index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(FZip.get(), zip_uint64_t(Index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE))
    FailRead(Index, ZIP_ER_INCONS, QString::fromLocal8Bit(zip_strerror(FZip.get())));
  return stat.size > zip_uint64_t(std::numeric_limits<qint64>::max())
             ? std::numeric_limits<qint64>::max()
             : qint64(stat.size);
}

QByteArray TZipArchive::UnZip(int Index) const { return Read(Index, true); }

void TZipArchive::CheckEntry(int Index) const { Read(Index, false); }

bool TZipArchive::UnZipPieces(int Index, const TZipPieceSink &Sink) const {
  bool stopped = false;
  Read(Index, false, Sink, &stopped);
  return !stopped;
}

QByteArray TZipArchive::Read(int Index, bool Keep, const TZipPieceSink &Sink, bool *Stopped) const {
  const qint64 size = EntrySize(Index);
  if (size > MaxZipEntrySize)
    throw EZipError(QStringLiteral("Елемент \"%1\" архіву завеликий: %2 байт після розпакування, "
                                   "найбільше допустимо %3 байт")
                        .arg(FNames.at(Index))
                        .arg(size)
                        .arg(MaxZipEntrySize));
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_stat_index(FZip.get(), zip_uint64_t(Index), 0, &stat); // EntrySize read it already
  const bool enciphered = !FPassword.isEmpty() && CanReadEnciphered(stat);
  // Opening the entry checks the password the way libzip tells a wrong one. An entry read
  // below without libzip's layers is opened for the check alone, deciphered but still packed,
  // so that libzip sets up no unpacking for it.
  zip_file_t *file = zip_fopen_index(FZip.get(), Index, enciphered ? ZIP_FL_COMPRESSED : 0);
  if (!file)
    FailRead(Index, zip_error_code_zip(zip_get_error(FZip.get())),
             QString::fromLocal8Bit(zip_strerror(FZip.get())));
  if (enciphered) {
    zip_fclose(file);
    TEncipheredRead read =
        ReadEncipheredEntry(FZip.get(), zip_uint64_t(Index), stat, FPassword, Keep, true, Sink);
    if (read.Error != ZIP_ER_OK)
      FailRead(Index, read.Error, read.Text);
    if (Stopped)
      *Stopped = read.Stopped;
    return std::move(read.Data);
  }
  // The sink may leave by an exception (the run it feeds was stopped): the entry is closed then
  // too.
  const auto closeFile = qScopeGuard([&file] {
    if (file)
      zip_fclose(std::exchange(file, nullptr));
  });
  // Kept, the bytes go straight into one buffer of the entry's size; checked only, every piece
  // goes into the same room. libzip checks the size and the CRC only once the data ends, so a
  // spare read past the size tells at once whether the data runs on past it.
  constexpr qsizetype piece = qsizetype(1) << 20;
  QByteArray data(Keep ? qsizetype(size) : std::min(qsizetype(size), piece), Qt::Uninitialized);
  qint64 filled = 0;
  char spare[4096];
  for (;;) {
    const bool full = filled == size;
    char *at = full ? spare : Keep ? data.data() + filled : data.data();
    const zip_uint64_t room = full   ? sizeof spare
                              : Keep ? zip_uint64_t(size - filled)
                                     : zip_uint64_t(std::min<qint64>(size - filled, data.size()));
    const zip_int64_t got = zip_fread(file, at, room);
    if (got < 0) {
      const int code = zip_error_code_zip(zip_file_get_error(file));
      const QString text = QString::fromLocal8Bit(zip_file_strerror(file));
      zip_fclose(std::exchange(file, nullptr));
      FailRead(Index, code, text);
    }
    if (got == 0)
      break;
    if (full) {
      zip_fclose(std::exchange(file, nullptr));
      FailRead(Index, ZipErLongerThanListed, QString());
    }
    filled += got;
    if (Sink && !Sink(QByteArrayView(at, got))) {
      zip_fclose(std::exchange(file, nullptr));
      if (Stopped)
        *Stopped = true;
      return QByteArray();
    }
  }
  zip_fclose(std::exchange(file, nullptr));
  if (!Keep)
    return QByteArray();
  data.truncate(qsizetype(filled));
  return data;
}

void WriteZipArchive(const QString &FileName, const QList<TZipEntry> &Entries,
                     const QByteArray &Password) {
  if (Password.contains('\0'))
    throw EZipError(QStringLiteral("Пароль архіву містить нульовий байт"));
  int code = 0;
  QByteArray path = QFile::encodeName(FileName);
  TZipHandle zip{zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code)};
  if (!zip)
    throw EZipError(
        QStringLiteral("Не вдалося створити архів \"%1\": %2").arg(FileName, ZipErrorText(code)));
  zip_t *const handle = zip.get();
  auto fail = [&](const QString &what) {
    QString text = QString::fromLocal8Bit(zip_strerror(handle));
    zip.reset();
    QFile::remove(FileName);
    throw EZipError(
        QStringLiteral("Не вдалося записати архів \"%1\" (%2): %3").arg(FileName, what, text));
  };
  for (const TZipEntry &entry : Entries) {
    QByteArray name = entry.Name.toUtf8();
    if (entry.Name.endsWith(QLatin1Char('/'))) {
      if (zip_dir_add(handle, name.constData(), ZIP_FL_ENC_UTF_8) < 0)
        fail(entry.Name);
      continue;
    }
    // libzip reads the data when the archive is closed, so the bytes must live until then; a
    // file is read from there a piece at a time.
    zip_source_t *source =
        entry.SourceFile.isEmpty()
            ? zip_source_buffer(handle, entry.Data.constData(), entry.Data.size(), 0)
            : zip_source_file(handle, QFile::encodeName(entry.SourceFile).constData(), 0, 0);
    if (!source)
      fail(entry.Name);
    const zip_int64_t index = zip_file_add(handle, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail(entry.Name);
    }
    if (zip_set_file_compression(handle, index, ZIP_CM_DEFLATE, 9) != 0)
      fail(entry.Name);
    if (!Password.isEmpty() &&
        zip_file_set_encryption(handle, index, ZIP_EM_TRAD_PKWARE, Password.constData()) != 0)
      fail(entry.Name);
  }
  if (!CloseZip(zip))
    fail(QStringLiteral("close"));
}

qint64 ZipUnpackedSize(const QString &FileName) {
  int code = 0;
  const TZipHandle zip{zip_open(QFile::encodeName(FileName).constData(), ZIP_RDONLY, &code)};
  if (!zip)
    throw EZipError(
        QStringLiteral("Не вдалося відкрити архів \"%1\": %2").arg(FileName, ZipErrorText(code)));
  zip_t *const handle = zip.get();
  qint64 total = 0;
  const zip_int64_t count = zip_get_num_entries(handle, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handle, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
      total += qint64(stat.size);
  }
  return total;
}

namespace {

// Adds the entry whose bytes MakeSource hands to libzip (read at zip_close); see AddZipEntry.
void addZipEntry(const QString &FileName, const QString &Name,
                 const std::function<zip_source_t *(zip_t *)> &MakeSource) {
  int code = 0;
  TZipHandle zip{zip_open(QFile::encodeName(FileName).constData(), ZIP_CREATE, &code)};
  if (!zip)
    throw EZipError(
        QStringLiteral("Не вдалося відкрити архів \"%1\": %2").arg(FileName, ZipErrorText(code)));
  // Nothing reaches the file before zip_close, and libzip writes it through a temporary file
  // renamed at the end: a failure leaves the file as it was.
  zip_t *const handle = zip.get();
  auto fail = [&](const QString &What) {
    const QString text = QString::fromLocal8Bit(zip_strerror(handle));
    zip.reset();
    throw EZipError(
        QStringLiteral("Не вдалося записати архів \"%1\" (%2): %3").arg(FileName, What, text));
  };
  const QByteArray name = Name.toUtf8();
  zip_source_t *source = MakeSource(handle);
  if (!source)
    fail(Name);
  const zip_int64_t index =
      zip_file_add(handle, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    fail(Name);
  }
  // zlib's own default level: a log member of 100 MiB of comment lines deflated in 0.54 s at it
  // against 1.71 s at the highest, for 4.88 MiB against 4.80.
  if (zip_set_file_compression(handle, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0)
    fail(Name);
  if (!CloseZip(zip))
    fail(Name);
}

} // namespace

void AddZipEntry(const QString &FileName, const QString &Name, const QByteArray &Data) {
  // libzip reads the bytes at zip_close, which comes before Data goes out of scope.
  addZipEntry(FileName, Name, [&Data](zip_t *Handle) {
    return zip_source_buffer(Handle, Data.constData(), zip_uint64_t(Data.size()), 0);
  });
}

void AddZipEntryFromFile(const QString &FileName, const QString &Name, const QString &DataFile) {
  addZipEntry(FileName, Name, [&DataFile](zip_t *Handle) {
    return zip_source_file(Handle, QFile::encodeName(DataFile).constData(), 0, -1);
  });
}
