// Turns the directory of an upgrade archive into the version folders that are due: every entry
// of a folder newer than the installed version goes into that folder's container.
#pragma once

#include "engine/core/cVersionFileContainer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class TZipArchive;

// A version folder of the plan: its upper-case name and its items.
struct TVersionFolder {
  QString Name;
  std::unique_ptr<TcVersionFileContainer> Container;
};
using TVersionFolders = std::vector<TVersionFolder>;

// The version part of a folder name: from the run of digits just before the first "." to the
// end ("UPD1.1.4.0.6" gives "1.1.4.0.6"); an assertion fails when the name has no ".".
QString GetFolderVersion(const QString &FolderName);
// The numbers of a version part by part ("1.1.10.0.0" gives 1, 1, 10, 0, 0); empty when the
// text is none: a part that is not a run of digits (".1", "1..2", "1.x") or a number too large
// for the version rows' comparison.
QList<int> VersionParts(const QString &Version);
// Puts the folders in the order their versions are installed in: compared as numbers part by
// part (1.1.2 before 1.1.10), a version before the longer ones it begins. Each version must be
// readable (VersionParts), as Parse makes sure.
void SortFoldersByVersion(TVersionFolders &Folders);

class TcParseArchiv {
public:
  // Both must be given and outlive the parser.
  TcParseArchiv(TZipArchive *Zip, IPriorityChecker *Checker);
  // An entry name (directory part and file name, "\" between levels) that the parse skips.
  void AddExcluded(const QString &Name);
  // The package's range (VERSION/RANGE of its manifest): once set, Parse refuses a folder that no
  // installed version inside it would take as due (CompareVersions of Begin and the folder's
  // version not negative: Upd1.1.4.0.1 for 1.1.4.0, as the comparison stops at the shorter
  // version) and one above End, after which End would be recorded over a higher version. A
  // folder at End (Upd2.0.0.0.0 for 2.0.0.0) is allowed.
  void SetRange(const QString &Begin, const QString &End);
  // Appends one folder per version folder that is due (with EveryFolder, per version folder),
  // in order of first appearance; the caller owns the containers. Every version folder of the
  // archive, due or not, must have a readable version and no other folder one the installed
  // version is compared as equal to (Upd1.1.01 and Upd1.1.1, or Upd1.1 and Upd1.1.5: once one
  // is installed, the other is never due), and lie inside the range when one is set: Exception
  // naming the folders and why otherwise.
  void Parse(TVersionFolders *Destination, bool EveryFolder = false);

private:
  TZipArchive *FZip;
  IPriorityChecker *FChecker;
  QSet<QString> FExcluded;
  QString FBegin;
  QString FEnd;
};
