// The engine's front object: opens the upgrade archive with its derived password, reads the
// manifest Init.ini, decides whether the upgrade applies to the connected database, checks that
// the schema owner is the only session, and creates and runs the upgrade algorithm.
#pragma once

#include "engine/core/Masks.h"
#include "engine/core/cPatchExecIntf.h"

#include <QString>
#include <QStringList>
#include <memory>

class TcRunnerPath;

// The version condition of the manifest's mode.
class TBaseVerConditionChecker : public IVersionConditionChecker {
public:
  // The runner must be given and outlive the condition.
  explicit TBaseVerConditionChecker(TcRunnerPath *Runner);
  // begin <= current < end, or current is a version a folder at the end recorded (2.0.0.0.0 for
  // the end 2.0.0.0: longer than the end and equal to it as compared); otherwise the range
  // message goes to the runner's errors.
  virtual bool CheckRange();

protected:
  TcRunnerPath *FRunner;
};

// Mode 3, the main program: the range.
class TMainProgrVerConditionChecker : public TBaseVerConditionChecker {
public:
  using TBaseVerConditionChecker::TBaseVerConditionChecker;
  bool Check() override { return CheckRange(); }
};

// Mode 2, a module: the main program's installed version must be one the module lists, then the
// range.
class TExtModuleConditionChecker : public TBaseVerConditionChecker {
public:
  using TBaseVerConditionChecker::TBaseVerConditionChecker;
  bool Check() override { return CheckMainModule() && CheckRange(); }
  bool CheckMainModule();
};

class TcRunnerPath : public IParamStructProvider {
public:
  // Opens ArchivName with the password derived from Password and reads the manifest; raises for
  // bad arguments, a damaged archive, a wrong password and a manifest that cannot be used.
  // Connection and Progress are not owned: the caller keeps them alive as long as the runner.
  TcRunnerPath(TZipArchive *Zip, const QString &ArchivName, const QString &Password,
               IParamServerConnection *Connection, IProgressUpdater *Progress);
  ~TcRunnerPath() override;

  // True when the upgrade may run on the connected database; a refusal adds its message to the
  // errors. An update row left by an earlier run that ended inside a folder refuses the run;
  // so does one that a run still in progress holds (another session of the user is connected),
  // which is told as the other connection it is.
  bool IsApplicable();
  // The version of the folder an earlier run was interrupted in (its update row), as the last
  // IsApplicable found it; empty when there was none or a run may still be going on.
  const QString &InterruptedVersion() const { return FInterruptedVersion; }
  // True when the last IsApplicable found an update row while another session of the user was
  // connected: a run that may still be in progress, not an interrupted one.
  bool OtherSessionConnected() const { return FOtherSessionConnected; }
  // The refusal when other sessions of the user are connected.
  static QString OtherConnectionMessage();
  // The last message of the errors; empty when there is none.
  QString GetLastError() const;
  QString GetNextVersion() const { return FEndVersion; }
  // True when exactly one session of the manifest's user exists. Another start of this program
  // that found the run lock taken (TakeRunLock) is leaving: it is waited for a few seconds
  // before it counts, so that of two starts at the same moment the one holding the lock runs.
  bool IsSingleConnection();
  // Takes the server's lock of this user's upgrade runs for the session (held until it ends);
  // False when another session holds it: a run of this program is in progress or prepared.
  // The lock is taken atomically by the server, so of two starts at once exactly one gets it.
  bool TakeRunLock();
  // The refusal when another session holds the run lock.
  static QString RunInProgressMessage();
  // Creates the algorithm on first use and runs it.
  void Execute();
  bool HasErrors();
  // Why the algorithm's last run ended early; empty when it did not or never ran.
  QString GetErrorText() const;
  int32_t FillParams(TFillParams Params, TParamStruct &ParamStruct) override;

  // The installed version from dict_setting ("0.0.0.0" for a module never installed).
  QString ReadCurrentVersion();

  const QString &ProgramName() const { return FProgramName; }
  uint8_t Mode() const { return FMode; }
  const QString &Module() const { return FModule; }
  const QString &MainModuleVersions() const { return FMainModuleVersions; }
  const QString &User() const { return FUser; }
  const QString &BeginVersion() const { return FBeginVersion; }
  const QString &EndVersion() const { return FEndVersion; }
  const QString &UpgradedVersion() const { return FUpgradedVersion; }
  const QString &VersionSettingName() const { return FVersionSettingName; }
  const QString &CurrentVersion() const { return FCurrentVersion; }
  const QString &SettingsName() const { return FSettingsName; }
  QStringList &Errors() { return FErrors; }
  std::shared_ptr<QDomDocument> Document() const { return FDocument; }

private:
  void ReadIniFile();
  void ReadSettings();
  bool CheckNoInterruptedRun();
  QString InterruptedFolderName(const QString &Version) const;
  QString Setting(const QString &Path) const;

  TZipArchive *FZip;
  std::shared_ptr<QDomDocument> FDocument;
  QString FProgramName;
  uint8_t FMode = 2;
  QString FModule;
  QString FMainModuleVersions;
  QString FUser;
  QString FBeginVersion;
  QString FEndVersion;
  QString FUpgradedVersion;
  QString FVersionSettingName;
  std::shared_ptr<IAlgorithmExecutor> FAlgorithm;
  TMask FVersionMask;
  std::unique_ptr<IVersionConditionChecker> FCondition;
  QString FCurrentVersion;
  IParamServerConnection *FConnection; // not owned
  IProgressUpdater *FProgress;         // not owned
  QStringList FErrors;
  QString FSettingsName;
  QString FInterruptedVersion;
  bool FOtherSessionConnected = false;
};
