// The instance's dictionary views on the test cluster, for database tests of the backup: loads
// them into the application database and writes the list of files at rest that they read (as
// the instance stand-in does when it starts), removing it again afterwards.
#pragma once

#include <QString>
#include <QStringList>

class TInstanceViews {
public:
  // Loads db/instance.sql as the cluster's superuser; Error() tells what failed.
  TInstanceViews();
  // Removes the list: the cluster describes itself again.
  ~TInstanceViews();
  TInstanceViews(const TInstanceViews &) = delete;
  TInstanceViews &operator=(const TInstanceViews &) = delete;

  const QString &Error() const { return FError; }
  // Lines "file|group|path", "spfile|path", "sid|..", "edition|XE or SE", "version|..",
  // "host|..". False when the list cannot be written.
  bool WriteList(const QStringList &Lines);

private:
  QString ListFile() const;
  QString FDataDir;
  QString FError;
};
