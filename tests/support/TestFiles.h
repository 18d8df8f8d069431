// Fixture files of the tests: written with the folders on their way, read back as bytes, and
// content for them that does not compress.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

// Writes the bytes, making the missing folders; a file that cannot be written fails the test.
inline void WriteTestFile(const QString &Path, const QByteArray &Data = QByteArray("data")) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
  ASSERT_EQ(f.write(Data), Data.size()) << Path.toStdString();
}

// The bytes of a file. One that cannot be read fails the test and gives "<missing>", which no
// expected content equals, the empty one included.
inline QByteArray ReadTestFile(const QString &Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << Path.toStdString();
    return QByteArray("<missing>");
  }
  return f.readAll();
}

// Size bytes that do not compress (a xorshift sequence from Seed), so that packing them takes
// real work and several progress steps; the same Seed gives the same bytes.
inline QByteArray NoiseBytes(qsizetype Size, quint32 Seed) {
  QByteArray out(Size, '\0');
  quint32 x = Seed * 2654435761u + 7;
  for (qsizetype i = 0; i < Size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = char(x >> 24);
  }
  return out;
}
