// The console command execute: runs the whole upgrade unattended by driving the wizard window
// (never shown) through IPatchExecutor, prints the stages, copies the log archive to the file
// named on the command line and sets the exit code (TExecuteExitCode).
#pragma once

#include "engine/core/cPatchExecIntf.h"
#include "tovek/cCMDCommands.h"

class TfrmPatchExecutor;

// The exit codes of execute, for callers that run it unattended.
enum TExecuteExitCode : int {
  ecSucceeded = 0,          // the upgrade ran without errors and its log was copied
  ecNotRun = 1,             // nothing ran: no connection, the upgrade does not apply, or the
                            // program failed before the run began
  ecUsage = 2,              // the arguments refused before anything ran: the log file missing,
                            // an unknown option, a log file that cannot be made, or a stop item
                            // that names nothing of the package
  ecRefused = 3,            // refused before anything ran: another session of the owner, the
                            // verification, or the backup's preparation
  ecInterruptedEarlier = 4, // an earlier run ended inside a folder: restore the database first
  ecLogNotSaved = 5,        // the run succeeded but its log could not be copied
  ecStoppedAsAsked = 6,     // stopped after the item the stop argument names, at a folder's end:
                            // what ran is recorded, and the next run goes on from there
  ecRunFailed = -1,         // the run had errors or ended by an exception (255 to the shell)
};

class TCMDPatchExecute : public TCustomCMDCommand {
public:
  static QString CommandName() { return QStringLiteral("execute"); }
  static QString Description() { return QStringLiteral("виконання апдейту "); }
  static void PrintHelp();
  void Execute() override;
};

// The console's progress sink: stage lines with the time, status lines (on standard error
// once they tell why the run ends short or a check refused), a dot per ended progress; it stops the
// run once the stage named by the third argument was printed, and interrupts it once the operator
// sent a stop signal (SIGINT, SIGTERM, SIGHUP).
class TCMDProgressUpdater : public IProgressUpdater,
                            public IRunInterruption,
                            public IItemFailureListener {
public:
  // Installs itself as the window's progress sink.
  static std::shared_ptr<TCMDProgressUpdater> Create(TfrmPatchExecutor *Form);
  explicit TCMDProgressUpdater(TfrmPatchExecutor *Form) : Form(Form) {}

  void SetProgressRange(const TProgressParam &Param) override;
  void SetProgressPosition(const TProgressParam &Param) override;
  void SetStatus(const QString &Text) override;
  bool IsStopped() override;
  void EndProgress(int32_t LastIndex) override;
  void SaveLog(const QString &Name, const QString &Text) override;
  void SaveLogPieces(const QString &Name, const TLogPieces &Pieces) override;
  // IRunInterruption: "Модифікацію перервано сигналом <name>" once a stop signal came.
  QString Interruption() override;

  // IItemFailureListener: the failed item's reason on standard error as it fails (the first
  // few; the rest are counted and told by TellUntoldFailures).
  void ItemFailed(const QString &Item, const QString &Reason) override;

  // Whether a status line with this text went to standard error.
  bool ToldAsError(const QString &Text) const;
  // The failed items not told one by one, in one line; nothing when there were none.
  void TellUntoldFailures() const;
  // Items that failed in the run.
  int FailedItems() const { return FFailedItems; }
  // The run was stopped after the item the stop argument names (not by a signal).
  bool StoppedAsAsked() const { return FStoppedAsAsked; }

  TfrmPatchExecutor *Form; // not owned
  QString LastText;

private:
  void ShowStage(const QString &Text);
  QStringList FToldAsErrors;
  int FFailedItems = 0;
  bool FStoppedAsAsked = false;
};
