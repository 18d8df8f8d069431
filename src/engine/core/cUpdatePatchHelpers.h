// File and resource helpers around an upgrade run: a private temporary folder per run, the
// line-break mark of the upgrade parameters, deleting a folder tree and writing an embedded
// resource to a file.
#pragma once

#include <QString>

class TUpdateUtils {
public:
  TUpdateUtils() = delete;

  // A new folder TempRoot()/{GUID}/ made private (mode 0700, never one that exists already);
  // the path ends with "/". EFileError when it cannot be made, and when TempRoot() is not safe
  // from other users (UnsafeFolderReason), with the reason and what to do.
  static QString CreateTempDir();
  // Every six-character mark "#13#10" becomes a carriage return and a line feed.
  static QString ExpandLineBreaks(const QString &S);
  // A new GUID in registry form: 38 characters, upper-case, in braces.
  static QString CreateGUIDString();
  // Deletes the whole tree and the folder itself; symbolic links are removed, never followed.
  // Reports nothing: whatever cannot be deleted stays.
  static void DeleteDirectory(const QString &Dir);
  // Writes the program's RCDATA resource ResName to FileName, replacing its content.
  // EResNotFound (before the file is touched) when there is no such resource; EFileError when
  // the file cannot be written.
  static void SaveRCDataToFile(const QString &ResName, const QString &FileName);
};
