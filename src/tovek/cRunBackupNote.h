// Where the backup of a wizard's run is, kept in the user's registry for as long as the run holds
// it: the wizard makes its backup in the run's private temporary folder and removes it when the
// run's window goes. A run that was killed (during its restore above all) leaves the database
// possibly half changed and that backup behind where nothing points to it; the next start of
// the program finds the note and tells the user where the backup is.
#pragma once

#include <QString>

class TRunBackupNote {
public:
  // Notes that the run's backup is the archive File (a note left by an earlier run is replaced:
  // the user was told of it at this run's start).
  static void Record(const QString &File);
  // Drops the note when it names File: the run that made it ended and removed it.
  static void Forget(const QString &File);
  // The backup an interrupted run left, or empty. A note whose file is gone is dropped.
  static QString Left();
  // What the user is told about that backup.
  static QString Notice(const QString &File);
};
