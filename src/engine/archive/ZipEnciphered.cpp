#include "engine/archive/ZipEnciphered.h"

#include "platform/Exceptions.h"
#include "shared/util/uZipText.h"

#include <QString>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

constexpr qsizetype kHeaderSize = 12; // the random header in front of the enciphered data
constexpr qsizetype kPiece = qsizetype(1) << 20;

// The tables the decipher loop reads, built once. The loop is one chain of dependent steps per
// byte (each key needs the byte before), so its speed is the length of that chain: the tables
// fold the checksum updates and the multiplications into as few dependent loads as they can.
// Measured (bench/archive decipher_bench, 64 MiB, an 8-core machine shared with other builds):
// 450 to 460 ms against the textbook loop's 650, 1.42 to 1.47 times as fast.
struct TDecipherTables {
  static constexpr quint32 kMultiplier = 134775813u;
  const z_crc_t *Crc;
  // The byte that deciphers the next one, by bits 2 to 15 of the third key (bit 1 is always
  // set and bit 0 does not change the product).
  quint8 Mask[1 << 14];
  // Bits 2 to 15 of each checksum entry, so that the mask's index for the next byte comes from
  // the entry and bits of the old third key known one step earlier.
  quint16 CrcMid[256];
  // The low byte of each checksum entry times the second key's multiplier, and the index whose
  // entry has a given low byte. The low byte of the checksum is linear in the index, so a byte
  // known early folds into the index instead of following the load.
  quint32 CrcLowTimes[256];
  quint8 CrcLowIndex[256];

  TDecipherTables() : Crc(get_crc_table()) {
    for (quint32 s = 0; s < (1u << 14); ++s) {
      const quint32 temp = (s << 2) | 2;
      Mask[s] = quint8((temp * (temp ^ 1)) >> 8);
    }
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
      const quint8 low = quint8(Crc[i] & 0xFF);
      // The CRC-32 table's low bytes are a permutation of the indexes: the folding needs it.
      TOVEK_ASSERT(!seen[low], QStringLiteral("ZipEnciphered: checksum table does not fold"));
      seen[low] = true;
      CrcLowIndex[low] = quint8(i);
      CrcLowTimes[i] = quint32(low) * kMultiplier;
      CrcMid[i] = quint16((Crc[i] >> 2) & 0x3FFF);
    }
  }
};

const TDecipherTables &decipherTables() {
  static const TDecipherTables tables;
  return tables;
}

// The three keys of the traditional protection.
class TTraditionalKeys {
public:
  explicit TTraditionalKeys(const QByteArray &Password) : FTables(decipherTables()) {
    for (char c : Password)
      update(quint8(c));
  }
  // The textbook loop: each byte deciphered by the third key, then the three keys updated by it.
  void decipherPlain(char *Bytes, qsizetype Size) {
    for (qsizetype i = 0; i < Size; ++i) {
      const quint32 temp = (FKey2 & 0xFFFF) | 2;
      const quint8 plain = quint8(Bytes[i]) ^ quint8((temp * (temp ^ 1)) >> 8);
      Bytes[i] = char(plain);
      update(plain);
    }
  }
  void decipher(char *Bytes, qsizetype Size) {
    const z_crc_t *crc = FTables.Crc;
    const quint8 *maskOf = FTables.Mask;
    const quint16 *crcMid = FTables.CrcMid;
    const quint32 *lowTimes = FTables.CrcLowTimes;
    const quint8 *lowIndex = FTables.CrcLowIndex;
    constexpr quint32 m = TDecipherTables::kMultiplier;
    quint32 k0 = FKey0, k1 = FKey1, k2 = FKey2;
    quint32 mask = maskOf[(k2 >> 2) & 0x3FFF];
    for (qsizetype i = 0; i < Size; ++i) {
      // Only the mask's path is serial: mask -> second key -> third key's index -> next mask.
      const quint32 cipher = quint8(Bytes[i]);
      const quint32 plain = cipher ^ mask;
      Bytes[i] = char(plain);
      // The low byte of the new first key times the multiplier, looked up by an index that
      // differs from the checksum's by the mask alone.
      const quint32 early = (k0 ^ cipher ^ lowIndex[(k0 >> 8) & 0xFF]) & 0xFF;
      k1 = k1 * m + 1 + lowTimes[early ^ mask];
      k0 = crc[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
      const quint32 index = (k2 & 0xFF) ^ (k1 >> 24);
      mask = maskOf[crcMid[index] ^ ((k2 >> 10) & 0x3FFF)];
      k2 = crc[index] ^ (k2 >> 8);
    }
    FKey0 = k0;
    FKey1 = k1;
    FKey2 = k2;
  }

private:
  void update(quint8 c) {
    const z_crc_t *crc = FTables.Crc;
    FKey0 = crc[(FKey0 ^ c) & 0xFF] ^ (FKey0 >> 8);
    FKey1 = (FKey1 + (FKey0 & 0xFF)) * TDecipherTables::kMultiplier + 1;
    FKey2 = crc[(FKey2 ^ (FKey1 >> 24)) & 0xFF] ^ (FKey2 >> 8);
  }
  const TDecipherTables &FTables;
  quint32 FKey0 = 0x12345678u, FKey1 = 0x23456789u, FKey2 = 0x34567890u;
};

TEncipheredRead failed(int Error, const QString &Text = QString()) {
  TEncipheredRead r;
  r.Error = Error;
  r.Text = !Text.isEmpty() || Error == ZipErLongerThanListed ? Text : ZipErrorText(Error);
  return r;
}

TEncipheredRead stopped() {
  TEncipheredRead r;
  r.Stopped = true;
  return r;
}

struct TInflateEnd {
  void operator()(z_stream *s) const { inflateEnd(s); }
};

// The entry's raw bytes read and deciphered a piece at a time, the random header cut from the
// first. A big entry is deciphered on a worker thread a few pieces ahead of the caller, who
// unpacks the pieces before meanwhile: deciphering is serial byte by byte, so the two overlap.
// Measured (bench/archive decipher_bench, read whole, the same machine): a 64 MiB entry that
// does not deflate 500 ms against 710 to 790 in turn (1.4 to 1.56 times as fast), a 96 MiB
// script that deflates to 16 MiB 470 to 540 ms against 580 to 670 (1.1 to 1.26 times).
// Only one thread at a time uses the entry's file.
class TDecipheredPieces {
public:
  enum TNext { Piece, End, Failed };

  TDecipheredPieces(zip_file_t *File, zip_uint64_t Size, const QByteArray &Password, bool Ahead)
      : FFile(File), FLeft(Size), FKeys(Password) {
    const bool ahead = Ahead && Size > zip_uint64_t(kAheadFrom);
    for (int i = 0; i < (ahead ? kSlots : 1); ++i)
      FSlots.push_back(TSlot{QByteArray(kPiece, Qt::Uninitialized)});
    if (ahead) {
      for (int i = 0; i < kSlots; ++i)
        FFree.push_back(i);
      FWorker = std::thread([this] { work(); });
    }
  }
  ~TDecipheredPieces() {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    if (FWorker.joinable())
      FWorker.join();
  }
  TDecipheredPieces(const TDecipheredPieces &) = delete;
  TDecipheredPieces &operator=(const TDecipheredPieces &) = delete;

  // The next piece into Bytes, valid until the next call; Failed with Error and Text set.
  TNext Next(QByteArrayView &Bytes) {
    if (!FWorker.joinable()) {
      if (!fill(FSlots[0]))
        return finish();
      Bytes = FSlots[0].view();
      return Piece;
    }
    std::unique_lock<std::mutex> lock(FLock);
    if (FHeld >= 0) {
      FFree.push_back(FHeld);
      FHeld = -1;
      FChanged.notify_all();
    }
    FChanged.wait(lock, [this] { return !FFilled.empty() || FDone; });
    if (FFilled.empty())
      return finish(); // the worker is done: its error, if any, is written and seen under the lock
    FHeld = FFilled.front();
    FFilled.pop_front();
    Bytes = FSlots[FHeld].view();
    return Piece;
  }

  int Error = ZIP_ER_OK;
  QString Text;

private:
  static constexpr int kSlots = 4;
  // A thread and its pieces' buffers cost more than a small entry gains. Asked to decipher
  // ahead with this lifted, binary entries of 512 KiB, 2 MiB and 3 MiB read whole took 2.7 to 3.4
  // times as long as read in turn in two runs (512 KiB 6.8 times in one beside a build; an entry
  // of exactly one piece, 1 MiB, 0.82 and 0.88 times, its read in turn slow of its own), against
  // 0.88 to 1.02 with it, where both sides read in turn (decipher_bench, its small entries, 7
  // rounds, a shared 8-core machine).
  static constexpr qsizetype kAheadFrom = 4 * kPiece;

  struct TSlot {
    QByteArray Bytes;
    qsizetype Offset = 0;
    qsizetype Size = 0;
    QByteArrayView view() const { return QByteArrayView(Bytes.constData() + Offset, Size); }
  };

  TNext finish() {
    if (FError == ZIP_ER_OK)
      return End;
    Error = FError;
    Text = FText;
    return Failed;
  }

  // Reads and deciphers the next piece; false at the end or, with FError set, on failure.
  bool fill(TSlot &Slot) {
    if (FLeft == 0)
      return false;
    const zip_int64_t got =
        zip_fread(FFile, Slot.Bytes.data(), std::min<zip_uint64_t>(FLeft, zip_uint64_t(kPiece)));
    if (got <= 0) {
      FError = got < 0 ? zip_error_code_zip(zip_file_get_error(FFile)) : ZIP_ER_EOF;
      if (got < 0)
        FText = QString::fromLocal8Bit(zip_file_strerror(FFile));
      return false;
    }
    FLeft -= zip_uint64_t(got);
    FKeys.decipher(Slot.Bytes.data(), qsizetype(got));
    Slot.Offset = 0;
    Slot.Size = qsizetype(got);
    if (FHeader) {
      // libzip reads the header in pieces of its own; the first piece always holds it whole.
      if (Slot.Size < kHeaderSize) {
        FError = ZIP_ER_INCONS;
        return false;
      }
      Slot.Offset = kHeaderSize;
      Slot.Size -= kHeaderSize;
      FHeader = false;
    }
    return true;
  }

  void work() {
    for (;;) {
      int slot = -1;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FStop || !FFree.empty(); });
        if (FStop)
          return;
        slot = FFree.front();
        FFree.pop_front();
      }
      const bool more = fill(FSlots[slot]);
      {
        const std::lock_guard<std::mutex> lock(FLock);
        if (more)
          FFilled.push_back(slot);
        else
          FDone = true;
      }
      FChanged.notify_all();
      if (!more)
        return;
    }
  }

  zip_file_t *FFile;
  zip_uint64_t FLeft;
  TTraditionalKeys FKeys;
  bool FHeader = true;
  int FError = ZIP_ER_OK; // written by the filling thread before it reports the end
  QString FText;
  std::vector<TSlot> FSlots;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<int> FFree;
  std::deque<int> FFilled;
  bool FDone = false;
  bool FStop = false;
  int FHeld = -1; // the slot the caller's last piece lies in
  std::thread FWorker;
};

// Where an entry's unpacked bytes go. Kept, the entry goes straight into one buffer of its size;
// checked only, every piece of it goes into the same room of one piece. The checksum follows
// the output piece by piece, while the piece is still in the cache.
class TEntryOutput {
public:
  TEntryOutput(qsizetype Size, bool Keep, const TZipPieceSink &Sink)
      : FSize(Size), FKeep(Keep), FSink(Sink),
        FRoom(Keep ? Size : std::min(Size, kPiece), Qt::Uninitialized),
        FCrc(crc32_z(0, nullptr, 0)) {}

  // Where the next bytes go, and how many fit there before the end of the entry or of the room.
  char *Next() { return FRoom.data() + offset(); }
  qsizetype Fits() const { return FKeep ? Left() : std::min(Left(), FRoom.size() - offset()); }
  qsizetype Left() const { return FSize - FProduced; }
  bool Full() const { return FProduced == FSize; }
  // Count bytes written at At; false when the sink stopped the reading.
  bool Wrote(const char *At, qsizetype Count) {
    FCrc = crc32_z(FCrc, reinterpret_cast<const Bytef *>(At), z_size_t(Count));
    FProduced += Count;
    return !FSink || Count == 0 || FSink(QByteArrayView(At, Count));
  }
  uLong Crc() const { return FCrc; }
  QByteArray Take() { return FKeep ? std::move(FRoom) : QByteArray(); }

private:
  qsizetype offset() const {
    return FKeep ? FProduced : (FRoom.isEmpty() ? 0 : FProduced % FRoom.size());
  }
  const qsizetype FSize;
  const bool FKeep;
  const TZipPieceSink &FSink;
  QByteArray FRoom;
  qsizetype FProduced = 0;
  uLong FCrc;
};

// What one piece of packed data gave.
enum class TFed { More, Ended, Stopped, Longer, Damaged };

// Copies a stored entry's Piece into Out.
TFed copyStored(QByteArrayView Piece, TEntryOutput &Out) {
  if (Piece.size() > Out.Left())
    return TFed::Longer;
  for (qsizetype done = 0; done < Piece.size();) {
    const qsizetype count = std::min(Piece.size() - done, Out.Fits());
    char *at = Out.Next();
    std::copy_n(Piece.data() + done, count, at);
    if (!Out.Wrote(at, count))
      return TFed::Stopped;
    done += count;
  }
  return TFed::More;
}

// Inflates Piece into Out until everything it holds is out: inflate takes a piece's last bytes
// into its own state before the output they stand for is written, so a piece whose input is
// taken may still owe output (the room filled up with more to come), and that output must be
// drawn before the next piece, or before the end when it was the last one.
TFed inflatePiece(z_stream &Stream, QByteArrayView Piece, TEntryOutput &Out) {
  Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Piece.data()));
  Stream.avail_in = uInt(Piece.size());
  for (;;) {
    // Output is given in pieces below 4 GiB, the most one call of inflate takes; once the
    // entry's size is reached, one spare byte tells whether the data runs on past it.
    const bool full = Out.Full();
    const qsizetype count = full ? 1 : std::min<qsizetype>(Out.Fits(), 1 << 30);
    char spare = 0;
    char *at = full ? &spare : Out.Next();
    Stream.next_out = reinterpret_cast<Bytef *>(at);
    Stream.avail_out = uInt(count);
    const int rc = inflate(&Stream, Z_NO_FLUSH);
    const qsizetype made = count - qsizetype(Stream.avail_out);
    if (full && made > 0)
      return TFed::Longer;
    if (!full && !Out.Wrote(at, made))
      return TFed::Stopped;
    if (rc == Z_STREAM_END)
      return TFed::Ended;
    // Nothing more to do without more input: what the piece held is out.
    if (rc == Z_BUF_ERROR && Stream.avail_in == 0)
      return TFed::More;
    if (rc != Z_OK)
      return TFed::Damaged;
    // Room left over with the input taken: inflate wrote all it could.
    if (Stream.avail_in == 0 && Stream.avail_out > 0)
      return TFed::More;
  }
}

} // namespace

void DecipherTraditional(const QByteArray &Password, char *Bytes, qsizetype Size, bool Folded) {
  TTraditionalKeys keys(Password);
  if (Folded)
    keys.decipher(Bytes, Size);
  else
    keys.decipherPlain(Bytes, Size);
}

bool CanReadEnciphered(const zip_stat_t &Stat) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                  ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return (Stat.valid & needed) == needed && Stat.encryption_method == ZIP_EM_TRAD_PKWARE &&
         (Stat.comp_method == ZIP_CM_DEFLATE || Stat.comp_method == ZIP_CM_STORE) &&
         Stat.comp_size >= zip_uint64_t(kHeaderSize) &&
         Stat.size < zip_uint64_t(std::numeric_limits<qsizetype>::max() / 2);
}

TEncipheredRead ReadEncipheredEntry(zip_t *Zip, zip_uint64_t Index, const zip_stat_t &Stat,
                                    const QByteArray &Password, bool Keep, bool Ahead,
                                    const TZipPieceSink &Sink) {
  zip_file_t *file = zip_fopen_index(Zip, Index, ZIP_FL_ENCRYPTED);
  if (!file)
    return failed(zip_error_code_zip(zip_get_error(Zip)),
                  QString::fromLocal8Bit(zip_strerror(Zip)));
  const auto closeFile = std::unique_ptr<zip_file_t, int (*)(zip_file_t *)>(file, zip_fclose);

  z_stream stream{};
  if (Stat.comp_method == ZIP_CM_DEFLATE && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return failed(ZIP_ER_ZLIB);
  const std::unique_ptr<z_stream, TInflateEnd> endStream(
      Stat.comp_method == ZIP_CM_DEFLATE ? &stream : nullptr);

  TEntryOutput out(qsizetype(Stat.size), Keep, Sink);
  bool ended = Stat.comp_method == ZIP_CM_STORE;
  // Declared after the file, so that the worker is stopped before the file is closed.
  TDecipheredPieces pieces(file, Stat.comp_size, Password, Ahead);
  QByteArrayView piece;
  for (;;) {
    const TDecipheredPieces::TNext step = pieces.Next(piece);
    if (step == TDecipheredPieces::Failed)
      return failed(pieces.Error, pieces.Text);
    if (step == TDecipheredPieces::End)
      break;
    if (Stat.comp_method == ZIP_CM_DEFLATE && ended)
      continue; // what follows the end of the deflated data is not the entry's
    const TFed fed = Stat.comp_method == ZIP_CM_STORE ? copyStored(piece, out)
                                                      : inflatePiece(stream, piece, out);
    if (fed == TFed::Stopped)
      return stopped();
    if (fed == TFed::Longer)
      return failed(ZipErLongerThanListed);
    if (fed == TFed::Damaged)
      return failed(ZIP_ER_ZLIB);
    ended = ended || fed == TFed::Ended;
  }
  if (!ended || !out.Full())
    return failed(ZIP_ER_INCONS);
  if (out.Crc() != Stat.crc)
    return failed(ZIP_ER_CRC);
  TEncipheredRead result;
  result.Data = out.Take();
  return result;
}
