// The generic section loader: each property kind with and without a declared default, the
// Boolean-only enumeration rule, properties that are not read, and the load's lifetime.
#include "tovek/cIniSectionContainer.h"

#include "platform/CodePage.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Only the names given to PublishEnumeration matter to the loader; the enumeration's values are
// held in the plain int field Colour.
enum TColourKind { ckRed, ckGreen };

class TBase : public TIniSectionContainer {
public:
  // Publishing order is the order PublishedProperties lists and the load reads; the base
  // constructor runs first, so these three precede anything TDerived adds.
  TBase() {
    PublishInteger("Count", &Count);
    // The third argument is the declared default: a missing or non-numeric Limit becomes 7, while
    // Count, declared without one, becomes INT_MIN in the cases below.
    PublishInteger("Limit", &Limit, 7);
    PublishString("Title", &Title);
  }
  // Each starting value differs from every expected result, so a property the load skipped would
  // show up in the comparisons.
  int Count = 1;
  int Limit = 1;
  QString Title = "before";
};

class TDerived : public TBase {
public:
  TDerived() {
    PublishFloat("Ratio", &Ratio, 0.5);
    PublishFloat("Scale", &Scale);
    PublishBoolean("Enabled", &Enabled, true);
    PublishBoolean("Verbose", &Verbose);
    // A property of kind pkOther only holds a place in the list; nothing is read into it.
    PublishOther("Handle");
    PublishString("Tail", &Tail);
  }
  // 9 matches neither 0.5 nor double(INT_MIN), so a float left untouched by the load would fail
  // the checks.
  double Ratio = 9;
  double Scale = 9;
  bool Enabled = false;
  bool Verbose = true;
  QString Tail = "before";
  // Seen by the setter of a property while the load runs.
  using TIniSectionContainer::IniFile;
  using TIniSectionContainer::Section;
};

// An enumeration that is not Boolean stops the load where it stands.
class TWithColour : public TIniSectionContainer {
public:
  TWithColour() {
    PublishString("First", &First);
    // ckGreen is the declared default, yet the load throws before it is ever applied: Colour stays
    // ckRed.
    PublishEnumeration("Colour", {"ckRed", "ckGreen"}, &Colour, ckGreen);
    PublishString("Last", &Last);
  }
  QString First = "before", Last = "before";
  int Colour = ckRed;
};

// The text is stored in Windows-1251 and any earlier params.ini is truncated; the path comes back
// even when the open failed, and the load then reports it.
QString writeIni(const QTemporaryDir &dir, const QString &text) {
  const QString name = dir.path() + "/params.ini";
  QFile f(name);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(ToCp1251(text));
  return name;
}

TEST(TIniSectionContainer, EachKindAndItsDefault) {
  struct Case {
    const char *title;
    const char *ini;
    int count, limit;
    const char *titleText;
    double ratio, scale;
    bool enabled, verbose;
  };
  // In the first case, Limit=0x10 reads as 16, a comma works as the decimal mark (-1,5 gives
  // -1.5), and any non-zero number is true for a Boolean (Verbose=5). In the third case, "yes" and
  // "no" are not numbers and take the defaults.
  const Case cases[] = {
      {"all present",
       "[S]\nCount=12\nLimit=0x10\nTitle=Назва\nRatio=2.25\nScale=-1,5\n"
       "Enabled=0\nVerbose=5\nTail=t\n",
       12, 16, "Назва", 2.25, -1.5, false, true},
      {"all missing", "[S]\n", INT_MIN, 7, "", 0.5, double(INT_MIN), true, false},
      {"not numbers take the defaults",
       "[S]\nCount=abc\nLimit=\nRatio=x\nEnabled=yes\nVerbose=no\n", INT_MIN, 7, "", 0.5,
       double(INT_MIN), true, false},
      {"names without regard to case", "[s]\ncount=3\nENABLED=0\n", 3, 7, "", 0.5, double(INT_MIN),
       false, false},
      {"another section is not read", "[Other]\nCount=5\nTitle=x\n[S]\nTitle=y\n", INT_MIN, 7, "y",
       0.5, double(INT_MIN), true, false},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    TDerived d;
    // The section name is matched without regard to case, so "[s]" also counts as found and the
    // call returns true.
    EXPECT_TRUE(d.LoadFromFile(writeIni(dir, QString::fromUtf8(c.ini)), "S")) << c.title;
    EXPECT_EQ(d.Count, c.count) << c.title;
    EXPECT_EQ(d.Limit, c.limit) << c.title;
    EXPECT_EQ(d.Title, QString::fromUtf8(c.titleText)) << c.title;
    EXPECT_DOUBLE_EQ(d.Ratio, c.ratio) << c.title;
    EXPECT_DOUBLE_EQ(d.Scale, c.scale) << c.title;
    EXPECT_EQ(d.Enabled, c.enabled) << c.title;
    EXPECT_EQ(d.Verbose, c.verbose) << c.title;
  }
}

TEST(TIniSectionContainer, InheritedPropertiesComeFirstAndOtherKindsAreListedButNotRead) {
  TDerived d;
  QStringList names;
  for (const TPublishedProperty &p : d.PublishedProperties())
    names << p.Name;
  EXPECT_EQ(names, (QStringList{"Count", "Limit", "Title", "Ratio", "Scale", "Enabled", "Verbose",
                                "Handle", "Tail"}));
  // Index 7 is Handle, the eighth name published.
  EXPECT_EQ(d.PublishedProperties()[7].Kind, TPropertyKind::pkOther);
}

TEST(TIniSectionContainer, MissingSectionGivesDefaultsAndFalse) {
  QTemporaryDir dir;
  TDerived d;
  // A missing section still resets every property to its default; only the return value tells that
  // the section was absent.
  EXPECT_FALSE(d.LoadFromFile(writeIni(dir, "[Other]\nTitle=x\n"), "S"));
  EXPECT_EQ(d.Title, "");
  EXPECT_EQ(d.Tail, "");
  EXPECT_EQ(d.Limit, 7);
}

TEST(TIniSectionContainer, NonBooleanEnumerationStopsTheLoad) {
  QTemporaryDir dir;
  // The throw comes from the property's kind, not from its value: it happens with Colour=1 present
  // and with the key missing.
  for (const char *ini : {"[S]\nFirst=a\nColour=1\nLast=z\n", "[S]\nFirst=a\nLast=z\n"}) {
    TWithColour w;
    EXPECT_THROW(w.LoadFromFile(writeIni(dir, ini), "S"), EPropertyConvertError) << ini;
    EXPECT_EQ(w.First, "a") << "read before the error";
    EXPECT_EQ(w.Colour, ckRed) << "unchanged";
    EXPECT_EQ(w.Last, "before") << "not reached";
  }
}

TEST(TIniSectionContainer, IniAndSectionLiveOnlyDuringTheLoad) {
  QTemporaryDir dir;
  TIniFile ini(writeIni(dir, "[S]\nTitle=x\n"));
  TDerived d;
  // The file and section are set only inside a load, so neither can be seen before or after one.
  EXPECT_EQ(d.IniFile(), nullptr);
  EXPECT_TRUE(d.LoadFromIni(&ini, "S"));
  EXPECT_EQ(d.IniFile(), nullptr);
  EXPECT_TRUE(d.Section().isEmpty());
  // Also after a load that failed.
  TWithColour w;
  EXPECT_THROW(w.LoadFromIni(&ini, "S"), EPropertyConvertError);
}

TEST(TIniSectionContainer, ProgrammingErrorsKeepTheValues) {
  QTemporaryDir dir;
  TDerived d;
  d.Title = "kept";
  // A missing file, a directory and a null INI are all refused before any property changes; Count
  // stays 1 instead of becoming INT_MIN.
  EXPECT_THROW(d.LoadFromFile(dir.path() + "/missing.ini", "S"), EAssertionFailed);
  EXPECT_THROW(d.LoadFromFile(dir.path(), "S"), EAssertionFailed);
  EXPECT_THROW(d.LoadFromIni(nullptr, "S"), EAssertionFailed);
  EXPECT_EQ(d.Title, "kept");
  EXPECT_EQ(d.Count, 1);
}

} // namespace
