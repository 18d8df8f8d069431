#include "engine/core/ScriptLog.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>

namespace {

// Characters read back at a time when a log is written out piece by piece.
constexpr qint64 PieceChars = qint64(1) << 20;
// Characters gathered in memory before they are written.
constexpr qsizetype PendingChars = 32768;

} // namespace

TScriptLog::TScriptLog() = default;

TScriptLog::~TScriptLog() = default;

QTemporaryFile &TScriptLog::file() const {
  if (!FFile) {
    auto file = std::make_unique<QTemporaryFile>(TempRoot() + QStringLiteral("/tovek-log-XXXXXX"));
    if (!file->open())
      throw EFileError(QStringLiteral("Не вдалося створити файл журналу виконання \"%1\": %2")
                           .arg(file->fileTemplate(), file->errorString()));
    // Only the open file is needed: without a name nothing is left behind, even when the
    // program is killed.
    file->setAutoRemove(false);
    QFile::remove(file->fileName());
    FFile = std::move(file);
  }
  return *FFile;
}

void TScriptLog::write(QStringView Text) {
  if (!FHasText)
    FHasText = std::any_of(Text.begin(), Text.end(), [](QChar c) { return !c.isSpace(); });
  // Short pieces (a script's output lines) gather in memory and go to the file together. A
  // long one (the echo of a statement written on one line) goes straight to the file after
  // them: gathered, it would be held once more, and the room it took kept for the whole run.
  if (Text.size() < PendingChars) {
    FPending += Text;
    FSize += Text.size() * qint64(sizeof(QChar));
    if (FPending.size() >= PendingChars)
      flushPending();
    return;
  }
  flushPending();
  writeAt(FSize, Text);
  FSize += Text.size() * qint64(sizeof(QChar));
}

void TScriptLog::writeAt(qint64 At, QStringView Text) const {
  QTemporaryFile &log = file();
  const qint64 bytes = Text.size() * qint64(sizeof(QChar));
  // Flushed at once: a write the file cannot take (a full disk, a file-size limit) must fail
  // here, with the system's reason, and not as a short read of the log later on. The file
  // object's own text is "Unknown error" when the write stops part-way.
  errno = 0;
  if ((log.pos() != At && !log.seek(At)) ||
      log.write(reinterpret_cast<const char *>(Text.data()), bytes) != bytes || !log.flush()) {
    const QString reason = errno != 0 ? SystemErrorText(errno) : log.errorString();
    // The file has no name left: its folder tells the user which disk to free.
    const QString folder = QFileInfo(log.fileTemplate()).absolutePath();
    throw EFileError(
        QStringLiteral("Не вдалося записати журнал виконання (тимчасовий файл у теці %1): %2")
            .arg(folder, WriteFailureReason(log.fileTemplate(), reason)));
  }
}

void TScriptLog::flushPending() const {
  if (FPending.isEmpty())
    return;
  writeAt(FSize - FPending.size() * qint64(sizeof(QChar)), FPending);
  FPending.resize(0);
}

void TScriptLog::CheckRoom(qint64 RoomChars) {
  flushPending();
  // Blanks past the end, written and synced, then cut off again: a disk that cannot take them
  // fails here, before the caller starts what it could not log.
  writeAt(FSize, QString(RoomChars, QLatin1Char(' ')));
  if (!file().resize(FSize))
    throw EFileError(
        QStringLiteral("Не вдалося записати журнал виконання: %1").arg(file().errorString()));
}

QString TScriptLog::read(const TSpan &Span) const {
  QString text;
  if (Span.Length == 0)
    return text;
  flushPending();
  QTemporaryFile &log = file();
  text.resize(Span.Length);
  const qint64 bytes = Span.Length * qint64(sizeof(QChar));
  if (!log.seek(Span.Offset) || log.read(reinterpret_cast<char *>(text.data()), bytes) != bytes)
    throw EFileError(
        QStringLiteral("Не вдалося прочитати журнал виконання: %1").arg(log.errorString()));
  return text;
}

QString TScriptLog::operator[](qsizetype Index) const {
  TOVEK_ASSERT(Index >= 0 && Index < FEntries.size(),
               QStringLiteral("Log entry index out of range: %1").arg(Index));
  return read(FEntries.at(Index));
}

QString TScriptLog::join(QStringView Separator) const {
  qsizetype size = 0;
  for (const TSpan &span : FEntries)
    size += span.Length + Separator.size();
  QString text;
  text.reserve(size);
  for (qsizetype i = 0; i < FEntries.size(); ++i) {
    if (i > 0)
      text += Separator;
    text += read(FEntries.at(i));
  }
  return text;
}

void TScriptLog::forEachPiece(const TSpan &Span, const TSink &Sink) const {
  qint64 done = 0;
  while (done < Span.Length) {
    QString piece = read(TSpan{Span.Offset + done * qint64(sizeof(QChar)),
                               std::min(PieceChars, Span.Length - done)});
    // A piece never ends between the two halves of a character: each piece converts alone.
    if (piece.size() > 1 && done + piece.size() < Span.Length && piece.back().isHighSurrogate())
      piece.chop(1);
    done += piece.size();
    Sink(piece);
  }
}

void TScriptLog::ForEachPiece(QStringView Separator, const TSink &Sink) const {
  for (const TSpan &span : FEntries) {
    forEachPiece(span, Sink);
    Sink(Separator);
  }
}

void TScriptLog::append(const QString &Entry) {
  TOVEK_ASSERT(!IsEntryOpen(), QStringLiteral("A log entry is added while another is open"));
  const qint64 offset = FSize;
  write(Entry);
  FEntries.append(TSpan{offset, Entry.size()});
}

void TScriptLog::append(const QStringList &Entries) {
  for (const QString &entry : Entries)
    append(entry);
}

void TScriptLog::clear() {
  FEntries.clear();
  FHasText = false;
  FOpenStart = -1;
  FSize = 0;
  FPending.resize(0);
  // The room on disk goes back with the entries.
  if (FFile && !FFile->resize(0))
    throw EFileError(
        QStringLiteral("Не вдалося записати журнал виконання: %1").arg(FFile->errorString()));
}

void TScriptLog::BeginEntry() {
  TOVEK_ASSERT(!IsEntryOpen(), QStringLiteral("A log entry is opened while another is open"));
  FOpenStart = FSize;
}

void TScriptLog::AppendToEntry(QStringView Piece) {
  TOVEK_ASSERT(IsEntryOpen(), QStringLiteral("No log entry is open"));
  write(Piece);
}

void TScriptLog::EndEntry() {
  TOVEK_ASSERT(IsEntryOpen(), QStringLiteral("No log entry is open"));
  FEntries.append(TSpan{FOpenStart, (FSize - FOpenStart) / qint64(sizeof(QChar))});
  FOpenStart = -1;
}

qint64 TScriptLog::OpenEntryLength() const {
  TOVEK_ASSERT(IsEntryOpen(), QStringLiteral("No log entry is open"));
  return (FSize - FOpenStart) / qint64(sizeof(QChar));
}

void TScriptLog::ForEachOpenPiece(qint64 From, const TSink &Sink) const {
  const qint64 length = OpenEntryLength();
  TOVEK_ASSERT(From >= 0 && From <= length,
               QStringLiteral("Log entry offset out of range: %1").arg(From));
  forEachPiece(TSpan{FOpenStart + From * qint64(sizeof(QChar)), length - From}, Sink);
}

bool TScriptLog::LastEndsLog() const {
  return !FEntries.isEmpty() && !IsEntryOpen() &&
         FEntries.last().Offset + FEntries.last().Length * qint64(sizeof(QChar)) == FSize;
}

void TScriptLog::BeginGrowingLast() {
  TOVEK_ASSERT(LastEndsLog(), QStringLiteral("The last log entry does not end the log"));
  FOpenStart = FEntries.last().Offset;
}

QString TScriptLog::OpenEntry() const {
  TOVEK_ASSERT(IsEntryOpen(), QStringLiteral("No log entry is open"));
  return read(TSpan{FOpenStart, (FSize - FOpenStart) / qint64(sizeof(QChar))});
}
