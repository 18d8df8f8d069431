// Builders of small report archives (.rbz) for the tests: members in Windows-1251 where the
// format says so, written with the engine's ZIP writer and read back as an item stream.
#pragma once

#include "engine/archive/ItemStreams.h"
#include "engine/archive/ZipArchive.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct TRbzBuilder {
  QList<TZipEntry> Entries;

  // A member whose text is the lines joined by CR LF, in Windows-1251.
  TRbzBuilder &Text(const QString &Name, const QStringList &Lines);
  // A member with raw bytes.
  TRbzBuilder &Bytes(const QString &Name, const QByteArray &Data);
  // Info.txt with the version line and one section per report (id, title, author, date).
  struct TIndexReport {
    QString Id, Title, Author, Date;
  };
  TRbzBuilder &Index(const QString &Version, const QList<TIndexReport> &Reports);

  // The archive in a memory stream (written through a temporary file).
  std::unique_ptr<TMemoryStream> Stream() const;
};
