// The run of an upgrade, from the command to execute to the run's last word, apart from the
// window that shows it: the checks before anything changes (the backup's preparation, no other
// session of the owner, the verification library's word), the backup, the archive's items, and
// the closing path (success, or failure with the restore and the log archive keeping the
// cause), the verification library told at each fixed point. After the run it answers whether
// the window may close and saves the log archive (and the backup) where the user chooses.
//
// The window drives it as a runner over stages and is reached only through IPatchRunView
// (progress, status, log page, closing). Messages and questions go through the user-interaction
// seam; an unattended run (the console's) shows neither the success nor the restore dialog and
// keeps the log file it was given.
//
// Platform mapping: the free-space check reads the server's folder from the registry store's
// HKEY_LOCAL_MACHINE, and the "drive" of that folder is the mount point of the volume that
// holds it.
//
// A run ends in one of three ways:
// - unchanged: nothing of the archive ran (refused before the backup, the backup stopped or
//   failed without the user's word to go on, a stop before the first item, an exception before
//   the backup ended). RunRefused is set, and the run may be started again;
// - succeeded: no errors, no stop; the window closes with Ok;
// - failed: errors, a stop, missing space or an exception once the backup was made. RunFailed
//   is set, and the backup is restored when RestoreOnError holds and a backup was made.
// An exception that ended a run is rethrown after its closing steps ran.
#pragma once

#include "engine/core/cPatchExecIntf.h"
#include "engine/core/uUpdateHandlerSharedTypes.h"
#include "shared/lib/uInterfaceShared.h"
#include "tovek/cRunLogArchive.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>

class QWidget;
class TCustomBackupHelper;
class TcRunnerPath;
class TOracleSession;
class TOracleSessionEx;
class TPatchExecutorParams;
class TUpdateHandlerCaller;

// What the run's flow needs from the window that shows it.
class IPatchRunView {
public:
  virtual ~IPatchRunView() = default;
  // Runs Step with the progress page shown (the command to execute withdrawn), then shows the
  // log page.
  virtual void RunWithProgress(const std::function<void()> &Step) = 0;
  // A line on the log page.
  virtual void AddLogLine(const QString &Text) = 0;
  // What the log page says.
  virtual QString LogText() = 0;
  // The status line shows Text, and the log page keeps it.
  virtual void SetStatus(const QString &Text) = 0;
  // The verification library's answer to one event; Decides: the answer decides the run.
  virtual void TellVerification(const QString &Text, bool Decides) = 0;
  // Stop is offered while a run goes on, and withdrawn when it ends.
  virtual void OfferStop(bool Offered) = 0;
  // The log page is shown, and the run may be started again.
  virtual void ShowReadyAgain() = 0;
  virtual void ShowLogPage() = 0;
  // The details open and stay open: a failed run's log remains in view.
  virtual void KeepDetailsOpen() = 0;
  // The window after a successful run: hidden while its last word is shown, then closed.
  virtual void HideWindow() = 0;
  virtual void CloseWindow(int ModalResult) = 0;
  // The owner of the save dialog.
  virtual QWidget *DialogOwner() = 0;
};

// It is also what the backup classes see as the application: their errors are shown and kept on
// the log page, and their questions asked.
class TPatchRunFlow : public IApplicationParams {
public:
  // Where a run stands. While it runs, a stop may be asked; while the failure path restores and
  // reports, nothing stops it.
  enum class TRunState { Idle, Running, Finishing };

  // The parameters, the session and the view are not owned and outlive the flow. TempDir: the
  // run's private folder (ending in "/") that holds the archive and the log archive.
  TPatchRunFlow(IPatchRunView &View, const TPatchExecutorParams &Params, TOracleSessionEx *Session,
                const QString &TempDir);
  ~TPatchRunFlow() override;

  // Runs the upgrade over Runner (which must have answered that the upgrade applies).
  void Execute(TcRunnerPath &Runner);

  // The user asked to stop and the run still runs: the item that runs is given up.
  bool StopAsked() const;
  // A step that starts a progress of its own replaces the one whose Stop the user may have
  // confirmed: the stop is kept.
  void HoldStop() { StopRequested = StopAsked(); }
  // "Модифікацію перервано користувачем" once a stop was asked while the run runs.
  QString Interruption() const;
  // Where the engine's run got to: a stop before the first mark ends the run as one that
  // changed nothing; once the new version is recorded the run is done and Stop is withdrawn.
  void RunReached(IRunInterruption::TRunPoint Point);
  // A copy of the database from before the run exists to go back to.
  bool HasBackup() const { return RestoreOnError && BackupResult; }
  // The verification library's data check (True without verification).
  bool CheckData();
  // Asks whether to keep the version installed last; keeping it means no restore on error.
  bool AskKeepLastVersion();
  // Calls the verification library (loaded at the first call) and tells its answer.
  bool CallUpdateHandler(TUpdateHandlerEvent Event);
  // The answer of a verification that refused the run, as its status line ends: a console
  // tells such a line as the reason the run ends short.
  static QString VerifyRefusedText() { return QStringLiteral("перевірки не пройдено"); }

  // Enough free space on the server's volume to unpack the archive; otherwise Message says how
  // much is needed and free.
  bool IsHaveFreeSpaceForModification(QString &Message);
  // The "drive" of a path: the mount point (ending in "/") of the volume that holds the path's
  // nearest existing folder.
  static QString ServerDrive(const QString &Path);

  // After a run with errors, before the window closes: asks whether to save the log; True when
  // the window may close.
  bool AskSaveBeforeClosing();
  // Asks where to save the log archive and copies it there, with the backup beside it; True
  // when both were saved.
  bool SaveLogAndBackup();

  TRunLogArchive &Log() { return FLog; }

  // IApplicationParams (the backup classes' messages)
  void ShowError(const QString &Text) override;
  void AddLog(const QString &Text) override;
  int AskQuestion(const QString &Text) override;
  QString GetServerRegKey() override;

  std::unique_ptr<TCustomBackupHelper> BackupHelper;
  bool BackupResult = false;
  bool RestoreOnError = true;
  // True when the last run ended before anything ran (see above).
  bool RunRefused = false;
  // The last run took the failure path: closing then insists on saving the log, and the
  // program ends with an error code.
  bool RunFailed = false;
  TRunState RunState = TRunState::Idle;
  // The user asked to stop the run (through Stop or the close box).
  bool StopRequested = false;
  // Chosen once, by whoever makes the run's view: nobody watches the run (the console's). It
  // then shows neither the success nor the restore dialog, leaves its waits unserved and keeps
  // the log file it was given as it was.
  bool Unattended = false;

private:
  // Where a run got to, for its closing path.
  struct TRunProgress {
    QString SpaceMessage; // the free space the archive lacks
    QString Unchanged;    // why the run ended before its first item
    bool BackupDone = false;
    bool ItemsStarted = false;
    std::exception_ptr Failure;
  };

  // The stages of Execute, in order.
  // Whether the run may start: the backup is prepared, the owner has no other session and the
  // verification agrees; RunRefused otherwise.
  bool MayStart();
  void BeginRun();
  void EndRun();
  void RunStages(TRunProgress &Run);
  void BackupStage();
  void ItemsStage(TRunProgress &Run);
  void Finish(const TRunProgress &Run);

  // Each step with its own progress keeps a stop asked in an earlier one.
  void WithProgress(const std::function<void()> &Step);
  // After the backup step: empty when the run goes on to the archive; else why it ends with
  // nothing changed. A run that goes on without its backup restores nothing.
  QString WhyEndBeforeTheItems();
  // Asks whether to go on without a backup, with why it failed; True when the user said so.
  bool GoOnWithoutBackup();
  // The errors the backup told while it ran, shown as any error is (the operation broken off).
  void ShowBackupErrors();
  // The run ended before its first item: nothing was changed, and the run may start again.
  void EndBeforeTheItems(const TRunProgress &Run);
  void EndUnchanged(const QString &Text, bool Show);
  void SuccessPath();
  // Cause: the exception or the missing space that ended the run (empty: the runner's errors).
  void FailurePath(const QString &Cause);
  // Whether the backup was restored; a restore that raised is told.
  bool RestoreStage();
  // Tells the cause in the log and keeps it in the log archive.
  void LogCause(const QString &Cause);
  // Keeps the cause of a failed run in the log archive; answers what the log should say about
  // the archive when it could not be written.
  QString SaveCause(const QString &Cause);
  // Served while a statement keeps the run waiting for the server: the window answers, and a
  // stop the user asked for cancels the statement that runs.
  void ServeWhileWaiting(TOracleSession &Session);
  // Copies the backup beside the chosen log file; what went wrong, or empty.
  QString CopyBackupBeside(const QString &Chosen, QString &BackupCopy, bool &Copied);
  QString GetConnectionStr() const;

  IPatchRunView &FView;
  const TPatchExecutorParams &FParams;
  TOracleSessionEx *FSession;
  QString FTempDir;
  TRunLogArchive FLog;
  TcRunnerPath *FRunner = nullptr;
  std::unique_ptr<TUpdateHandlerCaller> FVerifier;
  qint64 FLastBreakMs = -1;
  // The engine marked the first folder: from then on a stop leaves the database changed.
  bool FMarking = false;
  // While the backup runs, its errors wait: when a question to go on without it follows, they
  // are its reasons, not an operation broken off.
  bool FHoldErrors = false;
  QStringList FBackupErrors;
};
