/*
 * Reads one zip entry protected by the traditional PKWARE scheme without libzip deciphering it.
 * CanReadEnciphered decides whether an entry qualifies. ReadEncipheredEntry then reads the raw
 * bytes in 1 MiB pieces, deciphers them with the password's keys, drops the 12-byte header and
 * copies or inflates the rest into a buffer of the stated size. Every failure comes back as a
 * TEncipheredRead carrying a libzip error code and its text. Success requires the entry to end
 * exactly at the stated size and its CRC to match.
 */
#include "engine/core/ZipEnciphered.h"

#include "shared/util/uZipText.h"

#include <QString>
#include <algorithm>
#include <limits>
#include <memory>
#include <zlib.h>

namespace {

constexpr qsizetype kHeaderSize = 12; // the random header in front of the enciphered data
constexpr qsizetype kPiece = qsizetype(1) << 20;

// The three keys of the traditional protection.
class TTraditionalKeys {
public:
  // The keys start from fixed values, and each password byte then advances them.
  explicit TTraditionalKeys(const QByteArray &Password) : FTable(get_crc_table()) {
    for (char c : Password)
      update(quint8(c));
  }
  // The keys advance with each deciphered byte, so calls must follow the data in order. A second
  // call goes on where the first stopped.
  void decipher(char *Bytes, qsizetype Size) {
    // The keys live in locals for the loop: every byte depends on the one before.
    quint32 k0 = FKey0, k1 = FKey1, k2 = FKey2;
    for (qsizetype i = 0; i < Size; ++i) {
      const quint32 temp = (k2 | 2) & 0xFFFF;
      const quint8 plain = quint8(Bytes[i]) ^ quint8((temp * (temp ^ 1)) >> 8);
      Bytes[i] = char(plain);
      k0 = FTable[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
      k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
      k2 = FTable[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    FKey0 = k0;
    FKey1 = k1;
    FKey2 = k2;
  }

private:
  void update(quint8 c) {
    FKey0 = FTable[(FKey0 ^ c) & 0xFF] ^ (FKey0 >> 8);
    FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
    FKey2 = FTable[(FKey2 ^ (FKey1 >> 24)) & 0xFF] ^ (FKey2 >> 8);
  }
  const z_crc_t *FTable;
  quint32 FKey0 = 0x12345678u, FKey1 = 0x23456789u, FKey2 = 0x34567890u;
};

// When no Text is given, the message is the standard text for Error.
TEncipheredRead failed(int Error, const QString &Text = QString()) {
  TEncipheredRead r;
  r.Error = Error;
  r.Text = Text.isEmpty() ? ZipErrorText(Error) : Text;
  return r;
}

struct TInflateEnd {
  void operator()(z_stream *s) const { inflateEnd(s); }
};

} // namespace

// The stat must carry every field used below, and comp_size must at least hold the header.
bool CanReadEnciphered(const zip_stat_t &Stat) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                  ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return (Stat.valid & needed) == needed && Stat.encryption_method == ZIP_EM_TRAD_PKWARE &&
         (Stat.comp_method == ZIP_CM_DEFLATE || Stat.comp_method == ZIP_CM_STORE) &&
         Stat.comp_size >= zip_uint64_t(kHeaderSize) &&
         Stat.size < zip_uint64_t(std::numeric_limits<qsizetype>::max() / 2);
}

TEncipheredRead ReadEncipheredEntry(zip_t *Zip, zip_uint64_t Index, const zip_stat_t &Stat,
                                    const QByteArray &Password) {
  zip_file_t *file = zip_fopen_index(Zip, Index, ZIP_FL_ENCRYPTED);
  if (!file)
    return failed(zip_error_code_zip(zip_get_error(Zip)),
                  QString::fromLocal8Bit(zip_strerror(Zip)));
  // The deleter closes the entry on every return below.
  const auto closeFile = std::unique_ptr<zip_file_t, int (*)(zip_file_t *)>(file, zip_fclose);

  z_stream stream{};
  // Negative window bits make zlib read raw deflate data with no zlib header.
  if (Stat.comp_method == ZIP_CM_DEFLATE && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return failed(ZIP_ER_ZLIB);
  // For a stored entry the pointer is null, so inflateEnd runs only on an initialised stream.
  const std::unique_ptr<z_stream, TInflateEnd> endStream(
      Stat.comp_method == ZIP_CM_DEFLATE ? &stream : nullptr);

  TEncipheredRead result;
  result.Data = QByteArray(qsizetype(Stat.size), Qt::Uninitialized);
  qsizetype produced = 0;
  // A stored entry has no stream end to wait for, so only the byte count at 405 decides for it.
  bool ended = Stat.comp_method == ZIP_CM_STORE;
  TTraditionalKeys keys(Password);
  QByteArray piece(kPiece, Qt::Uninitialized);
  // This counts compressed bytes, the header included.
  zip_uint64_t left = Stat.comp_size;
  bool header = true;
  while (left > 0) {
    const zip_int64_t got =
        zip_fread(file, piece.data(), std::min<zip_uint64_t>(left, zip_uint64_t(kPiece)));
    // A read of zero before all comp_size bytes have come in means the entry is shorter than
    // stated, and is reported as ZIP_ER_EOF.
    if (got <= 0)
      return failed(got < 0 ? zip_error_code_zip(zip_file_get_error(file)) : ZIP_ER_EOF,
                    got < 0 ? QString::fromLocal8Bit(zip_file_strerror(file)) : QString());
    left -= zip_uint64_t(got);
    char *bytes = piece.data();
    qsizetype size = qsizetype(got);
    // The header is deciphered too, because the keys must advance over its bytes before the data
    // that follows.
    keys.decipher(bytes, size);
    if (header) {
      // libzip reads the header in pieces of its own; the first piece always holds it whole.
      if (size < kHeaderSize)
        return failed(ZIP_ER_INCONS);
      bytes += kHeaderSize;
      size -= kHeaderSize;
      header = false;
    }
    if (Stat.comp_method == ZIP_CM_STORE) {
      if (size > result.Data.size() - produced)
        return failed(ZIP_ER_INCONS);
      std::copy_n(bytes, size, result.Data.data() + produced);
      produced += size;
      continue;
    }
    stream.next_in = reinterpret_cast<Bytef *>(bytes);
    stream.avail_in = uInt(size);
    // Input left over once the stream has ended is not inflated.
    while (stream.avail_in > 0 && !ended) {
      // Output is given in pieces below 4 GiB, the most one call of inflate takes; once the
      // buffer is full, one spare byte tells whether the data runs on past the size given.
      const bool full = produced == result.Data.size();
      // For example, a 3 GiB entry is filled in 1 GiB steps. After the third step, a one-byte
      // spare stands in as the output.
      const qsizetype room = full ? 1 : std::min<qsizetype>(result.Data.size() - produced, 1 << 30);
      char spare = 0;
      stream.next_out = reinterpret_cast<Bytef *>(full ? &spare : result.Data.data() + produced);
      stream.avail_out = uInt(room);
      const int rc = inflate(&stream, Z_NO_FLUSH);
      const qsizetype wrote = room - qsizetype(stream.avail_out);
      // Output into the spare byte means the data runs past Stat.size.
      if (full && wrote > 0)
        return failed(ZIP_ER_INCONS);
      if (!full)
        produced += wrote;
      if (rc == Z_STREAM_END)
        ended = true;
      else if (rc != Z_OK)
        return failed(ZIP_ER_ZLIB);
    }
  }
  // A deflate stream must have reached its end, and both methods must have produced exactly
  // Stat.size bytes.
  if (!ended || produced != result.Data.size())
    return failed(ZIP_ER_INCONS);
  // The inner call yields zlib's starting CRC value.
  const uLong crc =
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(result.Data.constData()),
              z_size_t(result.Data.size()));
  if (crc != Stat.crc)
    return failed(ZIP_ER_CRC);
  return result;
}
