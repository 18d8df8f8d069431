/*
 * Drives TIniFile, which reads and writes sections of key=value lines in a Windows-style profile
 * file, or in bytes held in memory when built with FromBytes. The fixture gives each test a fresh
 * temporary folder and raw access to the bytes of test.ini, so a test can check both the parsed
 * values and the exact text a write leaves behind. Shared case tables run against the file reader
 * and against FromBytes, so the two must answer alike. Writes reach the file at once, and writes
 * that cannot be stored or kept readable raise EFileError.
 */
#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
  // Each test gets its own QTemporaryDir, removed with the fixture, so no file outlives its test.
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("test.ini")); }

  // The bytes go to disk as given, with no change of encoding or line ending. The file is closed
  // when f leaves scope.
  void writeRaw(const QByteArray &bytes) const {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A file that cannot be opened reads as an empty array, the same as an empty file.
  QByteArray readRaw() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

// Lines end in CRLF. The sample mixes quoting, spacing, a comment line, a commented-out key,
// numbers in several notations and a second "[form]" header for the first section.
const char kSample[] = "; a comment line\r\n"
                       "[Form]\r\n"
                       "Plain=text\r\n"
                       "  Spaced   =   around equals   \r\n"
                       "Single='in single quotes'\r\n"
                       "Double=\"in double quotes\"\r\n"
                       "Inner='say \"hi\"'\r\n"
                       "Twice=''twice''\r\n"
                       "Mixed='mixed\"\r\n"
                       "Lone='\r\n"
                       "Empty=\r\n"
                       ";Commented=no\r\n"
                       "Hex=0x1\r\n"
                       "HexUpper=0X1F\r\n"
                       "Dollar=$10\r\n"
                       "Negative=-42\r\n"
                       "Word=yes\r\n"
                       "QuotedNumber='7'\r\n"
                       "TooBig=4294967296\r\n"
                       "HexNoDigits=0x\r\n"
                       "Float=2.5\r\n"
                       "Cyr=Привіт\r\n"
                       "\r\n"
                       "[Other]\r\n"
                       "Plain=other section\r\n"
                       "[form]\r\n"
                       "Late=in a second header of the same section\r\n";

struct ReadCase {
  const char *section;
  const char *key;
  const char *expected; // nullptr: the default comes back
};

// The quote rules by example: spaces around the key, the '=' and the value are trimmed. One
// matching pair of outer quotes is removed, so "''twice''" gives "'twice'". Unmatched quotes stay
// as written, as in "'mixed\"" and a lone "'". Inner quotes of the other kind are kept.
const ReadCase kReadCases[] = {
    {"Form", "Plain", "text"},
    {"FORM", "PLAIN", "text"}, // sections and keys without regard to case
    {"form", "spaced", "around equals"},
    {"Form", "Single", "in single quotes"},
    {"Form", "Double", "in double quotes"},
    {"Form", "Inner", "say \"hi\""},
    {"Form", "Twice", "'twice'"}, // only one pair goes
    {"Form", "Mixed", "'mixed\""},
    {"Form", "Lone", "'"},
    {"Form", "Empty", ""},
    {"Form", "Commented", nullptr},
    {"Form", "Missing", nullptr},
    {"Nowhere", "Plain", nullptr},
    {"Other", "Plain", "other section"},
    {"Form", "Cyr", "Привіт"},
};

// ValueExists must be true exactly when a value is expected, so "Empty=" exists with an empty
// value, while the commented-out key does not.
void expectReadCases(const TIniFile &ini) {
  for (const ReadCase &c : kReadCases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const QString expected = c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("dflt");
    EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                             QStringLiteral("dflt")),
              expected);
    EXPECT_EQ(ini.ValueExists(QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
              c.expected != nullptr);
  }
}

TEST_F(IniFileTest, ReadsValuesByTheProfileRules) {
  // The sample is stored in Windows-1251, so "Привіт" comes back only if the reader decodes that
  // code page.
  writeRaw(ToCp1251(QString::fromUtf8(kSample)));
  const TIniFile ini(path());
  expectReadCases(ini);
}

struct IntCase {
  const char *key;
  int expected; // with default 99
};

// The integer rules by example: "0x1" and "0X1F" are hex, giving 1 and 31. "$10" is hex too,
// giving 16. "'7'" is unquoted first, giving 7. "4294967296" does not fit, and it falls back to 99
// like a float, a word, "0x" without digits, an empty value and a missing key.
const IntCase kIntCases[] = {
    {"Hex", 1},    {"HexUpper", 31},    {"Dollar", 16}, {"Negative", -42},
    {"Word", 99},  {"QuotedNumber", 7}, {"TooBig", 99}, {"HexNoDigits", 99},
    {"Empty", 99}, {"Missing", 99},     {"Float", 99},
};

TEST_F(IniFileTest, ReadsIntegersDecimalOrHexWithDefaultsOnAnythingElse) {
  writeRaw(QByteArray(kSample));
  const TIniFile ini(path());
  for (const IntCase &c : kIntCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Form"), QString::fromUtf8(c.key), 99), c.expected);
  }
  // ReadBool goes by the integer: "0x1" is true, "yes" is no number and returns the default false,
  // and a missing key returns the default true.
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Form"), QStringLiteral("Hex"), false));
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Form"), QStringLiteral("Word"), false));
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Form"), QStringLiteral("Missing"), true));
  // ReadFloat takes "2.5", while a word returns the default.
  EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Form"), QStringLiteral("Float"), 0.0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Form"), QStringLiteral("Word"), -1.0), -1.0);
}

TEST_F(IniFileTest, LongValuesAreCutTo2047Characters) {
  const QByteArray longValue(3000, 'x');
  // The cut to 2047 applies to a bare value and to a quoted one, and the quoted value comes back
  // with no quote left in it.
  writeRaw("[Form]\nVersionDetail=" + longValue + "\nQuoted='" + longValue + "'\n");
  const TIniFile ini(path());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("VersionDetail"), QString()),
            QString(2047, QLatin1Char('x')));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Quoted"), QString()),
            QString(2047, QLatin1Char('x')));
}

TEST_F(IniFileTest, ReadsLfOnlyFilesAndListsSectionsAndKeys) {
  // Lines end in LF only. "[a]" repeats "[A]", so each section is listed once in its first
  // spelling, and ReadSection("a") gives k1 and k2 but not k3 under the second header.
  writeRaw("[A]\nk1=1\nk2=2\n[b]\nx=y\n[a]\nk3=3\n");
  const TIniFile ini(path());
  EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("a")),
            (QStringList{QStringLiteral("k1"), QStringLiteral("k2")}));
  EXPECT_TRUE(ini.SectionExists(QStringLiteral("B")));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("C")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("b"), QStringLiteral("X"), QString()),
            QStringLiteral("y"));
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  // A file that does not exist reads as empty, so every read returns its default.
  const TIniFile ini(dir.filePath(QStringLiteral("absent.ini")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 5), 5);
  EXPECT_TRUE(ini.ReadSections().isEmpty());
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
}

TEST_F(IniFileTest, WritesWindows1251WithCrLfAndReadsBack) {
  {
    TIniFile ini(path());
    ini.WriteString(QStringLiteral("Форма"), QStringLiteral("Назва"), QStringLiteral("Її і Є"));
    ini.WriteInteger(QStringLiteral("Форма"), QStringLiteral("Count"), -7);
    // WriteBool stores true as "1".
    ini.WriteBool(QStringLiteral("Other"), QStringLiteral("On"), true);
    // This write differs only in letter case, so it replaces the value of the existing key in
    // place, and the section and key keep the spelling of their first write.
    ini.WriteString(QStringLiteral("форма"), QStringLiteral("назва"), QStringLiteral("нове"));
  }
  // The file is in Windows-1251 with CRLF endings, sections in the order they were first written
  // and keys in write order.
  EXPECT_EQ(readRaw(), ToCp1251(QStringLiteral("[Форма]\r\nНазва=нове\r\nCount=-7\r\n"
                                               "[Other]\r\nOn=1\r\n")));
  const TIniFile ini(path());
  EXPECT_EQ(ini.ReadString(QStringLiteral("ФОРМА"), QStringLiteral("НАЗВА"), QString()),
            QStringLiteral("нове"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Форма"), QStringLiteral("count"), 0), -7);
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("other"), QStringLiteral("on"), false));
}

TEST_F(IniFileTest, WriteKeepsCommentsAndAddsKeysAtTheEndOfTheirSection) {
  writeRaw("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  TIniFile ini(path());
  // The new key goes after the last key of [A] and before the blank line that closes it, so the
  // blank line still separates the sections.
  ini.WriteString(QStringLiteral("a"), QStringLiteral("z"), QStringLiteral("3"));
  EXPECT_EQ(readRaw(), QByteArray("; keep me\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"));
  ini.DeleteKey(QStringLiteral("A"), QStringLiteral("X"));
  ini.EraseSection(QStringLiteral("b"));
  // DeleteKey removes only the "x=1" line and EraseSection removes "[B]" with its key, while the
  // comment and the blank line after [A] stay.
  EXPECT_EQ(readRaw(), QByteArray("; keep me\r\n[A]\r\nz=3\r\n\r\n"));
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("B")));
}

// A line break in a value or an '=' in a key would be stored as lines that read back differently,
// so both writes throw and the file keeps its bytes.
TEST_F(IniFileTest, RefusesWritesThatWouldBreakTheFile) {
  writeRaw("[A]\r\nx=1\r\n");
  TIniFile ini(path());
  EXPECT_THROW(
      ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("two\r\nlines")),
      EFileError);
  EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("a=b"), QStringLiteral("v")),
               EFileError);
  EXPECT_EQ(readRaw(), QByteArray("[A]\r\nx=1\r\n"));
}

TEST_F(IniFileTest, UnwritableFileRaisesFileError) {
  // The folder does not exist, so the file cannot be created and the write throws.
  TIniFile ini(dir.filePath(QStringLiteral("no/such/folder/x.ini")));
  EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("1")),
               EFileError);
}

TEST_F(IniFileTest, UnreadableFileIsNotRewrittenFromNothing) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file, so an unreadable file cannot be made";
  writeRaw("[A]\r\nx=1\r\n");
  // Only the owner's write bit is left, so reading fails while writing would not. Reads give the
  // default, and a write must throw rather than replace the file with one built from that empty
  // read.
  ASSERT_TRUE(QFile::setPermissions(path(), QFile::WriteOwner));
  TIniFile ini(path());
  EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_THROW(ini.WriteString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")),
               EFileError);
  // Read access is given back so readRaw can check the bytes are unchanged.
  ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner));
  EXPECT_EQ(readRaw(), QByteArray("[A]\r\nx=1\r\n"));
}

TEST(IniFileFromBytes, ReadsByTheRulesOfAFile) {
  // FromBytes keeps no file name and must follow the same read and integer tables as a file.
  const TIniFile ini = TIniFile::FromBytes(ToCp1251(QString::fromUtf8(kSample)));
  EXPECT_TRUE(ini.FileName().isEmpty());
  expectReadCases(ini);
  for (const IntCase &c : kIntCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Form"), QString::fromUtf8(c.key), 99), c.expected);
  }
  // A second header of a section is not read: the first one is the section.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Form"), QStringLiteral("Late"), QStringLiteral("d")),
            QStringLiteral("d"));
}

TEST(IniFileFromBytes, ListsSectionsAndKeysAndCutsLongValues) {
  const TIniFile ini = TIniFile::FromBytes(
      "[A]\nk1=1\nk2=2\n[b]\nx=y\n[a]\nk3=3\n[Long]\nv=" + QByteArray(3000, 'x') + "\n");
  EXPECT_EQ(ini.ReadSections(),
            (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("Long")}));
  EXPECT_EQ(ini.ReadSection(QStringLiteral("a")),
            (QStringList{QStringLiteral("k1"), QStringLiteral("k2")}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("long"), QStringLiteral("V"), QString()),
            QString(2047, QLatin1Char('x')));
  // Empty bytes give no sections.
  EXPECT_TRUE(TIniFile::FromBytes(QByteArray()).ReadSections().isEmpty());
}

TEST(IniFileFromBytes, RepeatedSectionsAndKeysAreReadAsAsked) {
  // "[a]" repeats "[A]" with "K1" repeating k1 and a new k3, and "[b]" repeats "[B]" with a new z.
  // The comment line lies inside the second [a].
  const QByteArray content = "[A]\r\nk1=first\r\nk2=2\r\n[B]\r\nx=y\r\n[a]\r\nK1='later'\r\n"
                             "k3=3\r\n; note\r\n[b]\r\nz=1\r\n";
  struct Case {
    const char *title;
    TIniFile::TRepeated repeated;
    QStringList keysOfA, keysOfB;
    const char *k1, *k3;
  } cases[] = {
      {"as a file: the first header and the first key count",
       TIniFile::TRepeated::FirstOnly,
       {"k1", "k2"},
       {"x"},
       "first",
       "none"},
      {"merged: a repeated section continues the first, a repeated key takes the later line",
       TIniFile::TRepeated::Merged,
       {"K1", "k2", "k3"},
       {"x", "z"},
       "later",
       "3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    const TIniFile ini = TIniFile::FromBytes(content, c.repeated);
    // Either way, each section is listed once in the spelling of its first header. In Merged mode
    // a key keeps the spelling of its later line, "K1".
    EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "B"}));
    EXPECT_EQ(ini.ReadSection("a"), c.keysOfA);
    EXPECT_EQ(ini.ReadSection("B"), c.keysOfB);
    EXPECT_EQ(ini.ReadString("A", "k1", "none"), QString::fromUtf8(c.k1));
    EXPECT_EQ(ini.ReadString("A", "k3", "none"), QString::fromUtf8(c.k3));
  }
}

// Content without a file name: a write that tried to reach a file would raise EFileError.
TEST(IniFileFromBytes, WritesChangeOnlyTheCopyInMemory) {
  // Writes change only the parsed copy. "C" is a new section appended at the end, and with B
  // erased only A and C are listed.
  TIniFile ini = TIniFile::FromBytes("; keep me\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  ini.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("changed"));
  ini.WriteInteger(QStringLiteral("C"), QStringLiteral("n"), 5);
  ini.EraseSection(QStringLiteral("B"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("x"), QString()),
            QStringLiteral("changed"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("c"), QStringLiteral("N"), 0), 5);
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("B")));
  EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
}

} // namespace

// What a reader keeping one line per key passes over: keys written twice in their section, the
// section's second header included, compared without regard to case.
TEST(IniFileFromBytes, RepeatedKeysAreNamedWithTheirSection) {
  // Each repeated key is named once as "[Section] key", in the spelling of the section's first
  // header and the key's first line, and listed in the order its second occurrence appears. In
  // "k1,k2,k2,k1,k1", k2 repeats on the third line and k1 on the fourth, so "[A] k2" comes first.
  struct Case {
    const char *title;
    QByteArray content;
    QStringList repeated;
  };
  const Case cases[] = {
      {"each key once", "[A]\r\nk1=1\r\nk2=2\r\n[B]\r\nk1=3\r\n", {}},
      {"a key twice in its section", "[A]\r\nk1=1\r\nk2=2\r\nK1=3\r\n", {"[A] k1"}},
      {"a key again in the section's second header",
       "[A]\r\nk1=1\r\n[B]\r\nx=1\r\n[a]\r\nk1=2\r\nk2=3\r\n",
       {"[A] k1"}},
      {"the same key in two sections is no repetition", "[A]\r\nk=1\r\n[B]\r\nk=1\r\n", {}},
      {"a key three times is named once, keys in the order of their second line",
       "[A]\r\nk1=1\r\nk2=1\r\nk2=2\r\nk1=2\r\nk1=3\r\n",
       {"[A] k2", "[A] k1"}},
      {"comments and lines without a key are no keys",
       "[A]\r\n;k1=1\r\nk1=2\r\nno key\r\nno key\r\n",
       {}},
      {"lines before any section belong to none", "k=1\r\nk=2\r\n[A]\r\nk=3\r\n", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(TIniFile::RepeatedKeys(c.content), c.repeated);
  }
}
