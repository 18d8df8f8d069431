// The upgrade parameters as shipped: Windows-1251 INI text, quoting, the line-break mark, the
// Boolean rule of IsNeedVerify, other sections, the value length limit and missing input.
#include "tovek/cPatchExecutorParams.h"

#include "engine/core/cUpdatePatchHelpers.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The file is named PatchParams.ini and encoded in Windows-1251, as the shipped parameters are.
QString writeIni(const QTemporaryDir &dir, const QString &text) {
  const QString name = dir.path() + "/PatchParams.ini";
  QFile f(name);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(ToCp1251(text));
  return name;
}

// Every field starts empty or false, so each case names only the fields it expects to differ.
struct Expected {
  const char *formCaption = "";
  const char *versionCaption = "";
  const char *versionDetail = "";
  const char *schemeLogin = "";
  const char *schemePassword = "";
  const char *packagePassword = "";
  const char *progName = "";
  bool isNeedVerify = false;
};

TEST(TPatchExecutorParams, ShippedFormAndEdgeCases) {
  struct Case {
    const char *title;
    const char *ini;
    Expected expected;
  };
  // Blanks around "=" are dropped, and one pair of matching single or double quotes is stripped.
  // The #13#10 marks stay literal at load time; a separate step expands them.
  const Case cases[] = {
      {"a shipped file",
       "[Form]\r\n"
       "FormCaption = 'Оновлення \"Облік кадрів\"'\r\n"
       "VersionCaption='Оновлення до версії#13#105.1.0.0'\r\n"
       "VersionDetail='Зміни:#13#10- звіти#13#10- довідники'\r\n"
       "SchemeLogin=kadry\r\n"
       "SchemePassword=123456\r\n"
       "PahbcrrAtwnmpbt=V8H6W0H7H3G7R5Z0K9H6JTYSGEDEGI\r\n"
       "ProgName=\"Облік кадрів\"\r\n"
       "IsNeedVerify=1\r\n",
       {"Оновлення \"Облік кадрів\"", "Оновлення до версії#13#105.1.0.0",
        "Зміни:#13#10- звіти#13#10- довідники", "kadry", "123456", "Q1W2E3R4T5Y6U7I8O9P0ASDFGHJKLZ",
        "Облік кадрів", true}},
      {"no IsNeedVerify", "[Form]\nProgName=P\n", {.progName = "P"}},
      {"hexadecimal one", "[Form]\nIsNeedVerify=0x1\n", {.isNeedVerify = true}},
      {"a word is not a number", "[Form]\nIsNeedVerify=yes\n", {}},
      {"zero", "[Form]\nIsNeedVerify=0\n", {}},
      {"any other number", "[Form]\nIsNeedVerify=-1\n", {.isNeedVerify = true}},
      {"keys in any order and case, unknown keys ignored",
       "[form]\nisneedverify=1\nUnknown=1\nschemelogin=own\n",
       {.schemeLogin = "own", .isNeedVerify = true}},
      {"another section is ignored",
       "[Other]\nFormCaption=wrong\nIsNeedVerify=1\n[Form]\nFormCaption=right\n",
       {.formCaption = "right"}},
      {"only one pair of quotes goes",
       "[Form]\nProgName='\"quoted\"'\nSchemeLogin=''x''\n",
       {.schemeLogin = "'x'", .progName = "\"quoted\""}},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    TPatchExecutorParams p;
    // Keys not published, such as Unknown, are skipped without failing the load.
    EXPECT_TRUE(p.LoadFromFile(writeIni(dir, QString::fromUtf8(c.ini)), "Form")) << c.title;
    EXPECT_EQ(p.FormCaption, QString::fromUtf8(c.expected.formCaption)) << c.title;
    EXPECT_EQ(p.VersionCaption, QString::fromUtf8(c.expected.versionCaption)) << c.title;
    EXPECT_EQ(p.VersionDetail, QString::fromUtf8(c.expected.versionDetail)) << c.title;
    EXPECT_EQ(p.SchemeLogin, QString::fromUtf8(c.expected.schemeLogin)) << c.title;
    EXPECT_EQ(p.SchemePassword, QString::fromUtf8(c.expected.schemePassword)) << c.title;
    EXPECT_EQ(p.PackagePassword, QString::fromUtf8(c.expected.packagePassword)) << c.title;
    EXPECT_EQ(p.ProgName, QString::fromUtf8(c.expected.progName)) << c.title;
    EXPECT_EQ(p.IsNeedVerify, c.expected.isNeedVerify) << c.title;
  }
}

TEST(TPatchExecutorParams, TwoMarksInARowGiveAnEmptyLine) {
  QTemporaryDir dir;
  TPatchExecutorParams p;
  p.LoadFromFile(writeIni(dir, "[Form]\nVersionDetail=first#13#10#13#10second\n"), "Form");
  // ExpandLineBreaks turns each #13#10 into CRLF, so two marks in a row leave an empty line
  // between "first" and "second".
  EXPECT_EQ(TUpdateUtils::ExpandLineBreaks(p.VersionDetail), "first\r\n\r\nsecond");
  EXPECT_EQ(TUpdateUtils::ExpandLineBreaks(p.VersionDetail).split("\r\n"),
            (QStringList{"first", "", "second"}));
}

TEST(TPatchExecutorParams, LongValueIsCut) {
  QTemporaryDir dir;
  // 1000 + 2000 = 3000 characters; the cut counts characters, not Windows-1251 bytes, keeping the
  // 1000 "ї" and the first 1047 "x".
  const QString detail = QString::fromUtf8("ї").repeated(1000) + QString("x").repeated(2000);
  TPatchExecutorParams p;
  p.LoadFromFile(writeIni(dir, "[Form]\nVersionDetail=" + detail + "\n"), "Form");
  EXPECT_EQ(p.VersionDetail.size(), 2047);
  EXPECT_EQ(p.VersionDetail, detail.left(2047));
}

TEST(TPatchExecutorParams, WithoutFormSectionDefaultsApplyAndTheLoadSaysSo) {
  QTemporaryDir dir;
  TPatchExecutorParams p;
  p.ProgName = "old";
  p.IsNeedVerify = true;
  // Without the Form section, the defaults overwrite the values set just before, and the load
  // returns false.
  EXPECT_FALSE(p.LoadFromFile(writeIni(dir, "[Params]\nProgName=x\nIsNeedVerify=1\n"), "Form"));
  EXPECT_EQ(p.ProgName, "");
  EXPECT_FALSE(p.IsNeedVerify);
}

TEST(TPatchExecutorParams, MissingFileIsAnAssertionAndChangesNothing) {
  QTemporaryDir dir;
  TPatchExecutorParams p;
  p.SchemeLogin = "kept";
  // The assertion fires before any property is touched, so the value set earlier survives.
  EXPECT_THROW(p.LoadFromFile(dir.path() + "/PatchParams.ini", "Form"), EAssertionFailed);
  EXPECT_EQ(p.SchemeLogin, "kept");
}

TEST(TPatchExecutorParams, ResourceAndSectionNames) {
  // These constants name the embedded resource and the section that the parameters are read from.
  EXPECT_EQ(TPatchExecutorParams::ResourceName, "PatchParams");
  EXPECT_EQ(TPatchExecutorParams::SectionName, "Form");
}

} // namespace
