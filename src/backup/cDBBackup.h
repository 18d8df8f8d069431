// The cold backup of the local database: checks that the server is installed and reachable,
// reads its file list, checks the free space, stops the database service, packs every database
// file and the description backup.inf into one ZIP archive, tests the archive and starts the
// service again.
//
// The archive is written and tested in a private work folder beside it and only then moved to its
// name, so that a failed or killed backup never leaves a partial archive under that name nor
// replaces a file already there; a work folder left by a killed run is removed by the next one.
// What goes into the free-space check and into Size(MByte) is measured once the service has
// stopped: the files then at rest are what is archived.
// A tablespace made with a location of its own lies outside the instance's files (they keep only
// its link): the preparation refuses such a database, naming each of them and its folder, before
// the service is touched, as a restore from that archive would not bring the tablespace back.
//
// Backup archive: one member per database file, named by its full path less the leading "/"
// (paths stored, no volume), at deflate level 6 without a password, then "backup.inf" under its
// bare name: an INI text in Windows-1251, section [BackUpInfo] (Date, Time, Drive, Size(MByte),
// Comment, Localhost, Version, OraVersion, IsOraXE, OracleHome, OracleSID) and one section per
// file group "0".."4" mapping each file name to its folder. Drive is "/" on this platform.
#pragma once

#include "backup/BackupWorkDir.h"
#include "backup/cBackupRestoreNew.h"

#include <QDateTime>
#include <memory>

class TVCLZip;
class TVCLUnZip;
class TIniFile;

class TcDBBackup : public TcBaseBackupRestore {
public:
  // As TcBaseBackupRestore.
  TcDBBackup(IShowProgress *Progress, std::shared_ptr<IManageBaseConnect> Connect,
             IApplicationParams *Params, std::shared_ptr<IStartupRequestController> Controller);
  ~TcDBBackup() override;

  bool CheckArchivName(const QString &Name) override;
  // The name of the archive member with that index (for the error collector).
  QString GetArchivFileName(int Index) override;
  int GetTotalPosition(int Stage, int Percent) override;
  int GetDetailPosition(int Stage, int Percent) override;
  void AbortArchiving() override;
  bool CheckArchive() override;

  // Must precede IsExecute.
  bool IsPrepare(const QString &ArchiveName, const QString &Comment);
  // True when the backup succeeded.
  bool IsExecute();
  bool IsCheckNeedFreeSpace();
  // Writes the archive's description as backup.inf into a private folder of this backup
  // under TEMP (a fixed name in the shared TEMP folder would let two backups, or another
  // user, change what goes into the archive); the folder goes with the object.
  void SaveArchivInformation();
  // Where SaveArchivInformation writes.
  QString ArchivInformationFileName();
  // The size in MB of the database files as they are now (the Size rule).
  qint64 MeasureDatabaseFiles() const;

protected:
  // MB free on the volume of the archive's folder.
  virtual qint64 GetArchiveFreeSpace() const;
  // The moment the description's date and time are taken from: the clock's.
  virtual QDateTime Now() const;

private:
  // The steps of IsPrepare, each False with its reason shown: the server is installed and
  // answers a connection.
  bool ConnectStep();
  // Every listed file is there and the archive's volume has room for their measured size.
  bool SpaceStep();
  // The archiver aimed at the archive, and the description's date, time, version and comment.
  void ArchiverStep(const QString &Comment);
  // The refusal that names each tablespace kept outside the instance's files (the archive would
  // hold only its link) and its folder; empty when there is none.
  QString TablespacesOutsideText();
  // Packs the database files and the description into the work folder's archive; False with
  // Reason (empty when the user cancelled) when no whole archive was written.
  bool PackArchive(QString &Reason);
  // The archive, tested valid, takes its name; False with an error shown when it cannot.
  bool PublishArchive();
  QString WorkArchiveName() const;

  // The stages of IsExecute; whether every stage succeeded. False at once when the work folder
  // cannot be made or the service could not be stopped; once it stopped, the service is started
  // again whatever happens.
  bool RunStages();
  // The end of the progress and the final word on a backup that ended with Succeeded.
  void ReportExecuteOutcome(bool Succeeded);
  // Whether the archive's work folder was made (the application's connection is then closed).
  bool InitialiseStage();
  // Whether the service stopped; when it did not, the application has its connection back.
  bool StopServerStage();
  // Whether a valid archive took its name; the work folder is gone afterwards.
  bool ArchiveStage();
  bool WriteArchive();
  // The description and the archiver's settings.
  void PrepareArchiver();
  // Whether the files were packed; a failure is told, a cancel logged.
  bool PackStage();
  // Whether the archive proved valid.
  bool CheckArchiveStage();
  void BeginRestartStage();
  // Whether the service runs again and no archive error was gathered; the application has its
  // connection back.
  bool RestartStage();

  std::unique_ptr<TVCLZip> FZip;
  std::unique_ptr<TVCLUnZip> FUnZip;
  std::unique_ptr<TIniFile> FIniFile;
  std::unique_ptr<TBackupWorkDir> FInfoDir;
  std::unique_ptr<TBackupWorkDir> FWorkDir;
};
