// What keeps the database's files whole across backups and restores that overlap or are cut
// short: the lock one backup or restore holds on the installed server's folder, and what a start
// of the program makes of the record a restore left (RestoreJournal.h): it tells the user which
// database the files hold, finishes or undoes a commit that was cut, and starts the service.
#pragma once

#include "backup/RestoreJournal.h"

#include <QString>

// The text a backup or restore refused for another one's lock shows.
QString InstanceBusyText();

// Settles the record of a restore that was cut, by its state: before its commit the old files
// stay (staged leftovers go); after it the restored ones; a cut commit is finished or undone
// (never while the service runs: a server that came up over such files has made them a mix, and
// the user is sent to restore again); then the service is started. Nothing is done while another
// process holds the lock (its restore is not over), nor with a record written for another server.
// The text for the user of what was found and done; empty when there was no such restore.
QString RecoverInterruptedRestore(const QString &ServerPath);

// The same for the installed server the registry names, told to the user through the
// user-interaction seam: what a start calls before anything else touches the database.
void RecoverInterruptedRestoreAtStart();
