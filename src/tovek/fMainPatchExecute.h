// The wizard window: owns one upgrade run. It unpacks its resources into a private temporary
// folder, reads the upgrade parameters, connects as the schema owner (TPatchConnection), lets
// the runner decide whether the upgrade applies, and on the user's command drives the run's flow
// (TPatchRunFlow: backup, the archive, restore after a failed run, the log archive
// patch.pdt.out), showing its progress, status and log; after errors it insists that the log is
// saved before it closes. The console command execute drives the same class, unshown, through
// IPatchExecutor, so that a console run and a wizard's run take the same flow.
//
// Platform mapping: the installed-server check reads the registry store's HKEY_LOCAL_MACHINE;
// the window's stored placement uses an empty preference path, so it is kept under
// TfrmPatchExecutor\MdiMode directly.
#pragma once

#include "engine/core/cPatchExecIntf.h"
#include "shared/form/TPOK.h"
#include "tovek/cPatchConnection.h"
#include "tovek/cPatchRunFlow.h"
#include "tovek/cUpdatePatchHelpers.h"
#include "tovek/fPatchExecutorControls.h"

#include <QString>
#include <functional>
#include <memory>

class TcRunnerPath;
class TfrmProgress;
class TPatchExecutorParams;
class TZipArchive;

class TfrmPatchExecutor : public TfrmTemplatePBOk,
                          public TPatchExecutorControls,
                          public IDataVerification,
                          public IProgressUpdater,
                          public IRunInterruption,
                          public IPatchExecutor,
                          public IShowProgress,
                          private IPatchRunView {
  Q_OBJECT

public:
  // Makes the backup helper of a window (tests replace the real one, which stops the database).
  using TBackupHelperFactory =
      std::function<std::unique_ptr<TCustomBackupHelper>(TfrmPatchExecutor &Form)>;
  static void SetBackupHelperFactory(TBackupHelperFactory Factory);
  using TRunState = TPatchRunFlow::TRunState;

  // Checks the installed server, prepares the window interactively and shows it modally.
  // Returns the program's exit code: 0 after a run without errors or when the user closed the
  // ready window, ecNotRun when the upgrade could not start, ecRefused when the last run was
  // refused before anything ran, ecRunFailed after a run with errors (or one that an exception
  // ended or the user stopped).
  static int Start();

  explicit TfrmPatchExecutor(QWidget *Owner = nullptr);
  ~TfrmPatchExecutor() override;

  // The wizard's own client panel, not the template's.
  using TPatchExecutorControls::pnlClient;

  // State.
  QString TempDir; // ends in "/"
  TfrmProgress *ProgressForm = nullptr;
  std::unique_ptr<TPatchExecutorParams> Params;
  int ProgressUpdateCount = 0;
  bool LogSaved = false;
  std::unique_ptr<TPatchConnection> Connection;
  std::unique_ptr<TcRunnerPath> Runner;
  std::unique_ptr<TPatchRunFlow> Flow;
  QString DetailTitle, TotalTitle;
  std::shared_ptr<IProgressUpdater> ProgressUpdater;

  // The window's own operations.
  bool Prepare(bool Quiet) override;
  void Execute() override;
  virtual bool IsReadyToUpdate();
  virtual void SetProgressText(const QString &Text, int Position, int Bar);
  virtual void SetProgressRange(int Min, int Max, int Position, int Bar);
  void RunWithProgress(const std::function<void()> &Step) override;

  // The package's archive (its directory read), as the runner reads it.
  const TZipArchive &Archive() const { return *FZipExtract; }
  // The updater set, else the window itself.
  IProgressUpdater *GetProgressUpdater();
  void SetProgressUpdater(std::shared_ptr<IProgressUpdater> Updater);
  void AddLogLine(const QString &Text) override;
  void btnSaveLogClick();
  void btnExitClick();
  void btnDetailsClick();
  void btnExecuteClick();

  // IDataVerification
  bool CheckData() override;
  bool AskKeepLastVersion() override;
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
  // Told to the run's flow: a stop before the first mark changes nothing, and none is taken
  // once the new version is recorded.
  void RunReached(TRunPoint Point) override;
  bool HasBackup() override;
  // IPatchExecutor
  void SetRestoreOnError(bool Value) override { Flow->RestoreOnError = Value; }
  bool GetRestoreOnError() override { return Flow->RestoreOnError; }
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
  // The controls and their commands.
  void ConnectControls();
  // Writes the archive to apply into a new private temporary folder.
  void UnpackRunFiles();
  // Reads the upgrade parameters from a copy in the temporary folder, removed however it ends.
  void ReadParams();
  // The window's captions from the parameters.
  void ShowVersion();
  // The schema owner's logon from the parameters, on the main session.
  void PrepareSession();
  // The embedded progress, the run's flow and its backup helper.
  void CreateHelpers();
  void CreateProgressForm();

  // Tells that no connection was made: a dialog, or the log page when Quiet; the log archive
  // keeps it either way.
  void ReportNoConnection(bool Quiet);
  void BusyTick();
  void LayoutDetails();
  // The status line's height for a window this wide: its text's lines, at least the designed.
  int StatusHeightFor(int Width) const;
  // The width the status line gets: the window's, or that of the page it sits on with the
  // details open.
  int StatusWidth() const;
  // Every status text goes here, so that the status line fits it.
  void ShowStatus(const QString &Text);
  // The log page shows its last lines.
  void ShowLogEnd();

  // IPatchRunView (what the run's flow sees of the window)
  QString LogText() override;
  void TellVerification(const QString &Text, bool Decides) override;
  void OfferStop(bool Offered) override;
  void ShowReadyAgain() override;
  void ShowLogPage() override;
  void KeepDetailsOpen() override;
  void HideWindow() override;
  void CloseWindow(int ModalResult) override;
  QWidget *DialogOwner() override;

  std::unique_ptr<TZipArchive> FZipExtract;
};
