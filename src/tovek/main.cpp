// The program tovek: runs the console command its first argument names, or opens the wizard.
#include "doa/OracleDataSet.h"
#include "platform/Application.h"
#include "platform/ConsoleSignals.h"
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

#include <QScopeGuard>
#include <csignal>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv) {
  // First of all: a closed output or a stop signal may come at any moment of the run.
  InstallConsoleSignals();
  // Under a caller's file-size limit a write past it must fail with EFBIG, which every writer
  // reports, instead of killing the program mid-run with its log unwritten.
  std::signal(SIGXFSZ, SIG_IGN);
  RegisterShellCommands();
  const bool console = NamesCommand(argc, argv);
  if (console && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  InstallApplicationExceptionHandler();
  QStringList args;
  for (int i = 0; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);
  SetCommandLine(args);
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
