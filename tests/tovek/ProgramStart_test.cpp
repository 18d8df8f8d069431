// The real program started on a machine without a display, as over ssh or from cron: every
// word that opens the wizard says in one line that the wizard needs a display and where the
// console commands are listed, and ends with a failure; the console commands need no display
// and say nothing about one.
#include "support/ShellTestSupport.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

QString q(const char *s) { return QString::fromUtf8(s); }

struct TRun {
  int ExitCode = -1;
  QString Output, Errors;
};

// The program with no display and no session of a desktop: DISPLAY, WAYLAND_DISPLAY,
// QT_QPA_PLATFORM and XDG_RUNTIME_DIR unset, unless Display names one.
TRun runWithoutDisplay(const QStringList &Args, const QString &Display = QString()) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
    env.remove(q(name));
  if (!Display.isEmpty())
    env.insert(q("DISPLAY"), Display);
  env.insert(q("LANG"), q("C.UTF-8"));
  const TExecuteRun run = RunProgram(q(TOVEK_PROGRAM), Args, env);
  return {run.ExitCode, QString::fromUtf8(run.Output), QString::fromUtf8(run.Errors)};
}

struct TWizardCase {
  const char *Name;
  QStringList Args;
  QString Display;
};

TEST(ProgramStart, WizardWithoutADisplaySaysSoInOneLine) {
  const QString line = q("Вікно оновлення потребує дисплея, а його немає; консольні команди "
                         "перелічує tovek -help\n");
  const TWizardCase cases[] = {
      {"no argument", {}, {}},
      {"--help", {q("--help")}, {}},
      {"-h", {q("-h")}, {}},
      {"--version", {q("--version")}, {}},
      {"a command word in capitals", {q("-HELP")}, {}},
      {"the wizard's own -fast", {q("-fast")}, {}},
      {"a display named that nobody serves", {}, q(":97")},
  };
  for (const TWizardCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = runWithoutDisplay(c.Args, c.Display);
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_EQ(run.Errors, line);
    EXPECT_EQ(run.Output, QString());
  }
}

struct TConsoleCase {
  const char *Name;
  QStringList Args;
  int ExitCode;
  QString Says; // a text of the output or the errors
};

TEST(ProgramStart, ConsoleCommandsNeedNoDisplay) {
  const TConsoleCase cases[] = {
      {"help", {q("-help")}, 0, q("Ключ -COMMAND одна з операцiй: ")},
      {"help on a command", {q("-help"), q("execute")}, 0, q("Команда виконання апдейту.")},
      {"execute without its log file", {q("-execute")}, 2, q("Невказано обов'язковий параметр")},
      // The program of the build folder carries no package.
      {"extract from a program without a package",
       {q("-extract"), q("/nonexistent/patch.zip")},
       1,
       q("Resource PatchParams not found")},
  };
  for (const TConsoleCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun run = runWithoutDisplay(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors.toStdString();
    EXPECT_TRUE((run.Output + run.Errors).contains(c.Says))
        << run.Output.toStdString() << run.Errors.toStdString();
    for (const char *unwanted : {"XDG_RUNTIME_DIR", "display", "Reinstalling", "дисплея"})
      EXPECT_FALSE((run.Output + run.Errors).contains(q(unwanted))) << run.Errors.toStdString();
  }
}

} // namespace
