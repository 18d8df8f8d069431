/*
 * Services are driven by command lines kept in an INI file, one section per service name with
 * Status, Start, Stop and Timeout keys. A query runs the Status command and reads its exit code as
 * a state. A start or stop first queries, runs the Start or Stop command only when the state
 * differs from the wanted one, then polls Status until that state shows or the section's timeout
 * runs out. Callers reach one shared IServiceControl, made on first use and replaceable under a
 * mutex; failures come back as system-style error codes.
 */
#include "platform/Services.h"

#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WaitHook.h"

#include <QDeadlineTimer>
#include <mutex>

namespace {

// Used when Timeout is missing or outside one second to just under a day.
constexpr int kDefaultTimeoutSeconds = 60;
constexpr int kPollIntervalMs = 200;

enum class TCommandResult { Done, Failed, CannotRun, TimedOut };

struct TServiceEntry {
  bool Exists = false;
  QString Status, StartCmd, StopCmd;
  int TimeoutMs = kDefaultTimeoutSeconds * 1000;
};

// A blank name or a missing section leaves Exists false, which queryEntry reports as
// ERROR_SERVICE_DOES_NOT_EXIST.
TServiceEntry readEntry(const QString &configFile, const QString &name) {
  TServiceEntry entry;
  if (name.trimmed().isEmpty())
    return entry;
  TIniFile ini(configFile);
  if (!ini.SectionExists(name))
    return entry;
  entry.Exists = true;
  entry.Status = ini.ReadString(name, QStringLiteral("Status"), QString());
  entry.StartCmd = ini.ReadString(name, QStringLiteral("Start"), QString());
  entry.StopCmd = ini.ReadString(name, QStringLiteral("Stop"), QString());
  const int seconds = ini.ReadInteger(name, QStringLiteral("Timeout"), kDefaultTimeoutSeconds);
  // Example: Timeout=30 gives 30000 ms; Timeout=0 or Timeout=86400 falls back to 60000 ms.
  entry.TimeoutMs = (seconds > 0 && seconds < 24 * 3600 ? seconds : kDefaultTimeoutSeconds) * 1000;
  return entry;
}

// Runs one command line without a shell. Its output is captured to keep it off the program's
// console, and kept in Output (when asked) because a failed command says there why; the exit
// code is the answer.
TCommandResult runCommand(const QString &commandLine, int timeoutMs, int &exitCode,
                          QString *Output = nullptr) {
  const QStringList argv = TChildProcess::SplitCommandLine(commandLine);
  if (argv.isEmpty())
    return TCommandResult::CannotRun;
  TChildProcess child(argv);
  child.SetCaptureOutput(true);
  if (!child.Start())
    return TCommandResult::CannotRun;
  if (!child.WaitFor(timeoutMs))
    return TCommandResult::TimedOut; // the destructor kills and reaps it
  exitCode = child.ExitCode();
  if (Output)
    *Output = QString::fromLocal8Bit(child.ReadOutput()).trimmed();
  return exitCode == 0 ? TCommandResult::Done : TCommandResult::Failed;
}

bool queryEntry(const TServiceEntry &entry, TServiceState &state, unsigned &errorCode) {
  if (!entry.Exists) {
    errorCode = ERROR_SERVICE_DOES_NOT_EXIST;
    return false;
  }
  if (entry.Status.trimmed().isEmpty()) {
    errorCode = ERROR_BAD_CONFIGURATION;
    return false;
  }
  int code = -1;
  // A nonzero exit is not an error here: Done and Failed both go on, since the exit code itself is
  // the answer. A Status line that cannot be run counts as a configuration error.
  switch (runCommand(entry.Status, entry.TimeoutMs, code)) {
  case TCommandResult::CannotRun:
    errorCode = ERROR_BAD_CONFIGURATION;
    return false;
  case TCommandResult::TimedOut:
    errorCode = ERROR_SERVICE_REQUEST_TIMEOUT;
    return false;
  case TCommandResult::Done:
  case TCommandResult::Failed:
    break;
  }
  // Exit code 0 reads as running, 3 as stopped, 2 as stop pending, 4 as no such service; any other
  // code, for example 1, counts as start pending.
  switch (code) {
  case 0:
    state = TServiceState::ssRunning;
    return true;
  case 3:
    state = TServiceState::ssStopped;
    return true;
  case 2:
    // Its process has ended, but not everything a stop must do was done: not at rest.
    state = TServiceState::ssStopPending;
    return true;
  case 4:
    errorCode = ERROR_SERVICE_DOES_NOT_EXIST;
    return false;
  default:
    state = TServiceState::ssStartPending;
    return true;
  }
}

bool driveTo(const QString &configFile, const QString &name, bool start, unsigned &errorCode,
             QString &reason) {
  errorCode = 0;
  reason.clear();
  const TServiceEntry entry = readEntry(configFile, name);
  const TServiceState wanted = start ? TServiceState::ssRunning : TServiceState::ssStopped;
  TServiceState state{};
  if (!queryEntry(entry, state, errorCode))
    return false;
  if (state == wanted)
    return true;
  const QString command = start ? entry.StartCmd : entry.StopCmd;
  if (command.trimmed().isEmpty()) {
    errorCode = ERROR_BAD_CONFIGURATION;
    return false;
  }
  // Started before the command runs, so the command and the polling after it share one budget:
  // with 60 s and a command that takes 45 s, 15 s remain to poll.
  const QDeadlineTimer deadline(entry.TimeoutMs);
  int code = -1;
  // The command's output lands in reason, which Start and Stop keep in FLastReason.
  switch (runCommand(command, entry.TimeoutMs, code, &reason)) {
  case TCommandResult::CannotRun:
    errorCode = ERROR_BAD_CONFIGURATION;
    return false;
  case TCommandResult::TimedOut:
    errorCode = ERROR_SERVICE_REQUEST_TIMEOUT;
    return false;
  case TCommandResult::Failed:
    errorCode = ERROR_SERVICE_SPECIFIC_ERROR;
    return false;
  case TCommandResult::Done:
    break;
  }
  // The command may return before the service has settled: wait for the wanted state.
  for (;;) {
    if (!queryEntry(entry, state, errorCode))
      return false;
    if (state == wanted)
      return true;
    // Checked only after a query, so at least one status run follows the command even when the
    // deadline has already passed.
    if (deadline.hasExpired()) {
      errorCode = ERROR_SERVICE_REQUEST_TIMEOUT;
      return false;
    }
    SleepServing(kPollIntervalMs);
  }
}

// Guards control for both ServiceControl and SetServiceControl.
std::mutex controlLock;
std::shared_ptr<IServiceControl> control;

} // namespace

// The file is chosen in order: the argument, then the TOVEK_SERVICES_FILE environment variable,
// then services.ini in the registry store folder.
TCommandServiceControl::TCommandServiceControl(QString ConfigFile)
    : FConfigFile(std::move(ConfigFile)) {
  if (FConfigFile.isEmpty())
    FConfigFile = qEnvironmentVariable("TOVEK_SERVICES_FILE");
  if (FConfigFile.isEmpty())
    FConfigFile = TRegistry::StoreDir() + QStringLiteral("/services.ini");
}

bool TCommandServiceControl::QueryState(const QString &Name, TServiceState &State,
                                        unsigned &ErrorCode) {
  // Zeroed first so that a successful query reports 0.
  ErrorCode = 0;
  return queryEntry(readEntry(FConfigFile, Name), State, ErrorCode);
}

bool TCommandServiceControl::Start(const QString &Name, unsigned &ErrorCode) {
  return driveTo(FConfigFile, Name, true, ErrorCode, FLastReason);
}

bool TCommandServiceControl::Stop(const QString &Name, unsigned &ErrorCode) {
  return driveTo(FConfigFile, Name, false, ErrorCode, FLastReason);
}

IServiceControl &ServiceControl() {
  std::lock_guard<std::mutex> guard(controlLock);
  if (!control)
    control = std::make_shared<TCommandServiceControl>();
  return *control;
}

// Passing null makes the next ServiceControl call build a default TCommandServiceControl again.
void SetServiceControl(std::shared_ptr<IServiceControl> Control) {
  std::lock_guard<std::mutex> guard(controlLock);
  control = std::move(Control);
}
