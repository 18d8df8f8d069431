// The version record of a program file: numbers and texts from the resource table appended to
// the executable (the running program's own by default).
#pragma once

#include <QString>

struct TFileVersionInfo {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
  QString FileVersion;
  int Reserved = 0;
  QString ProductName;
  QString CompanyName;
  QString FileDescription;
};

// False, with Info untouched, when the file carries no version record, also when it is
// missing or cannot be read. A FileVersion that is not four dotted numbers raises EConvertError
// (the texts read before it are filled already); a damaged resource table raises EFileError.
bool GetFileVersionInfoRec(TFileVersionInfo &Info, const QString &FileName);
// The running program's record.
bool GetAppVersionInfo(TFileVersionInfo &Info);
// The N-th dot-separated part of Version as a number (EConvertError when it is none, also for
// N of 0 or less).
int GetVersionPart(const QString &Version, int N);
