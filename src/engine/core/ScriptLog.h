// The engine's log of a run: one entry per finished item (a script's output, its timing line,
// another executor's result), kept in a private temporary file instead of in memory, since a
// long script's output is as long as the script. The file has no name on disk once opened, so
// nothing is left behind whichever way the program ends.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>

class QTemporaryFile;

class TScriptLog {
public:
  TScriptLog();
  ~TScriptLog();
  TScriptLog(const TScriptLog &) = delete;
  TScriptLog &operator=(const TScriptLog &) = delete;

  qsizetype size() const { return FEntries.size(); }
  bool isEmpty() const { return FEntries.isEmpty(); }
  // The entry read back from the file.
  QString operator[](qsizetype Index) const;
  QString last() const { return (*this)[size() - 1]; }
  // Every entry, Separator between each two.
  QString join(QStringView Separator) const;
  using TSink = std::function<void(QStringView)>;
  // Hands every entry, each followed by Separator, to Sink in pieces of bounded size, so that
  // a long log is written out without being held whole.
  void ForEachPiece(QStringView Separator, const TSink &Sink) const;
  // Whether any entry holds more than blanks and line breaks.
  bool HasText() const { return FHasText; }
  // Writes out what is gathered and makes sure the file takes RoomChars more characters (then
  // gives the room back); an EFileError with the system's reason otherwise (a full disk).
  void CheckRoom(qint64 RoomChars = 32768);

  void append(const QString &Entry);
  void append(const QStringList &Entries);
  TScriptLog &operator<<(const QString &Entry) {
    append(Entry);
    return *this;
  }
  void clear();

  // An entry written piece by piece while it is produced (a script's output as it runs); it
  // counts as an entry once ended. No other entry is added while one is open.
  void BeginEntry();
  void AppendToEntry(QStringView Piece);
  void EndEntry();
  // Ends the open entry, if any, with what it holds: a write that failed inside it must not
  // leave it open for the next one.
  void EndOpenEntry() {
    if (IsEntryOpen())
      EndEntry();
  }
  bool IsEntryOpen() const { return FOpenStart >= 0; }
  // The open entry so far.
  QString OpenEntry() const;
  // Its length in characters, and its characters from From on in pieces of bounded size.
  qint64 OpenEntryLength() const;
  void ForEachOpenPiece(qint64 From, const TSink &Sink) const;

  // Opens an entry that starts as a repeat of the last one, for AppendToEntry to go on with.
  // The repeated part is not written again: a row of entries that each grow the one before
  // takes the room of the longest alone. Only while nothing was written after the last entry.
  bool LastEndsLog() const;
  void BeginGrowingLast();

private:
  struct TSpan {
    qint64 Offset = 0; // in bytes
    qint64 Length = 0; // in characters
  };
  void write(QStringView Text);
  void forEachPiece(const TSpan &Span, const TSink &Sink) const;
  void flushPending() const;
  // Writes Text to the file at byte At, at once.
  void writeAt(qint64 At, QStringView Text) const;
  QString read(const TSpan &Span) const;
  QTemporaryFile &file() const;

  mutable std::unique_ptr<QTemporaryFile> FFile;
  QList<TSpan> FEntries;
  // Bytes of the log, those still in FPending included.
  qint64 FSize = 0;
  mutable QString FPending;
  qint64 FOpenStart = -1;
  bool FHasText = false;
};
