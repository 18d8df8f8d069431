// The ZIP writer of backup archives: member names with and without folders, deflated members
// with their bytes intact, files that cannot be read, adding to an archive and replacing it, and
// a cancel or a failing progress handler that leave an existing archive as it was.
#include "backup/BackupZip.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <zip.h>

namespace {

// One archive member as libzip reports it; Deflated is true when the stored method is deflate.
struct TStored {
  QString Name;
  QByteArray Data;
  bool Deflated;
};

// Every member of the archive, read with libzip itself.
QList<TStored> readArchive(const QString &Path) {
  QList<TStored> out;
  int error = 0;
  // An archive that cannot be opened gives an empty list, which the callers' size assertions then
  // catch.
  zip_t *archive = zip_open(QFile::encodeName(Path).constData(), ZIP_RDONLY, &error);
  if (!archive)
    return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, zip_uint64_t(i), 0, &st);
    // Sized from the member's uncompressed size. If the member cannot be opened the buffer stays
    // zero-filled, so the byte comparison fails instead of crashing.
    QByteArray data(qsizetype(st.size), '\0');
    zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (file) {
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
    }
    // Members are listed in index order, which the tests match against the order of Files.
    out.append({QString::fromUtf8(st.name), data, st.comp_method == ZIP_CM_DEFLATE});
  }
  zip_close(archive);
  return out;
}

class BackupZipTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Three files: 200000 equal bytes that compress well, an empty file, and one with spaces in
    // its folder and name. The length 10 keeps the bytes after the embedded NUL.
    Files = {write(QStringLiteral("data/XE/SYSTEM.DBF"), QByteArray(200000, 's')),
             write(QStringLiteral("data/XE/EMPTY.DBF"), QByteArray()),
             write(QStringLiteral("log dir/REDO 1.LOG"), QByteArray("redo\0bytes", 10))};
    // The archive sits in the temporary folder but is not among Files.
    Archive = Dir.path() + QStringLiteral("/out.bkp");
  }
  QString write(const QString &Rel, const QByteArray &Data) {
    const QString path = Dir.path() + u'/' + Rel;
    // mkpath makes the intermediate folders, such as data/XE.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
    return path;
  }
  QTemporaryDir Dir;
  QStringList Files;
  QString Archive;
};

TEST_F(BackupZipTest, MembersAreNamedWithOrWithoutTheirFoldersAndKeepTheirBytes) {
  for (const bool storePaths : {true, false}) {
    TVCLZip zip;
    zip.SetZipName(Archive);
    zip.FilesList = Files;
    zip.StorePaths = storePaths;
    ASSERT_EQ(zip.Zip(), 3) << zip.ErrorText().toStdString();
    EXPECT_TRUE(zip.ErrorText().isEmpty());
    const QList<TStored> stored = readArchive(Archive);
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
      // With paths, the name is the absolute path without its leading '/':
      // "/tmp/x/data/XE/SYSTEM.DBF" becomes "tmp/x/data/XE/SYSTEM.DBF". Without paths it is just
      // "SYSTEM.DBF".
      const QString expected =
          storePaths ? Files[i].mid(1) : Files[i].mid(Files[i].lastIndexOf(u'/') + 1);
      EXPECT_EQ(stored[i].Name, expected);
      EXPECT_FALSE(stored[i].Name.startsWith(u'/')) << "no leading separator is stored";
      EXPECT_TRUE(stored[i].Data == ReadTestFile(Files[i])) << expected.toStdString();
    }
    // Only the 200000-byte member is required to be deflated; the tiny ones may be stored.
    EXPECT_TRUE(stored[0].Deflated) << "compressible data is deflated";
  }
}

TEST_F(BackupZipTest, UnreadableFilesAreReportedAndLeftOut) {
  struct TCase {
    const char *Name;
    QStringList Missing; // listed files that do not exist
    int Packed;
    bool ArchiveMade;
  };
  // GONE.DBF is never written, and data is an existing folder. Both are expected to be reported
  // with srOpenError.
  const QString gone = Dir.path() + QStringLiteral("/data/XE/GONE.DBF");
  const QString folder = Dir.path() + QStringLiteral("/data");
  const TCase cases[] = {
      {"one missing among others", {gone}, 3, true},
      {"a folder instead of a file", {folder}, 3, true},
  };
  for (const TCase &c : cases) {
    // Removed so that ArchiveMade reflects only this run.
    QFile::remove(Archive);
    TVCLZip zip;
    zip.SetZipName(Archive);
    // The unreadable entries come first, so skipped[i] lines up with c.Missing[i].
    zip.FilesList = c.Missing + Files;
    QList<QPair<int, QString>> skipped;
    zip.OnSkippingFile = [&skipped](int Reason, const QString &Name) {
      skipped.append({Reason, Name});
    };
    EXPECT_EQ(zip.Zip(), c.Packed) << c.Name;
    ASSERT_EQ(skipped.size(), c.Missing.size()) << c.Name;
    for (int i = 0; i < skipped.size(); ++i) {
      EXPECT_EQ(skipped[i].first, TVCLZip::srOpenError) << c.Name;
      EXPECT_EQ(skipped[i].second, c.Missing[i]) << c.Name;
    }
    EXPECT_EQ(QFile::exists(Archive), c.ArchiveMade) << c.Name;
  }
  // A list holding only unreadable files packs 0, reports once and makes no archive file.
  TVCLZip zip;
  zip.SetZipName(Dir.path() + QStringLiteral("/none.bkp"));
  zip.FilesList = {gone};
  int reports = 0;
  zip.OnSkippingFile = [&reports](int, const QString &) { ++reports; };
  EXPECT_EQ(zip.Zip(), 0);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(QFile::exists(Dir.path() + QStringLiteral("/none.bkp")));
}

TEST_F(BackupZipTest, AppendingAddsMembersAndANewArchiveReplacesTheOld) {
  TVCLZip zip;
  zip.SetZipName(Archive);
  zip.FilesList = Files.mid(0, 2);
  ASSERT_EQ(zip.Zip(), 2);
  const QString description = write(QStringLiteral("temp/backup.inf"), "[BackUpInfo]\r\n");
  zip.FilesList = {description};
  zip.StorePaths = false;
  // Zip(true) adds to the two members already there. StorePaths false applies to the added file
  // only, hence the bare name "backup.inf".
  ASSERT_EQ(zip.Zip(true), 1);
  QList<TStored> stored = readArchive(Archive);
  ASSERT_EQ(stored.size(), 3);
  EXPECT_EQ(stored[2].Name, QStringLiteral("backup.inf"));
  EXPECT_TRUE(stored[0].Data == ReadTestFile(Files[0]));

  zip.FilesList = {Files[2]};
  // Zip(false) starts a new archive, so only REDO 1.LOG remains.
  ASSERT_EQ(zip.Zip(false), 1);
  stored = readArchive(Archive);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].Name, QStringLiteral("REDO 1.LOG"));
}

TEST_F(BackupZipTest, ACancelOrAFailingHandlerLeavesAnExistingArchiveAsItWas) {
  {
    TVCLZip first;
    first.SetZipName(Archive);
    first.FilesList = {Files[2]};
    ASSERT_EQ(first.Zip(), 1);
  }
  // The bytes before the failed runs; each run below must leave them unchanged.
  const QByteArray before = ReadTestFile(Archive);
  struct TCase {
    const char *Name;
    bool Throws;
  };
  for (const TCase &c : {TCase{"cancel from the progress event", false},
                         TCase{"exception from the progress event", true}}) {
    TVCLZip zip;
    zip.SetZipName(Archive);
    zip.FilesList = Files;
    int calls = 0;
    // The handler cancels or throws at its first progress report.
    zip.OnTotalPercentDone = [&zip, &calls, &c](int) {
      ++calls;
      if (c.Throws)
        throw std::runtime_error("stop");
      zip.CancelTheOperation();
    };
    if (c.Throws) {
      // The handler's exception leaves Zip and reaches the caller.
      EXPECT_THROW(zip.Zip(), std::runtime_error) << c.Name;
    } else {
      EXPECT_EQ(zip.Zip(), 0) << c.Name;
      EXPECT_TRUE(zip.Cancelled()) << c.Name;
      EXPECT_FALSE(zip.ErrorText().isEmpty()) << c.Name;
    }
    EXPECT_GE(calls, 1) << c.Name;
    EXPECT_TRUE(ReadTestFile(Archive) == before) << c.Name << ": the old archive changed";
  }
  // A later run is not cancelled by the earlier request.
  TVCLZip zip;
  zip.SetZipName(Archive);
  zip.FilesList = Files;
  // A cancel requested before Zip is not applied to the run, so all 3 files are packed.
  zip.CancelTheOperation();
  EXPECT_EQ(zip.Zip(), 3);
  EXPECT_FALSE(zip.Cancelled());
}

TEST_F(BackupZipTest, AnArchiveThatCannotBeWrittenPacksNothing) {
  TVCLZip zip;
  // The parent folder does not exist, so the output cannot be created. This is reported as an
  // error, not as a cancel.
  zip.SetZipName(Dir.path() + QStringLiteral("/no such folder/out.bkp"));
  zip.FilesList = Files;
  EXPECT_EQ(zip.Zip(), 0);
  EXPECT_FALSE(zip.ErrorText().isEmpty());
  EXPECT_FALSE(zip.Cancelled());
}
} // namespace
