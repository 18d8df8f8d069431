// The wizard window: owns one upgrade run. It unpacks its resources into a private temporary
// folder, reads the upgrade parameters, connects as the schema owner, lets the runner decide
// whether the upgrade applies, and on the user's command backs up, applies the archive, calls
// the verification library at fixed points, restores after a failed run, keeps the log archive
// patch.pdt.out and insists that it is saved before the window closes after errors. The console
// command execute drives the same class, unshown, through IPatchExecutor.
//
// Platform mapping: the installed-server check and the free-space check read the registry
// store's HKEY_LOCAL_MACHINE; the "drive" of the server's folder is the mount point of the
// volume that holds it; date and time in log member names use this system's Ukrainian formats
// (dd.MM.yyyy, HH:mm:ss); the window's stored placement uses an empty preference path, so it is
// kept under TfrmPatchExecutor\MdiMode directly.
#pragma once

#include "engine/core/cPatchExecIntf.h"
#include "engine/core/uUpdateHandlerSharedTypes.h"
#include "shared/form/TPOK.h"
#include "shared/lib/uInterfaceShared.h"
#include "tovek/cUpdatePatchHelpers.h"

#include <QDateTime>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TcRunnerPath;
class TOracleSession;
class TfrmProgress;
class TPatchExecutorParams;
class TUpdateHandlerCaller;
class TZipArchive;

class TfrmPatchExecutor : public TfrmTemplatePBOk,
                          public IDataVerification,
                          public IApplicationParams,
                          public IProgressUpdater,
                          public IRunInterruption,
                          public IParamServerConnection,
                          public IPatchExecutor,
                          public IShowProgress {
  Q_OBJECT

public:
  // Makes the backup helper of a window (tests replace the real one, which stops the database).
  using TBackupHelperFactory =
      std::function<std::unique_ptr<TCustomBackupHelper>(TfrmPatchExecutor &Form)>;
  static void SetBackupHelperFactory(TBackupHelperFactory Factory);

  // Checks the installed server, prepares the window interactively and shows it modally.
  // Returns the program's exit code: 0 after a run without errors or when the user closed the
  // ready window, ecNotRun when the upgrade could not start, ecRefused when the last run was
  // refused before anything ran, ecRunFailed after a run with errors (or one that an exception
  // ended or the user stopped).
  static int Start();

  explicit TfrmPatchExecutor(QWidget *Owner = nullptr);
  ~TfrmPatchExecutor() override;

  // Controls.
  QWidget *pnlTop = nullptr;
  QLabel *lblCaption = nullptr;
  QWidget *pnlStatus = nullptr;
  QLabel *lblStatus = nullptr;
  QWidget *pnlClient = nullptr; // the wizard's own client panel below the top panel
  QTabWidget *pcDetail = nullptr;
  QWidget *tsInfo = nullptr;
  QWidget *pnlDetail = nullptr;
  QLabel *lblDetail = nullptr;
  QWidget *tsProgress = nullptr;
  QGroupBox *gbProgress = nullptr;
  QWidget *tsLog = nullptr;
  QGroupBox *gbLog = nullptr;
  QPlainTextEdit *memLog = nullptr;
  QWidget *pnlLogTools = nullptr;
  QPushButton *btnSaveLog = nullptr;
  QPushButton *btnSendLogFile = nullptr;
  QPushButton *btnExit = nullptr;
  TSpeedButtonEx *btnDetails = nullptr;
  TSpeedButtonEx *btnExecute = nullptr;

  // State.
  QString TempDir; // ends in "/"
  TfrmProgress *ProgressForm = nullptr;
  std::unique_ptr<TPatchExecutorParams> Params;
  int ProgressUpdateCount = 0;
  bool LogSaved = false;
  std::unique_ptr<TCustomBackupHelper> BackupHelper;
  bool BackupResult = false;
  // True when the last Execute ended before anything ran: the backup could not be prepared,
  // another session of the owner is connected, the verification refused the run, the user
  // stopped it before its first item, or its backup failed and the user would not go on
  // without one.
  bool RunRefused = false;
  // Why the last Connect failed (the server's or the client library's word); empty after one
  // that worked.
  QString ConnectError;
  bool RestoreOnError = true;
  // Where a run stands. While it runs, the close box does what Stop does; while the failure
  // path restores and reports, nothing stops it and the window stays.
  enum class TRunState { Idle, Running, Finishing };
  TRunState RunState = TRunState::Idle;
  // The user asked to stop the run (through Stop or the close box).
  bool StopRequested = false;
  // The last run took the failure path: closing then insists on saving the log, and the
  // program ends with an error code.
  bool RunFailed = false;
  std::unique_ptr<TcRunnerPath> Runner;
  QString DetailTitle, TotalTitle;
  std::unique_ptr<TUpdateHandlerCaller> Verifier;
  bool LoginGiven = false;
  std::shared_ptr<IProgressUpdater> ProgressUpdater;

  // The window's own operations.
  bool Prepare(bool Quiet) override;
  void Execute() override;
  virtual bool IsReadyToUpdate();
  virtual void SetProgressText(const QString &Text, int Position, int Bar);
  virtual void SetProgressRange(int Min, int Max, int Position, int Bar);
  virtual void RunWithProgress(const std::function<void()> &Step);

  // The updater set, else the window itself.
  IProgressUpdater *GetProgressUpdater();
  void SetProgressUpdater(std::shared_ptr<IProgressUpdater> Updater);
  bool RequestLogin(QString &UserName, QString &Password);
  void AddLogLine(const QString &Text);
  bool CallUpdateHandler(TUpdateHandlerEvent Event);
  QString GetConnectionStr();
  // Enough free space on the server's volume to unpack the archive; otherwise Message says how
  // much is needed and free.
  bool IsHaveFreeSpaceForModification(QString &Message);
  // The "drive" of a path: the mount point (ending in "/") of the volume that holds the path's
  // nearest existing folder.
  static QString ServerDrive(const QString &Path);
  // The headline's font: the body font half as large again, bold.
  static QFont HeadlineFont(const QFont &Body);
  // The log archive's member name for a base name, written now.
  static QString LogMemberName(const QString &BaseName, const QDateTime &When);
  // The answer of a verification that refused the run, as its status line ends: a console
  // tells such a line as the reason the run ends short.
  static QString VerifyRefusedText() { return QStringLiteral("перевірки не пройдено"); }
  bool SaveLogAndBackup();
  void btnSaveLogClick();
  void btnExitClick();
  void btnDetailsClick();
  void btnExecuteClick();

  // IDataVerification
  bool CheckData() override;
  bool AskKeepLastVersion() override;
  // IApplicationParams
  void ShowError(const QString &Text) override;
  void AddLog(const QString &Text) override;
  int AskQuestion(const QString &Text) override;
  QString GetServerRegKey() override;
  // IProgressUpdater
  void SetProgressRange(const TProgressParam &Param) override;
  void SetProgressPosition(const TProgressParam &Param) override;
  void SetStatus(const QString &Text) override;
  bool IsStopped() override;
  void EndProgress(int32_t LastIndex) override;
  void SaveLog(const QString &Name, const QString &Text) override;
  void SaveLogPieces(const QString &Name, const TLogPieces &Pieces) override;
  // IRunInterruption: once the user confirmed Stop while the archive is applied, the item that
  // runs is given up after its statement (which Stop cancelled) and its pending work rolled back.
  QString Interruption() override;
  // IParamServerConnection
  TOracleSessionEx *GetSession() override;
  bool Connect() override;
  bool IsSameUser(const QString &UserName) override;
  // IPatchExecutor
  void SetRestoreOnError(bool Value) override { RestoreOnError = Value; }
  bool GetRestoreOnError() override { return RestoreOnError; }
  QString GetLogFileName() override;
  QString GetErrorText() override;
  bool HasErrors() override;
  // IShowProgress
  void Init(const QString &TotalTitle, const QString &DetailTitle) override;
  void SetTotalProgress(int Min, int Max, int Position) override;
  void SetDetailProgress(int Min, int Max, int Position) override;
  void SetTotalTitle(const QString &Text) override;
  void SetDetailTitle(const QString &Text) override;
  void SetTotalPosition(int Position) override;
  void SetDetailPosition(int Position) override;
  bool IsCanceled() override;
  void Done() override;

protected:
  // The window's own preference object (no path of its own), not the main form's.
  void InitPreference() override;
  void FormCreate() override;
  void FormShow() override;
  void FormCloseQuery(bool &CanClose) override;

private:
  // The steps of construction, in order.
  void CreateControls();
  void CreateTopPanel(QWidget *Area);
  void CreateClientPanel(QWidget *Area);
  void CreateInfoPage();
  void CreateProgressPage();
  void CreateLogPage();
  // Writes the archive to apply into a new private temporary folder.
  void UnpackRunFiles();
  // Reads the upgrade parameters from a copy in the temporary folder, removed however it ends.
  void ReadParams();
  // The window's captions from the parameters.
  void ShowVersion();
  // The schema owner's logon from the parameters, on the main session.
  void PrepareSession();
  void CreateBackupHelper();
  void BusyTick();
  void LayoutDetails();
  // The status line's height for a window this wide: its text's lines, at least the designed.
  int StatusHeightFor(int Width) const;
  // Every status text goes here, so that the status line fits it.
  void ShowStatus(const QString &Text);
  void CreateProgressForm();
  // After the backup step: empty when the run goes on to the archive; else why it ends with
  // nothing changed (the user stopped it, or its backup failed and the user, asked, would not
  // go on without one). A run that goes on without its backup restores nothing.
  QString WhyEndBeforeTheItems();
  // The run ended before its first item: the window says that nothing was changed.
  void EndUnchanged(const QString &Text, bool Show);
  void SuccessPath();
  // Cause: the exception or the missing space that ended the run (empty: the runner's errors).
  void FailurePath(const QString &Cause);
  // Keeps the cause of a failed run in the log archive; answers what the log should say about
  // the archive when it could not be written.
  QString SaveCause(const QString &Cause);
  // Adds a member to the log archive; answers what the log should say when it could not.
  QString SaveMember(const QString &Name, const QString &Text);
  // Served while a statement keeps the run waiting for the server: the window answers, and a
  // stop the user asked for cancels the statement that runs.
  void ServeWhileWaiting(TOracleSession &Session);
  bool StopAsked();
  qint64 FLastBreakMs = -1;
  std::unique_ptr<TZipArchive> FZipExtract;
};
