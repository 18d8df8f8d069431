// The archive component: entries written deflated and enciphered come back byte for byte, the
// directory form the engine works with, the errors of a wrong password or a damaged file, the
// unpacked size of an archive file and an entry added to one.
#include "ZipListing.h"
#include "engine/archive/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray bigText() {
  QByteArray text;
  for (int i = 0; i < 2000; ++i)
    text += "insert into t values (" + QByteArray::number(i) + ");\r\n";
  return text;
}

const QList<TZipEntry> kEntries = {
    {QStringLiteral("Upd1.1.1.0.0/"), {}},
    {QStringLiteral("Upd1.1.1.0.0/010_a.sql"), QByteArray("select 1 from dual;\r\n")},
    {QStringLiteral("Upd1.1.1.0.0/sub/020_b.sql"), bigText()},
    {QStringLiteral("Upd1.1.1.0.0/data.bfb"), QByteArray("\x00\x01\xff\x7f", 4)},
    {QStringLiteral("Init.ini"), QByteArray("<x/>")},
};

TEST(ZipArchive, EnciphersAndReadsBackEveryEntryWithItsDirectoryForm) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  WriteZipArchive(file, kEntries, "p\xe0ss");
  TZipArchive zip;
  zip.SetZipName(file);
  zip.SetPassword("p\xe0ss");
  zip.ReadZip();
  ASSERT_EQ(zip.Count(), kEntries.size());
  struct Expected {
    QString path, file;
  };
  const Expected expected[] = {{"Upd1.1.1.0.0\\", ""},
                               {"Upd1.1.1.0.0\\", "010_a.sql"},
                               {"Upd1.1.1.0.0\\sub\\", "020_b.sql"},
                               {"Upd1.1.1.0.0\\", "data.bfb"},
                               {"", "Init.ini"}};
  for (int i = 0; i < zip.Count(); ++i) {
    SCOPED_TRACE(kEntries[i].Name.toStdString());
    EXPECT_EQ(zip.EntryName(i), kEntries[i].Name);
    EXPECT_EQ(zip.Pathname(i), expected[i].path);
    EXPECT_EQ(zip.Filename(i), expected[i].file);
    if (!expected[i].file.isEmpty()) {
      EXPECT_EQ(zip.UnZip(i), kEntries[i].Data);
    }
  }
}

TEST(ZipArchive, StoresEveryFileEntryDeflatedAndEnciphered) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  WriteZipArchive(file, kEntries, "secret");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // Every local header: general-purpose flag bit 0 (enciphered) and method 8 (deflate).
  int files = 0;
  for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0;
       at = bytes.indexOf("PK\x03\x04", at + 4)) {
    const auto flags = uchar(bytes[at + 6]) | (uchar(bytes[at + 7]) << 8);
    const auto method = uchar(bytes[at + 8]) | (uchar(bytes[at + 9]) << 8);
    const auto nameLength = uchar(bytes[at + 26]) | (uchar(bytes[at + 27]) << 8);
    const QByteArray name = bytes.mid(at + 30, nameLength);
    if (name.endsWith('/'))
      continue;
    ++files;
    EXPECT_EQ(flags & 1, 1) << name.constData();
    EXPECT_EQ(method, 8) << name.constData();
  }
  EXPECT_EQ(files, 4);
  EXPECT_FALSE(bytes.contains("insert into t values"));
}

TEST(ZipArchive, ReportsWrongPasswordMissingPasswordAndDamage) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  WriteZipArchive(file, kEntries, "secret");
  struct Case {
    const char *what;
    QByteArray password;
    const char *message;
  };
  const Case cases[] = {{"wrong", "Secret", "Невірний пароль архіву"},
                        {"none", QByteArray(), "Невірний пароль архіву"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TZipArchive zip;
    zip.SetZipName(file);
    zip.SetPassword(c.password);
    zip.ReadZip();
    for (const bool pieces : {false, true}) {
      SCOPED_TRACE(pieces ? "read in pieces" : "unpacked");
      int taken = 0;
      try {
        if (pieces)
          zip.UnZipPieces(2, [&taken](QByteArrayView) { return ++taken > 0; });
        else
          zip.UnZip(2);
        FAIL() << "no error";
      } catch (const EZipError &e) {
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.what();
      }
      // A wrong password is told before any piece is handed out.
      EXPECT_EQ(taken, 0);
    }
  }

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  f.resize(bytes.size() / 2);
  f.close();
  TZipArchive damaged;
  damaged.SetZipName(file);
  EXPECT_THROW(damaged.ReadZip(), EZipError);
  TZipArchive missing;
  missing.SetZipName(dir.filePath(QStringLiteral("none.zip")));
  EXPECT_THROW(missing.ReadZip(), EZipError);
  EXPECT_THROW(missing.SetPassword(QByteArray("a\0b", 3)), EZipError);
}

TEST(ZipArchive, APlainEntryLongerThanItsListingFailsAtItsListedSize) {
  // A plain entry is read by libzip's own layers, which check the size only once the data
  // ends: the reader stops at the size listed instead.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  WriteZipArchive(file, kEntries);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  ASSERT_EQ(SetListedSize(bytes, "Upd1.1.1.0.0/sub/020_b.sql", 4096), 1);
  TZipArchive zip;
  zip.ReadZipFromMemory(bytes);
  EXPECT_EQ(zip.UnZip(1), kEntries[1].Data);
  EXPECT_NO_THROW(zip.CheckEntry(1));
  for (const int read : {0, 1, 2}) {
    SCOPED_TRACE(read == 0 ? "unpacked" : read == 1 ? "checked" : "read in pieces");
    qsizetype taken = 0;
    try {
      if (read == 0)
        zip.UnZip(2);
      else if (read == 1)
        zip.CheckEntry(2);
      else
        zip.UnZipPieces(2, [&taken](QByteArrayView Piece) {
          taken += Piece.size();
          return true;
        });
      FAIL() << "no error";
    } catch (const EZipError &e) {
      EXPECT_EQ(e.Message(),
                QStringLiteral("Архів пошкоджено: елемент \"Upd1.1.1.0.0/sub/020_b.sql\" "
                               "більший, ніж вказано в каталозі архіву (4096 байт)"));
    }
    // No more than the listed size is handed out before the read fails.
    EXPECT_LE(taken, 4096);
  }
}

TEST(ZipArchive, ReadsAnArchiveHeldInMemoryWithoutPassword) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  WriteZipArchive(file, kEntries);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TZipArchive zip;
  zip.ReadZipFromMemory(f.readAll());
  ASSERT_EQ(zip.Count(), kEntries.size());
  EXPECT_EQ(zip.UnZip(2), kEntries[2].Data);
  EXPECT_THROW(zip.ReadZipFromMemory(QByteArray("PK\x03\x04garbage")), EZipError);
}

// Two members of one name (an archive put together by hand or damaged on its way): opened from
// a file or from memory, the archive is refused with the name, not with libzip's "File already
// exists".
TEST(ZipArchive, MembersOfOneNameAreRefusedWithTheName) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("twins.zip"));
  WriteZipArchive(file, {{QStringLiteral("Upd1.1.1.0.0/010_a.sql"), QByteArray("select 1;")},
                         {QStringLiteral("Upd1.1.1.0.0/010_b.sql"), QByteArray("select 2;")}});
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The second name becomes the first in the local header and in the central directory.
  const QByteArray twins = f.readAll().replace("010_b.sql", "010_a.sql");
  f.close();
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(twins);
  f.close();
  const QString says = QStringLiteral(
      "архів пошкоджено: у ньому кілька елементів з назвою \"Upd1.1.1.0.0/010_a.sql\"");
  TZipArchive fromFile;
  fromFile.SetZipName(file);
  try {
    fromFile.ReadZip();
    ADD_FAILURE() << "no error";
  } catch (const EZipError &e) {
    EXPECT_TRUE(e.Message().endsWith(says)) << e.what();
  }
  TZipArchive fromMemory;
  try {
    fromMemory.ReadZipFromMemory(twins);
    ADD_FAILURE() << "no error";
  } catch (const EZipError &e) {
    EXPECT_TRUE(e.Message().endsWith(says)) << e.what();
  }
}

// Every file entry of an archive file, by name, read back with the archive component.
QMap<QString, QByteArray> fileEntries(const QString &File) {
  TZipArchive zip;
  zip.SetZipName(File);
  zip.ReadZip();
  QMap<QString, QByteArray> entries;
  for (int i = 0; i < zip.Count(); ++i)
    if (!zip.Filename(i).isEmpty())
      entries.insert(zip.EntryName(i), zip.UnZip(i));
  return entries;
}

// A file in the folder that is not an archive.
QString foreignFile(const QTemporaryDir &Dir) {
  const QString file = Dir.filePath(QStringLiteral("log.txt"));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write("not an archive\r\n") < 0)
    ADD_FAILURE() << "cannot write " << file.toStdString();
  return file;
}

QByteArray fileBytes(const QString &File) {
  QFile f(File);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ZipArchive, UnpackedSizeIsTheSumOfTheSizesWritten) {
  qint64 written = 0;
  for (const TZipEntry &entry : kEntries)
    written += entry.Data.size();
  ASSERT_GT(written, 50000); // the big text counts, not its deflated form
  for (const QByteArray &password : {QByteArray(), QByteArray("secret")}) {
    SCOPED_TRACE(password.isEmpty() ? "plain" : "enciphered, read without the password");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.zip"));
    WriteZipArchive(file, kEntries, password);
    ASSERT_LT(QFileInfo(file).size(), written);
    EXPECT_EQ(ZipUnpackedSize(file), written);
  }
}

TEST(ZipArchive, UnpackedSizeOfAMissingOrForeignFileIsAnError) {
  QTemporaryDir dir;
  const QString foreign = foreignFile(dir);
  for (const QString &file : {dir.filePath(QStringLiteral("none.zip")), foreign}) {
    SCOPED_TRACE(file.toStdString());
    try {
      ZipUnpackedSize(file);
      FAIL() << "no error";
    } catch (const EZipError &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не вдалося відкрити архів \"") + file))
          << e.what();
    }
  }
}

struct TAddCase {
  const char *Name;
  bool Existing; // the archive holds kEntries before the entry is added
  QString Added;
  QByteArray Data;
};

void PrintTo(const TAddCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

class ZipAddEntry : public ::testing::TestWithParam<TAddCase> {};

// The added entry reads back by its name with its bytes, and every other entry as it was.
TEST_P(ZipAddEntry, ReadsBackTheAddedEntryBesideTheOthers) {
  const TAddCase &c = GetParam();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("patch.pdt.out"));
  QMap<QString, QByteArray> expected;
  if (c.Existing) {
    WriteZipArchive(file, kEntries);
    for (const TZipEntry &entry : kEntries)
      if (!entry.Name.endsWith(QLatin1Char('/')))
        expected.insert(entry.Name, entry.Data);
  }
  expected.insert(c.Added, c.Data);
  AddZipEntry(file, c.Added, c.Data);
  EXPECT_EQ(fileEntries(file), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipAddEntry,
    ::testing::Values(TAddCase{"a_missing_archive_is_made_with_the_entry", false,
                               QStringLiteral("14122026101500Журнал.txt"),
                               QByteArray("\xc6\xf3\xf0\xed\xe0\xeb")},
                      TAddCase{"an_entry_goes_beside_those_the_archive_holds", true,
                               QStringLiteral("Upd1.1.1.0.0/log.txt"), bigText()},
                      TAddCase{"an_entry_of_the_same_name_is_replaced", true,
                               QStringLiteral("Init.ini"), QByteArray("<y/>")},
                      TAddCase{"an_empty_entry", true, QStringLiteral("empty.txt"), QByteArray()}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ZipArchive, AddedEntryIsDeflated) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.zip"));
  AddZipEntry(file, QStringLiteral("log.txt"), bigText());
  EXPECT_LT(QFileInfo(file).size(), bigText().size() / 4);
}

// A file that is not an archive, or a folder that does not exist, refuses the entry and leaves
// what was there as it was.
TEST(ZipArchive, AddingToWhatCannotTakeAnEntryChangesNothing) {
  QTemporaryDir dir;
  const QString foreign = foreignFile(dir);
  const QString missingFolder = dir.filePath(QStringLiteral("none/a.zip"));
  for (const QString &file : {foreign, missingFolder}) {
    SCOPED_TRACE(file.toStdString());
    const QByteArray before = fileBytes(file);
    EXPECT_THROW(AddZipEntry(file, QStringLiteral("a.txt"), "text"), EZipError);
    EXPECT_EQ(fileBytes(file), before);
  }
  EXPECT_FALSE(QFileInfo::exists(missingFolder));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("log.txt")});
}

} // namespace
