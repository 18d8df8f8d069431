// Small helpers of the restore tests: archives written straight with libzip (stored or deflated
// members, any member name), and file maps shown readably when a comparison fails.
#pragma once

#include "TestFiles.h"
#include "backup/DBFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <zip.h>

// A file of a file map in a failure message: NAME=FOLDER,GROUP.
inline void PrintTo(const TDBFile &File, std::ostream *Out) {
  *Out << QStringLiteral("%1=%2,%3").arg(File.Name, File.Folder).arg(File.Group).toStdString();
}

namespace restoretest {

struct TMember {
  QString Name;
  QByteArray Data;
};

// Members are stored uncompressed when Store is set, so tests can find and damage their bytes.
inline void WriteZip(const QString &path, const QList<TMember> &members, bool store = false) {
  QFile::remove(path);
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << "zip_open " << err;
  for (const TMember &m : members) {
    // libzip takes the buffer when told to free it, so each member gets its own copy.
    void *copy = malloc(static_cast<size_t>(m.Data.size()) + 1);
    memcpy(copy, m.Data.constData(), static_cast<size_t>(m.Data.size()));
    zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(m.Data.size()), 1);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(z, m.Name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << zip_strerror(z);
    if (store)
      zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

} // namespace restoretest
