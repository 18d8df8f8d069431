// The operator's signals to a console program. A closed output (SIGPIPE) never ends the
// process: the write fails and the program goes on. SIGINT, SIGTERM and SIGHUP end it as usual,
// except while a stop scope is alive: then the first of them is recorded as a stop request and
// the scope's action runs (on a thread of its own, so it must be safe to run beside the main
// thread: a database cancel request is), and the program finishes its work in order.
//
// Platform mapping: the counterpart of a console control handler. The signal handler only
// writes the signal's number to a pipe; a watcher thread reads it and does the rest, so that
// nothing but async-signal-safe calls run inside the handler.
#pragma once

#include <QString>
#include <functional>

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null (input for 0,
// output for 1 and 2). A program started by a service manager or a script with them closed
// would otherwise hand their numbers to the first files it opens, and its console lines would
// land in them. Called first of all, before anything opens a file.
void OpenClosedStandardDescriptors();

// Ignores SIGPIPE and catches SIGINT, SIGTERM and SIGHUP, except one that was ignored when the
// program started (nohup, a background job), which stays ignored; a second call does nothing.
// Only the signals installed here are ever acted on. Child processes started through the
// platform's process layer get the default dispositions back.
void InstallConsoleSignals();

// Catches SIGINT, SIGTERM and SIGHUP (those not ignored) from the program's first moment: a stop
// signal that comes while the libraries initialise is held, and InstallConsoleSignals acts on
// it as if it came then. Only async-signal-safe calls; for the executable's pre-initialisation,
// before any library's initialisers run.
void HoldEarlyStopSignals();

// The first stop signal received while a stop scope was alive; 0 when none was.
int StopSignal();
// Forgets the stop signal (tests, and a program that runs a second job after the first).
void ResetStopSignal();
// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
QString SignalName(int Signal);

// While alive, a stop signal records the stop request and calls Action instead of ending the
// process; every further stop signal calls Action again (a cancel request that found nothing
// running may find something the next time). An empty Action gives the signals back their
// usual end of the process for the scope's life (a prompt that waits for a person). Scopes
// nest: the inner one acts while it lives, and its end gives the outer one back. The
// destructor waits for an action that is running, so that Action never runs once the scope is
// gone.
class TStopSignalScope {
public:
  explicit TStopSignalScope(std::function<void()> Action);
  ~TStopSignalScope();
  TStopSignalScope(const TStopSignalScope &) = delete;
  TStopSignalScope &operator=(const TStopSignalScope &) = delete;

private:
  std::function<void()> FOuter;
};
