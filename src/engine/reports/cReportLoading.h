// Loading of report archives (.rbz): reads the archive's index, optionally lets the user choose
// the reports, and writes every report's records into the report tables through the report data
// module, replacing an installed report of the same identifier. Never commits.
#pragma once

#include "engine/archive/ZipArchive.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

class TStream;
class TOracleDataSet;
class TField;
class TdmSaveLoad;
struct TReportRecordSection;

// A report archive that cannot be loaded: a member name that leaves its folder, a record
// description that is missing or holds a NUL byte, or a failed write of the report tables.
class EReportLoadError : public Exception {
public:
  using Exception::Exception;
};

class TReportLoading {
public:
  // Reads the directory of the archive the stream holds; the stream stays the caller's.
  // EAssertionFailed without a stream; EZipError for a damaged archive.
  explicit TReportLoading(TStream *AStream);
  ~TReportLoading();
  TReportLoading(const TReportLoading &) = delete;
  TReportLoading &operator=(const TReportLoading &) = delete;

  // When set, Load shows the report selection window before loading.
  bool SelectReports = false;

  // Loads the archive. True when the reports were not loaded (selection cancelled, progress
  // cancelled); False when they were. When Log is given it receives one line: the count of
  // loaded reports, or "Звіти не експортовано". Other failures leave by exception. A load that
  // fails or is cancelled undoes its own writes (back to a savepoint taken at its start) and
  // nothing else of the session's transaction.
  bool Load(QStringList *Log);
  // Judges the archive without the database, as Load would before it writes: its index, the
  // records of every report that must be complete, and every member read through whole. The
  // errors Load would raise for them.
  void Check();

  // The record key of a folder path (lower case, "\" between levels) below a prefix: the path's
  // next level after the prefix and its backslash; empty when the path is not below the prefix
  // or no further backslash follows.
  static QString RecordKeyUnder(const QString &Prefix, const QString &FolderPath);

private:
  void ReadArchiveIndex(QStringList &IndexLines, QStringList &Reports, QStringList &Folders);
  // EReportLoadError naming the member when a report's Main.txt, or that of a record that is
  // completed after it is read (query variables, access rows), is missing or empty.
  void CheckRecords(const QStringList &Reports, const QStringList &Folders) const;
  void RequireRecord(const QString &Report, const QString &RecordFolder) const;
  static QString RecordMainMember(const QString &RecordFolder);
  // Checks the chosen reports, then writes them in three passes within the load's savepoint;
  // the count loaded.
  int LoadReports(TdmSaveLoad &dm, const QStringList &Reports, const QStringList &Folders);
  // The first pass: every report's menus and folders; answers each report's menu folder.
  QStringList LoadMenusAndFolders(TdmSaveLoad &dm, const QStringList &Reports,
                                  const QStringList &Folders);
  QString LoadMenuAndFolder(TdmSaveLoad &dm, const QString &Report, const QStringList &Folders);
  // The second pass: every report's row, replacing the installed report, with its reports and
  // pipelines; stops when the progress is cancelled.
  void LoadReportRows(TdmSaveLoad &dm, const QStringList &Reports, const QStringList &Folders);
  void LoadReportRow(TdmSaveLoad &dm, const QString &Report, const QStringList &Folders);
  // The third pass: every report's variables, links, query variables and access row, with the
  // progress shown after each report; stops when the progress is cancelled; the count loaded.
  int LoadReportDetails(TdmSaveLoad &dm, const QStringList &Reports, const QStringList &Folders,
                        const QStringList &FolderIds);
  void LoadReportDetail(TdmSaveLoad &dm, const QString &Report, const QStringList &Folders,
                        const QString &FolderId);
  void ShowReportLoaded(TdmSaveLoad &dm, const QString &Report, int Number, int Count);
  // Loads the record of the section that the folder path names below the report, posting it
  // when asked; the record's key, empty when the path names none.
  QString LoadSectionRecord(TdmSaveLoad &dm, const TReportRecordSection &Section,
                            const QString &Report, const QString &FolderPath, bool Post);
  // Completes and posts the query variable just read.
  void CompleteQueryVariable(TdmSaveLoad &dm);
  void LoadAccess(TdmSaveLoad &dm, const QString &Report, const QString &FolderPath);
  void AddDefaultLink(TdmSaveLoad &dm, const QString &Report, const QString &FolderId);
  void LoadRecord(TOracleDataSet &DataSet, const QString &RecordFolder, bool Post,
                  const QString &KeyValue, const QString &KeyFieldName);
  void ExtractToStrings(QStringList &List, const QString &MemberName) const;
  void ExtractToBlobField(TField &Field, const QString &MemberName) const;
  // The member's Windows-1251 text; EReportLoadError when it holds a NUL byte.
  QString MemberText(int Index) const;
  int MemberIndex(const QString &MemberName) const;

  TZipArchive FZip;
  // Member names in lower case with "\" between levels, to their index in the archive.
  QHash<QString, int> FMembers;
};

// The text of a date and time in the local format ("dd.mm.yyyy h:mm:ss", the time optional);
// an invalid QDateTime when it is none.
QDateTime LocalTextToDateTime(const QString &Text);

// What the report-archive executor calls: loads every report of the archive the stream holds
// (no selection) and puts the loader's line into Messages. True when the reports were loaded;
// False when they were not; failures of the archive or the database leave by exception.
bool LoadReportArchive(TStream *Stream, QStringList &Messages);
