// Temporary folders, the line-break mark, GUID strings, tree deletion and writing resources.
#include "engine/core/cUpdatePatchHelpers.h"

#include "ScopedEnv.h"
#include "TestFiles.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Braced form in upper-case hex with 8-4-4-4-12 digits, 38 characters in all.
const QRegularExpression guidForm(
    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));

TEST(TUpdateUtils, CreateTempDirMakesAFreshPrivateFolderEachTime) {
  QTemporaryDir root;
  // TEMP is given with a trailing slash, and each created folder must still sit directly under it.
  ScopedEnv env("TEMP", (root.path() + "/").toUtf8());
  const QString first = TUpdateUtils::CreateTempDir();
  const QString second = TUpdateUtils::CreateTempDir();
  EXPECT_NE(first, second);
  for (const QString &dir : {first, second}) {
    EXPECT_TRUE(dir.startsWith(root.path() + "/")) << dir.toStdString();
    EXPECT_TRUE(dir.endsWith("/")) << dir.toStdString();
    const QFileInfo info(QDir::cleanPath(dir));
    EXPECT_TRUE(info.isDir()) << dir.toStdString();
    EXPECT_EQ(info.absolutePath().toStdString(), root.path().toStdString())
        << "directly under TEMP";
    EXPECT_TRUE(guidForm.match(QDir(dir).dirName()).hasMatch()) << dir.toStdString();
    // Only the owner bits may be set; any group or other bit fails the check.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions())
        << "readable by others: " << dir.toStdString();
  }
}

TEST(TUpdateUtils, CreateTempDirFailsLoudly) {
  QTemporaryDir root;
  QFile blocker(root.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // TEMP names an ordinary file, so no folder can be made beneath it, and the call must throw
  // instead of returning a path.
  ScopedEnv env("TEMP", (root.path() + "/file").toUtf8());
  EXPECT_THROW(TUpdateUtils::CreateTempDir(), EFileError);
}

TEST(TUpdateUtils, ExpandLineBreaks) {
  struct Case {
    const char *text, *result;
  };
  // Only the exact pair "#13#10" becomes CR LF. A lone "#13", the reversed "#10#13" and the cut
  // "#13#1" stay as text, while "a#13#10#13#10b" gives two CR LFs.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Оновлення#13#10версія 2.0", "Оновлення\r\nверсія 2.0"},
      {"a#13b", "a#13b"},
      {"a#10#13b", "a#10#13b"},
      {"a#13#10#13#10b", "a\r\n\r\nb"},
      {"#13#1", "#13#1"},
      {"#13#10", "\r\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TUpdateUtils::ExpandLineBreaks(QString::fromUtf8(c.text)),
              QString::fromUtf8(c.result))
        << c.text;
}

TEST(TUpdateUtils, CreateGUIDStringInRegistryForm) {
  const QString a = TUpdateUtils::CreateGUIDString();
  const QString b = TUpdateUtils::CreateGUIDString();
  EXPECT_EQ(a.size(), 38);
  EXPECT_TRUE(guidForm.match(a).hasMatch()) << a.toStdString();
  EXPECT_TRUE(guidForm.match(b).hasMatch()) << b.toStdString();
  EXPECT_NE(a, b);
}

TEST(TUpdateUtils, DeleteDirectoryRemovesTheWholeTreeButNothingOutside) {
  QTemporaryDir tmp;
  const QString dir = tmp.path() + "/{RUN}";
  const QString outside = tmp.path() + "/outside";
  // Entries ending in "/" are made as folders and the rest as files, giving a hidden file, an
  // empty folder and three levels of nesting.
  for (const char *rel :
       {"patch.pdt", "PatchParams.ini", "sub/a.sql", "sub/deep/deeper/b.sql", ".hidden", "empty/"})
    if (QByteArray(rel).endsWith('/'))
      QDir().mkpath(dir + "/" + rel);
    else
      WriteTestFile(dir + "/" + rel);
  WriteTestFile(dir + "/ro.bin");
  // A read-only file inside the tree must not stop the removal.
  QFile::setPermissions(dir + "/ro.bin", QFile::ReadOwner);
  WriteTestFile(outside + "/keep.txt");
  // Links to a folder and a file outside the tree: the removal must delete the links without
  // following them, so keep.txt survives.
  ASSERT_TRUE(QFile::link(outside, dir + "/sub/link"));
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", dir + "/filelink"));

  TUpdateUtils::DeleteDirectory(dir + "/");
  EXPECT_FALSE(QFileInfo::exists(dir));
  EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(TUpdateUtils, DeleteDirectoryOfALinkRemovesOnlyTheLink) {
  QTemporaryDir tmp;
  WriteTestFile(tmp.path() + "/real/keep.txt");
  ASSERT_TRUE(QFile::link(tmp.path() + "/real", tmp.path() + "/alias"));
  // The path names a link to a folder and ends in a slash. Only the link may go; the folder it
  // points to keeps its file.
  TUpdateUtils::DeleteDirectory(tmp.path() + "/alias/");
  EXPECT_FALSE(QFileInfo(tmp.path() + "/alias").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/real/keep.txt"));
  // A folder that is not there is nothing to do.
  TUpdateUtils::DeleteDirectory(tmp.path() + "/missing");
  // An empty path must not throw either.
  TUpdateUtils::DeleteDirectory(QString());
}

class SaveRCDataTest : public ::testing::Test {
protected:
  // Writes three RCData resources into a copy of a plain file and makes that copy the file
  // resources are read from, so SaveRCDataToFile finds them.
  void SetUp() override {
    const QString plain = tmp.path() + "/plain.bin";
    WriteTestFile(plain, "not an executable, only a carrier");
    TResourceSet set;
    set.RCData["PATCHPARAMS"] = "[Form]\r\nFormCaption=x\r\n";
    set.RCData["EMPTY"] = QByteArray();
    set.RCData["BIG"] = bigResource();
    const QString carrier = tmp.path() + "/carrier.bin";
    WriteResourcesToExecutable(plain, carrier, set);
    TResourceTable::SetSelfFile(carrier);
  }
  // Clears the resource file again so that later tests do not read this fixture's carrier.
  void TearDown() override { TResourceTable::SetSelfFile(QString()); }
  // More than the pieces it is copied in, with no repeating period that would hide a lost or
  // doubled piece.
  static QByteArray bigResource() {
    QByteArray bytes;
    // The loop stops once the size reaches (3 << 20) + 7 = 3145735 bytes. Rising numbers separated
    // by commas never repeat, so a dropped or doubled piece changes the bytes.
    for (int i = 0; bytes.size() < (3 << 20) + 7; ++i)
      bytes += QByteArray::number(i) + ',';
    return bytes;
  }
  QTemporaryDir tmp;
};

TEST_F(SaveRCDataTest, ReplacesTheWholeFile) {
  struct Case {
    const char *resource;
    QByteArray before; // empty: no file yet
    QByteArray after;
  };
  // Resource names match regardless of case ("PatchParams", "big"). An older 4000-byte file is cut
  // down to the new content, and an empty resource leaves an empty file.
  const Case cases[] = {
      {"PATCHPARAMS", "", "[Form]\r\nFormCaption=x\r\n"},
      {"PatchParams", QByteArray(4000, 'z'), "[Form]\r\nFormCaption=x\r\n"},
      {"EMPTY", "old content", ""},
      {"big", "old content", bigResource()},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Each case writes its own target, out0.ini to out3.ini, so the cases do not see each other's
    // files.
    const QString target = tmp.path() + QStringLiteral("/out%1.ini").arg(n++);
    if (!c.before.isEmpty())
      WriteTestFile(target, c.before);
    TUpdateUtils::SaveRCDataToFile(c.resource, target);
    EXPECT_TRUE(ReadTestFile(target) == c.after) << c.resource;
  }
}

TEST_F(SaveRCDataTest, MissingResourceLeavesTheFileAlone) {
  const QString existing = tmp.path() + "/existing.dll";
  WriteTestFile(existing, "keep me");
  // A missing resource throws EResNotFound without touching the target: the existing file keeps
  // its bytes, and a new file is not created.
  EXPECT_THROW(TUpdateUtils::SaveRCDataToFile("YLMAR", existing), EResNotFound);
  EXPECT_EQ(ReadTestFile(existing), "keep me");
  const QString fresh = tmp.path() + "/fresh.dll";
  EXPECT_THROW(TUpdateUtils::SaveRCDataToFile("YLMAR", fresh), EResNotFound);
  EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(SaveRCDataTest, UnwritableTargetRaisesFileError) {
  // EFileError is expected both when the parent folder is missing and when the target is itself a
  // folder.
  EXPECT_THROW(TUpdateUtils::SaveRCDataToFile("PATCHPARAMS", tmp.path() + "/no/such/dir/x.ini"),
               EFileError);
  EXPECT_THROW(TUpdateUtils::SaveRCDataToFile("PATCHPARAMS", tmp.path()), EFileError);
}

} // namespace
