// Running a helper program of a test to its end: no shell, standard input from /dev/null,
// standard output and error merged and collected.
#pragma once

#include "platform/Process.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// The program's exit code, its output in Output; -1 when it could not start (Output says why).
inline int RunToEnd(const QStringList &Argv, QByteArray &Output,
                    const QProcessEnvironment &Extra = QProcessEnvironment()) {
  TChildProcess process(Argv);
  process.SetCaptureOutput(true);
  if (!Extra.isEmpty())
    process.SetEnvironment(Extra);
  Output.clear();
  if (!process.Start()) {
    Output = process.ErrorText().toUtf8();
    return -1;
  }
  while (!process.WaitFor(50))
    Output += process.ReadOutput();
  Output += process.ReadOutput();
  return process.ExitCode();
}
