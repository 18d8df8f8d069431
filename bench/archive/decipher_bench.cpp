// Benchmark of the reading of entries enciphered with the traditional protection, each speed
// device against its plain peer in the same run, rounds alternating (bench/support/Rounds.h):
//  - the decipher loop through the folded tables against the textbook loop, over 64 MiB;
//  - a big deflated entry read whole with its decipher on a worker thread, a few pieces ahead,
//    against the same entry read with the decipher in turn on the caller's thread: a script
//    item that deflates well and a binary item (a blob of random bytes) that does not;
//  - small binary entries, up to a few pieces, asked to decipher ahead against read in turn.
// Prints the median times and the ratio plain / device (above 1: the device is faster). Both
// sides' results are compared, so that a faster wrong answer shows as a failure.
//
//   decipher_bench            (TOVEK_BENCH_ROUNDS sets the rounds, 7 by default)
#include "../support/Rounds.h"
#include "engine/archive/ZipEnciphered.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <zip.h>

namespace {

const QByteArray kPassword = "bench password";

[[noreturn]] void fail(const char *What) {
  std::fprintf(stderr, "decipher_bench: %s\n", What);
  std::exit(1);
}

QByteArray randomBytes(qsizetype Size) {
  QByteArray bytes(Size, Qt::Uninitialized);
  QRandomGenerator random(7);
  random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), Size / 4);
  return bytes;
}

// Script-like text: it deflates to about a sixth of its size, so that inflating does most of the
// work and the decipher little.
QByteArray scriptText(qsizetype Size) {
  QByteArray text;
  text.reserve(Size + 100);
  QRandomGenerator random(11);
  while (text.size() < Size)
    text += "insert into bench_t (id, name, amount) values (" +
            QByteArray::number(random.bounded(1000000)) + ", 'name " +
            QByteArray::number(random.bounded(5000)) + "', " +
            QByteArray::number(random.bounded(100000) / 100.0) + ");\r\n";
  text.truncate(Size);
  return text;
}

// Milliseconds of each side, rounds alternating between them; the medians.
std::pair<double, double> timeBoth(const std::function<void()> &Device,
                                   const std::function<void()> &Plain, int Rounds) {
  std::vector<double> device, plain;
  for (int round = 0; round < Rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    Device();
    device.push_back(double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    Plain();
    plain.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  return {bench::Median(device), bench::Median(plain)};
}

void report(const char *Name, const char *Device, const char *Plain, std::pair<double, double> Ms) {
  std::printf("%s\n  %-36s %9.1f ms\n  %-36s %9.1f ms\n  ratio plain / device: %.2f\n", Name,
              Device, Ms.first, Plain, Ms.second, Ms.first > 0 ? Ms.second / Ms.first : 0.0);
}

void benchDecipherLoop(int Rounds) {
  const QByteArray source = randomBytes(qsizetype(64) << 20);
  // Each side deciphers a copy of the same bytes in a buffer of its own, touched before timing,
  // so that neither pays for new memory.
  QByteArray folded = source, plain = source;
  const auto ms = timeBoth(
      [&] {
        std::copy_n(source.constData(), source.size(), folded.data());
        DecipherTraditional(kPassword, folded.data(), folded.size(), true);
      },
      [&] {
        std::copy_n(source.constData(), source.size(), plain.data());
        DecipherTraditional(kPassword, plain.data(), plain.size(), false);
      },
      Rounds);
  if (folded != plain)
    fail("the folded tables and the textbook loop decipher differently");
  report("decipher loop, 64 MiB", "folded tables", "textbook loop", ms);
}

// An archive of one deflated entry enciphered with the traditional protection, open for reading,
// in Dir.
zip_t *enciphered(const QTemporaryDir &Dir, const QByteArray &Data, zip_stat_t &Stat) {
  const QString file = Dir.filePath(QStringLiteral("bench.zip"));
  int code = 0;
  zip_t *writing = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!writing)
    fail("cannot create the archive");
  zip_source_t *source = zip_source_buffer(writing, Data.constData(), zip_uint64_t(Data.size()), 0);
  const zip_int64_t index = zip_file_add(writing, "item.sql", source, 0);
  if (index < 0 || zip_set_file_compression(writing, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0 ||
      zip_file_set_encryption(writing, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE,
                              kPassword.constData()) != 0 ||
      zip_close(writing) != 0)
    fail("cannot write the archive");

  zip_t *zip = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
  if (!zip || zip_set_default_password(zip, kPassword.constData()) != 0)
    fail("cannot open the archive");
  if (zip_stat_index(zip, 0, 0, &Stat) != 0 || !CanReadEnciphered(Stat))
    fail("the entry cannot be read by the decipher path");
  return zip;
}

void benchEntryRead(const char *Name, const QByteArray &data, int Rounds) {
  QTemporaryDir dir;
  zip_stat_t stat;
  zip_t *zip = enciphered(dir, data, stat);
  const auto read = [&](bool Ahead) {
    const TEncipheredRead r = ReadEncipheredEntry(zip, 0, stat, kPassword, true, Ahead);
    if (r.Error != ZIP_ER_OK || r.Data != data)
      fail("the entry did not come back whole");
  };
  const auto ms = timeBoth([&] { read(true); }, [&] { read(false); }, Rounds);
  const QByteArray title = QByteArray(Name) + ", " +
                           QByteArray::number(qlonglong(stat.size >> 20)) + " MiB deflated to " +
                           QByteArray::number(qlonglong(stat.comp_size >> 20)) + " MiB, read whole";
  report(title.constData(), "deciphered ahead on a worker thread", "deciphered in turn", ms);
  // The path as a whole against libzip's own decipher layer, which the reader replaces.
  const auto throughLibzip = [&] {
    QByteArray out(data.size(), Qt::Uninitialized);
    zip_file_t *entry = zip_fopen_index(zip, 0, 0);
    if (!entry)
      fail("libzip cannot open the entry");
    qsizetype done = 0;
    for (zip_int64_t got = 1; got > 0 && done < out.size(); done += qsizetype(got))
      got = zip_fread(entry, out.data() + done, zip_uint64_t(out.size() - done));
    zip_fclose(entry);
    if (out != data)
      fail("libzip did not give the entry whole");
  };
  report("  the same entry", "deciphered ahead on a worker thread", "libzip's decipher layer",
         timeBoth([&] { read(true); }, throughLibzip, Rounds));
  zip_close(zip);
}

// Small entries read whole many times over, asked to decipher ahead against read in turn: a
// worker thread costs its start and its hand-overs, which an entry of a few pieces may not pay
// back. Entries up to four pieces (kAheadFrom in ZipEnciphered.cpp) are read in turn whatever
// is asked, so that there both sides run the same path.
void benchSmallEntries(int Rounds) {
  for (const qsizetype size : {qsizetype(512) << 10, qsizetype(1) << 20, qsizetype(2) << 20,
                               qsizetype(3) << 20, qsizetype(8) << 20}) {
    const QByteArray data = randomBytes(size);
    QTemporaryDir dir;
    zip_stat_t stat;
    zip_t *zip = enciphered(dir, data, stat);
    const int times = int(std::max<qsizetype>(1, (qsizetype(32) << 20) / size));
    const auto read = [&](bool Ahead) {
      for (int i = 0; i < times; ++i) {
        const TEncipheredRead r = ReadEncipheredEntry(zip, 0, stat, kPassword, true, Ahead);
        if (r.Error != ZIP_ER_OK || r.Data != data)
          fail("the entry did not come back whole");
      }
    };
    const QByteArray title = "binary item of " + QByteArray::number(qlonglong(size >> 10)) +
                             " KiB, read whole " + QByteArray::number(times) + " times";
    report(title.constData(), "asked to decipher ahead", "deciphered in turn",
           timeBoth([&] { read(true); }, [&] { read(false); }, Rounds));
    zip_close(zip);
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::Rounds(7);
  benchDecipherLoop(rounds);
  benchEntryRead("script item", scriptText(qsizetype(96) << 20), rounds);
  benchEntryRead("binary item", randomBytes(qsizetype(64) << 20), rounds);
  benchSmallEntries(rounds);
  return 0;
}
