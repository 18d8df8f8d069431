// The cold backup of the local database: checks that the server is installed and reachable,
// reads its file list, checks the free space, stops the database service, packs every database
// file and the description backup.inf into one ZIP archive, tests the archive and starts the
// service again.
//
// Backup archive: one member per database file, named by its full path less the leading "/"
// (paths stored, no volume), at deflate level 6 without a password, then "backup.inf" under its
// bare name: an INI text in Windows-1251, section [BackUpInfo] (Date, Time, Drive, Size(MByte),
// Comment, Localhost, Version, OraVersion, IsOraXE, OracleHome, OracleSID) and one section per
// file group "0".."4" mapping each file name to its folder. Drive is "/" on this platform.
#pragma once

#include "backup/cBackupRestoreNew.h"

#include <QTemporaryDir>
#include <memory>

class TVCLZip;
class TVCLUnZip;
class TIniFile;

class TcDBBackup : public TcBaseBackupRestore {
public:
  TcDBBackup(std::shared_ptr<IShowProgress> Progress, std::shared_ptr<IManageBaseConnect> Connect,
             std::shared_ptr<IApplicationParams> Params,
             std::shared_ptr<IStartupRequestController> Controller,
             std::shared_ptr<void> Spare = nullptr);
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

protected:
  // MB free on the volume of the archive's folder.
  virtual qint64 GetArchiveFreeSpace() const;

private:
  bool PackArchive();

  std::unique_ptr<TVCLZip> FZip;
  std::unique_ptr<TVCLUnZip> FUnZip;
  std::unique_ptr<TIniFile> FIniFile;
  std::unique_ptr<QTemporaryDir> FInfoDir;
};
