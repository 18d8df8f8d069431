/*
 * Builds ZIP archives in memory from a list of named members. Text, Bytes and Index each add one
 * TZipEntry to Entries and return the builder, so calls can be chained; members keep the order of
 * the calls. Stream writes every entry collected so far through WriteZipArchive and returns the
 * file's bytes.
 */
#include "support/ReportArchive.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QTemporaryDir>

TRbzBuilder &TRbzBuilder::Text(const QString &Name, const QStringList &Lines) {
  // Every line ends in CR LF, the last one included. An empty list gives a member that holds only
  // the converted "\r\n".
  Entries.append(
      TZipEntry{Name, ToCp1251(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))});
  return *this;
}

TRbzBuilder &TRbzBuilder::Bytes(const QString &Name, const QByteArray &Data) {
  Entries.append(TZipEntry{Name, Data});
  return *this;
}

TRbzBuilder &TRbzBuilder::Index(const QString &Version, const QList<TIndexReport> &Reports) {
  QStringList lines{QStringLiteral("Версія=") + Version};
  for (const TIndexReport &r : Reports)
    lines << QStringLiteral("[%1]").arg(r.Id) << QStringLiteral("ІД звіта=") + r.Id
          << QStringLiteral("Назва звіта=") + r.Title << QStringLiteral("Автор звіта=") + r.Author
          << QStringLiteral("Дата останньої зміни=") + r.Date;
  return Text(QStringLiteral("Info.txt"), lines);
}

std::unique_ptr<TMemoryStream> TRbzBuilder::Stream() const {
  // The temporary directory and the archive inside it are removed when dir goes out of scope, so
  // the bytes are copied into the stream before the function returns.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("reports.rbz"));
  WriteZipArchive(file, Entries);
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("cannot read ") + file);
  auto stream = std::make_unique<TMemoryStream>();
  stream->SetBytes(f.readAll());
  return stream;
}
