// The streams archive items are unpacked into: a memory stream of raw bytes for libraries, report
// archives and data blobs, and a string stream whose bytes are Windows-1251 text for scripts.
// A stream holds its item's bytes, or instead the means to read them from where they lie (an
// archive's entry), so that a long item read once from its start is never held whole.
#pragma once

#include "engine/archive/ZipArchive.h"
#include "platform/CodePage.h"

#include <QByteArray>
#include <QString>
#include <functional>

class TStream {
public:
  // Reads the item through, handing its bytes to the sink a piece at a time; false when the
  // sink stopped the reading. Errors of the reading are exceptions (EZipError).
  using TSource = std::function<bool(const TZipPieceSink &Sink)>;

  virtual ~TStream() = default;
  void Clear() {
    FBytes.clear();
    FSource = nullptr;
    Position = 0;
  }
  const QByteArray &Bytes() const { return FBytes; }
  void SetBytes(const QByteArray &Bytes) {
    FBytes = Bytes;
    FSource = nullptr;
    Position = 0;
  }
  // The item is read from Source when it is read, not held (Bytes() stays empty).
  void SetSource(TSource Source) {
    FBytes.clear();
    FSource = std::move(Source);
    Position = 0;
  }
  const TSource &Source() const { return FSource; }
  bool HasSource() const { return bool(FSource); }
  qint64 Size() const { return FBytes.size(); }
  qint64 Position = 0;

protected:
  QByteArray FBytes;
  TSource FSource;
};

// The source that reads entry Index of Zip, which must stay open while it is read.
inline TStream::TSource ZipEntrySource(const TZipArchive &Zip, int Index) {
  return [&Zip, Index](const TZipPieceSink &Sink) { return Zip.UnZipPieces(Index, Sink); };
}

class TMemoryStream : public TStream {};

class TStringStream : public TStream {
public:
  // The bytes read as Windows-1251 text.
  QString DataString() const { return FromCp1251(FBytes); }
  // Appends the text in Windows-1251 and leaves the position at the end.
  void WriteString(const QString &Text) {
    FBytes += ToCp1251(Text);
    Position = FBytes.size();
  }
};
