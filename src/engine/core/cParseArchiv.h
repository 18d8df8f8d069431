// Turns the directory of an upgrade archive into the version folders that are due: every entry
// of a folder newer than the installed version goes into that folder's container.
#pragma once

#include "engine/core/cVersionFileContainer.h"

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

class TcParseArchiv {
public:
  // Both must be given and outlive the parser.
  TcParseArchiv(TZipArchive *Zip, IPriorityChecker *Checker);
  // An entry name (directory part and file name, "\" between levels) that the parse skips.
  void AddExcluded(const QString &Name);
  // Appends one folder per version folder that is due, in order of first appearance; the
  // caller owns the containers.
  void Parse(TVersionFolders *Destination);

private:
  TZipArchive *FZip;
  IPriorityChecker *FChecker;
  QSet<QString> FExcluded;
};
