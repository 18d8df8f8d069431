// Entries enciphered with the traditional protection, read by the archive component's own
// decipher path: stored and deflated entries over many pieces come back byte for byte (and
// pass a check that keeps nothing), small ones read in turn and big ones deciphered ahead on a
// worker thread; changed bytes in an entry's data fail with the entry's name, also when the
// failure comes while the worker is still ahead and when the entry is only checked; an entry
// whose listing gives less than its data fails as such, and one whose listing gives more than
// any entry may hold is refused before it is read.
#include "CaseName.h"
#include "TestFiles.h"
#include "ZipListing.h"
#include "engine/archive/ZipArchive.h"
#include "engine/archive/ZipEnciphered.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <zip.h>

namespace {

const QByteArray kPassword = "p\xe0ss";

// Text that deflates to a small part of its size: one piece of input unpacks to many.
QByteArray repetitiveText() {
  QByteArray text;
  for (int i = 0; text.size() < (3 << 20); ++i)
    text += "insert into t values (" + QByteArray::number(i % 100) + ");\r\n";
  return text;
}

struct TEntry {
  const char *Name;
  QByteArray Data;
  zip_int32_t Method;
};

// An archive of the entries, each with its own method and enciphered, written by libzip itself.
void writeArchive(const QString &File, const QList<TEntry> &Entries) {
  int code = 0;
  zip_t *zip = zip_open(QFile::encodeName(File).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr);
  for (const TEntry &e : Entries) {
    zip_source_t *source = zip_source_buffer(zip, e.Data.constData(), e.Data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.Name, source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(zip, index, e.Method, 0), 0);
    ASSERT_EQ(zip_file_set_encryption(zip, index, ZIP_EM_TRAD_PKWARE, kPassword.constData()), 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

const QList<TEntry> kEntries = {
    {"stored.bin", NoiseBytes((2 << 20) + 5, 99), ZIP_CM_STORE},
    {"deflated.bin", NoiseBytes((2 << 20) + 6, 99), ZIP_CM_DEFLATE},
    {"text.sql", repetitiveText(), ZIP_CM_DEFLATE},
    {"empty-stored", QByteArray(), ZIP_CM_STORE},
    {"empty-deflated", QByteArray(), ZIP_CM_DEFLATE},
    // Past the size from which the entry is deciphered ahead.
    {"large-stored", NoiseBytes((9 << 20) + 7, 99), ZIP_CM_STORE},
    {"large-deflated", NoiseBytes((9 << 20) + 1, 99), ZIP_CM_DEFLATE},
};

// Entry read with UnZipPieces, its pieces joined; Largest: the largest piece.
// Opens File, enciphered with the test's password, in Zip.
void openEnciphered(TZipArchive &Zip, const QString &File) {
  Zip.SetZipName(File);
  Zip.SetPassword(kPassword);
  Zip.ReadZip();
}

QByteArray piecesOf(const TZipArchive &Zip, int Entry, qsizetype *Largest = nullptr) {
  QByteArray joined;
  qsizetype largest = 0;
  const bool whole = Zip.UnZipPieces(Entry, [&](QByteArrayView Piece) {
    joined.append(Piece);
    largest = std::max(largest, Piece.size());
    return true;
  });
  if (Largest)
    *Largest = largest;
  return whole ? joined : QByteArray("stopped");
}

TEST(ZipEnciphered, StoredAndDeflatedEntriesComeBackWhole) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  writeArchive(file, kEntries);
  TZipArchive zip;
  openEnciphered(zip, file);
  ASSERT_EQ(zip.Count(), kEntries.size());
  for (int i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(kEntries[i].Name);
    EXPECT_TRUE(zip.UnZip(i) == kEntries[i].Data);
    EXPECT_NO_THROW(zip.CheckEntry(i));
    // Read in pieces, no piece larger than the room one piece takes.
    qsizetype largest = 0;
    EXPECT_TRUE(piecesOf(zip, i, &largest) == kEntries[i].Data);
    EXPECT_LE(largest, qsizetype(1) << 20);
  }
}

// A reader of pieces that stops (its sink says so, or leaves by an exception, as a run that was
// interrupted does) ends the entry's reading there, the worker that deciphers ahead included:
// the same entry reads whole afterwards.
TEST(ZipEnciphered, PiecesStopWhereTheirReaderStops) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  writeArchive(file, kEntries);
  TZipArchive zip;
  openEnciphered(zip, file);
  for (const int entry : {0, 1, 2, 5, 6}) {
    SCOPED_TRACE(kEntries[entry].Name);
    for (const bool throws : {false, true}) {
      int pieces = 0;
      qsizetype taken = 0;
      const auto stopAtFirst = [&](QByteArrayView Piece) {
        ++pieces;
        taken += Piece.size();
        if (throws)
          throw std::runtime_error("stopped");
        return false;
      };
      if (throws)
        EXPECT_THROW(zip.UnZipPieces(entry, stopAtFirst), std::runtime_error);
      else
        EXPECT_FALSE(zip.UnZipPieces(entry, stopAtFirst));
      EXPECT_EQ(pieces, 1);
      EXPECT_LT(taken, kEntries[entry].Data.size());
      EXPECT_TRUE(piecesOf(zip, entry) == kEntries[entry].Data);
    }
  }
}

// The bytes of an archive of kEntries.
QByteArray archiveBytes(const QTemporaryDir &Dir) {
  const QString file = Dir.filePath(QStringLiteral("original.zip"));
  writeArchive(file, kEntries);
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages with which entry Entry of the archive of these bytes fails when unpacked and when
// only checked ("no error" for a read that passed).
QStringList failures(const QTemporaryDir &Dir, const QByteArray &Bytes, int Entry,
                     qint64 *Listed = nullptr) {
  const QString file = Dir.filePath(QStringLiteral("changed.zip"));
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(Bytes) != Bytes.size())
    return {QStringLiteral("cannot write the archive")};
  out.close();
  TZipArchive zip;
  openEnciphered(zip, file);
  if (Listed)
    *Listed = zip.EntrySize(Entry);
  QStringList messages;
  // Unpacked, checked, and read in pieces.
  for (const int read : {0, 1, 2}) {
    try {
      if (read == 0)
        zip.UnZip(Entry);
      else if (read == 1)
        zip.CheckEntry(Entry);
      else
        zip.UnZipPieces(Entry, [](QByteArrayView) { return true; });
      messages.append(QStringLiteral("no error"));
    } catch (const EZipError &e) {
      messages.append(e.Message());
    }
  }
  return messages;
}

TEST(ZipEnciphered, ChangedBytesInAnEntryFailWithItsName) {
  QTemporaryDir dir;
  const QByteArray original = archiveBytes(dir);
  // Bytes well inside an entry's data, which follows its name in the local header. 70 KiB
  // always take in the head of a deflated block (random data is stored in blocks of at most
  // 64 KiB), so inflate fails there, long before the worker reaches the end.
  // A stored entry's data is checked by its CRC alone, which the protection's message names
  // with a wrong password; a deflated one fails in unpacking as the archive being damaged.
  const QString crc = QStringLiteral("Невірний пароль архіву або архів пошкоджено");
  const QString unpacking = QStringLiteral("не читається");
  const struct {
    int Entry;
    qsizetype At;
    qsizetype Length;
    QString Says;
  } cases[] = {{0, (1 << 20) + 3, 16, crc},       {1, (1 << 20) + 3, 16, unpacking},
               {2, 2000, 16, unpacking},          {5, (5 << 20) + 3, 16, crc},
               {6, (7 << 20) + 3, 16, unpacking}, {6, (1 << 20), 70 << 10, unpacking}};
  for (const auto &c : cases) {
    const char *name = kEntries[c.Entry].Name;
    SCOPED_TRACE(testing::Message() << name << " at " << c.At);
    QByteArray bytes = original;
    const qsizetype at = bytes.indexOf(name) + c.At;
    for (qsizetype i = at; i < at + c.Length; ++i)
      bytes[i] = char(~bytes[i]);
    // Unpacked, checked without keeping anything, and read in pieces.
    for (const QString &message : failures(dir, bytes, c.Entry)) {
      EXPECT_TRUE(message.contains(QStringLiteral("пошкоджено"))) << message.toStdString();
      EXPECT_TRUE(message.contains(c.Says)) << message.toStdString();
      EXPECT_TRUE(message.contains(QString::fromLatin1(name))) << message.toStdString();
    }
  }
}

TEST(ZipEnciphered, AListingThatUnderstatesOrExceedsTheBoundIsToldAsSuch) {
  QTemporaryDir dir;
  const QByteArray original = archiveBytes(dir);
  const QString longer = QStringLiteral("більший, ніж вказано в каталозі архіву");
  const QString tooBig = QStringLiteral("завеликий");
  const struct {
    int Entry;
    quint32 Listed;
    QString Says;
  } cases[] = {{0, 4096, longer},
               {1, 4096, longer},
               {2, 1, longer},
               {6, (1 << 20) + 1, longer},
               {3, quint32(MaxZipEntrySize) + 1, tooBig},
               {6, quint32(MaxZipEntrySize) + 1, tooBig}};
  for (const auto &c : cases) {
    const char *name = kEntries[c.Entry].Name;
    SCOPED_TRACE(testing::Message() << name << " listed as " << c.Listed);
    QByteArray bytes = original;
    ASSERT_EQ(SetListedSize(bytes, name, c.Listed), 1);
    qint64 listed = -1;
    for (const QString &message : failures(dir, bytes, c.Entry, &listed)) {
      EXPECT_TRUE(message.contains(c.Says)) << message.toStdString();
      EXPECT_FALSE(message.contains(QStringLiteral("пароль"))) << message.toStdString();
      EXPECT_TRUE(message.contains(QString::fromLatin1(name))) << message.toStdString();
    }
    EXPECT_EQ(listed, c.Listed);
  }
}

// The folded tables the entries are deciphered with against the textbook loop, one key update
// after another: every password and length gives the same bytes. The reading tests above prove
// the folded path against archives libzip enciphered; this keeps the benchmark's peer honest and
// catches a fold that goes wrong for a byte value those archives happen not to hold.
struct TFoldCase {
  const char *Title;
  QByteArray Password;
  qsizetype Size;
};

void PrintTo(const TFoldCase &Case, std::ostream *Out) { *Out << Case.Title; }

class DecipherFoldTest : public ::testing::TestWithParam<TFoldCase> {};

TEST_P(DecipherFoldTest, GivesTheTextbookLoopsBytes) {
  const TFoldCase &c = GetParam();
  const QByteArray source = NoiseBytes(c.Size, 99);
  QByteArray folded = source, plain = source;
  DecipherTraditional(c.Password, folded.data(), folded.size(), true);
  DecipherTraditional(c.Password, plain.data(), plain.size(), false);
  EXPECT_EQ(folded, plain);
  if (c.Size > 64) {
    EXPECT_NE(folded, source) << "nothing was deciphered";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, DecipherFoldTest,
    ::testing::Values(TFoldCase{"no password, one piece and more", QByteArray(), (1 << 20) + 3},
                      TFoldCase{"bytes above 127 in the password", kPassword, (1 << 20) + 3},
                      TFoldCase{"a long password", QByteArray(300, 'k'), 4096 + 7},
                      TFoldCase{"no bytes at all", kPassword, 0},
                      TFoldCase{"one byte", kPassword, 1},
                      TFoldCase{"the random header alone", kPassword, 12}),
    CaseTitle());

} // namespace
