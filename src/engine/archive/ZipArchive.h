// The ZIP archive component of the upgrade engine, over libzip: reads an archive from a file or
// from memory (entries enciphered with the traditional PKWARE password protection or plain) and
// writes one with every entry deflated and, when a password is given, enciphered.
#pragma once

#include "platform/Exceptions.h"
#include "shared/util/uZipHandle.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A damaged archive, a wrong password or an entry that cannot be read.
class EZipError : public Exception {
public:
  using Exception::Exception;
};

// The most bytes one entry is unpacked to. Every item of an upgrade ends up as one value or one
// statement on the database server, which takes none of 1 GiB or more; an entry whose directory
// gives more is refused before anything of it is read, so that a small archive cannot make the
// program take gigabytes of memory.
constexpr qint64 MaxZipEntrySize = qint64(1) << 30;

// Takes an entry's unpacked bytes a piece at a time as they come (the view is valid only during
// the call); false stops the reading.
using TZipPieceSink = std::function<bool(QByteArrayView Piece)>;

class TZipArchive {
public:
  TZipArchive();
  ~TZipArchive();
  TZipArchive(const TZipArchive &) = delete;
  TZipArchive &operator=(const TZipArchive &) = delete;

  // Closes the archive and forgets its file name and password.
  void ClearZip();
  void SetZipName(const QString &FileName);
  const QString &ZipName() const { return FZipName; }
  // The password of every enciphered entry, as raw bytes; held in memory only and wiped when
  // cleared. EZipError when it holds a zero byte (it could not be passed on whole).
  void SetPassword(const QByteArray &Password);

  // Reads the directory of the file named by SetZipName; EZipError when the file is missing,
  // is not a ZIP archive or is damaged.
  void ReadZip();
  // Reads the directory of an archive held in memory; the bytes are shared, not copied, and held
  // until the archive is cleared (moved in, they go with it). A name set with SetZipName is the
  // one its messages give.
  void ReadZipFromMemory(QByteArray Bytes);
  bool IsOpen() const { return FZip != nullptr; }

  int Count() const;
  // The entry's name as stored ("/" between levels).
  QString EntryName(int Index) const;
  // The file name part of the entry; empty for a directory entry.
  QString Filename(int Index) const;
  // The directory part in the archive component's form: "\" between levels and a trailing "\";
  // empty for an entry at the root.
  QString Pathname(int Index) const;
  // The entry's unpacked size as the archive's directory gives it.
  qint64 EntrySize(int Index) const;
  // The unpacked bytes of the entry; EZipError for a wrong password, damaged data, an entry
  // larger than MaxZipEntrySize (nothing is read then) or data that runs on past the size the
  // directory gives (nothing more is read then): memory never follows what the data claims.
  QByteArray UnZip(int Index) const;
  // Reads the entry through as UnZip does, keeping nothing of it (memory stays at one piece
  // whatever its size), so that damage is found before anything depends on it; the same errors.
  void CheckEntry(int Index) const;
  // Hands the entry's unpacked bytes to Sink a piece at a time as they are unpacked, so that
  // memory stays at one piece whatever the entry's size, until Sink returns false (then false).
  // The same errors as UnZip; damage only the CRC shows is found once the data ended, after
  // every piece went to Sink.
  bool UnZipPieces(int Index, const TZipPieceSink &Sink) const;

private:
  void Open(TZipHandle Handle);
  void CheckIndex(int Index) const;
  // UnZip, or CheckEntry without Keep, or UnZipPieces with Sink (then Stopped tells whether
  // Sink stopped the reading).
  QByteArray Read(int Index, bool Keep, const TZipPieceSink &Sink = {},
                  bool *Stopped = nullptr) const;
  // EZipError for entry Index that failed with the libzip error Code (Text tells more).
  [[noreturn]] void FailRead(int Index, int Code, const QString &Text) const;
  QString FZipName;
  QByteArray FPassword;
  QByteArray FMemory;
  TZipHandle FZip;
  QStringList FNames;
};

// One entry to write: a name with "/" between levels (a trailing "/" makes a directory entry)
// and its bytes, or the file they are read from while the archive is written (so that a big
// file is never held in memory).
struct TZipEntry {
  QString Name;
  QByteArray Data;
  QString SourceFile = {}; // when set, Data is not used
};

// Writes a new archive (an existing file is replaced) with the entries in the given order, every
// file entry deflated and, when Password is not empty, enciphered with the traditional PKWARE
// protection. EZipError on failure.
void WriteZipArchive(const QString &FileName, const QList<TZipEntry> &Entries,
                     const QByteArray &Password = QByteArray());

// The sum of the unpacked sizes of every entry of the archive file, as its directory records
// them (nothing is unpacked; enciphered entries need no password). EZipError when the file
// cannot be opened as an archive.
qint64 ZipUnpackedSize(const QString &FileName);

// Adds one entry, deflated, to the archive file, making the file when there is none; an entry
// of the same name is replaced and the others stay as they are. Name has "/" between levels.
// EZipError on failure; the file is then left as it was.
void AddZipEntry(const QString &FileName, const QString &Name, const QByteArray &Data);
// The same with the bytes of the file DataFile, read as the archive is written, never held whole.
void AddZipEntryFromFile(const QString &FileName, const QString &Name, const QString &DataFile);
