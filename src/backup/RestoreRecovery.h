// What keeps the database's files whole across backups and restores that overlap or are killed:
// the lock one backup or restore holds on the installed server's folder, and the record a restore
// keeps while it puts its files in place, from which a later start finishes or undoes a restore
// that was killed in the middle of it.
//
// The record (tovek-restore.journal in the server's folder, JSON) lists every file of the
// commit: the staged file, its target, where the old file is kept meanwhile and whether there was
// one, and the database service to start once the files are settled. It is written and synced
// before the first rename and removed once every target is settled.
#pragma once

#include "backup/BackupUnZip.h"

#include <QList>
#include <QString>

// An advisory lock on the installed server's folder, held while the object lives (and never past
// the process, however it ends). A second holder, in this process or another, is refused at once.
class TInstanceLock {
public:
  explicit TInstanceLock(const QString &ServerPath);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock &) = delete;
  TInstanceLock &operator=(const TInstanceLock &) = delete;
  bool Held() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// The text a backup or restore refused for another one's lock shows.
QString InstanceBusyText();

// The record of a restore's commit in the server's folder.
QString RestoreJournalPath(const QString &ServerPath);
// Writes it whole and synced; EFileError when it cannot.
void WriteRestoreJournal(const QString &ServerPath, const QString &ServiceName,
                         const QList<TStagedCommitEntry> &Entries);
void RemoveRestoreJournal(const QString &ServerPath);

// Finds the record of a restore killed while it put its files in place and settles its files:
// the old ones go back where every one of them is still there, else (the old ones were already
// being removed) the restored ones are put in place; then the service is started. Nothing is done
// while another process holds the lock (its restore is not over). The text for the user of what
// was found and done; empty when there was no such restore.
QString RecoverInterruptedRestore(const QString &ServerPath);

// The same for the installed server the registry names, told to the user through the
// user-interaction seam: what a start calls before anything else touches the database.
void RecoverInterruptedRestoreAtStart();
