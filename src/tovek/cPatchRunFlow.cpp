#include "tovek/cPatchRunFlow.h"

#include "backup/cDBDataStructure.h"
#include "doa/OracleDataSet.h"
#include "doa/OracleSession.h"
#include "engine/archive/ZipArchive.h"
#include "engine/core/cRunnerPath.h"
#include "engine/core/cUpdateHandlerMethodMapper.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "platform/WaitHook.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/lib/cProgressControler.h"
#include "shared/lib/libDialogs.h"
#include "shared/util/uUtilites.h"
#include "tovek/cPatchExecutorParams.h"
#include "tovek/cUpdatePatchHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <utility>

namespace {

const QString crlf = QStringLiteral("\r\n");

void showErrorDialog(const QString &Text) { MessageDlgEx(Text, mdtError, MsgButtons({mbkOk})); }

} // namespace

TPatchRunFlow::TPatchRunFlow(IPatchRunView &View, const TPatchExecutorParams &Params,
                             TOracleSessionEx *Session, const QString &TempDir)
    : FView(View), FParams(Params), FSession(Session), FTempDir(TempDir), FLog(TempDir) {}

TPatchRunFlow::~TPatchRunFlow() {
  FVerifier.reset(); // unloads the library before its file goes
  BackupHelper.reset();
}

// --- the run's stages ---------------------------------------------------------------------------

void TPatchRunFlow::Execute(TcRunnerPath &Runner) {
  FRunner = &Runner;
  if (!MayStart())
    return;
  // From here on the run may be stopped, and the window answers while the server works.
  BeginRun();
  const auto endRun = qScopeGuard([this] { EndRun(); });
  TRunProgress run;
  RunStages(run);
  Finish(run);
}

bool TPatchRunFlow::MayStart() {
  RunRefused = true;
  try {
    if (!BackupHelper->PrepareBackup())
      return false;
    if (!FRunner->IsSingleConnection()) {
      showErrorDialog(TcRunnerPath::OtherConnectionMessage());
      return false;
    }
    if (!CallUpdateHandler(ueBeforeBackup))
      return false;
  } catch (...) {
    // Nothing was changed; the application's handler shows why, and the log keeps it.
    LogCause(ExceptionMessage(std::current_exception()));
    throw;
  }
  RunRefused = false;
  return true;
}

void TPatchRunFlow::BeginRun() {
  RunState = TRunState::Running;
  StopRequested = false;
  FMarking = false;
  RunFailed = false;
  FView.OfferStop(true);
  TOracleSession::SetWaitHook([this](TOracleSession &Session) { ServeWhileWaiting(Session); });
  // So does it while the backup and the restore wait for the service, the SQL tool or a copy;
  // a Stop taken then is seen at the archiving's next step, and the restore goes on as before.
  // A console run has no window to serve: its waits stay as they were.
  if (!Unattended)
    SetWaitHook([] { QCoreApplication::processEvents(); });
}

void TPatchRunFlow::EndRun() {
  SetWaitHook(nullptr);
  TOracleSession::SetWaitHook(nullptr);
  FView.OfferStop(false);
  RunState = TRunState::Idle;
}

void TPatchRunFlow::RunStages(TRunProgress &Run) {
  try {
    WithProgress([this] { BackupStage(); });
    Run.BackupDone = true;
    CallUpdateHandler(ueAfterBackup);
    Run.Unchanged = WhyEndBeforeTheItems();
    if (Run.Unchanged.isEmpty())
      ItemsStage(Run);
  } catch (...) {
    Run.Failure = std::current_exception();
    ShowBackupErrors();
  }
}

void TPatchRunFlow::BackupStage() {
  FBackupErrors.clear();
  FHoldErrors = true;
  const auto release = qScopeGuard([this] { FHoldErrors = false; });
  BackupResult = BackupHelper->DoBackup();
  // Without restore on error no backup is made at all, though the step answers True: saying
  // one was prepared would send the user looking for a copy that does not exist.
  FView.AddLogLine(!RestoreOnError ? QStringLiteral("Резервну копію БД не створено: запуск без "
                                                    "відновлення після помилки.")
                   : BackupResult ? QStringLiteral("Підготовано резервну копію БД.")
                                  : QStringLiteral("Резервне копіювання не виконано."));
}

void TPatchRunFlow::ItemsStage(TRunProgress &Run) {
  if (!IsHaveFreeSpaceForModification(Run.SpaceMessage)) {
    FView.AddLogLine(Run.SpaceMessage);
    showErrorDialog(Run.SpaceMessage);
    Abort();
  }
  // The last moment a Stop leaves everything as it was.
  if (StopAsked()) {
    Run.Unchanged = QStringLiteral("Модифікацію зупинено до її початку: базу даних не змінено.");
    return;
  }
  Run.ItemsStarted = true;
  WithProgress([this] { FRunner->Execute(); });
}

void TPatchRunFlow::Finish(const TRunProgress &Run) {
  // Nothing stops the closing steps (the restore least of all).
  HoldStop();
  RunState = TRunState::Finishing;
  FView.OfferStop(false);
  if (Run.Failure ? !Run.BackupDone : !Run.ItemsStarted) {
    EndBeforeTheItems(Run);
    return;
  }
  // A stop the engine took before it marked anything (during the package's check, say) is a
  // stop before anything ran, as one during the backup is.
  if (!Run.Failure && StopRequested && !FMarking) {
    EndUnchanged(QStringLiteral("Модифікацію зупинено до її початку: базу даних не змінено."),
                 true);
    return;
  }
  // A run that left with an exception counts as failed: the database may be half changed, so
  // the failure path (and the restore, when enabled) runs for it too; so does a stopped run,
  // which recorded no new version.
  QString cause = Run.SpaceMessage;
  if (Run.Failure && cause.isEmpty()) {
    // Shown by the application's handler when it leaves; the log page tells it as well.
    cause = ExceptionMessage(Run.Failure);
    FView.AddLogLine(cause);
  }
  if (Run.Failure || FRunner->HasErrors() || !Run.SpaceMessage.isEmpty() || StopRequested)
    FailurePath(cause);
  else
    SuccessPath();
  if (Run.Failure)
    std::rethrow_exception(Run.Failure);
}

void TPatchRunFlow::WithProgress(const std::function<void()> &Step) {
  HoldStop();
  FView.RunWithProgress(Step);
}

// --- before the first item ----------------------------------------------------------------------

QString TPatchRunFlow::WhyEndBeforeTheItems() {
  // A Stop confirmed while the backup ran (its archiving gives up, or it ends first) comes
  // before anything of the archive: nothing is applied.
  if (StopAsked()) {
    ShowBackupErrors();
    return QStringLiteral("Модифікацію зупинено під час створення резервної копії: базу даних не "
                          "змінено.");
  }
  if (!RestoreOnError || BackupResult) {
    ShowBackupErrors();
    return QString();
  }
  if (!GoOnWithoutBackup())
    return QStringLiteral("Модифікацію не виконано, бо резервну копію БД не створено: базу даних "
                          "не змінено.");
  // No backup, nothing to restore: the failure path says so instead of looking for one.
  RestoreOnError = false;
  FView.AddLogLine(QStringLiteral("Модифікацію продовжено без резервної копії за рішенням "
                                  "користувача: після помилки базу даних не буде відновлено."));
  return QString();
}

bool TPatchRunFlow::GoOnWithoutBackup() {
  // Without its backup a failed run could not be undone: the user decides, and whatever does
  // not say "go on" keeps the database as it is.
  // Why the backup failed is part of the question: nothing was broken off yet, so the errors
  // are told as its reasons, without the words of an operation that ended.
  static const QString brokenOff = QStringLiteral("Операцію перервано. ");
  QString reasons;
  for (QString error : std::exchange(FBackupErrors, {})) {
    if (error.startsWith(brokenOff))
      error.remove(0, brokenOff.size());
    reasons += error + crlf;
  }
  TMsgBtnInfoArray buttons;
  buttons.append(MsgButtonTable[mbkNo]);
  buttons.append(MsgButtonTable[mbkYes]);
  return MessageDlgButtons(
             QStringLiteral("Резервну копію БД не створено: якщо модифікація завершиться з "
                            "помилками, базу даних не буде з чого відновити.") +
                 crlf + (reasons.isEmpty() ? QString() : crlf + reasons + crlf) +
                 QStringLiteral("Продовжити модифікацію без резервної копії?"),
             mdtWarning, buttons) == mrYes;
}

void TPatchRunFlow::ShowBackupErrors() {
  for (const QString &error : std::exchange(FBackupErrors, {}))
    showErrorDialog(QStringLiteral("Операцію перервано. ") + crlf + error);
}

void TPatchRunFlow::EndBeforeTheItems(const TRunProgress &Run) {
  // Nothing of the archive ran, so there is nothing to restore: the run ends as one that was
  // refused, and a backup that raised is shown by the application's handler.
  if (Run.Failure) {
    LogCause(ExceptionMessage(Run.Failure));
    EndUnchanged(QStringLiteral("Модифікацію не виконано: базу даних не змінено."), false);
    std::rethrow_exception(Run.Failure);
  }
  EndUnchanged(Run.Unchanged, true);
}

void TPatchRunFlow::EndUnchanged(const QString &Text, bool Show) {
  RunRefused = true;
  // As after a refusal, the run may be started again (once space is freed, say).
  FView.ShowReadyAgain();
  FView.SetStatus(Text);
  if (Show && !Unattended)
    MessageDlgEx(Text, mdtInformation, MsgButtons({mbkOk}));
}

// --- the closing paths --------------------------------------------------------------------------

void TPatchRunFlow::SuccessPath() {
  CallUpdateHandler(ueUpdateSucceeded);
  FView.HideWindow();
  if (!Unattended)
    MessageDlgEx(QStringLiteral("Модифікація успішно виконана"), mdtInformation,
                 MsgButtons({mbkOk}));
  RunState = TRunState::Idle;
  FView.CloseWindow(mrOk);
}

void TPatchRunFlow::FailurePath(const QString &Cause) {
  RunFailed = true;
  QString archiveProblem = SaveCause(Cause);
  CallUpdateHandler(ueBeforeRestore);
  const bool restored = RestoreStage();
  const QString text =
      restored
          ? QStringLiteral("При модифікації виникли помилки!\r\nБазу данних успішно відновлено "
                           "з резервної копії.")
          : QStringLiteral("При модифікації виникли помилки.");
  if (!Unattended)
    showErrorDialog(text);
  FView.SetStatus(text);
  if (restored) {
    // What the run's log said of the database (a folder's mark left, the next run refused)
    // held until the restore: the last word, on the page and in the archive, is what holds now.
    const QString now =
        QStringLiteral("Базу даних повернуто до стану перед цим запуском: зміни запуску, разом із "
                       "позначкою незавершеного встановлення, скасовано, тож наступний запуск "
                       "оновлення не буде відхилено через нього.");
    FView.AddLogLine(now);
    if (archiveProblem.isEmpty() && !Unattended)
      archiveProblem = FLog.TryAdd(QStringLiteral("Restore.txt"), text + crlf + now);
  }
  CallUpdateHandler(ueAfterRestore);
  FView.KeepDetailsOpen();
  if (archiveProblem.isEmpty())
    FView.AddLogLine(QStringLiteral("Для подолання проблеми передайте файл %LOG_FILE% до "
                                    "технічної підтримки.")
                         .replace(QStringLiteral("%LOG_FILE%"), FLog.FileName()));
  else
    FView.AddLogLine(archiveProblem);
}

bool TPatchRunFlow::RestoreStage() {
  bool restored = false;
  try {
    WithProgress([this, &restored] { restored = RestoreOnError && BackupHelper->Restore(); });
  } catch (...) {
    // A restore that raised is told here, once, and the path goes on to its end: the
    // verification library hears of the restore and the user which file to send.
    ShowError(ExceptionMessage(std::current_exception()));
    FView.ShowLogPage();
  }
  return restored;
}

void TPatchRunFlow::LogCause(const QString &Cause) {
  FView.AddLogLine(Cause);
  if (const QString archiveProblem = SaveCause(Cause); !archiveProblem.isEmpty())
    FView.AddLogLine(archiveProblem);
}

QString TPatchRunFlow::SaveCause(const QString &Cause) {
  // The console prints the cause itself, and a log file it was given stays as it was when the
  // run wrote no log of its own.
  if (Unattended)
    return QString();
  // The engine keeps its own account of the errors it met; a cause from outside it (or a run
  // that wrote nothing) is kept beside them.
  if (!Cause.isEmpty() || !QFileInfo::exists(FLog.FileName()))
    return FLog.TryAdd(QStringLiteral("Error.txt"), Cause.isEmpty() ? FView.LogText() : Cause);
  return QString();
}

// --- stopping -----------------------------------------------------------------------------------

bool TPatchRunFlow::StopAsked() const {
  const bool cancelled = ProgressControler() && ProgressControler()->Cancelled;
  return RunState == TRunState::Running && (StopRequested || cancelled);
}

void TPatchRunFlow::RunReached(IRunInterruption::TRunPoint Point) {
  if (Point == IRunInterruption::TRunPoint::Marking) {
    FMarking = true;
    return;
  }
  // The version block committed: the run is done, and a Stop confirmed meanwhile (its statement
  // had ended before the cancel came) changes nothing of it. What is left only closes it.
  if (RunState == TRunState::Running) {
    RunState = TRunState::Finishing;
    StopRequested = false;
    FView.OfferStop(false);
  }
}

QString TPatchRunFlow::Interruption() const {
  return StopAsked() ? QStringLiteral("Модифікацію перервано користувачем") : QString();
}

void TPatchRunFlow::ServeWhileWaiting(TOracleSession &Session) {
  QCoreApplication::processEvents();
  if (!StopAsked())
    return;
  // A cancel request that reached the server between two statements is lost: it is repeated
  // while the run still waits.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (FLastBreakMs < 0 || now - FLastBreakMs >= 500) {
    FLastBreakMs = now;
    Session.BreakExecution();
  }
}

// --- the verification library -------------------------------------------------------------------

bool TPatchRunFlow::CheckData() {
  if (!FParams.IsNeedVerify)
    return true;
  return CallUpdateHandler(ueDataCheck);
}

bool TPatchRunFlow::AskKeepLastVersion() {
  const bool keep = MessageDlgEx(QStringLiteral("Залишити останню встановлену версію?"),
                                 mdtConfirmation, MsgButtons({mbkYes, mbkNo})) == mrYes;
  RestoreOnError = !keep;
  return keep;
}

bool TPatchRunFlow::CallUpdateHandler(TUpdateHandlerEvent Event) {
  if (!FVerifier)
    FVerifier = std::make_unique<TUpdateHandlerCaller>(FTempDir, FParams.IsNeedVerify,
                                                       [this] { return GetConnectionStr(); });
  const bool answer = FVerifier->CallUpdateHandler(Event, false, -1);
  // Each event the verification library was asked about is told, so that a run shows what was
  // checked (the answer decides only before the backup and at a data check).
  if (FParams.IsNeedVerify) {
    const bool decides = Event == ueBeforeBackup || Event == ueDataCheck;
    static const char *const names[] = {
        "перед резервним копіюванням", "після резервного копіювання", "перевірка даних",
        "перед відновленням",          "після відновлення",           "оновлення виконано"};
    const int index = int(Event);
    const QString text =
        QStringLiteral("Верифікація (%1): %2")
            .arg(index >= 0 && index < 6 ? QString::fromUtf8(names[index]) : QString::number(index))
            .arg(!decides ? QStringLiteral("виконано")
                          : (answer ? QStringLiteral("перевірки пройдено") : VerifyRefusedText()));
    FView.TellVerification(text, decides);
  }
  return answer;
}

QString TPatchRunFlow::GetConnectionStr() const {
  return TUpdateHandlerCaller::FormatConnectionStr(FSession->LogonUsername, FSession->LogonPassword,
                                                   FSession->LogonDatabase);
}

// --- free space ---------------------------------------------------------------------------------

bool TPatchRunFlow::IsHaveFreeSpaceForModification(QString &Message) {
  const QString key = GetServerRegKey();
  QString path;
  {
    TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(QStringLiteral("\\") + key))
      path = registry.ReadString(QStringLiteral("PATH"));
  }
  // A machine without the database server's record: told as the store it lacks.
  if (path.isEmpty())
    throw ERegistryException(
        TRegistry::MissingReason(HKEY::HKEY_LOCAL_MACHINE, QStringLiteral("Каталог сервера БД")));
  const QString drive = ServerDrive(path);
  const qint64 bytes = ZipUnpackedSize(FTempDir + QStringLiteral("patch.pdt"));
  // Sizes beyond 32 bits would wrap in the conversion; they are rounded up to whole MB instead.
  const qint64 need = bytes <= qint64(UINT32_MAX) ? qint64(BytesToMBytes(uint32_t(bytes)))
                                                  : (bytes + (1 << 20) - 1) >> 20;
  const qint64 free = GetFreeDiskSpace(drive, 20);
  if (free > need)
    return true;
  Message = QStringLiteral("Не вистачає місця на диску %1 для розпакування файлiв модифiкацiї\r\n"
                           "Необхідно: %2 Mb\r\nДоступно: %3 Mb")
                .arg(drive)
                .arg(need)
                .arg(free);
  return false;
}

QString TPatchRunFlow::ServerDrive(const QString &Path) {
  QString existing = QFileInfo(Path).absoluteFilePath();
  while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
    existing = QFileInfo(existing).absolutePath();
  QString root = QStorageInfo(existing).rootPath();
  if (root.isEmpty())
    root = QStringLiteral("/");
  if (!root.endsWith(QLatin1Char('/')))
    root += QLatin1Char('/');
  return root;
}

// --- closing after the run ----------------------------------------------------------------------

bool TPatchRunFlow::AskSaveBeforeClosing() {
  TMsgBtnInfoArray buttons;
  buttons.append(TMsgButtonInfo{mbkYes, QStringLiteral("&Зберегти"), 'P', 91});
  buttons.append(TMsgButtonInfo{mbkNo, QStringLiteral("&Вихід"), 'D', 92});
  const int answer = MessageDlgButtons(
      QStringLiteral("Увага!\r\nПри модифікації виникли помилки.\r\nПісля виходу з програми журнал "
                     "виконання модифікації буде видалено, тому\r\nрекомендується зберегти файл "
                     "помилки зараз."),
      mdtConfirmation, buttons);
  if (answer == 91)
    return SaveLogAndBackup();
  return answer == 92;
}

bool TPatchRunFlow::SaveLogAndBackup() {
  TSaveDialogRequest request;
  request.Owner = FView.DialogOwner();
  request.InitialDir = QCoreApplication::applicationDirPath();
  request.FileName = QStringLiteral("patch.pdt.out");
  request.Title = QStringLiteral("Збереження файлу помилку");
  QString chosen;
  if (!ExecuteSaveDialog(request, chosen) || !CheckFileForWrite(chosen))
    return false;
  const auto hideSplash = qScopeGuard([] { TProgressHelper::Hide(); });
  TProgressHelper::Show(QStringLiteral("Збереження архівної копії..."));
  QString backupCopy;
  bool backupCopied = false;
  // A failed copy of the backup does not keep the log from being saved; it is told, not hidden.
  const QString backupFailure = CopyBackupBeside(chosen, backupCopy, backupCopied);
  TProgressHelper::SetText(QStringLiteral("Збереження файлу помилки..."));
  QString text;
  try {
    CopyFileReplacing(FLog.FileName(), chosen);
    FView.AddLogLine(QStringLiteral("Файл помилки збережено в %1").arg(chosen));
    if (backupCopied)
      FView.AddLogLine(QStringLiteral("Резервна копія БД збережена в %1").arg(backupCopy));
    if (backupFailure.isEmpty())
      return true;
    // The backup is then only in the temporary folder, which goes with the window: the save
    // does not count, so that closing still insists.
    text = QStringLiteral("Резервну копію БД не збережено в %1: %2\r\nВона є лише в тимчасовому "
                          "каталозі, який буде видалено після виходу з програми.")
               .arg(backupCopy, backupFailure);
  } catch (const EFileError &e) {
    // Told with the system's reason; the chosen file is left as it was.
    text = QStringLiteral("Помилка збереження файлу помилки!\r\nФайл помилки %1 не збережено.")
               .arg(chosen) +
           QStringLiteral("\r\n") + e.Message();
  }
  TProgressHelper::Hide();
  showErrorDialog(text);
  FView.AddLogLine(text);
  return false;
}

QString TPatchRunFlow::CopyBackupBeside(const QString &Chosen, QString &BackupCopy, bool &Copied) {
  BackupCopy = QDir(QFileInfo(Chosen).absolutePath())
                   .filePath(QStringLiteral("Backup_") + FParams.SchemeLogin +
                             FLog.Now().date().toString(ShortDateFormat) + QStringLiteral(".bkp"));
  try {
    Copied = BackupHelper->CopyBackupTo(BackupCopy);
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

// --- IApplicationParams -------------------------------------------------------------------------

void TPatchRunFlow::ShowError(const QString &Text) {
  FView.AddLogLine(Text);
  if (FHoldErrors)
    FBackupErrors << Text;
  else
    showErrorDialog(QStringLiteral("Операцію перервано. ") + crlf + Text);
}

void TPatchRunFlow::AddLog(const QString &Text) { FView.AddLogLine(Text); }

int TPatchRunFlow::AskQuestion(const QString &Text) {
  return MessageDlgEx(Text, mdtConfirmation, MsgButtons({mbkYes, mbkNo}));
}

QString TPatchRunFlow::GetServerRegKey() { return GetInstalledServerKey(); }
