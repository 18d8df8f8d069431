// Upgrade archives made from a folder, by the routine and by the mkpatch tool.
#include "engine/core/PatchArchive.h"

#include "TestFiles.h"
#include "platform/CodePage.h"
#include "shared/util/uUtilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Opens the archive with the password derived as the builder derives it. Lists every entry's name
// in stored order and unpacks Init.ini into manifest, which must not be null when that entry
// exists.
QStringList names(const QString &archive, const QString &password, QByteArray *manifest) {
  TZipArchive zip;
  zip.SetZipName(archive);
  zip.SetPassword(PatchArchivePassword(password));
  zip.ReadZip();
  QStringList list;
  for (int i = 0; i < zip.Count(); ++i) {
    list << zip.EntryName(i);
    if (zip.Filename(i) == QLatin1String("Init.ini"))
      *manifest = zip.UnZip(i);
  }
  return list;
}

// The archive password is DerivePassword's text followed by the package password in Windows-1251
// bytes. A reader must apply PatchArchivePassword to the same package password the builder was
// given.
TEST(PatchArchive, PasswordIsTheDerivedTextFollowedByThePackagePassword) {
  const QString password = QStringLiteral("Пароль1");
  EXPECT_EQ(PatchArchivePassword(password), DerivePassword(password) + ToCp1251(password));
}

TEST(PatchArchive, BuildsItemsInNameOrderAndTheManifestLast) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
  // Files are written out of order, so the expected listing proves the builder sorts. Folder 0.0
  // comes before 0.1, 010_a.sql before sub/x.sql, and Init.ini comes after every item.
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.1/020_b.sql"), "b");
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/010_a.sql"), "a");
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/sub/x.sql"), "x");
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  BuildPatchArchive(folder, archive, QStringLiteral("pkg"));
  QByteArray manifest;
  EXPECT_EQ(names(archive, QStringLiteral("pkg"), &manifest),
            (QStringList{"Upd1.1.1.0.0/010_a.sql", "Upd1.1.1.0.0/sub/x.sql",
                         "Upd1.1.1.0.1/020_b.sql", "Init.ini"}));
  EXPECT_EQ(manifest, QByteArray("<patch/>"));

  // A stray file beside Init.ini makes the build throw EZipError, and so does a folder without
  // Init.ini. Both failing builds target the archive path the first build already wrote.
  WriteTestFile(folder + QStringLiteral("/notes.txt"), "n");
  EXPECT_THROW(BuildPatchArchive(folder, archive, QStringLiteral("pkg")), EZipError);
  QFile::remove(folder + QStringLiteral("/notes.txt"));
  QFile::remove(folder + QStringLiteral("/Init.ini"));
  EXPECT_THROW(BuildPatchArchive(folder, archive, QStringLiteral("pkg")), EZipError);
}

TEST(PatchArchive, ItemsReadFromTheirFilesArriveWhole) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  // Larger than the pieces a file is read in, without a period that would hide a lost piece.
  QByteArray big;
  for (int i = 0; big.size() < (2 << 20) + 3; ++i)
    big += QByteArray::number(i * 7919) + ';';
  WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/010_big.bfb"), big);
  // An empty item still becomes an entry: Count is 3 with Init.ini, and entry 1 unpacks to
  // nothing.
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/020_empty.sql"), QByteArray());
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  BuildPatchArchive(folder, archive, QStringLiteral("pkg"));
  TZipArchive zip;
  zip.SetZipName(archive);
  zip.SetPassword(PatchArchivePassword(QStringLiteral("pkg")));
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 3);
  // Entries come in name order, so index 0 is 010_big.bfb and index 1 is 020_empty.sql.
  EXPECT_TRUE(zip.UnZip(0) == big);
  EXPECT_TRUE(zip.UnZip(1).isEmpty());
}

// The unpacked entries of an archive by name.
QMap<QString, QByteArray> entries(const QString &archive, const QString &password) {
  // The map is keyed by full entry name, so a duplicate name would keep only the last entry
  // unpacked.
  TZipArchive zip;
  zip.SetZipName(archive);
  zip.SetPassword(PatchArchivePassword(password));
  zip.ReadZip();
  QMap<QString, QByteArray> map;
  for (int i = 0; i < zip.Count(); ++i)
    map.insert(zip.EntryName(i), zip.UnZip(i));
  return map;
}

TEST(PatchArchive, Utf8ScriptsAreStoredInWindows1251AndTheFolderStaysAsItWas) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  // "Привіт" in UTF-8 and in Windows-1251 (CF F0 E8 E2 B3 F2).
  const QByteArray utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd1\x96\xd1\x82";
  const QByteArray cp1251 = "\xcf\xf0\xe8\xe2\xb3\xf2";
  // Past one piece of the conversion, with a two-byte character across the piece's end.
  const QByteArray filler((1 << 20) - 1, 'x');
  const struct {
    const char *name;
    QByteArray written, stored;
  } files[] = {
      {"Upd1.1.1.0.0/010_a.sql", "select '" + utf8 + "';\r\n", "select '" + cp1251 + "';\r\n"},
      {"Upd1.1.1.0.0/020_B.SQL", filler + utf8 + filler + utf8, filler + cp1251 + filler + cp1251},
      {"Upd1.1.1.0.0/030_empty.sql", QByteArray(), QByteArray()},
      // An editor's byte order mark is dropped, not stored.
      {"Upd1.1.1.0.0/035_bom.sql", "\xef\xbb\xbfselect '" + utf8 + "';",
       "select '" + cp1251 + "';"},
      {"Upd1.1.1.0.0/040_data.bfb", utf8, utf8},
      {"Init.ini", "<patch>" + utf8 + "</patch>", "<patch>" + utf8 + "</patch>"},
  };
  for (const auto &f : files)
    WriteTestFile(folder + QLatin1Char('/') + QString::fromUtf8(f.name), f.written);
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  // The fourth argument turns conversion on. Both .sql files are converted whatever the case of
  // their extension, while the .bfb item and Init.ini keep their UTF-8 bytes.
  BuildPatchArchive(folder, archive, QStringLiteral("pkg"), true);
  const QMap<QString, QByteArray> stored = entries(archive, QStringLiteral("pkg"));
  ASSERT_EQ(stored.size(), int(std::size(files)));
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(stored.value(QString::fromUtf8(f.name)) == f.stored);
    QFile source(folder + QLatin1Char('/') + QString::fromUtf8(f.name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The source files still hold exactly what was written, so conversion touches only the packed
    // bytes.
    EXPECT_TRUE(source.readAll() == f.written);
  }
}

// Each case gets a fresh folder. The error must name the bad file and Windows-1251, and no archive
// may remain, even though 010_ok.sql comes before the bad file in name order.
TEST(PatchArchive, AScriptThatIsNotUtf8OrHasNoWindows1251FormFailsNamingIt) {
  const struct {
    const char *what;
    QByteArray text;
  } cases[] = {
      {"a byte that is not UTF-8", "select '\xff';"},
      {"a character Windows-1251 has no code for", "select '\xe4\xb8\xad';"},
      {"a character cut off at the end", "select 1;\xd0"},
      {"a character cut off at a piece's end", QByteArray((1 << 20) - 1, 'x') + "\xd0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("src"));
    WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
    WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/010_ok.sql"), "select 1;");
    WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/020_bad.sql"), c.text);
    const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
    try {
      BuildPatchArchive(folder, archive, QStringLiteral("pkg"), true);
      FAIL() << "no error";
    } catch (const EZipError &e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("020_bad.sql"))) << e.what();
      EXPECT_TRUE(e.Message().contains(QStringLiteral("Windows-1251"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(archive));
  }
}

// The tool reads the password as a line on standard input. Closing the write channel gives it end
// of input after that line, so it does not wait for more.
TEST(PatchArchive, ToolTakesThePasswordFromStandardInput) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/010_a.sql"), "a");
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  // The folder given by its full path, and relative to the working directory.
  for (const QString &given : {folder, QStringLiteral("src")}) {
    QProcess tool;
    // The relative folder "src" resolves only because the working directory is the temporary
    // directory that holds it.
    tool.setWorkingDirectory(dir.path());
    tool.start(QStringLiteral(TOVEK_MKPATCH), {given, archive});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("secret\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    QByteArray manifest;
    EXPECT_EQ(names(archive, QStringLiteral("secret"), &manifest),
              (QStringList{"Upd1.1.1.0.0/010_a.sql", "Init.ini"}))
        << given.toStdString();
    EXPECT_EQ(manifest, QByteArray("<patch/>"));
  }

  QProcess refused;
  // A folder that does not exist makes the tool exit with code 1. The password is still supplied,
  // so only the folder differs from the runs that succeeded.
  refused.start(QStringLiteral(TOVEK_MKPATCH), {dir.filePath(QStringLiteral("none")), archive});
  ASSERT_TRUE(refused.waitForStarted());
  refused.write("secret\n");
  refused.closeWriteChannel();
  ASSERT_TRUE(refused.waitForFinished());
  EXPECT_EQ(refused.exitCode(), 1);
}

} // namespace
