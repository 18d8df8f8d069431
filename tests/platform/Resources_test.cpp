/*
 * Tests the resource table appended after a program's bytes. The respack tool copies a probe
 * program and adds RCDATA items, numbered strings and version text to the copy. The copy then
 * answers rcdata, string and version commands about itself, and TResourceTable reads the same
 * table inside this process. Child programs run through run(), which gathers their merged output
 * and exit code; exit code 2 marks an item missing or a table damaged, and 1 marks bad input to
 * respack. Other tests write tables with WriteResourcesToExecutable and BuildResourceTable
 * directly, then damage or cut them and check that each case raises EFileError naming the file.
 */
#include "TestFiles.h"
#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "platform/Resources.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Both paths are compiled in as macros; the probe program as built carries no table.
const QString kProbe = QStringLiteral(RESOURCE_PROBE_PATH);
const QString kRespack = QStringLiteral(RESPACK_PATH);

struct RunResult {
  // Stays -1 when the child could not be started.
  int exitCode = -1;
  QByteArray output; // standard output and error, merged
};

// Polls the child in 100 ms waits, appends whatever it has written after each wait, and reads once
// more after it exits to collect the last output. If Start fails, the exit code stays -1 and the
// output holds the start error, so the assertions that print the output show why.
RunResult run(const QStringList &argv) {
  TChildProcess child(argv);
  child.SetCaptureOutput(true);
  RunResult r;
  if (!child.Start()) {
    r.output = child.ErrorText().toUtf8();
    return r;
  }
  while (!child.WaitFor(100))
    r.output += child.ReadOutput();
  r.output += child.ReadOutput();
  r.exitCode = child.ExitCode();
  return r;
}

class ResourcesTest : public ::testing::Test {
protected:
  QTemporaryDir dir;

  QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
  void writeFile(const char *name, const QByteArray &bytes) const {
    WriteTestFile(path(name), bytes);
  }
  static QByteArray randomBlob(int size) {
    QByteArray blob(size, '\0');
    // A fixed seed gives the same bytes on every run, and bounded(256) yields every value from 0
    // to 255, zero included.
    QRandomGenerator gen(12345);
    for (char &c : blob)
      c = char(gen.bounded(256));
    return blob;
  }
};

TEST_F(ResourcesTest, RespackWritesItemsThatTheProgramReadsBackByteForByte) {
  // Every byte value, zeros included, and more than one read buffer.
  const QByteArray archive = "PK\x03\x04" + randomBlob(300000);
  // Holds bytes above 0x7F and CRLF line ends, all of which must come back unchanged.
  const QByteArray params =
      QByteArray("[Form]\r\nFormCaption='\xCE\xED\xEE\xE2\xEB\xE5\xED\xED\xFF'"
                 "\r\nIsNeedVerify=0x1\r\n");
  writeFile("patch.pdt", archive);
  writeFile("PatchParams.ini", params);
  writeFile("strings.json", R"({"1": "7", "2": "850_move_index.sql##declare begin null; end;",
                                "7": "Оновлення ї і є"})");
  writeFile("version.json", R"({"FileVersion": "1.2.3.4", "ProductVersion": "1.2",
                                "Strings": {"FileDescription": "Оновлення"}})");
  const QString packed = path("packed");
  const RunResult pack =
      run({kRespack, QStringLiteral("--in"), kProbe, QStringLiteral("--out"), packed,
           QStringLiteral("--rcdata"), QStringLiteral("patch=") + path("patch.pdt"),
           QStringLiteral("--rcdata"), QStringLiteral("PatchParams=") + path("PatchParams.ini"),
           QStringLiteral("--strings"), path("strings.json"), QStringLiteral("--version"),
           path("version.json")});
  ASSERT_EQ(pack.exitCode, 0) << pack.output.toStdString();
  // The written copy has the owner's execute bit set, so it can be run next.
  EXPECT_TRUE(QFile::permissions(packed) & QFile::ExeOwner);

  const struct {
    const char *name;
    QByteArray expected;
  } items[] = {{"PATCH", archive}, {"patchparams", params}, {"PatchParams", params}};
  for (const auto &item : items) {
    SCOPED_TRACE(item.name);
    const QString out = path("out.bin");
    QFile::remove(out);
    const RunResult r = run({packed, QStringLiteral("rcdata"), QString::fromUtf8(item.name), out});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(ReadTestFile(out) == item.expected);
  }
  const struct {
    const char *id;
    const char *expected;
  } strings[] = {
      {"1", "7"}, {"2", "850_move_index.sql##declare begin null; end;"}, {"7", "Оновлення ї і є"}};
  for (const auto &s : strings) {
    SCOPED_TRACE(s.id);
    // The string command prints the text alone, with no line end, so the whole output is compared.
    const RunResult r = run({packed, QStringLiteral("string"), QString::fromUtf8(s.id)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, QByteArray(s.expected));
  }
  const RunResult version = run({packed, QStringLiteral("version")});
  EXPECT_EQ(version.output, QByteArray("1.2.3.4"));

  // The same read in this process, and the listing for administrators.
  const TResourceTable table(packed);
  ASSERT_TRUE(table.HasTable());
  // Names are listed in upper case, whatever case they were written in.
  EXPECT_EQ(table.RCDataNames(),
            (QStringList{QStringLiteral("PATCH"), QStringLiteral("PATCHPARAMS")}));
  EXPECT_EQ(table.RCDataSize(QStringLiteral("patch")), archive.size());
  ASSERT_TRUE(table.Version());
  EXPECT_EQ(table.Version()->ProductVersion, QStringLiteral("1.2"));
  EXPECT_EQ(table.Version()->Strings.value(QStringLiteral("FileDescription")),
            QStringLiteral("Оновлення"));
  // A string id that was never written gives an empty string.
  EXPECT_EQ(table.LoadStr(3), QString());
  const RunResult listing = run({kRespack, QStringLiteral("--list"), packed});
  EXPECT_EQ(listing.exitCode, 0);
  // The listing shows each RCDATA item with its name and byte count, here 300004.
  EXPECT_TRUE(
      listing.output.contains(QStringLiteral("RCDATA PATCH %1 bytes").arg(archive.size()).toUtf8()))
      << listing.output.toStdString();
  EXPECT_TRUE(listing.output.contains("STRING 7 "));
  EXPECT_TRUE(listing.output.contains("VERSION FileVersion=1.2.3.4"));
}

// The bare probe exits with 2 and the one-line message, and it creates no output file. A copy that
// lacks the requested item behaves the same way.
TEST_F(ResourcesTest, MissingTableOrItemGivesTheClearError) {
  // The probe as built carries no table.
  const RunResult bare =
      run({kProbe, QStringLiteral("rcdata"), QStringLiteral("PatchParams"), path("out.bin")});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.output, QByteArray("Resource PatchParams not found\n"));
  EXPECT_FALSE(QFile::exists(path("out.bin")));
  EXPECT_FALSE(TResourceTable(kProbe).HasTable());

  writeFile("one.bin", "1");
  const QString packed = path("packed");
  // This table has one RCDATA item and no strings, so the string command further down must fail
  // too.
  ASSERT_EQ(run({kRespack, QStringLiteral("--in"), kProbe, QStringLiteral("--out"), packed,
                 QStringLiteral("--rcdata"), QStringLiteral("ONE=") + path("one.bin")})
                .exitCode,
            0);
  const RunResult missing =
      run({packed, QStringLiteral("rcdata"), QStringLiteral("Other"), path("out.bin")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.output, QByteArray("Resource Other not found\n"));
  const RunResult noString = run({packed, QStringLiteral("string"), QStringLiteral("1")});
  EXPECT_EQ(noString.exitCode, 2);
}

// A second write replaces the whole table: the first set's items are gone, not merged with the new
// ones.
TEST_F(ResourcesTest, WritingAgainReplacesTheTable) {
  TResourceSet first;
  first.RCData.insert(QStringLiteral("a"), QByteArray("first"));
  first.Strings.insert(1, QStringLiteral("x"));
  const QString once = path("once"), twice = path("twice");
  WriteResourcesToExecutable(kProbe, once, first);
  TResourceSet second;
  second.RCData.insert(QStringLiteral("B"), QByteArray("second"));
  WriteResourcesToExecutable(once, twice, second);
  const TResourceTable table(twice);
  EXPECT_FALSE(table.HasRCData(QStringLiteral("A")));
  EXPECT_EQ(table.RCData(QStringLiteral("b")), QByteArray("second"));
  EXPECT_TRUE(table.Strings().isEmpty());
  EXPECT_FALSE(table.Version());
  // The program part is the original's, byte for byte.
  EXPECT_EQ(QFile(twice).size(), QFile(kProbe).size() + BuildResourceTable(second).size());
  EXPECT_TRUE(ReadTestFile(twice).startsWith(ReadTestFile(kProbe)));
  // Writing in place works too.
  WriteResourcesToExecutable(twice, twice, first);
  EXPECT_EQ(TResourceTable(twice).RCData(QStringLiteral("A")), QByteArray("first"));
  // Asking RCData for a missing item throws EResNotFound, while HasRCData just answers false.
  EXPECT_THROW(TResourceTable(twice).RCData(QStringLiteral("B")), EResNotFound);
}

TEST_F(ResourcesTest, ItemsFromFilesAreCopiedWholeAndAFailureLeavesTheTargetAsItWas) {
  // Larger than one piece of the copy, and not a whole number of pieces.
  const QByteArray big = randomBlob(3 * (1 << 20) + 17);
  writeFile("big.bin", big);
  // An empty file gives an item of zero bytes.
  writeFile("empty.bin", QByteArray());
  TResourceSet set;
  set.RCDataFiles.insert(QStringLiteral("Patch"), path("big.bin"));
  set.RCDataFiles.insert(QStringLiteral("none"), path("empty.bin"));
  set.RCData.insert(QStringLiteral("Params"), QByteArray("[Form]"));
  set.Strings.insert(2, QStringLiteral("два"));
  const QString target = path("target");
  WriteResourcesToExecutable(kProbe, target, set);
  const TResourceTable table(target);
  EXPECT_EQ(table.RCData(QStringLiteral("PATCH")), big);
  EXPECT_EQ(table.RCData(QStringLiteral("NONE")), QByteArray());
  EXPECT_EQ(table.RCData(QStringLiteral("PARAMS")), QByteArray("[Form]"));
  EXPECT_EQ(table.LoadStr(2), QStringLiteral("два"));
  EXPECT_TRUE(ReadTestFile(target).startsWith(ReadTestFile(kProbe)));

  const QByteArray before = ReadTestFile(target);
  struct Case {
    const char *what;
    std::function<void(TResourceSet &)> change;
  };
  // Each change makes the write throw: one adds a file that cannot be read, the other adds
  // "patch", which clashes with the "Patch" taken from a file because names are compared without
  // case.
  const Case cases[] = {
      {"an item's file is missing",
       [&](TResourceSet &s) { s.RCDataFiles.insert(QStringLiteral("LOST"), path("lost.bin")); }},
      {"a name in memory and from a file",
       [&](TResourceSet &s) { s.RCData.insert(QStringLiteral("patch"), QByteArray("x")); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TResourceSet failing = set;
    c.change(failing);
    EXPECT_THROW(WriteResourcesToExecutable(kProbe, target, failing), Exception);
    // After each failed write, the target still holds exactly its earlier bytes.
    EXPECT_TRUE(ReadTestFile(target) == before);
  }
}

// Damage done to a valid table: each must be reported as damage, never read out of bounds.
struct DamageCase {
  const char *what;
  std::function<void(QByteArray &table)> damage;
};

// Writes v least significant byte first, matching the fields the damage cases overwrite; for v =
// 3, the byte at 'at' becomes 3 and the next seven become 0.
void putU64(QByteArray &b, qsizetype at, quint64 v) {
  for (int i = 0; i < 8; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Same as putU64, for four bytes.
void putU32(QByteArray &b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}

TEST_F(ResourcesTest, DamagedTablesAreReportedNotCrashedOn) {
  TResourceSet set;
  set.RCData.insert(QStringLiteral("DATA"), QByteArray("0123456789"));
  set.Strings.insert(1, QStringLiteral("seven"));
  const QByteArray table = BuildResourceTable(set);
  // The table ends with a 24-byte trailer. The cases below treat the trailer's first eight bytes
  // as the directory offset and its next eight as the table size.
  const qsizetype trailer = table.size() - 24;
  // The 10 bytes of "0123456789" plus the 5 bytes of "seven"; the directory begins with a
  // four-byte item count.
  const qsizetype dirOffset = 10 + 5; // both items' bytes come first
  // 1 << 40 is 1 TiB, far more than the file holds; 10 is smaller than the 24-byte trailer; 1u <<
  // 20 puts the directory 1 MiB into a much shorter table; a count of 3 claims one item past the
  // two written. quint64(-1) and quint64(-5) wrap to values just below 2^64.
  const DamageCase cases[] = {
      {"table larger than the file",
       [&](QByteArray &t) { putU64(t, trailer + 8, quint64(1) << 40); }},
      {"table size below the trailer", [&](QByteArray &t) { putU64(t, trailer + 8, 10); }},
      {"directory beyond the table", [&](QByteArray &t) { putU64(t, trailer, 1u << 20); }},
      {"absurd item count", [&](QByteArray &t) { putU32(t, dirOffset, 0xFFFFFFFFu); }},
      {"one item more than written", [&](QByteArray &t) { putU32(t, dirOffset, 3); }},
      {"unknown kind", [&](QByteArray &t) { t[dirOffset + 4] = char(9); }},
      {"name longer than the directory",
       [&](QByteArray &t) {
         // Setting both bytes to 0xFF makes the name length as large as it can be.
         t[dirOffset + 4 + 5] = char(0xFF);
         t[dirOffset + 4 + 6] = char(0xFF);
       }},
      {"item offset beyond the directory",
       [&](QByteArray &t) { putU64(t, dirOffset + 4 + 7 + 4, quint64(-1)); }},
      {"item size beyond the directory",
       [&](QByteArray &t) { putU64(t, dirOffset + 4 + 7 + 4 + 8, quint64(-5)); }},
  };
  const QByteArray program = ReadTestFile(kProbe);
  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = table;
    c.damage(damaged);
    const QString file = path("damaged");
    QFile::remove(file);
    writeFile("damaged", program + damaged);
    // The damaged copy gets the probe's permissions, so it can also be run below.
    QFile::setPermissions(file, QFile::permissions(kProbe));
    try {
      // Building the table parses it at once, so reaching the next line means no error was raised.
      const TResourceTable t(file);
      ADD_FAILURE() << "no error for a damaged table";
    } catch (const EFileError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("пошкоджено"))) << e.what();
      EXPECT_TRUE(e.Message().contains(file)) << e.what();
    }
    // Run from the damaged file, the program exits with 2 when it reads its own table to find
    // string 1.
    const RunResult r = run({file, QStringLiteral("string"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.output.contains("пошкоджено")) << r.output.toStdString();
    // The running program names its real file, not /proc/self/exe.
    EXPECT_TRUE(r.output.contains(QFile::encodeName(file))) << r.output.toStdString();
  }
  // A package cut inside its table, or with bytes added after it, no longer ends with its
  // trailer; one cut inside the program has lost its table and more: each is said to be
  // damaged, rather than read as a program without a table.
  const struct {
    const char *what;
    QByteArray bytes;
    const char *says;
  } ends[] = {
      {"cut inside its table", program + table.left(table.size() - 3),
       "байт, але вони не закінчуються таблицею ресурсів, тобто його обрізано або до нього "
       "дописано зайве"},
      {"bytes added after its table", program + table + QByteArray(4096, '\0'),
       "байт, але вони не закінчуються таблицею ресурсів, тобто його обрізано або до нього "
       "дописано зайве"},
      {"bytes added between program and table", program + QByteArray(512, 'x') + table,
       "його таблиця ресурсів починається через 512 байт після кінця програми"},
      {"cut inside the program", program.left(program.size() - 100),
       "він на 100 байт коротший за програму, яку містить, тобто його обрізано"},
  };
  for (const auto &c : ends) {
    SCOPED_TRACE(c.what);
    const QString file = path("cut");
    QFile::remove(file);
    writeFile("cut", c.bytes);
    QFile::setPermissions(file, QFile::permissions(kProbe));
    try {
      const TResourceTable t(file);
      ADD_FAILURE() << "no error for a damaged package";
    } catch (const EFileError &e) {
      // Each message begins with the same prefix naming the file, and then says how the package is
      // damaged.
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Пакет %1 пошкоджено: ").arg(file)))
          << e.what();
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says))) << e.what();
    }
  }
  // The running program says so too, instead of not finding its items.
  writeFile("cut", program + table.left(table.size() - 3));
  const RunResult cut = run({path("cut"), QStringLiteral("string"), QStringLiteral("1")});
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_TRUE(cut.output.contains("пошкоджено")) << cut.output.toStdString();
  // The program alone has no table, and is no damaged package.
  EXPECT_FALSE(TResourceTable(kProbe).HasTable());
  // Tiny files and a missing file.
  writeFile("tiny", "TVKRES01");
  // An eight-byte file, shorter than the 24-byte trailer, reads as having no table.
  EXPECT_FALSE(TResourceTable(path("tiny")).HasTable());
  // A file that does not exist throws rather than giving an empty table.
  EXPECT_THROW(TResourceTable(path("absent")), EFileError);
}

// %P in args stands for the probe path. Only %D is replaced in message, since the expected texts
// name nothing but test files.
struct RespackErrorCase {
  const char *what;
  QStringList args; // "%D" stands for the test folder
  const char *message;
};

// For each bad input, respack exits with 1, its output holds the expected text, and the file o
// never appears.
TEST_F(ResourcesTest, RespackRejectsBadInputWithExitCode1) {
  writeFile("bad.json", "{ \"1\": ");
  writeFile("array.json", "[1, 2]");
  writeFile("badid.json", R"({"one": "x"})");
  writeFile("badtext.json", R"({"1": 5})");
  writeFile("badversion.json", R"({"FileVersion": 1})");
  writeFile("blob.bin", "x");
  const RespackErrorCase cases[] = {
      {"no arguments", {}, "--in and --out are required"},
      {"missing input", {"--in", "%D/none", "--out", "%D/o"}, "Не вдалося прочитати файл %D/none"},
      {"missing rcdata file",
       {"--in", "%P", "--out", "%D/o", "--rcdata", "A=%D/none"},
       "Не вдалося прочитати файл %D/none"},
      {"rcdata without name",
       {"--in", "%P", "--out", "%D/o", "--rcdata", "=%D/blob.bin"},
       "--rcdata wants NAME=<file>"},
      {"rcdata without file",
       {"--in", "%P", "--out", "%D/o", "--rcdata", "A"},
       "--rcdata wants NAME=<file>"},
      {"rcdata twice",
       {"--in", "%P", "--out", "%D/o", "--rcdata", "a=%D/blob.bin", "--rcdata", "A=%D/blob.bin"},
       "given twice"},
      {"bad JSON",
       {"--in", "%P", "--out", "%D/o", "--strings", "%D/bad.json"},
       "is not valid JSON"},
      {"JSON array",
       {"--in", "%P", "--out", "%D/o", "--strings", "%D/array.json"},
       "must hold a JSON object"},
      {"string id not a number",
       {"--in", "%P", "--out", "%D/o", "--strings", "%D/badid.json"},
       "is not a decimal number"},
      {"string not a text",
       {"--in", "%P", "--out", "%D/o", "--strings", "%D/badtext.json"},
       "is not a text"},
      {"bad version",
       {"--in", "%P", "--out", "%D/o", "--version", "%D/badversion.json"},
       "FileVersion is not a text"},
      {"unknown option", {"--frobnicate"}, "unknown argument"},
      {"value missing", {"--in"}, "--in needs a value"},
  };
  for (const RespackErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    QStringList argv{kRespack};
    // a is a copy, so replace changes only the copy and not the case table.
    for (QString a : c.args)
      argv.append(
          a.replace(QStringLiteral("%D"), dir.path()).replace(QStringLiteral("%P"), kProbe));
    const RunResult r = run(argv);
    EXPECT_EQ(r.exitCode, 1);
    const QString expected = QString::fromUtf8(c.message).replace(QStringLiteral("%D"), dir.path());
    EXPECT_TRUE(QString::fromUtf8(r.output).contains(expected)) << r.output.toStdString();
    // respack writes nothing when it rejects its input.
    EXPECT_FALSE(QFile::exists(path("o")));
  }
}

} // namespace
