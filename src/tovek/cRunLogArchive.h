// The run's log archive patch.pdt.out in the run's private temporary folder. Each member is a
// text in Windows-1251, named by the moment it was written in this system's Ukrainian formats
// without their separators (ddMMyyyyHHmmss before its base name).
#pragma once

#include "engine/core/cPatchExecIntf.h"

#include <QDateTime>
#include <QString>

#include <functional>

class TRunLogArchive {
public:
  // Folder: the run's temporary folder, ending in "/".
  explicit TRunLogArchive(const QString &Folder);

  const QString &FileName() const { return FFileName; }
  // The member's name for a base name, written at When (this system's date and time formats
  // without their separators).
  static QString MemberName(const QString &BaseName, const QDateTime &When);
  // Adds a member; raises EFileError when it cannot be written.
  void Add(const QString &Name, const QString &Text);
  // Adds a member written piece by piece: a long log is never held whole.
  void AddPieces(const QString &Name, const IProgressUpdater::TLogPieces &Pieces);
  // Adds a member; answers what the run's log should say when it could not (empty when it was).
  QString TryAdd(const QString &Name, const QString &Text);

  // The run's clock: it names the members, and the run names the backup's copy by its date.
  // The wall clock unless a test sets another.
  using TClock = std::function<QDateTime()>;
  void SetClock(TClock Clock) { FClock = std::move(Clock); }
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }

private:
  QString FFileName;
  TClock FClock;
};
