// Reading an entry enciphered with the traditional PKWARE protection without libzip's own
// decipher layer, which calls the checksum routine once per byte and spends far longer on a big
// item than unpacking it does. The entry's raw bytes are deciphered a piece at a time (a big
// entry's on a worker thread, a few pieces ahead), inflated straight into one buffer of the
// entry's unpacked size and checked against its CRC as they come. Measured against libzip's
// layer (bench/archive decipher_bench, read whole): 1.5 times as fast on a script that deflates
// well, 2.6 times on an entry that does not deflate.
#pragma once

#include "engine/archive/ZipArchive.h"

#include <QByteArray>
#include <QString>
#include <zip.h>

// The error of an entry whose data runs on past the unpacked size its directory gives: ours, next
// to libzip's codes, so that it is told as such and not as damage in general.
constexpr int ZipErLongerThanListed = 1000;

struct TEncipheredRead {
  QByteArray Data;
  int Error = ZIP_ER_OK; // a libzip error code (ZIP_ER_CRC, ZIP_ER_ZLIB, ZIP_ER_INCONS, ...) or
                         // ZipErLongerThanListed
  QString Text;          // what failed, when Error is set
  bool Stopped = false;  // the sink stopped the reading before the entry's end
};

// Whether ReadEncipheredEntry can read the entry of Stat: traditional protection over a stored
// or deflated entry whose sizes and CRC the directory gives.
bool CanReadEnciphered(const zip_stat_t &Stat);

// The unpacked bytes of entry Index of Zip. The password must have passed libzip's check on
// opening the entry (zip_fopen_index), so that a wrong one is told as libzip tells it. Without
// Keep the entry is only read through and checked (its size and CRC) and Data stays empty: it
// is unpacked into one piece of room over and over, whatever its size. No more than the size
// the directory gives is ever unpacked: data that runs on past it fails at once.
// Without Ahead even a big entry is deciphered in turn with its unpacking, on the caller's thread
// (the benchmark's peer). With Sink (and without Keep) every piece goes to Sink as it is
// unpacked, before the entry's CRC is known: damage found at the end fails the read after the
// pieces before it were taken.
TEncipheredRead ReadEncipheredEntry(zip_t *Zip, zip_uint64_t Index, const zip_stat_t &Stat,
                                    const QByteArray &Password, bool Keep = true, bool Ahead = true,
                                    const TZipPieceSink &Sink = {});

// Size bytes deciphered in place with the keys of Password: through the folded tables the
// entries are read with, or (not Folded) by the textbook loop, one key update after another.
// Both give the same bytes; the second is the peer of the benchmark and of the test.
void DecipherTraditional(const QByteArray &Password, char *Bytes, qsizetype Size,
                         bool Folded = true);
