#include "tovek/cCMDPatchExecute.h"

#include "backup/RestoreRecovery.h"
#include "doa/OracleDataSet.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cRunnerPath.h"
#include "platform/ConsoleSignals.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/util/uDictSetting.h"
#include "tovek/cRunBackupNote.h"
#include "tovek/fMainPatchExecute.h"

#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <optional>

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
  // How a stop item is written, which the example above does not show: a name that matches no
  // stage line is refused before anything runs.
  WriteConsoleLine(QStringLiteral("Ім'я скрипта пишуть так, як його показує рядок етапу: "
                                  "каталог, \"\\\" та ім'я файлу з тими самими великими й "
                                  "малими літерами (Upd1.1.1.0.2\\010_KVO_lang_14651.sql), або "
                                  "каталог великими літерами (UPD1.1.1.0.2); у командному рядку - "
                                  "в лапках. Ім'я, якого в пакеті немає, відхиляється до початку "
                                  "виконання."));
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

// How many failed items are told one by one; the rest are counted in one line.
constexpr int kToldFailures = 20;

// Ends the program's session before the command waits for anyone or ends: a start that was
// refused must not be counted as another session by the start that runs.
void closeSession(TfrmPatchExecutor &Form) {
  try {
    Form.Connection->GetSession()->LogOff();
  } catch (const Exception &) {
    // A session that cannot end in order ends with the process a moment later; the refusal
    // already told is what the operator needs.
  }
}

// A stop signal came before the run began: told, and the command ends with nothing run.
bool endedBeforeRun(TfrmPatchExecutor *Form) {
  const int signal = StopSignal();
  if (!signal)
    return false;
  if (Form)
    closeSession(*Form);
  WriteConsoleError(stoppedBeforeRun(signal));
  ExitCode() = ecNotRun;
  return true;
}

// The run could not be prepared: tells why and ends the command with its exit code.
[[noreturn]] void endNotPrepared(TfrmPatchExecutor &Form) {
  if (endedBeforeRun(&Form))
    Abort();
  closeSession(Form);
  WriteConsoleError(QStringLiteral("Виконання апдейту неможливе."));
  WriteConsoleError(Form.GetErrorText());
  // A wizard's run that was killed may be why: its backup is the way back.
  const QString leftBackup = TRunBackupNote::Left();
  if (!leftBackup.isEmpty())
    WriteConsoleError(TRunBackupNote::Notice(leftBackup));
  const bool interrupted = Form.Runner && !Form.Runner->InterruptedVersion().isEmpty();
  const bool otherSession = Form.Runner && Form.Runner->OtherSessionConnected();
  ExitCode() = otherSession ? ecRefused : interrupted ? ecInterruptedEarlier : ecNotRun;
  AskForEnter();
  Abort();
}

bool isHelpSpelling(const QByteArray &Argument) {
  return Argument == "-help" || Argument == "--help" || Argument == "-h" || Argument == "-?";
}

// The log file argument, before anything is prepared: the help of execute when it asks for it,
// else a file that is no option and can be made. False when the command ends here.
bool logFileUsable(const QByteArray &LogFile) {
  if (LogFile.isEmpty()) {
    WriteConsoleError(QStringLiteral("Невказано обов'язковий параметр \"ім'я файлу помилок\"!"));
    AskForEnter();
    ExitCode() = ecUsage;
    return false;
  }
  if (isHelpSpelling(LogFile)) {
    WriteConsoleLine(CommandUsageLine(TCMDPatchExecute::CommandName()));
    TCMDPatchExecute::PrintHelp();
    ExitCode() = ecSucceeded;
    return false;
  }
  const QString name = QFile::decodeName(LogFile);
  if (LogFile.startsWith('-')) {
    WriteConsoleError(QStringLiteral("Невідомий параметр \"%1\": ім'я файлу помилок не може "
                                     "починатися з \"-\" (такий файл вкажіть як ./%1). Нічого не "
                                     "виконано.")
                          .arg(name));
    ExitCode() = ecUsage;
    return false;
  }
  try {
    CheckReplaceableNative(LogFile);
  } catch (const EFileError &e) {
    WriteConsoleError(e.Message());
    WriteConsoleError(QStringLiteral("Файл помилок неможливо створити: виконання апдейту не "
                                     "розпочато."));
    ExitCode() = ecUsage;
    return false;
  }
  return true;
}

// The texts a stop argument may name, as the stage lines show them: each item, its folders and
// name as the package spells them with "\" between, and each folder in capitals.
QStringList stageTexts(const TZipArchive &Zip) {
  QStringList texts;
  for (int i = 0; i < Zip.Count(); ++i) {
    const QString folder = Zip.Pathname(i);
    if (folder.isEmpty())
      continue;
    if (!Zip.Filename(i).isEmpty())
      texts.append(folder + Zip.Filename(i));
    QString levels;
    for (const QString &level : folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
      levels += (levels.isEmpty() ? QString() : QStringLiteral("\\")) + level;
      texts.append(levels.toUpper());
    }
  }
  return texts;
}

// The stop argument names a stage of the package, or is not given. Otherwise the run would
// never stop there: the command ends before anything ran, saying how names are written.
bool stopItemKnown(TfrmPatchExecutor &Form) {
  const QString stopAt = ParamStr(3);
  const QStringList texts = stageTexts(Form.Archive());
  if (stopAt.isEmpty() || texts.contains(stopAt))
    return true;
  closeSession(Form);
  const QString item = texts.value(0).contains(QLatin1Char('\\'))
                           ? texts.value(0)
                           : QStringLiteral("Upd1.0.0.0.1\\010_script.sql");
  WriteConsoleError(QStringLiteral("Елемента \"%1\" (другий параметр), після якого слід "
                                   "перервати оновлення, в пакеті немає: виконання апдейту не "
                                   "розпочато.")
                        .arg(stopAt));
  WriteConsoleError(QStringLiteral("Елемент пишуть так, як його показує рядок етапу: каталог, "
                                   "\"\\\" та ім'я файлу з тими самими великими й малими "
                                   "літерами (%1), або каталог великими літерами (%2); в "
                                   "командному рядку - в лапках, щоб \"\\\" не загубився.")
                        .arg(item, item.section(QLatin1Char('\\'), 0, 0).toUpper()));
  ExitCode() = ecUsage;
  return false;
}

// A run stopped after the item the stop argument names: at a folder's end the folders run are
// recorded and the next run goes on (a true exit code of its own), inside a folder the folder
// stays marked and the run counts as failed. Told either way.
void tellStoppedAsAsked(TfrmPatchExecutor &Form) {
  QString product = Form.Runner->Mode() == 2 ? Form.Runner->Module() : Form.Runner->ProgramName();
  QString marked;
  GetDictSetting(QStringLiteral("UPDATE_VERSION_") + product.toUpper(), marked);
  const QString stopped =
      QStringLiteral("Оновлення перервано після \"%1\", як задано другим параметром")
          .arg(ParamStr(3));
  if (!marked.trimmed().isEmpty()) {
    WriteConsoleError(stopped + QLatin1Char('.'));
    return;
  }
  WriteConsoleLine();
  WriteConsoleLine(stopped + QStringLiteral(": встановлено версію %1, наступний запуск "
                                            "продовжить оновлення.")
                                 .arg(Form.Runner->ReadCurrentVersion()));
  ExitCode() = ecStoppedAsAsked;
}

// Tells why the run ended short, each reason once: the stop signal, and the reason the run
// ended when no line of the run told it on standard error yet (a data check the verification
// refused ends the run without a line of its own).
void tellWhyEndedShort(TfrmPatchExecutor &Form, const TCMDProgressUpdater &Updater) {
  Updater.TellUntoldFailures();
  if (!Form.HasErrors())
    return;
  const QString reason = Form.Runner ? Form.Runner->GetErrorText() : QString();
  const int signal = StopSignal();
  const QString interruption = signal ? interruptedBy(signal) : QString();
  if (signal && !Updater.ToldAsError(interruption))
    WriteConsoleError(interruption + QLatin1Char('.'));
  if (!reason.isEmpty() && !Updater.ToldAsError(reason) && reason != interruption)
    WriteConsoleError(reason);
}

// After a run that ended without an exception: tells why it ended short, sets the exit code
// and copies the log archive to LogFile.
void endAfterRun(TfrmPatchExecutor &Form, const TCMDProgressUpdater &Updater,
                 const QByteArray &LogFile) {
  // Refused, or stopped before its first folder was shown: nothing of the package ran.
  const bool nothingRan = Form.Flow->RunRefused || Updater.LastText.isEmpty();
  if (StopSignal() && nothingRan && endedBeforeRun(&Form))
    return;
  tellWhyEndedShort(Form, Updater);
  if (Form.Flow->RunRefused)
    ExitCode() = ecRefused;
  else if (Form.HasErrors())
    ExitCode() = ecRunFailed;
  if (!StopSignal() && Updater.StoppedAsAsked() && Updater.FailedItems() == 0 && Form.Runner &&
      Form.Runner->GetErrorText().isEmpty())
    tellStoppedAsAsked(Form);
  if (!copyLog(Form.GetLogFileName(), LogFile) && ExitCode() == ecSucceeded)
    ExitCode() = ecLogNotSaved;
}

// Prepares the run. A statement of the preparation that a stop signal cancelled fails it; that
// failure is the operator's own doing and is told as the stop (endedBeforeRun), not as an error.
bool prepareUnlessStopped(IPatchExecutor &Executor) {
  try {
    return Executor.Prepare(true);
  } catch (...) {
    if (!StopSignal())
      throw;
    return false;
  }
}

} // namespace

void TCMDPatchExecute::Execute() {
  // A restore killed while it replaced the database's files is settled before the run looks at it.
  RecoverInterruptedRestoreAtStart();

  const QByteArray logFile = NativeParamStr(2);
  // A stop signal in the first moments (the program's start holds it) ends the command before
  // anything is prepared.
  if (!logFileUsable(logFile) || endedBeforeRun(nullptr))
    return;

  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  form->Flow->Unattended = true;
  const std::shared_ptr<TCMDProgressUpdater> updater = TCMDProgressUpdater::Create(form.get());
  IPatchExecutor *executor = form.get();
  // While the run is prepared and runs, a stop signal cancels the statement that runs on the
  // program's session (a cancel request is safe from the watcher's thread), and the run ends
  // in order at its next step.
  TOracleSession *session = form->Connection->GetSession();
  std::optional<TStopSignalScope> stopScope(std::in_place,
                                            [session] { session->BreakExecution(); });
  if (!prepareUnlessStopped(*executor)) {
    // A signal during the wait for Enter below ends the wait: nothing runs any more.
    stopScope.emplace([] {});
    endNotPrepared(*form);
  }
  if (endedBeforeRun(form.get()) || !stopItemKnown(*form))
    return;
  executor->SetRestoreOnError(false);
  try {
    executor->Execute();
  } catch (...) {
    // The run ended by an exception (a lost connection, a stopped server): the log archive
    // written so far is the caller's only account of what was done, so it is copied first
    // (a stop signal now is held by the program's start and changes nothing).
    stopScope.reset();
    // A stop signal before the run's first step (a statement of its checks cancelled, the wait
    // for other sessions given up) leaves nothing run: told as such, not as the cancel's error.
    if (form->Flow->RunRefused && endedBeforeRun(form.get()))
      return;
    updater->TellUntoldFailures();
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
  if (const int signal = StopSignal(); refusal || signal || Form->HasErrors()) {
    // The stop signal's line reads the same whoever tells it, and is told once.
    WriteConsoleError(signal && Text == interruptedBy(signal) ? Text + QLatin1Char('.') : Text);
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
  FStoppedAsAsked = FStoppedAsAsked || (!stopAt.isEmpty() && stopAt == LastText);
  return FStoppedAsAsked;
}

void TCMDProgressUpdater::ItemFailed(const QString &Item, const QString &Reason) {
  ++FFailedItems;
  // An item a stop signal cut short failed by the cancel: the interruption's line says why.
  if (FFailedItems > kToldFailures || StopSignal())
    return;
  const QString named = QLatin1Char('"') + Item + QLatin1Char('"');
  WriteConsoleError(Reason.contains(named) ? Reason
                                           : QStringLiteral("Елемент %1: %2").arg(named, Reason));
}

void TCMDProgressUpdater::TellUntoldFailures() const {
  if (FFailedItems > kToldFailures)
    WriteConsoleError(QStringLiteral("Ще елементів з помилками: %1; усі вони в журналі виконання.")
                          .arg(FFailedItems - kToldFailures));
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
