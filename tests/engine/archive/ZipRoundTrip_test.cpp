// Every item the archive writer packs, the reader gives back byte for byte: sizes around powers
// of two (a piece of output that fills its room exactly as the packed data runs out) and tails
// that deflate to almost nothing (one piece of packed data stands for many of output), enciphered
// and plain, read whole, in pieces and only checked.
#include "CaseName.h"
#include "TestFiles.h"
#include "engine/archive/ZipArchive.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

enum class TShape {
  CommentLines,    // one statement, then identical 65-byte comment lines, each with its CR LF
  CommentLastLine, // the same, the last comment line without a line end
  EmptyLines,      // CR LF only
  Noise,           // bytes that do not deflate
};

struct TRoundTripCase {
  const char *Title;
  TShape Shape;
  qsizetype Size;
};

void PrintTo(const TRoundTripCase &Case, std::ostream *Out) { *Out << Case.Title; }

// Exactly Size bytes of the shape: the lines repeat until the size is reached, the last one cut
// where it is.
QByteArray itemOf(TShape Shape, qsizetype Size) {
  if (Shape == TShape::Noise)
    return NoiseBytes(Size, 41);
  const QByteArray head =
      Shape == TShape::EmptyLines ? QByteArray() : "insert into t values (1);\r\n";
  const QByteArray line =
      Shape == TShape::EmptyLines ? QByteArray("\r\n") : QByteArray(63, '-') + "\r\n";
  QByteArray item(Size, Qt::Uninitialized);
  const qsizetype headSize = std::min(head.size(), Size);
  std::memcpy(item.data(), head.constData(), headSize);
  for (qsizetype at = headSize; at < Size; at += line.size())
    std::memcpy(item.data() + at, line.constData(), std::min(line.size(), Size - at));
  if (Shape == TShape::CommentLastLine && Size >= headSize + 2)
    item.replace(Size - 2, 2, "--");
  return item;
}

// True when the entry read in pieces gives Expected, each piece compared where it falls.
bool piecesMatch(const TZipArchive &Zip, const QByteArray &Expected) {
  qsizetype at = 0;
  bool same = true;
  const bool whole = Zip.UnZipPieces(0, [&](QByteArrayView Piece) {
    same = same && Piece.size() <= Expected.size() - at &&
           std::memcmp(Piece.data(), Expected.constData() + at, Piece.size()) == 0;
    at += Piece.size();
    return true;
  });
  return whole && same && at == Expected.size();
}

class ZipRoundTripTest : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(ZipRoundTripTest, ReadsBackWhatTheWriterPacked) {
  const TRoundTripCase &c = GetParam();
  const QByteArray item = itemOf(c.Shape, c.Size);
  ASSERT_EQ(item.size(), c.Size);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  for (const QByteArray &password : {QByteArray("p\xe0ss"), QByteArray()}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "enciphered");
    WriteZipArchive(file, {{QStringLiteral("Upd1.0.0.0.0/010_item.sql"), item}}, password);
    TZipArchive zip;
    zip.SetZipName(file);
    zip.SetPassword(password);
    zip.ReadZip();
    EXPECT_NO_THROW(zip.CheckEntry(0));
    bool inPieces = false, whole = false;
    EXPECT_NO_THROW(inPieces = piecesMatch(zip, item));
    EXPECT_NO_THROW(whole = zip.UnZip(0) == item);
    EXPECT_TRUE(inPieces);
    EXPECT_TRUE(whole);
  }
}

constexpr qsizetype MiB = qsizetype(1) << 20;

INSTANTIATE_TEST_SUITE_P(
    Items, ZipRoundTripTest,
    ::testing::Values(
        TRoundTripCase{"comment lines of one piece less a byte", TShape::CommentLines, MiB - 1},
        TRoundTripCase{"comment lines of one piece", TShape::CommentLines, MiB},
        TRoundTripCase{"comment lines of one piece and a byte", TShape::CommentLines, MiB + 1},
        TRoundTripCase{"comment lines of 32 MiB less a byte", TShape::CommentLines, 32 * MiB - 1},
        TRoundTripCase{"comment lines of 32 MiB", TShape::CommentLines, 32 * MiB},
        TRoundTripCase{"comment lines of 32 MiB and a byte", TShape::CommentLines, 32 * MiB + 1},
        TRoundTripCase{"comment lines of 64 MiB and a byte", TShape::CommentLines, 64 * MiB + 1},
        TRoundTripCase{"32 MiB ending in a comment", TShape::CommentLastLine, 32 * MiB},
        TRoundTripCase{"32 MiB and a byte ending in a comment", TShape::CommentLastLine,
                       32 * MiB + 1},
        TRoundTripCase{"empty lines of 32 MiB", TShape::EmptyLines, 32 * MiB},
        TRoundTripCase{"empty lines of 32 MiB and a byte", TShape::EmptyLines, 32 * MiB + 1},
        TRoundTripCase{"empty lines of 4 MiB and a byte", TShape::EmptyLines, 4 * MiB + 1},
        TRoundTripCase{"noise of one piece", TShape::Noise, MiB},
        TRoundTripCase{"noise of 4 MiB and a byte", TShape::Noise, 4 * MiB + 1},
        TRoundTripCase{"one byte", TShape::CommentLines, 1},
        TRoundTripCase{"nothing", TShape::CommentLines, 0}),
    CaseTitle());

} // namespace
