// Restore of the local database from a backup archive: reading and checking the archive's
// description, choosing how its files go back (to the paths they came from, or to the current
// server's paths with a rename script run by the command-line SQL tool), stopping the database
// service, unpacking, starting it and putting the previous files back when the database does not
// answer afterwards.
//
// Nothing an archive holds decides on its own where a file is written: the preparation plans
// every member (only those the description lists, only into the current server's database files
// and folders, none with a name that could climb out) and refuses the archive before the service
// is touched when one does not fit; the unpacking writes every file beside its target and puts
// them in place only once all are written, so a failure part-way changes no database file.
//
// On this platform:
// - paths are POSIX paths ("/" where the original wrote "\"); the "drive" of the server is the
//   file-system root "/", so same-path archives unpack under "/" with their stored folders;
// - the Express Edition layout the built-in file map describes lies under an instance home R
//   (what precedes "/oraclexe/..." in a path): R/oraclexe/oradata/XE and so on, in the letter
//   case the instance stand-in uses;
// - the command-line SQL tool is SqlPlusProgram() (environment TOVEK_SQLPLUS, else
//   "tovek-sqlplus" beside the program or on the PATH). It gets the instance through ORACLE_SID
//   and ORACLE_HOME in its environment. The administrator's password is a setting: environment
//   TOVEK_SYS_PASSWORD, else the value "SysPassword" under the installed server's registry key.
//   When it is set the script says "connect sys as sysdba" and the password reaches the tool on
//   its standard input; when it is empty the script logs on with the operating system's
//   authentication ("connect / as sysdba"). It is never written into the script or a command line.
#pragma once

#include "backup/DBFile.h"
#include "backup/RestoreJournal.h"
#include "backup/cBackupRestoreNew.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class TVCLUnZip;
class TcScriptGenerator;
class TcDBRestore;

// The archive does not have the structure a backup archive has.
class EBadBackupStructure : public Exception {
public:
  using Exception::Exception;
};

enum TRestoreMode : uint8_t { rmImpossible = 0, rmSamePaths = 1, rmMovedFiles = 2 };

// How the database files are put in place for one restore mode.
class IDBRestoreImp {
public:
  virtual ~IDBRestoreImp() = default;
  virtual void SetUnzipOptions() = 0;
  // Stages: 0 initialisation, 2 archive check, 1 unpacking, 4 server start.
  virtual int GetTotalProgress(int Stage, int Percent) = 0;
  virtual int GetStageProgress(int Stage, int Percent) = 0;
  virtual bool Restore() = 0;
  virtual bool AfterRestore() = 0;
  virtual bool CanRestore() = 0;
  // Decides, before anything is written, which member goes to which file: only members that the
  // archive's description lists, and only to the current server's database files and folders.
  // EBadBackupStructure naming the member when the archive holds a name that could lead a file
  // anywhere else.
  virtual void PlanRestore() = 0;
};

// A list of paths with a current position.
class IFileIterator {
public:
  static constexpr const char *IID = "{78E62437-BBBC-453A-A757-43C7E49934C7}";
  virtual ~IFileIterator() = default;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void Next() = 0;
  virtual void Prev() = 0;
  virtual bool IsEof() = 0;
  virtual bool IsEmpty() = 0;
  virtual QString GetCurrent() = 0;
  virtual void Fill(const QString &Folder, const QStringList &Masks, bool Recursive) = 0;
};

class TcFileIterator : public IFileIterator {
public:
  void First() override;
  void Last() override;
  void Next() override;
  void Prev() override;
  bool IsEof() override;
  bool IsEmpty() override;
  QString GetCurrent() override;
  // Lists Folder's entries matching each mask in turn (files and folders alike, as full paths);
  // a mask that matches nothing ends the listing. With Recursive the subfolders' entries follow
  // each folder's own.
  void Fill(const QString &Folder, const QStringList &Masks, bool Recursive) override;
  int Index() const { return FIndex; }
  const QStringList &List() const { return FList; }

private:
  QStringList FList;
  int FIndex = -1;
};

// Every file goes back to the path it came from; data files the archive does not know are removed.
// The files are unpacked beside their targets and put in place only when all are written.
class TcSimpleDBRestoreImp : public IDBRestoreImp {
public:
  explicit TcSimpleDBRestoreImp(TcDBRestore *Owner);
  void SetUnzipOptions() override;
  int GetTotalProgress(int Stage, int Percent) override;
  int GetStageProgress(int Stage, int Percent) override;
  bool Restore() override;
  bool AfterRestore() override;
  bool CanRestore() override final;
  void PlanRestore() override;

  // The members to unpack: index in the archive -> the file it becomes.
  const QMap<int, QString> &Plan() const { return FPlan; }

protected:
  // Every member name is one that may decide where a file goes.
  void CheckMemberNames();
  // Puts every staged file in place, or, when Unpacked is False, drops them all; shows why the
  // unpacking failed. The result is whether the files were put in place.
  bool FinishStaged(bool Unpacked);

  TcDBRestore *FOwner;
  QMap<int, QString> FPlan;
};

// Every file goes to the current server's place for it; the database is then pointed at the new
// names by the rename script, and the password file is unpacked only after that.
class TcDBRestoreImp : public TcSimpleDBRestoreImp {
public:
  explicit TcDBRestoreImp(TcDBRestore *Owner);
  void SetUnzipOptions() override;
  int GetTotalProgress(int Stage, int Percent) override;
  int GetStageProgress(int Stage, int Percent) override;
  bool Restore() override;
  bool AfterRestore() override;

  void PlanRestore() override;

  // A member unpacked only after the rename script, and the folder it goes to.
  struct TDeferredMember {
    int Index;
    QString Folder;
  };
  const QList<TDeferredMember> &Deferred() const { return FDeferred; }
  // The text of the script the command-line SQL tool runs.
  static QString ComposeScript(const QStringList &Renames, bool WithPassword);

private:
  QList<TDeferredMember> FDeferred;
  QStringList FExclusionMasks;
  qint64 FTotal = 0;
  qint64 FDone = 0;
  qint64 FCurrent = 0;
};

// Copies of the current database files, kept while the database could not be reached, so that a
// restore after which it does not answer can be undone.
class TTargetFilesBackup {
public:
  TTargetFilesBackup(TcParentDBInformation *Current, IShowProgress *Progress);
  void SaveFiles();
  void RestoreFiles();
  void DeleteCopies();
  // A live file and the path its copy is kept under.
  struct TSavedFile {
    QString Copy;
    QString Live;
  };
  const QList<TSavedFile> &Entries() const { return FEntries; }

private:
  void Add(const QString &LivePath);
  TcParentDBInformation *FCurrent;
  IShowProgress *FProgress;
  QList<TSavedFile> FEntries;
};

class TcDBRestore : public TcBaseBackupRestore {
public:
  // As TcBaseBackupRestore.
  TcDBRestore(IShowProgress *Progress, std::shared_ptr<IManageBaseConnect> Connect,
              IApplicationParams *Params, std::shared_ptr<IStartupRequestController> Controller);
  ~TcDBRestore() override;

  bool CheckArchivName(const QString &Name) override;
  QString GetArchivFileName(int Index) override;
  int GetTotalPosition(int Stage, int Percent) override;
  int GetDetailPosition(int Stage, int Percent) override;
  void AbortArchiving() override;
  bool CheckArchive() override;

  // Whether the restore can go on; every failure is shown once (an archive that cannot be read
  // too) and answers False. Only a fault of this program leaves it as an exception.
  bool IsPrepare(const QString &ArchiveName);
  // The first steps of the preparation: the archive's directory is read, then its description
  // (one that cannot be used is shown and gives False; anything else raised is shown by
  // IsPrepare).
  void OpenArchive(const QString &ArchiveName);
  bool ReadDescription();
  bool IsExecute();
  void InstanceDBRestoreImplementator();
  // Whether the last restore put the archive's files in place (False: they are as they were).
  bool FilesRestored() const { return FFilesRestored; }

  TRestoreMode RestoreMode() const { return FRestoreMode; }
  TVCLUnZip *Zip() const { return FZip.get(); }
  TcParentDBInformation *CurrentInfo() const { return FCurrentInfo.get(); }
  TcScriptGenerator *Generator() const { return FGenerator.get(); }
  IDBRestoreImp *Implementation() const { return FImp.get(); }
  TTargetFilesBackup *TargetFilesBackup() const { return FTargetFilesBackup.get(); }
  const TDBFileMap &FileMap() const { return FFileMap; }

  // The built-in file map of the Express Edition under the instance home Drive.
  static TDBFileMap XEFileMap(const QString &Drive);
  // The administrator's password setting (empty: the operating system's authentication).
  QString SysPassword() const;

private:
  // The steps of IsPrepare after its closing word; whether the restore can go on.
  bool PrepareSteps(const QString &ArchiveName);
  // The archive's only description member (EBadBackupStructure when it has none or several).
  int FindDescriptionMember() const;
  bool CheckArchiveAgainstServer();

  // The stages of IsExecute; whether every stage succeeded. False at once when the service
  // could not be stopped; after any later stage the service is started and the database tried.
  bool RunStages();
  // A stage's title on the progress, its line in the log and its detail bar at Percent.
  void BeginStage(const QString &Title, const QString &LogLine, int Percent);
  void InitialiseStage();
  // Whether the archive proved sound.
  bool CheckArchiveStage();
  // Whether the service stopped (the current files are then saved when they can be put back).
  bool StopServerStage();
  // Whether the archive's files were put in place; a failure starts the service before it goes
  // on to the caller.
  bool UnpackStage();
  bool Unpack();
  bool StartServerStage();
  // Whether the database answers with the restored files; when it does not, the saved files are
  // put back and the user is told why (a server that did not start, Started False, is not
  // blamed on the archive).
  bool CheckDatabaseStage(bool Started);
  // The end of the progress and the final word on a run that ended with Succeeded.
  void ReportExecuteOutcome(bool Succeeded);
  // The record of this restore, written before the service is stopped; False (told) when it
  // cannot be written, and then nothing is touched.
  bool BeginJournal();
  // Rewrites the record in State; when it cannot be written it goes (Why says what the files are
  // then, so that no stale record tells a later start otherwise).
  void UpdateJournal(TRestoreJournal::TState State);
  void InstallJournalHandlers();
  // The record goes at the end of a restore that left the old set or the restored set.
  void EndJournal();

  TRestoreMode FRestoreMode = rmImpossible;
  bool FFilesRestored = false;
  std::unique_ptr<TVCLUnZip> FZip;
  TDBFileMap FFileMap;
  std::unique_ptr<TcParentDBInformation> FCurrentInfo;
  std::unique_ptr<TcScriptGenerator> FGenerator;
  std::unique_ptr<IDBRestoreImp> FImp;
  std::unique_ptr<TTargetFilesBackup> FTargetFilesBackup;
  TRestoreJournal FJournal;
  bool FJournalWritten = false;
};
