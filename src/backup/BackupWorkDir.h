// A private folder (mode 0700) for the files of one backup while it runs. It is locked for the
// life of the object, so that the folder of a run that was killed (its lock released with the
// process) is told from that of a run still going, and the next run removes it.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TBackupWorkDir {
public:
  // Creates Parent/<Prefix>XXXXXX; EFileError with the system's reason when it cannot.
  TBackupWorkDir(const QString &Parent, const QString &Prefix);
  ~TBackupWorkDir(); // the folder goes with the object
  TBackupWorkDir(const TBackupWorkDir &) = delete;
  TBackupWorkDir &operator=(const TBackupWorkDir &) = delete;

  QString Path() const { return FDir.path(); }
  QString FilePath(const QString &Name) const { return FDir.filePath(Name); }

  // Removes every folder Parent/<Prefix>XXXXXX whose run has ended (nobody holds its lock);
  // folders of runs still going, and anything else in Parent, are left alone.
  static void RemoveAbandoned(const QString &Parent, const QString &Prefix);

private:
  QTemporaryDir FDir;
  int FLock = -1;
};
