#include "engine/core/PatchArchive.h"

#include "engine/core/cAlgorithmPatch.h"
#include "engine/core/cRunnerPath.h"
#include "engine/core/uMethod.h"
#include "platform/CodePage.h"
#include "shared/util/uUtilites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

QByteArray PatchArchivePassword(const QString &PackagePassword) {
  return DerivePassword(PackagePassword) + ToCp1251(PackagePassword);
}

namespace {

// The entry of a file below Root, read when the archive is written; a file that cannot be read
// fails here, before anything is written.
TZipEntry readableEntry(const QDir &Root, const QString &Name) {
  QFile file(Root.filePath(Name));
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(file.fileName(), file.errorString());
  return TZipEntry{Name, QByteArray(), file.fileName()};
}

} // namespace

QList<TZipEntry> CollectPatchEntries(const QString &Folder) {
  // Absolute, so that the names found below it are relative to the folder itself also when it
  // was given relative to the working directory.
  const QDir root(QDir(Folder).absolutePath());
  if (!root.exists())
    throw EZipError(QStringLiteral("Каталог \"%1\" не існує").arg(Folder));
  QStringList files;
  QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << root.relativeFilePath(it.next());
  std::sort(files.begin(), files.end());

  QList<TZipEntry> entries;
  QString manifest;
  for (const QString &name : files) {
    if (!name.contains(QLatin1Char('/'))) {
      if (name.compare(QLatin1String("Init.ini"), Qt::CaseInsensitive) != 0 || !manifest.isEmpty())
        throw EZipError(
            QStringLiteral("Файл \"%1\" лежить поза каталогом версії").arg(root.filePath(name)));
      manifest = name;
      continue;
    }
    entries.append(readableEntry(root, name));
  }
  if (manifest.isEmpty())
    throw EZipError(QStringLiteral("У каталозі \"%1\" немає файлу настроек Init.ini").arg(Folder));
  entries.append(readableEntry(root, manifest));
  return entries;
}

namespace {

// Where the UTF-8 text of a piece may be cut: before a sequence the piece does not hold whole.
qsizetype wholeUtf8(const QByteArray &Bytes) {
  const qsizetype size = Bytes.size();
  for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
    const auto byte = uchar(Bytes.at(size - back));
    if ((byte & 0xC0) == 0x80)
      continue; // a continuation byte: its lead lies further back
    const qsizetype length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    return length > back ? size - back : size;
  }
  return size;
}

void convertUtf8File(const QString &Source, const QString &Target) {
  QFile in(Source);
  QFile out(Target);
  if (!in.open(QIODevice::ReadOnly))
    throw EFileError::CannotRead(Source, in.errorString());
  if (!out.open(QIODevice::WriteOnly))
    throw EZipError(
        QStringLiteral("Не вдалося записати файл \"%1\": %2").arg(Target, out.errorString()));
  constexpr qint64 piece = qint64(1) << 20;
  QByteArray carried;
  bool first = true;
  for (bool last = false; !last;) {
    QByteArray bytes = carried + in.read(piece);
    if (in.error() != QFileDevice::NoError)
      throw EFileError::CannotRead(Source, in.errorString());
    last = in.atEnd();
    const qsizetype whole = last ? bytes.size() : wholeUtf8(bytes);
    carried = bytes.mid(whole);
    bytes.truncate(whole);
    // Each piece is decoded on its own: an incomplete sequence at the end of the file, a
    // byte that is not UTF-8 or a character Windows-1251 has no code for fails the file. A
    // byte order mark that opens the file is an editor's mark, no part of the text: dropped.
    // Further on the same character is text (which Windows-1251 lacks).
    QStringDecoder decoder(QStringDecoder::Utf8, first
                                                     ? QStringDecoder::Flag::Stateless
                                                     : QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom);
    first = false;
    const QString text = decoder(bytes);
    const QByteArray converted = ToCp1251(text);
    if (decoder.hasError() || FromCp1251(converted) != text)
      throw EZipError(QStringLiteral("Файл \"%1\" не можна зберегти в кодуванні Windows-1251: "
                                     "він не є текстом UTF-8 або містить символи, яких у "
                                     "Windows-1251 немає")
                          .arg(Source));
    if (out.write(converted) != converted.size())
      throw EZipError(
          QStringLiteral("Не вдалося записати файл \"%1\": %2").arg(Target, out.errorString()));
  }
}

} // namespace

void ConvertUtf8Scripts(QList<TZipEntry> &Entries, const QString &WorkFolder) {
  const QDir work(WorkFolder);
  int number = 0;
  for (TZipEntry &entry : Entries) {
    if (entry.SourceFile.isEmpty() ||
        !entry.Name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
      continue;
    const QString converted = work.filePath(QString::number(++number) + QStringLiteral(".sql"));
    convertUtf8File(entry.SourceFile, converted);
    entry.SourceFile = converted;
  }
}

void BuildPatchArchive(const QString &Folder, const QString &Target, const QString &PackagePassword,
                       bool Utf8Scripts) {
  QList<TZipEntry> entries = CollectPatchEntries(Folder);
  std::optional<QTemporaryDir> work; // private to this user, removed at the end
  if (Utf8Scripts) {
    work.emplace();
    if (!work->isValid())
      throw EZipError(
          QStringLiteral("Не вдалося створити тимчасовий каталог: %1").arg(work->errorString()));
    ConvertUtf8Scripts(entries, work->path());
  }
  WriteZipArchive(Target, entries, PatchArchivePassword(PackagePassword));
}

namespace {

// The host of a package check, which no one watches and which has no database: the check reads
// the package alone.
class TNoDatabase : public IParamServerConnection {
public:
  TOracleSessionEx *GetSession() override { return nullptr; }
  bool Connect() override { return false; }
  bool IsSameUser(const QString &) override { return false; }
};

class TUnwatchedProgress : public IProgressUpdater {
public:
  void SetProgressRange(const TProgressParam &) override {}
  void SetProgressPosition(const TProgressParam &) override {}
  void SetStatus(const QString &) override {}
  bool IsStopped() override { return false; }
  void EndProgress(int32_t) override {}
  void SaveLog(const QString &, const QString &) override {}
};

} // namespace

void CheckPatchArchive(const QString &ArchiveName, const QString &PackagePassword) {
  TNoDatabase connection;
  TUnwatchedProgress progress;
  TZipArchive zip;
  TcRunnerPath runner(&zip, ArchiveName, PackagePassword, &connection, &progress);
  CheckProjectType(runner.ProgramName());
  TParamStruct params;
  runner.FillParams(AllFillParams & ~FillFlag(fpCurrentVersion), params);
  // Every folder is judged whatever is installed; the algorithm only wants a version to hold.
  params.CurrentVersion = runner.BeginVersion();
  TcAlgorithmPatch(params, &progress).CheckPackage();
}
