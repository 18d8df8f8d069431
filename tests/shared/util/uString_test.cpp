// Text helpers: repetition, capitalising, offset search, chained replacement, the console code
// page for both kinds of console, and the font text form with its errors.
#include "shared/lib/uUserInteraction.h"
#include "shared/util/uString.h"

#include "platform/Exceptions.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace {

// Table-driven tests for the text helpers: repetition, capitalising, offset search, chained
// replacement, conversion to the console code page for CP866 and UTF-8, and StrToFont. StrToFont
// fills a TFont from six semicolon-terminated fields: charset, color, height, name, size and
// style. Its fixture picks a real installed font family and sets a known baseline, so the fields a
// parse leaves alone stay visible. The checked form routes StrToFont's error through the scripted
// user interaction instead of throwing.
TEST(uString, DupeStringAndCapitalize) {
  struct Dupe {
    const char *s;
    int n;
    const char *result;
  };
  // A count of zero or below, or an empty source, gives an empty string.
  const Dupe dupes[] = {
      {"ab", 3, "ababab"}, {"ab", 1, "ab"}, {"ab", 0, ""}, {"ab", -2, ""}, {"", 5, ""}};
  for (const Dupe &c : dupes)
    EXPECT_EQ(DupeString(QString::fromUtf8(c.s), c.n), QString::fromUtf8(c.result))
        << c.s << " x" << c.n;

  struct Cap {
    const char *s, *result;
  };
  // Only the first character is upper-cased and the rest lower-cased, Cyrillic included; a leading
  // digit stays as it is.
  const Cap caps[] = {{"", ""},
                      {"a", "A"},
                      {"hELLO wORLD", "Hello world"},
                      {"виконати ОНОВЛЕННЯ", "Виконати оновлення"},
                      {"їжак", "Їжак"},
                      {"1abc", "1abc"}};
  for (const Cap &c : caps)
    EXPECT_EQ(Capitalize(QString::fromUtf8(c.s)), QString::fromUtf8(c.result)) << c.s;
}

TEST(uString, PosEx) {
  struct Case {
    const char *sub, *s;
    int offset, result;
  };
  // The offset and the result are both 1-based, and 0 means not found. "a" in "abcabc" from 2
  // skips the first a and finds 4. An offset below 1 or past the end, or an empty substring, gives
  // 0.
  const Case cases[] = {
      {"a", "abcabc", 1, 1}, {"a", "abcabc", 2, 4},  {"a", "abcabc", 4, 4}, {"a", "abcabc", 5, 0},
      {"a", "abcabc", 0, 0}, {"a", "abcabc", -1, 0}, {"", "abc", 1, 0},     {"bc", "abc", 2, 2},
      {"x", "abc", 1, 0},    {"a", "abc", 9, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PosEx(QString::fromUtf8(c.sub), QString::fromUtf8(c.s), c.offset), c.result)
        << c.sub << " in " << c.s << " from " << c.offset;
}

TEST(uString, ReplaceStringsChainsThePairs) {
  struct Case {
    const char *title, *s;
    QStringList oldTexts, newTexts;
    const char *result;
  };
  // The pairs are applied in order, each to the output of the one before: "ab" becomes "xb", then
  // "y".
  const Case cases[] = {
      {"every occurrence", "a-b-a", {"a"}, {"x"}, "x-b-x"},
      {"case-sensitive", "Abc abc", {"abc"}, {"z"}, "Abc z"},
      {"each pair works on the result of the one before", "ab", {"a", "xb"}, {"x", "y"}, "y"},
      {"extra new texts are not used", "abc", {"b"}, {"B", "unused"}, "aBc"},
      {"an empty old text replaces nothing", "abc", {"", "c"}, {"-", "C"}, "abC"},
      {"no pairs", "abc", {}, {}, "abc"},
      {"placeholders in a text",
       "Оновлення %PROG_NAME% до %VER%",
       {"%PROG_NAME%", "%VER%"},
       {"Облік", "2.0"},
       "Оновлення Облік до 2.0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReplaceStrings(QString::fromUtf8(c.s), c.oldTexts, c.newTexts),
              QString::fromUtf8(c.result))
        << c.title;
}

TEST(uString, ReplaceStringsNeedsEnoughNewTexts) {
  // Fewer new texts than old texts is an assertion failure, not a partial replacement.
  EXPECT_THROW(ReplaceStrings("abc", {"a", "b"}, {"x"}), EAssertionFailed);
}

TEST(uString, StrToOemForBothConsoles) {
  struct Case {
    const char *text;
    QByteArray cp866;
    QByteArray utf8;
  };
  // Ukrainian і comes out as Latin i in both encodings.
  const Case cases[] = {
      {"abc", "abc", "abc"},
      {"і", "i", "i"},
      {"ІВАН", "I\x82\x80\x8D", "I\xD0\x92\xD0\x90\xD0\x9D"},
      {"Привіт", "\x8F\xE0\xA8\xA2i\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2i\xD1\x82"},
      // Ї, ї, Є and є exist in the DOS Cyrillic page and pass unchanged.
      {"ЇїЄє", "\xF4\xF5\xF2\xF3", "\xD0\x87\xD1\x97\xD0\x84\xD1\x94"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // Comparing hex forms makes a failure print readable bytes.
    EXPECT_EQ(StrToOemCharset(text, "CP866").toHex(), c.cp866.toHex()) << c.text;
    EXPECT_EQ(StrToOemCharset(text, "UTF-8").toHex(), c.utf8.toHex()) << c.text;
  }
}

class StrToFontTest : public ::testing::Test {
protected:
  // The test is skipped when no font is installed, since the name field has to name a real family.
  void SetUp() override {
    const QStringList families = QFontDatabase::families();
    if (families.isEmpty())
      GTEST_SKIP() << "no fonts installed";
    installed = families.first();
    font.Charset = 0;
    font.Color = 0;
    font.SetSize(7);
    font.SetStyle(0);
  }
  QString installed;
  TFont font;
};

TEST_F(StrToFontTest, AllSixFields) {
  // The style value 5 is expected to turn on bold and underline without italic.
  StrToFont(QStringLiteral("204;255;13;%1;11;5;").arg(installed), font);
  EXPECT_EQ(font.Charset, 204);
  EXPECT_EQ(font.Color, 255);
  EXPECT_EQ(font.Name(), installed);
  EXPECT_EQ(font.Size(), 11); // the size comes after the height and wins
  EXPECT_EQ(font.Style(), 5);
  EXPECT_TRUE(font.Font.bold());
  EXPECT_FALSE(font.Font.italic());
  EXPECT_TRUE(font.Font.underline());
}

TEST_F(StrToFontTest, TrailingPartAndExtraFieldsAreIgnored) {
  // The color field here has no ';' after it, so only the charset is applied and Color keeps its
  // 0. Fields past the sixth are ignored.
  StrToFont(QStringLiteral("1;2"), font);
  EXPECT_EQ(font.Charset, 1);
  EXPECT_EQ(font.Color, 0);
  StrToFont(QStringLiteral("3;4;20;%1;9;8;junk;more;").arg(installed), font);
  EXPECT_EQ(font.Color, 4);
  EXPECT_EQ(font.Style(), 8);
  StrToFont(QStringLiteral("5;6;22"), font);
  EXPECT_EQ(font.Color, 6);
  EXPECT_EQ(font.Size(), 9) << "a height without its \";\" is not applied";
}

TEST_F(StrToFontTest, HeightAloneSetsPixels) {
  // A negative height on its own sets the pixel height to its magnitude, 16, and the size then
  // reads 12.
  StrToFont(QStringLiteral("1;2;-16;"), font);
  EXPECT_EQ(font.Height(), 16);
  EXPECT_EQ(font.Size(), 12);
}

TEST_F(StrToFontTest, FirstBadFieldStopsWithItsMessage) {
  struct Case {
    QString text;
    const char *message;
    int charset, color, size, style;
  };
  const QString bad = QStringLiteral("No Such Face 12345");
  // Parsing stops at the first bad field: the fields before it are kept and the later ones are
  // not. "1;2;3.5;..." keeps charset 1 and color 2 and fails on the height, so the size stays at
  // 7. A size of -1 in this table means the size is not checked.
  const Case cases[] = {
      {"x;2;3;" + installed + ";9;1;",
       "Модуль uString.StrToFont: параметр (Charset) має невiдповiдний тип", 0, 0, 7, 0},
      {"1;;3;" + installed + ";9;1;",
       "Модуль uString.StrToFont: параметр (Color) має невiдповiдний тип", 1, 0, 7, 0},
      {"1;2;3.5;" + installed + ";9;1;",
       "Модуль uString.StrToFont: параметр (Height) має невiдповiдний тип", 1, 2, 7, 0},
      {"204;255;13;" + bad + ";10;3;",
       "Модуль uString.StrToFont: шрифт \"No Such Face 12345\" не встановлений в системі", 204, 255,
       -1, 0},
      {"1;2;3;" + installed + ";big;1;",
       "Модуль uString.StrToFont: параметр (Size) має невiдповiдний тип", 1, 2, -1, 0},
      {"1;2;3;" + installed + ";9;bold;",
       "Модуль uString.StrToFont: параметр (Style) має невiдповiдний тип", 1, 2, 9, 0},
  };
  for (const Case &c : cases) {
    TFont f;
    f.Charset = 0;
    f.Color = 0;
    f.SetSize(7);
    f.SetStyle(0);
    try {
      StrToFont(c.text, f);
      ADD_FAILURE() << "no error for " << c.text.toStdString();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(f.Charset, c.charset) << c.text.toStdString();
    EXPECT_EQ(f.Color, c.color) << c.text.toStdString();
    if (c.size > 0) {
      EXPECT_EQ(f.Size(), c.size) << c.text.toStdString();
    }
    EXPECT_EQ(f.Style(), c.style) << c.text.toStdString();
  }
}

// The checked form shows the error as one information dialog with an OK button and a full stop
// added, and fields before the bad one are still applied. Text that parses shows nothing.
TEST_F(StrToFontTest, CheckedFormShowsTheErrorAndReturns) {
  auto scripted = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(scripted);
  StrToFontChecked(QStringLiteral("9;8;7;Missing Face 999;6;1;"), font);
  // The scripted interaction is removed before the assertions, so a failing ASSERT cannot leave it
  // installed for later tests.
  SetUserInteraction(nullptr);
  ASSERT_EQ(scripted->Shown.size(), 1);
  EXPECT_EQ(scripted->Shown[0].DlgType, mdtInformation);
  EXPECT_EQ(scripted->Shown[0].Text,
            QString::fromUtf8(
                "Модуль uString.StrToFont: шрифт \"Missing Face 999\" не встановлений в системі."));
  ASSERT_EQ(scripted->Shown[0].Buttons.size(), 1);
  EXPECT_EQ(scripted->Shown[0].Buttons[0].ModalResult, mrOk);
  EXPECT_EQ(font.Charset, 9);
  EXPECT_EQ(font.Color, 8);

  auto quiet = std::make_shared<TScriptedUserInteraction>();
  SetUserInteraction(quiet);
  StrToFontChecked(QStringLiteral("3;4;"), font);
  SetUserInteraction(nullptr);
  EXPECT_TRUE(quiet->Shown.isEmpty());
  EXPECT_EQ(font.Color, 4);
}

} // namespace
