// The version reader: parts of a version text, and the record read from a file's appended
// resource table (present, absent, with a version that is not four numbers).
#include "shared/lib/uFileVersionInfo.h"

#include "platform/Exceptions.h"
#include "platform/Resources.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// n counts from 1, and one trailing dot is accepted. Too few parts, n below 1, commas, a non-digit
// part or empty text each throw EConvertError.
TEST(GetVersionPart, TakesTheNthDottedNumber) {
  const struct {
    const char *text;
    int n;
    int expected; // -1: conversion error
  } cases[] = {{"1.2.3.4", 1, 1},   {"1.2.3.4", 2, 2},      {"1.2.3.4", 3, 3},  {"1.2.3.4", 4, 4},
               {"1.2.3.4.", 4, 4},  {"10.20.30.40", 3, 30}, {"1.2.3", 4, -1},   {"1.2.3.4", 0, -1},
               {"1.2.3.4", -1, -1}, {"1,2,3,4", 1, -1},     {"1.x.3.4", 2, -1}, {"", 1, -1}};
  for (const auto &c : cases) {
    const QString text = QString::fromLatin1(c.text);
    if (c.expected < 0)
      EXPECT_THROW(GetVersionPart(text, c.n), EConvertError) << c.text << " " << c.n;
    else
      EXPECT_EQ(GetVersionPart(text, c.n), c.expected) << c.text << " " << c.n;
  }
}

namespace {

// plain is a file of arbitrary bytes. writeVersion makes withTable by appending a resource table
// to a copy of it.
struct VersionFile : ::testing::Test {
  QTemporaryDir dir;
  // Members are initialised in declaration order, so dir already exists when these paths are built
  // from it.
  QString plain = dir.filePath(QStringLiteral("plain.bin"));
  QString withTable = dir.filePath(QStringLiteral("program"));
  void SetUp() override {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an executable, but bytes all the same");
  }
  void writeVersion(const QString &FileVersion) {
    TResourceSet set;
    TVersionRecord record;
    record.FileVersion = FileVersion;
    record.Strings = {{"CompanyName", "Далмек"},
                      {"ProductName", "tovek"},
                      {"FileDescription", "Оновлення бази даних"},
                      {"FileVersion", FileVersion}};
    set.Version = record;
    // Removed first, so each writeVersion call starts from nothing rather than from an earlier
    // output.
    QFile::remove(withTable);
    WriteResourcesToExecutable(plain, withTable, set);
  }
};

} // namespace

TEST_F(VersionFile, FillsTheRecordFromTheTable) {
  writeVersion(QStringLiteral("1.1.4.7"));
  TFileVersionInfo info;
  ASSERT_TRUE(GetFileVersionInfoRec(info, withTable));
  EXPECT_EQ(info.Major, 1);
  EXPECT_EQ(info.Minor, 1);
  EXPECT_EQ(info.Release, 4);
  EXPECT_EQ(info.Build, 7);
  EXPECT_EQ(info.FileVersion, QStringLiteral("1.1.4.7"));
  EXPECT_EQ(info.CompanyName, QStringLiteral("Далмек"));
  EXPECT_EQ(info.ProductName, QStringLiteral("tovek"));
  EXPECT_EQ(info.FileDescription, QStringLiteral("Оновлення бази даних"));
}

TEST_F(VersionFile, NoVersionRecordAnswersFalseAndLeavesTheRecordUntouched) {
  const QString unreadable = dir.filePath(QStringLiteral("unreadable"));
  QFile::copy(plain, unreadable);
  // An empty permission set makes the copy unreadable for any user but root.
  QFile::setPermissions(unreadable, QFileDevice::Permissions());
  const struct {
    const char *what;
    QString file;
  } cases[] = {{"a file without a resource table", plain},
               {"a missing file", dir.filePath(QStringLiteral("missing.exe"))},
               {"a folder", dir.path()},
               {"a file that cannot be read", unreadable},
               {"an empty name", QString()}};
  for (const auto &c : cases) {
    if (c.file == unreadable && QFile(unreadable).open(QIODevice::ReadOnly))
      continue; // running as root: every file can be read
    TFileVersionInfo info;
    info.Major = 99;
    info.ProductName = QStringLiteral("before");
    // Each failing case answers false and leaves the preset Major 99 and "before" as they were.
    EXPECT_FALSE(GetFileVersionInfoRec(info, c.file)) << c.what;
    EXPECT_EQ(info.Major, 99) << c.what;
    EXPECT_EQ(info.ProductName, QStringLiteral("before")) << c.what;
  }
}

// The strings are stored before the version text is split, so they are filled even though the
// three-part version then throws.
TEST_F(VersionFile, AVersionOfThreePartsRaisesAfterTheTexts) {
  writeVersion(QStringLiteral("1.2.3"));
  TFileVersionInfo info;
  EXPECT_THROW(GetFileVersionInfoRec(info, withTable), EConvertError);
  EXPECT_EQ(info.CompanyName, QStringLiteral("Далмек"));
  EXPECT_EQ(info.FileVersion, QStringLiteral("1.2.3"));
}
