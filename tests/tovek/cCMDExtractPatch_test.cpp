// The console command extract: the archive written byte for byte where the command line says,
// the upgrade's caption printed, and a target that cannot be written ending as a failure.
#include "support/ShellTestSupport.h"

#include "ScopedEnv.h"
#include "TestFiles.h"
#include "platform/CodePage.h"
#include "shared/util/uString.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDExtractPatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A text as the console shows it (Ukrainian І and і become Latin letters there).
QString onConsole(const QString &Text) { return FromCharset(StrToOem(Text), ConsoleCharset()); }

class ExtractTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    ResetCommandsList();
    RegisterCommand<TCMDExtractPatch>();
    ExitCode() = 0;
    // Bytes of every value, so that a text-mode or truncated copy shows.
    for (int i = 0; i < 70000; ++i)
      Patch.append(char((i * 7 + i / 256) & 0xFF));
    Program = WriteTestPackage(Dir.path(), Patch, TTestParams().Ini());
    UseAsProgram(Program);
  }
  void TearDown() override {
    ResetCommandsList();
    SetCommandLine({});
    UseAsProgram(QString());
    ExitCode() = 0;
  }
  // Runs "-extract" with the given target (none when empty) and returns the console lines
  // with the line ends of expanded captions dropped.
  QStringList run(const QString &Target) {
    QStringList args{Program, QStringLiteral("-extract")};
    if (!Target.isEmpty())
      args << Target;
    SetCommandLine(args);
    TConsoleCapture console;
    EXPECT_TRUE(ExecuteCommandLine());
    QStringList lines = console.Lines();
    for (QString &line : lines)
      line.remove(QLatin1Char('\r'));
    return lines;
  }

  QTemporaryDir Dir;
  QByteArray Patch;
  QString Program;
};

TEST_F(ExtractTest, WritesTheArchiveByteForByteAndSaysWhere) {
  struct Case {
    const char *Name;
    QString Target;      // relative to the test folder
    QByteArray Existing; // written there first when not empty
  };
  const Case cases[] = {
      {"a new file", "out.pdt", {}},
      {"a longer file replaced", "old.pdt", QByteArray(200000, 'x')},
      {"a shorter file replaced", "short.pdt", QByteArray("abc")},
      {"a name with blanks and Cyrillic", "мій патч.pdt", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = Dir.filePath(c.Target);
    if (!c.Existing.isEmpty())
      WriteTestFile(target, c.Existing);
    ExitCode() = 0;
    const QStringList lines = run(target);
    EXPECT_EQ(ReadTestFile(target), Patch);
    EXPECT_EQ(ExitCode(), 0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), onConsole(QStringLiteral("Патч збережено в файл") + target));
  }
}

TEST_F(ExtractTest, PrintsTheDescriptionAndTheUpgradesCaptionFirst) {
  QTemporaryDir temp;
  std::optional<ScopedEnv> tempEnv(std::in_place, "TEMP", temp.path().toUtf8());
  const QStringList lines = run(Dir.filePath("out.pdt"));
  const QStringList leftInTemp =
      QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  tempEnv.reset();
  // The empty line of the command run, the description, the caption on its two lines.
  const QStringList expected{"",
                             "Видубуток файлу апдейту ",
                             "",
                             "Оновлення 'тест'",
                             "друга",
                             "",
                             "Патч збережено в файл" + Dir.filePath("out.pdt")};
  EXPECT_EQ(lines, expected);
  // The parameters hold a password: the file they were read through is gone with its folder.
  EXPECT_EQ(leftInTemp, QStringList());
}

TEST_F(ExtractTest, WithoutTargetWritesPatchPdtBesideTheProgram) {
  const QStringList lines = run(QString());
  const QString target = Dir.filePath("patch.pdt");
  EXPECT_EQ(ReadTestFile(target), Patch);
  EXPECT_EQ(ExitCode(), 0);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last(), onConsole(QStringLiteral("Патч збережено в файл") + target));
}

TEST_F(ExtractTest, TargetThatCannotBeWrittenFailsWithItsNameOnce) {
  WriteTestFile(Dir.filePath("plain"), "file");
  ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));
  struct Case {
    const char *Name;
    QString Target;
    const char *Says; // "%1" the target; the system's words (the tests run in the C locale)
  };
  const Case cases[] = {
      {"a folder that does not exist", "missing/sub/out.pdt",
       "Неможливо створити файл %1: No such file or directory"},
      {"a folder that is a file", "plain/out.pdt", "Неможливо створити файл %1: Not a directory"},
      {"a Cyrillic folder that does not exist", "немає/і/out.pdt",
       "Неможливо створити файл %1: No such file or directory"},
      // Found only when the new file is put in its place.
      {"the target is a folder", "folder", "Неможливо записати файл %1: Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString target = Dir.filePath(c.Target);
    ExitCode() = 0;
    QStringList lines;
    EXPECT_NO_THROW(lines = run(target));
    EXPECT_NE(ExitCode(), 0);
    EXPECT_FALSE(lines.contains(onConsole(QStringLiteral("Патч збережено в файл") + target)));
    // One line tells the file and why, and no other line names the file again.
    const QString told = onConsole(QString::fromUtf8(c.Says).arg(target));
    EXPECT_TRUE(lines.contains(told)) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(onConsole(target)).size(), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo(target).isFile());
  }
}

} // namespace
