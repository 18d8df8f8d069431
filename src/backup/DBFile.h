// One database file as the backup and the restore list it: its name, its folder and its file
// group. A backup's description stores each as the line NAME=FOLDER in the section named by the
// group ("0" to "4"); nothing else keeps the three together as text.
#pragma once

#include <QList>
#include <QString>

// File groups of a file map.
enum TDBFileGroup : int {
  fgDataFile = 0,    // data files
  fgRedoLog = 1,     // online redo log members
  fgControlFile = 2, // control files
  fgTempFile = 3,    // temporary files
  fgParamFile = 4    // server parameter file, text parameter file, password file
};

struct TDBFile {
  QString Name;
  // A plain folder, whatever the group: no "/" at its end unless it is the root itself.
  QString Folder;
  int Group = -1; // a TDBFileGroup; anything else is refused where a map is used

  // The folder without the blanks around it, "/" and the name.
  QString Path() const;
  // The folder as a description's line gives it: that of a parameter file (group 4) with a "/"
  // at its end, as backups have always written it; any other plain.
  QString DescribedFolder() const;
  friend bool operator==(const TDBFile &, const TDBFile &) = default;
};

using TDBFileMap = QList<TDBFile>;

// The plain form of a folder: without the blanks around it, and without the "/" at its end
// unless it is the root "/" (a description's parameter files have one; a data file at the root
// keeps its folder).
QString PlainFolder(const QString &Folder);
