// Where the files of a backup archive go when they are restored onto a server whose database
// files lie elsewhere: the rename statements that point the mounted database at the new places,
// the final place of every archived file and the live files the archive does not hold.
//
// Paths on this platform: folders use "/" and a path is folder + "/" + name. The "drive" under
// which sizes are summed is the first character of a folder (always "/" here). Folder comparisons
// are exact, as the file system is case-sensitive; file names are matched without regard to case,
// as the database reports them in either case. Quotes inside a path are doubled in the statements,
// so no path can change what a statement does.
#pragma once

#include "backup/DBFile.h"
#include "platform/Exceptions.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class TVCLUnZip;

// The archive's control files and the server's differ by name.
class EDoesntLikeCntrFile : public Exception {
public:
  EDoesntLikeCntrFile();
};

// The live folders of one file group, ranked by how many files each holds.
class TcGroupPath {
public:
  TcGroupPath(int Group, const QString &Folder);
  int Group() const { return FGroup; }
  // A known folder has its count raised by one; a new one is added with count 1.
  void AddPath(const QString &Folder);
  // With an empty Current the folder holding most files; with a known Current the folder ranked
  // just below it, empty when it is the lowest.
  QString GetPath(const QString &Current) const;
  int Count(const QString &Folder) const;

private:
  void Rank();
  int FGroup;
  QStringList FFolders; // in the order first seen
  QList<int> FCounts;
  QStringList FOrder; // lowest count first; among equal counts the folder seen first ranks higher
};

class TcScriptGenerator {
public:
  // Zip: the opened backup archive; ArchiveFiles: the files its description lists; LiveFiles:
  // the installed server's. A live file that is missing or empty stops the creation.
  TcScriptGenerator(const TVCLUnZip *Zip, const TDBFileMap &ArchiveFiles,
                    const TDBFileMap &LiveFiles);
  ~TcScriptGenerator();
  TcScriptGenerator(const TcScriptGenerator &) = delete;
  TcScriptGenerator &operator=(const TcScriptGenerator &) = delete;

  // Builds the rename statements and the final places.
  void Generate();
  bool HasScript() const { return !FScript.isEmpty(); }
  bool Made() const { return FMade; }
  bool SameLists() const { return FSameLists; }
  // Raises ENotScriptMaked unless the script was generated.
  void IsScriptExists() const;
  // One item per rename: the statement, CR LF, "/".
  void GetScript(QStringList *Dest) const;
  // One item per archived file: its name, "=" and its full final path.
  void GetLocations(QStringList *Dest) const;
  // The full paths of the live data, redo and temporary files no archived file matched (the
  // restore removes them); a control file among them raises EDoesntLikeCntrFile.
  void GetExtraLiveFiles(QStringList *Dest) const;

  // Kilobytes per drive: what the archived files need and what the live files take.
  const QMap<QString, qint64> &NeededPerDrive() const { return FNeededPerDrive; }
  const QMap<QString, qint64> &UsedPerDrive() const { return FUsedPerDrive; }

private:
  using TRenames = QList<QPair<QString, QString>>; // from, to
  // The live folders of each file group, ranked by how many of the group's files each holds.
  void RankLiveFolders();
  // Archived files with a live file of the same name and group take its place: a data, redo or
  // temporary file elsewhere is renamed, a control or parameter file's final place is the live
  // one. Both files leave their lists; a control file the server lacks stops the generation.
  TRenames MatchArchiveToLive();
  // Each archived data, redo or temporary file no live one matched goes to the folder of its
  // group that holds most live files.
  void MoveUnmatched(TDBFileMap Unmatched, TRenames &Renames) const;

  QStringList FScript;
  QStringList FLocations;
  std::map<int, std::unique_ptr<TcGroupPath>> FGroupPaths;
  bool FMade = false;
  bool FSameLists = false;
  const TVCLUnZip *FZip;
  TDBFileMap FArchiveFiles;
  TDBFileMap FLiveFiles;
  QMap<QString, qint64> FNeededPerDrive;
  QMap<QString, qint64> FUsedPerDrive;
};
