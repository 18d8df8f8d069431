// The console command framework: which command a command line runs, the help texts, the
// registration rules, the name=value arguments and the console output.
#include "support/ShellTestSupport.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"
#include "shared/util/uString.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDExtractPatch.h"
#include "tovek/cCMDPatchExecute.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Keeps the names of the commands whose Execute ran, in run order, so a test can see which command
// a command line reached; SetUp and each dispatch case clear it.
QStringList &ran() {
  static QStringList list;
  return list;
}
// Counts destructor calls of the recording commands, so the tests can check that the one instance
// made for a run is freed, even when it refuses to run or throws.
int destroyed = 0;

// Commands that record their run instead of doing work.
template <int N> struct TRecordingCommand : TCustomCMDCommand {
  ~TRecordingCommand() override { ++destroyed; }
  static QString CommandName();
  static QString Description() { return QStringLiteral("опис ") + CommandName(); }
  static void PrintHelp() { WriteConsoleLine(QStringLiteral("допомога ") + CommandName()); }
  void Execute() override {
    // The name is recorded before the throw, so the failing-command test can prove Execute was
    // reached.
    ran() << CommandName();
    if (CommandName() == QStringLiteral("fail"))
      throw Exception(QStringLiteral("зламано"));
  }
  bool CanExecute() override { return CommandName() != QStringLiteral("never"); }
};
template <> QString TRecordingCommand<0>::CommandName() { return QStringLiteral("extract"); }
template <> QString TRecordingCommand<1>::CommandName() { return QStringLiteral("execute"); }
template <> QString TRecordingCommand<2>::CommandName() { return QStringLiteral("never"); }
template <> QString TRecordingCommand<3>::CommandName() { return QStringLiteral("fail"); }
// Same name as N=0 but a different class: registering it must replace the earlier "extract", not
// add a fourth entry.
template <> QString TRecordingCommand<4>::CommandName() { return QStringLiteral("extract"); }

class CommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The command list, exit code and program file are shared between tests, so they are reset
    // here to keep one test's registrations and exit code out of the next.
    ResetCommandsList();
    ran().clear();
    destroyed = 0;
    ExitCode() = 0;
    UseAsProgram(QString()); // no version record: no header
  }
  void TearDown() override {
    ResetCommandsList();
    SetCommandLine({});
    UseAsProgram(QString());
  }
  // The built-in help entry is already at index 0, so after these two calls the list holds 3
  // entries: help, extract, execute.
  static void registerShellCommands() {
    RegisterCommand<TCMDExtractPatch>();
    RegisterCommand<TCMDPatchExecute>();
  }
};

struct DispatchCase {
  QStringList Args;
  // "help" here means the built-in help, which runs no recording command.
  QString Expected; // the command that ran; empty: none (the wizard would open)
};

// The first argument must be "-" or "/" followed by the exact, case-sensitive name. "-HELP",
// "-Execute", "--help" and "-execute=1" match nothing, and a command word anywhere but first ("x=1
// -execute") is ignored.
TEST_F(CommandsTest, CommandLineSelectsTheCommandByItsExactName) {
  const DispatchCase cases[] = {
      {{"-help"}, "help"},
      {{"/help"}, "help"},
      {{"-HELP"}, ""},
      {{"help"}, ""},
      {{"--help"}, ""},
      {{"-fast"}, ""},
      {{"/fast"}, ""},
      {{""}, ""},
      {{}, ""},
      {{"-extract", "out.pdt"}, "extract"},
      {{"/execute", "log.out", "UPD1.1.1.0.0"}, "execute"},
      {{"-Execute", "log.out"}, ""},
      {{"x=1", "-execute"}, ""},
      {{"-execute=1"}, ""},
  };
  for (const DispatchCase &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    // The list is rebuilt for every case so each case sees exactly help, extract and execute.
    ResetCommandsList();
    RegisterCommand<TRecordingCommand<0>>();
    RegisterCommand<TRecordingCommand<1>>();
    ran().clear();
    TConsoleCapture console;
    // The first element stands for the program path and is not read as an argument.
    SetCommandLine(QStringList{"/opt/tovek"} + c.Args);
    const bool dispatched = ExecuteCommandLine();
    EXPECT_EQ(dispatched, !c.Expected.isEmpty());
    if (c.Expected == "help") {
      EXPECT_TRUE(ran().isEmpty());
      // Help ends with a single wait for Enter, while the recording commands never wait.
      EXPECT_EQ(console.EnterWaits, 1);
    } else {
      EXPECT_EQ(ran(), c.Expected.isEmpty() ? QStringList() : QStringList{c.Expected});
      EXPECT_EQ(console.EnterWaits, 0);
    }
    if (!dispatched) {
      // A command line that selects no command must leave the console untouched.
      EXPECT_TRUE(console.Bytes.isEmpty());
    }
  }
}

TEST_F(CommandsTest, HelpListsTheCommandsUpperCasedInRegistrationOrder) {
  registerShellCommands();
  TConsoleCapture console;
  SetCommandLine({"/opt/bin/tovek", "-help"});
  ASSERT_TRUE(ExecuteCommandLine());
  // Names are printed upper-cased with a "-" prefix, help first, then in the order they were
  // registered.
  EXPECT_EQ(console.Lines(),
            (QStringList{"", "", "Виконання операцiй у консольному режимi.", "", "Iнформацiя", "",
                         "TOVEK -COMMAND [-PARAMS]", "", "Ключ -COMMAND одна з операцiй: ",
                         "  -HELP   iнформацiя про режими роботи консольного режиму",
                         "  -EXTRACT   видубуток файлу апдейту ", "  -EXECUTE   виконання апдейту ",
                         "", "", "Для завершення натиснiть [Enter]"}));
  EXPECT_EQ(console.EnterWaits, 1);
  EXPECT_EQ(ExitCode(), 0);
}

struct HelpTopicCase {
  QString Topic;
  QStringList Expected; // the lines between the "Інформація" block and the closing lines
};

TEST_F(CommandsTest, HelpOnOneCommand) {
  const HelpTopicCase cases[] = {
      {"extract",
       {"TOVEK -EXTRACT [-PARAMS]", "", "Команда видобутку файлу апдейту.", "",
        "Параметр \"назва файлу апдейту\":", " видобуток буде виконано у заданий параметром файл.",
        ""}},
      {"help",
       {"TOVEK -HELP [-PARAMS]", "",
        "Iнформацiя про можливостi використання програми у "
        "консольному режимi.",
        "", "Без параметрiв:", " друк списку доступних команд", "Параметр \"назва команди\":",
        " друк iнформацiї про певну команду", "Параметр \"HELP\":", " друк цiєї сторiнки", ""}},
      {"execute",
       {"TOVEK -EXECUTE [-PARAMS]", "", "Команда виконання апдейту.", "",
        "Перший параметр обов'язковий: \"iм'я файлу помилок\"!",
        "Другий параметр не обов'язковий: \"iм'я скрипта\" пiсля якого необхiдно перервати "
        "виконання оновлення",
        "", "Приклад:", "tovek.exe -execute c:\\out.out UPD1.0.9.8",
        "Буде виконане оновлення, лог збережено в c:\\out.out, оновлення перерветься пiсля "
        "скрипта Upd1.1.1.0.2/010_KVO_lang_14651.sql",
        "", "Якщо при виконаннi патчу вiдбулася помилка код повернення програми -1", "",
        "Iм'я скрипта пишуть так, як його показує рядок етапу: каталог, \"\\\" та iм'я файлу з "
        "тими самими великими й малими лiтерами (Upd1.1.1.0.2\\010_KVO_lang_14651.sql), або "
        "каталог великими лiтерами (UPD1.1.1.0.2); у командному рядку - в лапках. Iм'я, якого в "
        "пакетi немає, вiдхиляється до початку виконання.",
        "", ""}},
      {"EXTRACT",
       {"Команда EXTRACT не пiдтримується.",
        "Скористайтесь командою HELP щоб дiзнатись якi команди доступнi в командному режимi."}},
      {"HELP",
       {"Команда HELP не пiдтримується.",
        "Скористайтесь командою HELP щоб дiзнатись якi команди доступнi в командному режимi."}},
  };
  registerShellCommands();
  for (const HelpTopicCase &c : cases) {
    SCOPED_TRACE(c.Topic.toStdString());
    TConsoleCapture console;
    SetCommandLine({"/opt/bin/tovek", "-help", c.Topic});
    ASSERT_TRUE(ExecuteCommandLine());
    const QStringList lines = console.Lines();
    // At least 6 leading and 3 closing lines are needed, or the count passed to mid below would be
    // negative.
    ASSERT_GE(lines.size(), 9);
    // Skips the 6 fixed leading lines (two blanks, title, blank, "Iнформацiя", blank) and the 3
    // closing lines. For "extract", 16 lines give mid(6, 7), the seven expected lines.
    EXPECT_EQ(lines.mid(6, lines.size() - 6 - 3), c.Expected);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{"", "", "Для завершення натиснiть [Enter]"}));
  }
}

// The "EXTRACT" and "HELP" cases above show that the help topic is matched case-sensitively,
// although the list prints names upper-cased.
TEST_F(CommandsTest, RegisteringAnExistingNameReplacesItInPlace) {
  registerShellCommands();
  ASSERT_EQ(CommandsList().Count(), 3);
  // Replacement keeps the old position: "extract" stays at index 1 and the count stays 3. A new
  // name ("never") is appended at index 3.
  RegisterCommand<TRecordingCommand<4>>(); // another class named "extract"
  EXPECT_EQ(CommandsList().Count(), 3);
  EXPECT_EQ(CommandsList().Items(1).Description(), QStringLiteral("опис extract"));
  RegisterCommand<TRecordingCommand<2>>();
  EXPECT_EQ(CommandsList().Count(), 4);
  EXPECT_EQ(CommandsList().Items(3).CommandName(), QStringLiteral("never"));
  EXPECT_EQ(CommandsList().Items(0).CommandName(), QStringLiteral("help"));
}

TEST_F(CommandsTest, SecondListIsAnAssertionFailure) {
  // Makes the single list first, so the construction below is the second one and must throw.
  CommandsList();
  try {
    TCMDCommandsList second;
    FAIL() << "a second list was made";
  } catch (const EAssertionFailed &e) {
    EXPECT_TRUE(e.Message().startsWith("Single using only")) << e.Message().toStdString();
  }
}

struct ParamsCase {
  QStringList Args;
  QStringList Expected;
};

// Only name=value arguments are collected. The text before the first "=" is upper-cased, Cyrillic
// included, and the rest is kept as typed. For example "a=b=c" gives "A=b=c", "Key=" gives "KEY=",
// and "=v" stays "=v".
TEST_F(CommandsTest, NameValueArgumentsKeepTheValueAsTyped) {
  const ParamsCase cases[] = {
      {{"-extract", "file.pdt"}, {}},
      {{"-extract", "user=Scott"}, {"USER=Scott"}},
      {{"-extract", "ім'я=Тест"}, {"ІМ'Я=Тест"}},
      {{"-extract", "a=b=c", "Key=", "=v"}, {"A=b=c", "KEY=", "=v"}},
      {{"x=1"}, {"X=1"}},
  };
  for (const ParamsCase &c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    SetCommandLine(QStringList{"tovek"} + c.Args);
    // Built directly, without registration, so the arguments are read from the command line set
    // just above; a non-command first argument like "x=1" is collected too.
    TRecordingCommand<0> command;
    EXPECT_EQ(command.Params, c.Expected);
    EXPECT_EQ(command.StdOut, 1);
  }
}

TEST_F(CommandsTest, CommandThatCannotExecuteSaysSo) {
  // CanExecute returns false, so Execute is skipped; the command still counts as dispatched,
  // prints a blank line and the refusal, and is freed.
  RegisterCommand<TRecordingCommand<2>>();
  TConsoleCapture console;
  SetCommandLine({"tovek", "-never"});
  ASSERT_TRUE(ExecuteCommandLine());
  EXPECT_TRUE(ran().isEmpty());
  EXPECT_EQ(console.Lines(), (QStringList{"", "Команда не була виконана"}));
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CommandsTest, FailingCommandIsFreedAndItsErrorGoesOn) {
  RegisterCommand<TRecordingCommand<3>>();
  TConsoleCapture console;
  SetCommandLine({"tovek", "-fail"});
  // The exception leaves ExecuteCommandLine unchanged, yet the destructor count below shows the
  // instance was freed on the way out.
  EXPECT_THROW(ExecuteCommandLine(), Exception);
  EXPECT_EQ(ran(), QStringList{"fail"});
  EXPECT_EQ(destroyed, 1);
}

TEST_F(CommandsTest, HeaderShowsTheVersionRecordWhenThereIsOne) {
  QTemporaryDir dir;
  TResourceSet set;
  set.Version =
      TVersionRecord{"2.3.4.5", "2.3", {{"ProductName", "Тест"}, {"CompanyName", "Далмек"}}};
  const QString base = dir.filePath("base");
  {
    QFile f(base);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A one-byte base file is enough for the resource set to be attached to.
    f.write("x");
  }
  WriteResourcesToExecutable(base, dir.filePath("tovek"), set);
  UseAsProgram(dir.filePath("tovek"));
  RegisterCommand<TRecordingCommand<0>>();
  TConsoleCapture console;
  SetCommandLine({"tovek", "-extract"});
  ASSERT_TRUE(ExecuteCommandLine());
  EXPECT_EQ(console.Lines(), (QStringList{"Тест [Версiя 2.3.4.5]", "Далмек", ""}));
}

TEST_F(CommandsTest, ConsoleLinesGoThroughTheConsoleCodePage) {
  TConsoleCapture console;
  WriteConsoleLine(QStringLiteral("Інформація і"));
  WriteConsoleText(QStringLiteral("."));
  // With no text it writes only the line end, so the bytes are the converted line, "\n", then
  // ".\n".
  WriteConsoleLine();
  EXPECT_EQ(console.Bytes,
            StrToOemCharset(QStringLiteral("Інформація і"), ConsoleCharset()) + "\n.\n");
  // Decoding the bytes yields no U+0406, so the Ukrainian capital І does not survive conversion to
  // the console code page, matching the Latin "I"/"i" in the expected help lines.
  EXPECT_FALSE(FromCharset(console.Bytes, ConsoleCharset()).contains(QChar(0x0406)));
}

} // namespace
