// The shell's glue between the wizard window and the backup and restore classes: the console's
// view of the wizard (IPatchExecutor), the connection manager handed to the backup classes, the
// silent backup helper over a default archive in the run's temporary folder, the small splash
// window and the flat button of the wizard's top panel. The engine's part of this unit
// (TUpdateUtils) is engine/core/cUpdatePatchHelpers.h.
//
// Windows-only pieces map as follows: the standard copy-files animation is the shared
// TAnimate's aviCopyFiles; the save dialog is Qt's, reached through a settable function so that
// tests (and a console run, which may show no window) answer it.
#pragma once

#include "engine/core/cUpdatePatchHelpers.h"
#include "shared/lib/uInterfaceShared.h"

#include <QString>
#include <QToolButton>
#include <functional>
#include <memory>

class TOracleSessionEx;
class TcDBBackup;
class TcDBRestore;
class QWidget;

// The wizard as the console command and the backup helper see it.
class IPatchExecutor {
public:
  static constexpr const char *IID = "{52B73E5F-B8EE-4DB1-A960-945B8D464B55}";
  virtual ~IPatchExecutor() = default;
  virtual void SetRestoreOnError(bool Value) = 0;
  virtual bool GetRestoreOnError() = 0;
  virtual QString GetLogFileName() = 0;
  virtual QString GetErrorText() = 0;
  virtual bool HasErrors() = 0;
  virtual bool Prepare(bool Quiet) = 0;
  virtual void Execute() = 0;
};

// The logon callback: user name and password in and out; True when the user confirmed.
using TRequestLoginEvent = std::function<bool(QString &UserName, QString &Password)>;

// Hands the application's session to the backup classes.
class TManageBaseConnect : public IManageBaseConnect {
public:
  // Session is required (assertion).
  explicit TManageBaseConnect(TOracleSessionEx *Session);
  void Connect() override;
  void Disconnect() override;
  bool IsConnected() override;
  TOracleSession *GetSession() override;
  QString GetLogonUser() override;
  QString GetLogonPassword() override;
  // Without OnRequestLogin: EMustntQuest "В даному режимі немає можливости \r\nотримати логін
  // та пароль користувача".
  bool RequestLoginPassword(QString &UserName, QString &Password) override;

  TOracleSessionEx *Session;
  TRequestLoginEvent OnRequestLogin;
};

// A save dialog's settings; the answer is the chosen file.
struct TSaveDialogRequest {
  QString Title;
  QString Filter;
  QString DefaultExt;
  QString InitialDir;
  QString FileName;
  QWidget *Owner = nullptr;
};
using TSaveDialogFunc = std::function<bool(const TSaveDialogRequest &Request, QString &FileName)>;
// Shows the save dialog (Qt's when windows may be shown, else answers cancel) unless a test
// installed its own answer; empty restores the default.
bool ExecuteSaveDialog(const TSaveDialogRequest &Request, QString &FileName);
void SetSaveDialogFunc(TSaveDialogFunc Func);

// The four backup steps the wizard takes; the wizard holds this base so that a run can be
// tested without stopping a database.
class TCustomBackupHelper {
public:
  virtual ~TCustomBackupHelper() = default;
  virtual bool PrepareBackup() = 0;
  virtual bool DoBackup() = 0;
  virtual bool Restore() = 0;
  // Copies the backup made by this run to FileName; False, leaving FileName as it is, when no
  // backup was made. A failed copy raises EFileError and leaves FileName as it was.
  virtual bool CopyBackupTo(const QString &FileName) = 0;
};

// One backup and one restore over TempDir/UpdateBackup.bkp, made and undone only when the host
// restores on error.
class TSilentBackupHelper : public TCustomBackupHelper {
public:
  // The host's interfaces are not owned: the host outlives the helper.
  TSilentBackupHelper(TOracleSessionEx *Session, TRequestLoginEvent OnRequestLogin,
                      IApplicationParams *AppParams, IPatchExecutor *PatchExecutor,
                      IShowProgress *Progress, const QString &TempDir);
  // Deletes the default (or chosen) backup archive.
  ~TSilentBackupHelper() override;

  bool PrepareBackup() override;
  bool DoBackup() override;
  bool Restore() override;
  bool CopyBackupTo(const QString &FileName) override;

  // The folder is created with its parents and a test file written and deleted in it; a
  // warning and False when that fails.
  static bool CheckBackupFolder(const QString &Folder);
  // Asks for another backup file; True when a ".bkp" file in a usable folder was chosen (it
  // then becomes the backup's archive).
  bool AskBackupFile();

  QString BackupArchiveName() const;
  TcDBBackup *Backup() const { return FBackup.get(); }
  TcDBRestore *RestoreObject() const { return FRestore.get(); }
  std::shared_ptr<TManageBaseConnect> ConnectionManager() const { return FConnectionManager; }

private:
  IPatchExecutor *FPatchExecutor;
  std::unique_ptr<TcDBBackup> FBackup;
  std::unique_ptr<TcDBRestore> FRestore;
  std::shared_ptr<TManageBaseConnect> FConnectionManager;
  bool FBackupFailed = false;
  IApplicationParams *FAppParams;
};

// The small splash window with an animation shown while the program prepares or saves; at most
// one exists. Nothing is shown when the program may show no window (a console run).
class TProgressHelper {
public:
  TProgressHelper() = delete;
  static void Show(const QString &Caption);
  static void SetText(const QString &Caption);
  static void Hide();
  // The splash now shown, or nullptr (tests).
  static QWidget *Splash();
};

// The flat button of the wizard's top panel: a raised inner edge when flat and enabled, then
// the usual painting.
class TSpeedButtonEx : public QToolButton {
  Q_OBJECT

public:
  explicit TSpeedButtonEx(QWidget *Parent = nullptr);
  bool Flat() const { return autoRaise(); }
  void SetFlat(bool Value) { setAutoRaise(Value); }
  bool Transparent = true;

protected:
  void paintEvent(QPaintEvent *Event) override;
};
