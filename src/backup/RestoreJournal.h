// The record a restore keeps in the installed server's folder (tovek-restore.journal, JSON), from
// before it stops the database service until the service runs again, and the settling of the
// files it names. Every step of the settling can be repeated after a cut at any point, and the
// files end as the old set or the restored set, never a mix.
//
// Its states, each written whole and synced before what it announces begins:
//   begun      the restore from Archive started: the database files are still the old ones
//              (staged copies of the new ones and partial writes may lie beside them);
//   commit     the staged files are being renamed over the live ones (Files lists each, Direction
//              is empty): a mix is possible;
//   committed  every staged file is in place: the files are the restored set;
//   settling   a start is finishing (Direction "finish") or undoing ("undo") a cut commit, file
//              by file (Done marks each file settled); the direction, once written, never changes;
//   settled    that settling is over: the files are the set Direction names;
//   mixed      a server ran over the files of a cut commit: neither set can be made of them any
//              more; only a restore from the archive again (over the running server, which it
//              stops itself) mends the database.
// Instance and Host name the server the record was written for: a record found elsewhere (copied
// from another machine or folder) names files that are not this server's and is never acted on.
#pragma once

#include "backup/BackupUnZip.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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

struct TRestoreJournal {
  enum class TState { Begun, Commit, Committed, Settling, Settled, Mixed };
  enum class TDirection { None, Finish, Undo };
  struct TFile {
    TStagedCommitEntry Entry;
    bool Done = false;
  };
  QString Instance; // the server's folder it was written in
  QString Host;
  QString Service;
  QString Archive;
  TState State = TState::Begun;
  TDirection Direction = TDirection::None;
  QStringList Folders;     // where staged copies of the restore may lie
  bool Restarting = false; // the restore itself starts the service over whole files now
  QList<TFile> Files;
};

// The record's path in the server's folder.
QString RestoreJournalPath(const QString &ServerPath);
// A new record for the restore from Archive about to stop Service, in state begun.
TRestoreJournal BegunRestoreJournal(const QString &ServerPath, const QString &Service,
                                    const QString &Archive, const QStringList &Folders);
// Writes it whole and synced; EFileError when it cannot.
void WriteRestoreJournal(const QString &ServerPath, const TRestoreJournal &Journal);
// False when there is none or it cannot be read as one this program wrote.
bool ReadRestoreJournal(const QString &ServerPath, TRestoreJournal &Journal);
void RemoveRestoreJournal(const QString &ServerPath);
// Whether the record was written for this server (this folder on this machine).
bool IsOwnRestoreJournal(const QString &ServerPath, const TRestoreJournal &Journal);

// Removes what a cut restore left beside the database files in the record's folders: staged
// copies ("<file>.restoring") and their partial writes (".<file>.restoring.<random>.tmp"). Only
// those names; called only while the record is settled by the lock holder.
void RemoveStagedLeftovers(const TRestoreJournal &Journal);

// Settles a record in state commit or settling: chooses the direction once (undo while every
// old file is still there, else finish), records it, then settles file by file, recording each,
// and ends in state settled. OnStep hears each rename and removal before it is made, numbered
// from 0 (for tests that cut the settling there). False, with the files named in Failed, when a
// file could not be settled or neither direction is possible (the record then stays as it was
// last written).
bool SettleRestoreJournal(const QString &ServerPath, TRestoreJournal &Journal, QStringList &Failed,
                          const std::function<void(int Step)> &OnStep = {});

// What the instance stand-in's start makes of a record before its server comes up: True when the
// server may start (no record, a foreign one, the old or the restored set in place, a cut commit
// settled now, or a mix a server already ran over: only a restore, which needs it, mends that),
// False with Text for its caller when it must not (a commit under way in another process, or
// files that cannot be settled).
bool SettleRestoreJournalForServiceStart(const QString &ServerPath, QString &Text);
