/*
 * Writes members into the run's log archive. Each text is converted to Windows-1251 piece by piece
 * into a private temporary file, which is then added to the zip under a name stamped by the run's
 * clock. Add passes a whole text as one piece, and TryAdd turns a failure into a log line.
 */
#include "tovek/cRunLogArchive.h"

#include "engine/archive/ZipArchive.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "shared/util/uUtilites.h"

#include <QTemporaryFile>

TRunLogArchive::TRunLogArchive(const QString &Folder)
    : FFileName(Folder + QStringLiteral("patch.pdt.out")) {}

// Only the date's dots and the time's colons are removed, so any other separator these formats use
// stays in the name.
QString TRunLogArchive::MemberName(const QString &BaseName, const QDateTime &When) {
  return When.date().toString(ShortDateFormat).remove(QLatin1Char('.')) +
         When.time().toString(LongTimeFormat).remove(QLatin1Char(':')) + BaseName;
}

void TRunLogArchive::Add(const QString &Name, const QString &Text) {
  AddPieces(Name, [&Text](const IProgressUpdater::TLogSink &Sink) { Sink(Text); });
}

void TRunLogArchive::AddPieces(const QString &Name, const IProgressUpdater::TLogPieces &Pieces) {
  // The member's Windows-1251 bytes go to a private temporary file piece by piece, from which
  // the archive is written.
  QTemporaryFile bytes(TempRoot() + QStringLiteral("/tovek-member-XXXXXX"));
  if (!bytes.open())
    throw EFileError(QStringLiteral("Не вдалося створити файл \"%1\": %2")
                         .arg(bytes.fileTemplate(), bytes.errorString()));
  const auto failed = [&bytes] {
    return EFileError(
        QStringLiteral("Не вдалося записати файл \"%1\": %2")
            .arg(bytes.fileName(), WriteFailureReason(bytes.fileName(), bytes.errorString())));
  };
  QByteArray data;
  Pieces([&](QStringView Piece) {
    // Emptied before each piece, so only that piece's bytes are written, not the earlier ones
    // again.
    data.resize(0);
    AppendCp1251(Piece, data);
    // A short write throws, and the unfinished member is never added to the archive.
    if (bytes.write(data) != data.size())
      throw failed();
  });
  // The file is still open, so its buffered bytes must reach the disk before the archive reads it
  // by name.
  if (!bytes.flush())
    throw failed();
  AddZipEntryFromFile(FFileName, MemberName(Name, Now()), bytes.fileName());
}

QString TRunLogArchive::TryAdd(const QString &Name, const QString &Text) {
  try {
    Add(Name, Text);
  } catch (const std::exception &e) {
    // Only std::exception failures become this text; anything else still propagates to the caller.
    return QStringLiteral("Журнал виконання %1 не збережено: %2")
        .arg(FFileName, ExceptionMessage(e));
  }
  return QString();
}
