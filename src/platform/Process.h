// Child processes: started without a shell from an argument list, standard input from
// /dev/null unless the caller feeds it, standard output and error captured on request.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class TChildProcess {
public:
  // Program and arguments; the program is looked up in this process's PATH when it has no "/".
  explicit TChildProcess(QStringList Argv);
  ~TChildProcess(); // a child still running is killed and reaped
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;

  // Standard output and standard error go, merged, into a pipe read by ReadOutput.
  void SetCaptureOutput(bool Capture);
  // Bytes written to the child's standard input, which is then closed (instead of /dev/null).
  void SetInput(const QByteArray &Input);
  // Variables added to (or replacing those of) the inherited environment; this is how secrets
  // reach a child, never its command line.
  void SetEnvironment(const QProcessEnvironment &Extra);
  void SetWorkingDirectory(const QString &Dir);

  // False, with the reason in ErrorText (naming the program and the system's reason), when
  // the program cannot be started: missing, not executable, or a working folder that cannot
  // be entered. Such a child never shows up as an exit code.
  bool Start();
  QString ErrorText() const;
  // Waits up to Msecs (negative: for ever); True when the child has ended.
  bool WaitFor(int Msecs);
  // What the pipe holds now (does not block); empty when not capturing.
  QByteArray ReadOutput();
  // The exit code once ended; a child killed by a signal gives 128 + the signal number.
  int ExitCode() const;

  // Splits a command line the Windows way: blanks separate, double quotes group, a quote
  // inside is written "\"".
  static QStringList SplitCommandLine(const QString &CommandLine);

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
