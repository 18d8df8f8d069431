#include "tovek/cCMDPatchExecute.h"

#include "doa/OracleDataSet.h"
#include "tovek/fMainPatchExecute.h"

#include <QFile>
#include <QTime>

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

void TCMDPatchExecute::Execute() {
  SilentMode() = true;
  struct TSilentGuard {
    ~TSilentGuard() { SilentMode() = false; }
  } silentGuard;

  const QString logFile = ParamStr(2);
  if (logFile.isEmpty()) {
    WriteConsoleLine(QStringLiteral("Невказано обов'язковий параметр \"ім'я файлу помилок\"!"));
    WriteConsoleLine(QStringLiteral("Для завершення натисніть [Enter]"));
    WaitForEnter();
    return;
  }

  auto form = TfrmAnyForm::Create<TfrmPatchExecutor>(nullptr);
  TCMDProgressUpdater::Create(form.get());
  IPatchExecutor *executor = form.get();
  if (executor->Prepare(true)) {
    executor->SetRestoreOnError(false);
    executor->Execute();
    // The copy's outcome is not checked: the log archive may not exist when nothing ran.
    QFile::remove(logFile);
    QFile::copy(executor->GetLogFileName(), logFile);
    if (executor->HasErrors())
      ExitCode() = -1;
    return;
  }
  WriteConsoleLine(QStringLiteral("Виконання апдейту неможливе."));
  WriteConsoleLine(executor->GetErrorText());
  WriteConsoleLine(QStringLiteral("Для завершення натисніть [Enter]"));
  WaitForEnter();
  Abort();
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

void TCMDProgressUpdater::SetStatus(const QString &Text) { WriteConsoleLine(Text); }

bool TCMDProgressUpdater::IsStopped() {
  const QString stopAt = ParamStr(3);
  return !stopAt.isEmpty() && stopAt == LastText;
}

void TCMDProgressUpdater::EndProgress(int32_t) { WriteConsoleText(QStringLiteral(".")); }

void TCMDProgressUpdater::SaveLog(const QString &Name, const QString &Text) {
  Form->SaveLog(Name, Text);
}
