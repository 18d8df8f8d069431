// The streams archive items are unpacked into: a memory stream of raw bytes for libraries, report
// archives and data blobs, and a string stream whose bytes are Windows-1251 text for scripts.
#pragma once

#include "platform/CodePage.h"

#include <QByteArray>
#include <QString>

class TStream {
public:
  virtual ~TStream() = default;
  void Clear() {
    FBytes.clear();
    Position = 0;
  }
  const QByteArray &Bytes() const { return FBytes; }
  void SetBytes(const QByteArray &Bytes) {
    FBytes = Bytes;
    Position = 0;
  }
  qint64 Size() const { return FBytes.size(); }
  qint64 Position = 0;

protected:
  QByteArray FBytes;
};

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
