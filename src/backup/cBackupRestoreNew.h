// What the cold backup and the restore of the local database have in common: the base class with
// its connection test on a private session, the lookup of the installed server, the database
// service's name, stop and start, the progress of the archiving stages, the collection of archive
// errors, the logon retries, the wait for a restarted server, the probe of the command-line SQL
// tool and the texts that describe a database and an archive in the log.
//
// On this platform the database service is the instance stand-in's (tools/instance) in the
// service layer; "drives" are the file-system root "/" (ExtractFileDrive); the command-line SQL
// tool is the program SqlPlusProgram names.
#pragma once

#include "backup/cDBDataStructure.h"
#include "backup/cDBInformation.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TOracleSession;
class TRegistry;
class TInstanceLock;

// The user cancelled an archive operation (packing, unpacking or the archive test).
class EUserCanceled : public Exception {
public:
  EUserCanceled();
  using Exception::Exception;
};

// The service behind a backup or restore and the test that the database answers.
class IServiceInfo {
public:
  static constexpr const char *IID = "{A6989DAF-0D63-43AD-81C1-D83BA0E6C079}";
  virtual ~IServiceInfo() = default;
  virtual QString GetServiceName() = 0;
  // True when the private session could log on; failures arrive as exceptions.
  virtual bool TestConnection() = 0;
};

// Names an archive entry by its index (for the error collector).
class IArchivFileReference {
public:
  virtual ~IArchivFileReference() = default;
  virtual QString GetArchivFileName(int Index) = 0;
};

// The drive part of a path: "/" for an absolute POSIX path (the only volume root this platform
// has), empty otherwise.
QString ExtractFileDrive(const QString &Path);

// The command-line SQL tool: TOVEK_SQLPLUS when set, else "tovek-sqlplus" beside the running
// program when it is there, else "tovek-sqlplus" from the PATH.
QString SqlPlusProgram();

// Collects what goes wrong with an archive while it is written, read or tested.
class TcBadArchivHandler {
public:
  QStringList SkippedFiles;
  QStringList NotFoundFiles; // nothing fills it; kept for the report's layout
  QStringList BadCRCFiles;
  QStringList InCompleteNotes;

  bool HasErrors() const { return FHasErrors; }
  void Clear(); // empties the lists; HasErrors stays
  void SetArchivFileReference(IArchivFileReference *Reference);
  void DoBadCRC(int Index);
  // 0 not every member found, 1 archive incomplete, 2 not a ZIP archive.
  void DoInCompleteZip(int Mode);
  // Reason 2: the file cannot be opened, 3: it cannot be created, anything else: other error.
  void DoSkippingFile(int Reason, const QString &FileName);
  // Shows one error listing what was gathered, when anything was.
  void Report(IApplicationParams *Log);

private:
  bool FHasErrors = false;
  IArchivFileReference *FReference = nullptr;
};

// The logon data and the count of logon requests.
class TcDataConnect {
public:
  // Gives up after this many requests.
  static constexpr int MaxLogonRequests = 999;

  explicit TcDataConnect(IManageBaseConnect *Connect);
  QString UserName;
  QString Password;
  int RequestCount() const { return FRequestCount; }
  // Asks the host for a new logon: True when given; EUserRejectQuest when the user cancels,
  // EManyWrongAnswers after MaxLogonRequests requests.
  bool RequestLogon();

private:
  IManageBaseConnect *FConnect;
  int FRequestCount = 0;
};

// Restarts the database service and waits for it to accept connections.
class TServerStartupController {
public:
  TServerStartupController(IStartupRequestController *Controller, IApplicationParams *Params,
                           IServiceInfo *ServiceInfo);
  // False when the user refused the restart or the wait failed; Connected tells whether the
  // database answered afterwards.
  bool Restart(bool &Connected);

  // The clock the wait's elapsed time is read from, in milliseconds; the system's unless a
  // test sets its own.
  std::function<qint64()> Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };

private:
  bool WaitForStartup(bool &Connected);
  void WaitStep();
  void RefreshWaitText();

  IStartupRequestController *FController;
  IApplicationParams *FParams;
  IServiceInfo *FServiceInfo;
  bool FConnected = false;
  bool FFinished = false;
  qint64 FStartMsecs = 0;
};

class TcBaseBackupRestore : public TcNullInterfacedObject,
                            public IServiceInfo,
                            public IArchivFileReference {
public:
  // Connect, Params and Controller are required; without Progress a null progress is used.
  // Progress and Params are not owned: the caller keeps them alive as long as this object.
  TcBaseBackupRestore(IShowProgress *Progress, std::shared_ptr<IManageBaseConnect> Connect,
                      IApplicationParams *Params,
                      std::shared_ptr<IStartupRequestController> Controller);
  ~TcBaseBackupRestore() override;

  // The operations of the descendants.
  virtual bool CheckArchivName(const QString &Name) = 0;
  QString GetArchivFileName(int Index) override = 0;
  // "OracleService" followed by the database's SID.
  QString GetServiceName() override;
  virtual int GetTotalPosition(int Stage, int Percent) = 0;
  virtual int GetDetailPosition(int Stage, int Percent) = 0;
  virtual void AbortArchiving() = 0;
  virtual bool CheckArchive() = 0;

  // Reads the installed server's folder from the registry; True when it names a folder.
  bool IsServerInstalled();
  // The private session, connected on request (logon retries as the host allows).
  TOracleSession *GetSession(bool AConnect);
  bool TestConnection() override;
  void CloseApplicationConnection();
  void RestoreApplicationConnection();
  // True only when the service ends up stopped: a service whose state cannot be told, or that is
  // on its way between states, may still have its files open, and they must not be copied.
  bool StopServer();
  // True when the service runs or is starting; a service on its way down is no success.
  bool StartServer();
  bool TestArchive();
  // Takes the lock of the installed server's folder for this backup or restore (after
  // IsServerInstalled); False, with the refusal shown, while another one holds it.
  bool LockInstance();
  void UnlockInstance();
  bool IsSqlPlusAvailable();
  QString GetDBInfoText() const;
  QString GetArchivInfoText() const;
  bool IsArchiveVersionSupported(const QString &OraVersion, bool IsXE) const;
  static int BytesToMBytesCeil(int64_t N);

  // The archive components' total-percent event: raises EUserCanceled when the user cancels,
  // stops the archiving when errors were gathered, else moves the two bars.
  void DoArchiveProgress(int Percent);
  // Replaces the bar handling of DoArchiveProgress when set.
  std::function<void(int Percent)> ExternalProgress;

  // Accessors.
  QString ArchiveName() const { return FArchiveName; }
  void SetArchiveName(const QString &Value) { FArchiveName = Value; }
  QString Comment() const { return FComment; }
  void SetComment(const QString &Value) { FComment = Value; }
  QString Date() const { return FDate; }
  void SetDate(const QString &Value) { FDate = Value; }
  QString Time() const { return FTime; }
  void SetTime(const QString &Value) { FTime = Value; }
  QString Version() const { return FVersion; }
  void SetVersion(const QString &Value) { FVersion = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  QString Localhost() const;
  QString OraVersion() const;
  bool IsXE() const;
  QString Drive() const;

  int Stage() const { return FStage; }
  void SetStage(int Value) { FStage = Value; }
  bool ArchiveValid() const { return FArchiveValid; }
  void SetArchiveValid(bool Value) { FArchiveValid = Value; }
  bool Prepared() const { return FPrepared; }
  bool WasConnected() const { return FWasConnected; }
  QString ServerPath() const { return FServerPath; }
  QString ServerRegKey() const { return FServerRegKey; }
  TcParentDBInformation *DBInfo() const { return FDBInfo.get(); }
  IShowProgress *Progress() const { return FProgress; }
  IManageBaseConnect *Connect() const { return FConnect.get(); }
  IApplicationParams *Params() const { return FParams; }
  TServerStartupController *StartupController() const { return FStartupController.get(); }
  TcBadArchivHandler &BadArchiveHandler() { return FBadArchiveHandler; }
  TcDataConnect &DataConnect() { return *FDataConnect; }
  bool OwnsProgress() const { return FOwnedProgress != nullptr; }

protected:
  void *GetInterface(const QString &IID) override;
  void SetDBInfo(std::unique_ptr<TcParentDBInformation> Info) { FDBInfo = std::move(Info); }
  void SetPrepared(bool Value) { FPrepared = Value; }

  std::unique_ptr<TServerStartupController> FStartupController;
  std::unique_ptr<IShowProgress> FOwnedProgress; // the null progress, when none was given
  IShowProgress *FProgress = nullptr;
  std::shared_ptr<IManageBaseConnect> FConnect;
  IApplicationParams *FParams = nullptr;
  std::shared_ptr<IStartupRequestController> FController;
  std::unique_ptr<TOracleSession> FSession;
  QString FServerRegKey;
  std::unique_ptr<TRegistry> FRegistry;
  QString FServerPath;
  QString FComment;
  QString FDate;
  QString FTime;
  int FSize = 0;
  QString FArchiveName;
  QString FVersion;
  TcBadArchivHandler FBadArchiveHandler;
  std::unique_ptr<TcParentDBInformation> FDBInfo;
  bool FWasConnected = false;
  bool FArchiveValid = false;
  int FStage = 0;
  bool FPrepared = false;
  std::unique_ptr<TcDataConnect> FDataConnect;
  std::unique_ptr<TInstanceLock> FInstanceLock;
};
