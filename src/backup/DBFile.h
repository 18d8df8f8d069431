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
  // As listed: the folder of groups 0 to 3 has no "/" at its end, that of group 4 has one.
  QString Folder;
  int Group = -1; // a TDBFileGroup; anything else is refused where a map is used

  // The folder without the blanks around it, "/" and the name.
  QString Path() const;
  friend bool operator==(const TDBFile &, const TDBFile &) = default;
};

using TDBFileMap = QList<TDBFile>;
