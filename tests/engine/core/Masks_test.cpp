// File masks as the manifest writes them, and the text order of folders and items.
#include "engine/core/Masks.h"
#include "engine/core/TextCompare.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(Masks, MatchesByTheTable) {
  struct Case {
    const char *mask, *name;
    bool match;
  };
  const Case cases[] = {
      {"[0-99].[0-99].[0-99].[0-99]", "1.1.4.0", true},
      {"[0-99].[0-99].[0-99].[0-99]", "1.1.4.10", false},
      {"[0-99].[0-99].[0-99].[0-99]", "1.1.4", false},
      {"[0-99].[0-99].[0-99].[0-99]", "1.a.4.0", false},
      {"[0-99].[0-99].[0-99].[0-99]", "1.1.4.0 ", false},
      {"Upd*", "UPD1.1.4.0.6", true},
      {"Upd*", "XUPD1", false},
      {"upd1.1.?.0.*", "UPD1.1.4.0.6", true},
      {"upd1.1.?.0.*", "UPD1.1.44.0.6", false},
      {"*.[!s]ql", "a.pql", true},
      {"*.[!s]ql", "a.SQL", false},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TMask(QString::fromUtf8(c.mask)).Matches(QString::fromUtf8(c.name)), c.match)
        << c.mask << " / " << c.name;
}

TEST(Masks, RefusesASetWithoutItsBracket) {
  EXPECT_THROW(TMask(QStringLiteral("Upd[0-9")), EMaskException);
}

TEST(TextCompare, OrdersPunctuationDigitsLettersWithoutRegardToCase) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  const Case cases[] = {
      {"020_A.SQL", "100_B.SQL", -1},
      {"100_B.SQL", "PCK_X.PCK", -1},
      {"010_A.SQL", "0100_B.SQL", -1},
      {"upd1.1.1.10.0", "UPD1.1.1.2.0", -1},
      {"abc", "ABC", 0},
      {"ab", "abc", -1},
      {"Б", "а", 1},
      // The Ukrainian collation puts its own script before the Latin one.
      {"альфа", "zeta", -1},
      // The Ukrainian alphabet, not the code points: Ґ follows Г, Є follows Е, І and Ї
      // follow И.
      {"020_ґрупи.sql", "020_дані.sql", -1},
      {"020_єдині.sql", "020_ж.sql", -1},
      {"020_іспит.sql", "020_й.sql", -1},
      {"Їжак", "Й", -1},
      {"Альфа", "Їжак", -1},
      {"Я", "ґ", 1},
  };
  for (const Case &c : cases) {
    const int r = AnsiCompareText(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    const int back = AnsiCompareText(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
  }
}

// The order is the user's: a locale that names a language brings its own collation; one that
// names none (C, POSIX) gets the Ukrainian one.
TEST(TextCompare, FollowsTheUsersLocale) {
  struct Case {
    QLocale Locale;
    const char *a, *b;
    int sign;
  };
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "zeta", "альфа", -1},
      {QLocale(QLocale::Ukrainian, QLocale::Ukraine), "zeta", "альфа", 1},
      {QLocale::c(), "Ґ", "Я", -1},
      {QLocale::c(), "zeta", "альфа", 1},
  };
  const QLocale saved;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Locale.name().toStdString() + " " + c.a + " / " + c.b);
    QLocale::setDefault(c.Locale);
    const int r = AnsiCompareText(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  QLocale::setDefault(saved);
}

} // namespace
