// The program tovek: runs the console command its first argument names, or opens the wizard.
#include "doa/OracleDataSet.h"
#include "platform/Application.h"
#include "platform/ConsoleSignals.h"
#include "platform/CoreDumps.h"
#include "platform/Exceptions.h"
#include "shared/lib/dataMain.h"
#include "shared/lib/uAppExceptionHandler.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"
#include "tovek/cCMDCommands.h"
#include "tovek/cCMDExtractPatch.h"
#include "tovek/cCMDPatchExecute.h"
#include "tovek/fChangeLoginPassw.h"
#include "tovek/fMainPatchExecute.h"

#include <QList>
#include <QScopeGuard>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// The command units' registrations, in the order their units initialise.
void RegisterShellCommands() {
  RegisterCommand<TCMDExtractPatch>();
  RegisterCommand<TCMDPatchExecute>();
}

// Whether the command line names a registered command (decided before the application object
// exists, so that a console run needs no display).
bool NamesCommand(int argc, char **argv) {
  if (argc < 2)
    return false;
  SetCommandLine({QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(argv[1])});
  bool named = false;
  for (int i = 0; i < CommandsList().Count(); ++i)
    named = named || IsCommandLineCommand(CommandsList().Items(i).CommandName());
  return named;
}

// The one line a wizard that cannot open says.
QString noDisplayLine(const char *Program) {
  const QString name = QString::fromLocal8Bit(Program).section(QLatin1Char('/'), -1);
  return QStringLiteral("Вікно оновлення потребує дисплея, а його немає; консольні команди "
                        "перелічує %1 -help")
      .arg(name);
}

// Whether a window can be shown: a platform chosen for Qt, or a display to connect to.
bool displayNamed() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While the application object is made, Qt's messages are held. For the wizard, a display
// named but not reachable (Qt's fatal "no Qt platform plugin could be initialized") ends the
// program with the one line instead of Qt's advice to reinstall and an abort. A console command
// runs on the offscreen platform, which keeps no files of a session: Qt's warning that the
// session's runtime folder is not set says nothing to its operator and is dropped. Once the
// object exists, the other held messages go out as they would have.
class TStartupMessages {
public:
  TStartupMessages(bool Console, const char *Program) {
    console() = Console;
    line() = noDisplayLine(Program).toLocal8Bit();
    FPrevious = qInstallMessageHandler(&TStartupMessages::hold);
  }
  ~TStartupMessages() {
    qInstallMessageHandler(FPrevious);
    for (const THeld &m : held())
      if (!console() || !m.Text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        qt_message_output(m.Type, QMessageLogContext(), m.Text);
    held().clear();
  }
  TStartupMessages(const TStartupMessages &) = delete;
  TStartupMessages &operator=(const TStartupMessages &) = delete;

private:
  struct THeld {
    QtMsgType Type;
    QString Text;
  };
  static QList<THeld> &held() {
    static QList<THeld> messages;
    return messages;
  }
  static QByteArray &line() {
    static QByteArray text;
    return text;
  }
  static bool &console() {
    static bool value = false;
    return value;
  }
  static void hold(QtMsgType Type, const QMessageLogContext &, const QString &Text) {
    if (Type != QtFatalMsg) {
      held().append({Type, Text});
      return;
    }
    const QByteArray text = console() ? Text.toLocal8Bit() : line();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    _exit(1);
  }
  QtMessageHandler FPrevious = nullptr;
};

// Run by the loader before any library initialises (they take a good part of the program's
// first moments): from here on a stop signal is held, never the end of the process unasked.
void holdEarlyStopSignals(int, char **, char **) { HoldEarlyStopSignals(); }
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const earlyHold)(int, char **, char **) = &holdEarlyStopSignals;

} // namespace

int main(int argc, char **argv) {
  // Before anything opens a file: a descriptor 0, 1 or 2 closed by the caller would be handed to
  // the first file opened, and the console's lines would be written into it.
  OpenClosedStandardDescriptors();
  // Before any password is read (the package's, the schema's, a logon typed in): a crash must
  // not leave them in a core file.
  ForbidCoreDumps();
  RegisterShellCommands();
  const bool console = NamesCommand(argc, argv);
  // An unattended upgrade ends in order whenever a stop signal comes: before the run began it
  // is told and nothing runs; after the run's log was copied the run's own exit code stands.
  // The command replaces this scope while its run can be cancelled. It is there before the
  // signals are caught, so that a signal held since the first moment finds it.
  std::optional<TStopSignalScope> executeStop;
  if (console && IsCommandLineCommand(TCMDPatchExecute::CommandName()))
    executeStop.emplace([] {});
  // Then at once: a closed output or a stop signal may come at any moment of the run.
  InstallConsoleSignals();
  // Under a caller's file-size limit a write past it must fail with EFBIG, which every writer
  // reports, instead of killing the program mid-run with its log unwritten.
  std::signal(SIGXFSZ, SIG_IGN);
  if (console && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!console && !displayNamed()) {
    std::fprintf(stderr, "%s\n", noDisplayLine(argv[0]).toLocal8Bit().constData());
    return 1;
  }
  std::optional<TStartupMessages> startup(std::in_place, console, argv[0]);
  TApplication app(argc, argv);
  startup.reset();
  InstallApplicationExceptionHandler();
  QStringList args;
  for (int i = 0; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  SetCommandLine(args);
  SetNativeCommandLine(argc, argv);
  if (!console)
    SetUserInteraction(
        std::make_shared<TLoginDialogUserInteraction>(std::make_shared<TDialogUserInteraction>()));

  try {
    TdmMain module;
    dmMain = &module;
    const auto moduleGuard = qScopeGuard([] { dmMain = nullptr; });
    if (ExecuteCommandLine())
      return ExitCode();
    return TfrmPatchExecutor::Start();
  } catch (const EAbort &) {
    // A silent abort ends the program as a failure without a further message; a command that
    // knows why it stopped has set the exit code that says so.
    return ExitCode() != 0 ? ExitCode() : 1;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    std::fprintf(stderr, "%s\n", ExceptionMessage(failure).toLocal8Bit().constData());
    // The window program shows it as any other exception; the console has printed it.
    if (!console)
      app.HandleException(failure);
    return ExitCode() != 0 ? ExitCode() : 1;
  }
}
