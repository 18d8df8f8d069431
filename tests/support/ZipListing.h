// Changing what a ZIP archive's listing says of an entry, as a damaged or forged archive does:
// the unpacked size in its central directory record and in its local header, the data left as
// it is. Read and written with the format's own offsets, not with the library under test.
#pragma once

#include <QByteArray>
#include <QtEndian>

// Sets the unpacked size of every entry named Name (as stored, "/" between levels) to Size,
// also in an archive that lies inside a larger file (a package); the number of entries changed.
inline int SetListedSize(QByteArray &Archive, const QByteArray &Name, quint32 Size) {
  const QByteArray central("PK\x01\x02", 4);
  const QByteArray local("PK\x03\x04", 4);
  auto *bytes = reinterpret_cast<uchar *>(Archive.data());
  // Local headers come first: each is found by its signature and its name, as the offsets a
  // directory gives count from the start of the archive, not of the file.
  for (qsizetype at = Archive.indexOf(local); at >= 0 && at + 30 <= Archive.size();
       at = Archive.indexOf(local, at + 4)) {
    const quint16 length = qFromLittleEndian<quint16>(bytes + at + 26);
    if (Archive.mid(at + 30, length) == Name)
      qToLittleEndian<quint32>(Size, bytes + at + 22);
  }
  int changed = 0;
  for (qsizetype at = Archive.indexOf(central); at >= 0 && at + 46 <= Archive.size();
       at = Archive.indexOf(central, at + 4)) {
    const quint16 length = qFromLittleEndian<quint16>(bytes + at + 28);
    if (Archive.mid(at + 46, length) != Name)
      continue;
    qToLittleEndian<quint32>(Size, bytes + at + 24);
    ++changed;
  }
  return changed;
}
