#include "tovek/cCMDPatchExecute.h"

#include "backup/RestoreRecovery.h"
#include "doa/OracleDataSet.h"
#include "engine/core/cRunnerPath.h"
#include "platform/ConsoleSignals.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "shared/lib/OracleSessionEx.h"
#include "tovek/cRunBackupNote.h"
#include "tovek/fMainPatchExecute.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTime>
#include <optional>

bool &SilentMode() {
  static bool silent = false;
  return silent;
}

void TCMDPatchExecute::PrintHelp() {
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Команда виконання апдейту."));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Перший параметр обов'язковий: \"ім'я файлу помилок\"!"));
  WriteConsoleLine(QStringLiteral("Другий параметр не обов'язковий: \"ім'я скрипта\" після якого "
                                  "необхідно перервати виконання оновлення"));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Приклад:"));
  WriteConsoleLine(QStringLiteral("tovek.exe -execute c:\\out.out UPD1.0.9.8"));
  WriteConsoleLine(QStringLiteral("Буде виконане оновлення, лог збережено в c:\\out.out, оновлення "
                                  "перерветься після скрипта "
                                  "Upd1.1.1.0.2/010_KVO_lang_14651.sql"));
  WriteConsoleLine();
  WriteConsoleLine(QStringLiteral("Якщо при виконанні патчу відбулася помилка код повернення "
                                  "програми -1"));
  WriteConsoleLine();
}

namespace {

// Copies the run's log archive to the file named on the command line. Nothing there is
// deleted when the run wrote no log; a copy that fails is told and leaves the file as it was.
// Answers whether the file now holds this run's log.
// The target is named as the command line spelled it, byte for byte.
bool copyLog(const QString &LogArchive, const QByteArray &Target) {
  if (!QFileInfo::exists(LogArchive)) {
    WriteConsoleError(QStringLiteral("Журнал виконання не створено: файл %1 не змінено.")
                          .arg(QFile::decodeName(Target)));
    return false;
  }
  try {
    CopyFileReplacingNative(LogArchive, Target);
    return true;
  } catch (const EFileError &e) {
    WriteConsoleError(e.Message());
    return false;
  }
}

QString interruptedBy(int Signal) {
  return QStringLiteral("Модифікацію перервано сигналом %1").arg(SignalName(Signal));
}

QString stoppedBeforeRun(int Signal) {
  return interruptedBy(Signal) + QStringLiteral(" до її початку: нічого не виконано.");
}

// The run could not be prepared: tells why and ends the command with its exit code.
[[noreturn]] void endNotPrepared(TfrmPatchExecutor &Form) {
  if (const int signal = StopSignal())
    WriteConsoleError(stoppedBeforeRun(signal));
  WriteConsoleError(QStringLiteral("Виконання апдейту неможливе."));
  WriteConsoleError(Form.GetErrorText());
  // A wizard's run that was killed may be why: its backup is the way back.
  const QString leftBackup = TRunBackupNote::Left();
  if (!leftBackup.isEmpty())
    WriteConsoleError(TRunBackupNote::Notice(leftBackup));
  AskForEnter();
  const bool interrupted = Form.Runner && !Form.Runner->InterruptedVersion().isEmpty();
  const bool otherSession = Form.Runner && Form.Runner->OtherSessionConnected();
  ExitCode() = otherSession ? ecRefused : interrupted ? ecInterruptedEarlier : ecNotRun;
  Abort();
}

// After a run that ended without an exception: tells why it ended short, sets the exit code
// and copies the log archive to LogFile.
void endAfterRun(TfrmPatchExecutor &Form, const TCMDProgressUpdater &Updater,
                 const QByteArray &LogFile) {
  if (StopSignal() && Form.HasErrors())
    WriteConsoleError(interruptedBy(StopSignal()) + QLatin1Char('.'));
  // The reason the run ended, when no line of the run told it on standard error yet (a data
  // check the verification refused ends the run without a line of its own).
  if (Form.HasErrors() && Form.Runner) {
    const QString reason = Form.Runner->GetErrorText();
    if (!reason.isEmpty() && !Updater.ToldAsError(reason))
      WriteConsoleError(reason);
  }
  if (Form.Flow->RunRefused)
    ExitCode() = ecRefused;
  else if (Form.HasErrors())
    ExitCode() = ecRunFailed;
  if (!copyLog(Form.GetLogFileName(), LogFile) && ExitCode() == ecSucceeded)
    ExitCode() = ecLogNotSaved;
}

} // namespace

void TCMDPatchExecute::Execute() {
  SilentMode() = true;
  const auto silentGuard = qScopeGuard([] { SilentMode() = false; });
  // A restore killed while it replaced the database's files is settled before the run looks at it.
  RecoverInterruptedRestoreAtStart();

  const QByteArray logFile = NativeParamStr(2);
  if (logFile.isEmpty()) {
    WriteConsoleError(QStringLiteral("Невказано обов'язковий параметр \"ім'я файлу помилок\"!"));
    AskForEnter();
    ExitCode() = ecUsage;
    return;
  }

  // A stop signal in the first moments (the program's start holds it) ends the command before
  // anything is prepared.
  if (const int signal = StopSignal()) {
    WriteConsoleError(stoppedBeforeRun(signal));
    ExitCode() = ecNotRun;
    return;
  }

  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  const std::shared_ptr<TCMDProgressUpdater> updater = TCMDProgressUpdater::Create(form.get());
  IPatchExecutor *executor = form.get();
  // While the run is prepared and runs, a stop signal cancels the statement that runs on the
  // program's session (a cancel request is safe from the watcher's thread), and the run ends
  // in order at its next step.
  TOracleSession *session = form->Connection->GetSession();
  std::optional<TStopSignalScope> stopScope(std::in_place,
                                            [session] { session->BreakExecution(); });
  if (!executor->Prepare(true)) {
    // A signal during the wait below ends the program as usual: nothing runs any more.
    stopScope.emplace(nullptr);
    endNotPrepared(*form);
  }
  if (const int signal = StopSignal()) {
    WriteConsoleError(stoppedBeforeRun(signal));
    ExitCode() = ecNotRun;
    return;
  }
  executor->SetRestoreOnError(false);
  try {
    executor->Execute();
  } catch (...) {
    // The run ended by an exception (a lost connection, a stopped server): the log archive
    // written so far is the caller's only account of what was done, so it is copied first
    // (a stop signal now is held by the program's start and changes nothing).
    stopScope.reset();
    ExitCode() = executor->HasErrors() ? ecRunFailed : ecNotRun;
    copyLog(executor->GetLogFileName(), logFile);
    throw;
  }
  // From here a stop signal is held by the program's start: the log is copied whatever comes,
  // and the exit code is the run's.
  stopScope.reset();
  endAfterRun(*form, *updater, logFile);
}

std::shared_ptr<TCMDProgressUpdater> TCMDProgressUpdater::Create(TfrmPatchExecutor *Form) {
  auto updater = std::make_shared<TCMDProgressUpdater>(Form);
  Form->SetProgressUpdater(updater);
  return updater;
}

void TCMDProgressUpdater::ShowStage(const QString &Text) {
  if (Text == LastText)
    return;
  LastText = Text;
  WriteConsoleLine(QStringLiteral("%1>> %2").arg(
      QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), Text));
}

void TCMDProgressUpdater::SetProgressRange(const TProgressParam &Param) { ShowStage(Param.Text); }

void TCMDProgressUpdater::SetProgressPosition(const TProgressParam &Param) {
  ShowStage(Param.Text);
}

void TCMDProgressUpdater::SetStatus(const QString &Text) {
  // The run tells its status only when it ends short or a check answers: once the run has
  // errors or was stopped, or the check refused, the line is the reason and goes to standard
  // error, where an unattended caller reads why the run failed.
  const bool refusal = Text.endsWith(TPatchRunFlow::VerifyRefusedText());
  if (refusal || StopSignal() || Form->HasErrors()) {
    WriteConsoleError(Text);
    FToldAsErrors.append(Text);
    return;
  }
  WriteConsoleLine(Text);
}

bool TCMDProgressUpdater::ToldAsError(const QString &Text) const {
  return FToldAsErrors.contains(Text);
}

bool TCMDProgressUpdater::IsStopped() {
  if (StopSignal())
    return true;
  const QString stopAt = ParamStr(3);
  return !stopAt.isEmpty() && stopAt == LastText;
}

void TCMDProgressUpdater::EndProgress(int32_t) { WriteConsoleText(QStringLiteral(".")); }

void TCMDProgressUpdater::SaveLog(const QString &Name, const QString &Text) {
  Form->SaveLog(Name, Text);
}

QString TCMDProgressUpdater::Interruption() {
  const int signal = StopSignal();
  return signal ? interruptedBy(signal) : QString();
}

void TCMDProgressUpdater::SaveLogPieces(const QString &Name, const TLogPieces &Pieces) {
  Form->SaveLogPieces(Name, Pieces);
}
