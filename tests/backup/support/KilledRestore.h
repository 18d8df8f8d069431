// A restore killed inside its final renames, for the tests of what the next start makes of it.
#pragma once

#include "backup/BackupUnZip.h"
#include "backup/cDBRestore.h"

#include <csignal>
#include <functional>
#include <unistd.h>

// In a child process of the test: runs the prepared restore and kills the process (SIGKILL, which
// nothing can clean up after) at the step of its renames that KillAt gives for the number of its
// files. Ends the child with 3 when the restore ended on its own instead.
[[noreturn]] inline void RunRestoreKilledAt(TcDBRestore &Restore,
                                            const std::function<int(int)> &KillAt) {
  int killAt = -1;
  const auto begins = Restore.Zip()->OnCommitBegins;
  Restore.Zip()->OnCommitBegins = [&](const QList<TStagedCommitEntry> &Entries) {
    begins(Entries);
    killAt = KillAt(int(Entries.size()));
  };
  Restore.Zip()->OnCommitStep = [&](int Step) {
    if (Step == killAt)
      raise(SIGKILL);
  };
  Restore.IsExecute();
  _exit(3);
}
