// Upgrade archives made from a folder, by the routine and by the mkpatch tool.
#include "engine/core/PatchArchive.h"

#include "TestFiles.h"
#include "platform/CodePage.h"
#include "shared/util/uUtilites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

TEST(PatchArchive, PasswordIsTheDerivedTextFollowedByThePackagePassword) {
  const QString password = QStringLiteral("Пароль1");
  EXPECT_EQ(PatchArchivePassword(password), DerivePassword(password) + ToCp1251(password));
}

TEST(PatchArchive, BuildsItemsInNameOrderAndTheManifestLast) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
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
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/020_empty.sql"), QByteArray());
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  BuildPatchArchive(folder, archive, QStringLiteral("pkg"));
  TZipArchive zip;
  zip.SetZipName(archive);
  zip.SetPassword(PatchArchivePassword(QStringLiteral("pkg")));
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_TRUE(zip.UnZip(0) == big);
  EXPECT_TRUE(zip.UnZip(1).isEmpty());
}

TEST(PatchArchive, ToolTakesThePasswordFromStandardInput) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("src"));
  WriteTestFile(folder + QStringLiteral("/Init.ini"), "<patch/>");
  WriteTestFile(folder + QStringLiteral("/Upd1.1.1.0.0/010_a.sql"), "a");
  const QString archive = dir.filePath(QStringLiteral("patch.pdt"));
  // The folder given by its full path, and relative to the working directory.
  for (const QString &given : {folder, QStringLiteral("src")}) {
    QProcess tool;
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
  refused.start(QStringLiteral(TOVEK_MKPATCH), {dir.filePath(QStringLiteral("none")), archive});
  ASSERT_TRUE(refused.waitForStarted());
  refused.write("secret\n");
  refused.closeWriteChannel();
  ASSERT_TRUE(refused.waitForFinished());
  EXPECT_EQ(refused.exitCode(), 1);
}

} // namespace
