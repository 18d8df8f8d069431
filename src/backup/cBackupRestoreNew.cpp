/*
 * Shared groundwork for backing up and restoring the local database. The base class tests the
 * connection on a private session, finds the server's folder in the registry, stops and starts the
 * database service, and moves the progress bars while archiving. It owns an error collector, a
 * logon-retry counter and a restart controller. The controller is handed the base object itself as
 * the service to restart and to test, so a restart always works on the database described by the
 * DBInfo the subclass has set. A backup or restore is expected to run IsServerInstalled before
 * LockInstance, and CloseApplicationConnection before RestoreApplicationConnection.
 */
#include "cBackupRestoreNew.h"

#include "backup/RestoreRecovery.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "shared/util/uUtilites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

namespace {
// The line break used by every multi-line text that is built here for the log or for error
// messages.
const QString crlf = QStringLiteral("\r\n");
}

// Without a message of its own, the cancel exception carries the standard "operation cancelled"
// text.
EUserCanceled::EUserCanceled() : Exception(QStringLiteral("Операцію відмінено")) {}

QString ExtractFileDrive(const QString &Path) {
  // For example, "/opt/db" gives "/" and "db/x" gives an empty string.
  return Path.startsWith(u'/') ? QStringLiteral("/") : QString();
}

QString SqlPlusProgram() {
  // An environment setting wins over any file lookup, even when the path it names does not exist.
  const QString configured = qEnvironmentVariable("TOVEK_SQLPLUS");
  if (!configured.isEmpty())
    return configured;
  // The folder of the running program can only be asked for once an application object exists;
  // before that, this step is skipped.
  const QString beside = QCoreApplication::instance()
                             ? QCoreApplication::applicationDirPath() + "/tovek-sqlplus"
                             : QString();
  if (!beside.isEmpty() && QFileInfo(beside).isExecutable())
    return beside;
  return QStringLiteral("tovek-sqlplus");
}

// ---------------------------------------------------------------------------------------------

void TcBadArchivHandler::Clear() {
  // FHasErrors is not cleared here, so after Clear a later Report still runs but shows only its
  // heading and any errors added since.
  SkippedFiles.clear();
  NotFoundFiles.clear();
  BadCRCFiles.clear();
  InCompleteNotes.clear();
}

void TcBadArchivHandler::SetArchivFileReference(IArchivFileReference *Reference) {
  FReference = Reference;
}

void TcBadArchivHandler::DoBadCRC(int Index) {
  // Without a reference that can name the entry, the error records only its index.
  BadCRCFiles.append(FReference
                         ? FReference->GetArchivFileName(Index)
                         : QStringLiteral("Помилка в файлі архіву з індексом %1").arg(Index));
  FHasErrors = true;
}

void TcBadArchivHandler::DoInCompleteZip(int Mode) {
  switch (Mode) {
  case 0:
    InCompleteNotes.append(QStringLiteral("Не знайдено всіх файлів архіву"));
    break;
  case 1:
    InCompleteNotes.append(QStringLiteral("Файл архіву неповний"));
    break;
  case 2:
    InCompleteNotes.append(QStringLiteral("Файл архіву має не zip-формат"));
    break;
  default:
    TOVEK_ASSERT(false, QStringLiteral("No such IncopleteZipMode in procedure "
                                       "TDbBackup.DoInCompleteZip"));
  }
  // The flag is set whatever the mode, so any incomplete-archive notice counts as an error for
  // DoArchiveProgress.
  FHasErrors = true;
}

void TcBadArchivHandler::DoSkippingFile(int Reason, const QString &FileName) {
  QString why;
  // Reason codes other than 2 and 3 are all reported as "other error".
  if (Reason == 2)
    why = QStringLiteral(" - помилка при спробі відкрити.");
  else if (Reason == 3)
    why = QStringLiteral(" - помилка при створенні.");
  else
    why = QStringLiteral(" - інша помилка.");
  SkippedFiles.append(FileName + why);
  FHasErrors = true;
}

void TcBadArchivHandler::Report(IApplicationParams *Log) {
  // Nothing is shown when nothing went wrong or when there is no log to show it in.
  if (!FHasErrors || !Log)
    return;
  QString text = QStringLiteral("Помилка при створенні архівного файлу");
  // Each non-empty list is added on its own line after a heading, with its items joined by commas,
  // so the user sees everything in a single error message.
  const auto add = [&text](const QString &Heading, const QStringList &List) {
    if (!List.isEmpty())
      text += Heading + List.join(u',');
  };
  add(crlf + QStringLiteral("Пропущені файли:") + crlf, SkippedFiles);
  add(crlf + QStringLiteral("Не знайдені файли:") + crlf, NotFoundFiles);
  add(crlf + QStringLiteral("Невірна контрольна сума:") + crlf, BadCRCFiles);
  add(crlf + QStringLiteral("Несподіваний кінець файла:") + crlf, InCompleteNotes);
  Log->ShowError(text);
}

// ---------------------------------------------------------------------------------------------

TcDataConnect::TcDataConnect(IManageBaseConnect *Connect) : FConnect(Connect) {
  // With no host connection, the name and password stay empty until a logon request fills them.
  if (Connect) {
    UserName = Connect->GetLogonUser();
    Password = Connect->GetLogonPassword();
  }
}

bool TcDataConnect::RequestLogon() {
  // The count goes up before the check, so 999 requests reach the host and the 1000th one throws.
  ++FRequestCount;
  if (FRequestCount > MaxLogonRequests)
    throw EManyWrongAnswers();
  // The method never returns false: either the host supplies new logon data or an exception ends
  // the caller's retry loop.
  if (FConnect && FConnect->RequestLoginPassword(UserName, Password))
    return true;
  throw EUserRejectQuest();
}

// ---------------------------------------------------------------------------------------------

TServerStartupController::TServerStartupController(IStartupRequestController *Controller,
                                                   IApplicationParams *Params,
                                                   IServiceInfo *ServiceInfo)
    : FController(Controller), FParams(Params), FServiceInfo(ServiceInfo) {}

bool TServerStartupController::Restart(bool &Connected) {
  // If the user refuses, nothing is restarted and the call reports failure.
  if (!FController->AskRestartServer()) {
    Connected = false;
    return false;
  }
  // The results of stop and start are ignored here; only the connection test below decides whether
  // the restart worked.
  FController->RunRestart([this] {
    const QString service = FServiceInfo->GetServiceName();
    NetStopService(service);
    NetStartService(service);
  });
  try {
    Connected = FServiceInfo->TestConnection();
    return true;
  } catch (ESusspectedWaitStartupException &) {
    if (FController->AskWaitForStartup())
      return WaitForStartup(Connected);
    Connected = false;
    // The return value here means "carry on", not "connected"; Connected stays false.
    return FController->AskContinueWithoutConnection();
  } catch (EUnknownServerConnectError &) {
    Connected = false;
    return FController->AskContinueWithoutConnection();
  } catch (ETestConnectException &e) {
    FParams->ShowError(e.Message());
    Connected = false;
    return false;
  }
}

void TServerStartupController::RefreshWaitText() {
  // Elapsed milliseconds are turned into a time of day for display: for example, 75000 ms shows as
  // "00:01:15". Because QTime wraps around at midnight, a wait of more than a day would restart
  // from zero.
  const QTime elapsed = QTime(0, 0).addMSecs(int(Clock() - FStartMsecs));
  FController->SetWaitText(
      QStringLiteral("Перевірка підключення триває %1...").arg(elapsed.toString("HH:mm:ss")));
}

bool TServerStartupController::WaitForStartup(bool &Connected) {
  // A controller that never runs the step must not hand back an earlier wait's outcome.
  FConnected = false;
  FFinished = false;
  FStartMsecs = Clock();
  FController->BeginWait();
  // An error the wait does not handle passes to the caller, but the wait display is closed.
  const auto endWait = qScopeGuard([Controller = FController] { Controller->EndWait(); });
  RefreshWaitText();
  FController->RunWait([this] { WaitStep(); });
  // Both values come from the last WaitStep run. After a cancel, or after an error that was shown,
  // both are false, so Restart returns false.
  Connected = FConnected;
  return FFinished;
}

void TServerStartupController::WaitStep() {
  // Both flags are reset so that a step stopped by a cancel reports neither a connection nor a
  // finish.
  FConnected = false;
  FFinished = false;
  while (!FController->IsWaitCanceled()) {
    RefreshWaitText();
    try {
      FServiceInfo->TestConnection();
      FConnected = true;
      FFinished = true;
      return;
    } catch (ESusspectedWaitStartupException &) {
      // The server is still on its way up, so the step pauses briefly and tries again until the
      // user cancels.
      QThread::msleep(100);
    } catch (ETestConnectException &e) {
      // Any other connection error ends the wait, with both flags left false.
      FParams->ShowError(e.Message());
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------

TcBaseBackupRestore::TcBaseBackupRestore(IShowProgress *Progress,
                                         std::shared_ptr<IManageBaseConnect> Connect,
                                         IApplicationParams *Params,
                                         std::shared_ptr<IStartupRequestController> Controller)
    : FConnect(std::move(Connect)), FParams(Params), FController(std::move(Controller)) {
  TOVEK_ASSERT(FConnect != nullptr, QStringLiteral("TcBaseBackupRestore: Connect"));
  TOVEK_ASSERT(FParams != nullptr, QStringLiteral("TcBaseBackupRestore: Params"));
  TOVEK_ASSERT(FController != nullptr, QStringLiteral("TcBaseBackupRestore: Controller"));
  // The controller tests and restarts through this object's IServiceInfo, so GetServiceName needs
  // FDBInfo to be set before any restart.
  FStartupController = std::make_unique<TServerStartupController>(
      FController.get(), FParams, static_cast<IServiceInfo *>(this));
  if (!Progress)
    FOwnedProgress = std::make_unique<TcNullIShowProgressImp>();
  // FProgress is never null from here on: it points to either the caller's progress or the owned
  // null one.
  FProgress = Progress ? Progress : FOwnedProgress.get();
  FDataConnect = std::make_unique<TcDataConnect>(FConnect.get());
  FServerRegKey = FParams->GetServerRegKey();
  TOVEK_ASSERT(!FServerRegKey.isEmpty(), QStringLiteral("TcBaseBackupRestore: ServerRegKey"));
}

TcBaseBackupRestore::~TcBaseBackupRestore() = default;

void *TcBaseBackupRestore::GetInterface(const QString &IID) {
  // Interface ids are compared case-insensitively; any other id is answered by the base class.
  if (IID.compare(QLatin1String(IServiceInfo::IID), Qt::CaseInsensitive) == 0)
    return static_cast<IServiceInfo *>(this);
  return TcNullInterfacedObject::GetInterface(IID);
}

QString TcBaseBackupRestore::GetServiceName() {
  TOVEK_ASSERT(FDBInfo && !FDBInfo->SID.isEmpty(),
               QStringLiteral("TcBaseBackupRestore.GetServiceName: SID"));
  // For example, the SID "ORCL" gives the service name "OracleServiceORCL".
  return QStringLiteral("OracleService%1").arg(FDBInfo->SID);
}

bool TcBaseBackupRestore::IsServerInstalled() {
  // The path is cleared first, so a missing key or value leaves ServerPath empty and the result
  // false.
  FServerPath.clear();
  if (!FRegistry)
    FRegistry = std::make_unique<TRegistry>(HKEY::HKEY_LOCAL_MACHINE);
  // A leading backslash is added when it is missing, so "Software\X" is opened as "\Software\X".
  const QString key =
      FServerRegKey.startsWith(u'\\') ? FServerRegKey : QStringLiteral("\\") + FServerRegKey;
  if (FRegistry->OpenKeyReadOnly(key)) {
    if (FRegistry->ValueExists(QStringLiteral("PATH")))
      FServerPath = FRegistry->ReadString(QStringLiteral("PATH")).trimmed();
    FRegistry->CloseKey();
  }
  // A PATH that names no existing folder counts as not installed, even though ServerPath keeps the
  // text.
  return !FServerPath.isEmpty() && QFileInfo(FServerPath).isDir();
}

TOracleSession *TcBaseBackupRestore::GetSession(bool AConnect) {
  TOVEK_ASSERT(FConnect != nullptr, QStringLiteral("TcBaseBackupRestore.GetSession: Connect"));
  if (!FSession)
    FSession = std::make_unique<TOracleSession>();
  if (!AConnect || FSession->Connected())
    return FSession.get();
  for (;;) {
    // The logon data is reset whenever the session targets a named database or holds a different
    // user or password, so every attempt uses the latest data from TcDataConnect.
    if (!FSession->LogonDatabase.isEmpty() ||
        FSession->LogonUsername.compare(FDataConnect->UserName, Qt::CaseInsensitive) != 0 ||
        FSession->LogonPassword != FDataConnect->Password) {
      FSession->LogonDatabase.clear();
      FSession->LogonUsername = FDataConnect->UserName;
      FSession->LogonPassword = FDataConnect->Password;
    }
    try {
      FSession->LogOn();
      return FSession.get();
    } catch (EOracleError &e) {
      // A wrong logon asks the user again. The loop only ends when a logon succeeds or when
      // RequestLogon throws after a refusal or too many attempts.
      if (e.ErrorCode() == oraInvalidLogon) {
        FDataConnect->RequestLogon();
        continue;
      }
      // This mapping is what lets Restart tell "still starting" apart from other connection
      // errors.
      if (e.ErrorCode() == oraStartingOrStopping)
        throw ESusspectedWaitStartupException(e);
      throw EUnknownServerConnectError(e);
    }
  }
}

bool TcBaseBackupRestore::TestConnection() {
  GetSession(true);
  // The probe logs off at once, so no session stays open on the database that is about to be
  // stopped or restored.
  FSession->LogOff();
  return true;
}

void TcBaseBackupRestore::CloseApplicationConnection() {
  if (!FConnect)
    return;
  // The earlier state is remembered so that RestoreApplicationConnection reconnects only a
  // connection that was open before.
  FWasConnected = FConnect->IsConnected();
  if (FWasConnected)
    FConnect->Disconnect();
  TOVEK_ASSERT(!FConnect->IsConnected(),
               QStringLiteral("TcBaseBackupRestore.CloseApplicationConnection"));
}

void TcBaseBackupRestore::RestoreApplicationConnection() {
  if (FWasConnected && FConnect)
    FConnect->Connect();
  // The flag is cleared so that a second call does not reconnect again.
  FWasConnected = false;
}

bool TcBaseBackupRestore::StopServer() {
  // The failure reason is read right after the stop request, before any later service call can
  // replace it.
  const QString service = GetServiceName();
  QString reason;
  if (CheckServiceState(service, SERVICE_CAN_STOP)) {
    // The exit status of the stop request itself is not what counts: the state afterwards is.
    if (!NetStopService(service))
      reason = ServiceControl().LastReason();
  }
  // Not running, or stopped just now: only a service that may be started again is at rest. A
  // pending state, or one that cannot be told, may well leave the files in use.
  if (!CheckServiceState(service, SERVICE_CAN_START)) {
    FParams->ShowError(QStringLiteral("Операцію перервано. Сервер не вдалося зупинити"));
    // Why, in the service's own words (a full disk while it packed its files, say).
    if (!reason.isEmpty())
      FParams->ShowError(QStringLiteral("Служба сервера повідомила: ") + reason);
    // A stop that did not finish leaves the database unusable: it is brought back, so that a
    // failed stop leaves the service running as it found it.
    TServiceState state = TServiceState::ssRunning;
    unsigned ignored = 0;
    if (ServiceControl().QueryState(service, state, ignored) &&
        state == TServiceState::ssStopPending)
      StartServer();
    return false;
  }
  return true;
}

bool TcBaseBackupRestore::StartServer() {
  const QString service = GetServiceName();
  unsigned errorCode = 0;
  bool result;
  // A stopped service is started. An errorCode other than zero means the state could not be read
  // at all, and any other state is judged by the branch below.
  if (CheckServiceState(service, SERVICE_CAN_START, &errorCode)) {
    result = NetStartService(service);
    if (!result) {
      const QString reason = ServiceControl().LastReason();
      FParams->ShowError(QStringLiteral("Не вдалося запустити сервер БД"));
      // Why, in the service's own words (a limit of the caller's that the server cannot start
      // under, say): not the archive's fault, and the user must be told so.
      if (!reason.isEmpty())
        FParams->ShowError(QStringLiteral("Служба сервера повідомила: ") + reason);
    }
  } else if (errorCode != 0) {
    result = false; // no such service, or its state cannot be told: nothing to report
  } else {
    // Running or on its way up counts as started; on its way to a pause it does not. A stop that
    // did not finish is driven to running: nothing else will end it.
    TServiceState state = TServiceState::ssStopped;
    unsigned ignored = 0;
    result = ServiceControl().QueryState(service, state, ignored);
    if (result && state == TServiceState::ssStopPending)
      result = ServiceControl().Start(service, ignored);
    else
      result =
          result && (state == TServiceState::ssRunning || state == TServiceState::ssStartPending ||
                     state == TServiceState::ssContinuePending);
    if (!result)
      FParams->ShowError(QStringLiteral("Не вдалося запустити сервер БД"));
  }
  if (result)
    FParams->AddLog(QStringLiteral("Запуск серверу БД виконано успішно"));
  return result;
}

bool TcBaseBackupRestore::TestArchive() {
  try {
    // FArchiveValid holds the test's verdict; the return value only says whether the test ran to
    // the end without being cancelled.
    FArchiveValid = CheckArchive();
    return true;
  } catch (EUserCanceled &) {
    FParams->AddLog(QStringLiteral("Операцію перервано користувачем."));
    AbortArchiving();
    return false;
  }
}

bool TcBaseBackupRestore::LockInstance() {
  // The lock is taken on the folder found by IsServerInstalled. When it is refused, the pointer is
  // reset, so UnlockInstance has nothing to release.
  FInstanceLock = std::make_unique<TInstanceLock>(FServerPath);
  if (FInstanceLock->Held())
    return true;
  FInstanceLock.reset();
  FParams->ShowError(InstanceBusyText());
  return false;
}

// Destroying the lock object is what releases the lock.
void TcBaseBackupRestore::UnlockInstance() { FInstanceLock.reset(); }

bool TcBaseBackupRestore::IsSqlPlusAvailable() {
  // The tool counts as available if it can be started at all; its exit status is not checked.
  TChildProcess process({SqlPlusProgram(), QStringLiteral("/nolog"), QStringLiteral("exit")});
  if (!process.Start())
    return false;
  // The wait has no time limit, so a tool that never exits blocks this call.
  process.WaitFor(-1);
  return true;
}

QString TcBaseBackupRestore::GetDBInfoText() const {
  TOVEK_ASSERT(FDBInfo != nullptr, QStringLiteral("TcBaseBackupRestore.GetDBInfoText: DBInfo"));
  QStringList files;
  for (const QString &path : FDBInfo->FilePaths)
    files.append(path.contains(u' ') ? u'"' + path + u'"' : path);
  return QStringLiteral("Версія oracle: %1 (%2)")
             .arg(FDBInfo->OraVersion,
                  FDBInfo->IsXE ? QStringLiteral("XE") : QStringLiteral("SE")) +
         crlf + QStringLiteral("Oracle sid: ") + FDBInfo->SID + crlf +
         QStringLiteral("Oracle home: ") + FDBInfo->OracleHome + crlf +
         QStringLiteral("Localhost: ") + FDBInfo->Localhost + crlf +
         QStringLiteral("Init.ora файл: ") + FDBInfo->GetInitFileName() + crlf +
         QStringLiteral("Файл паролів: ") + FDBInfo->GetPwdFileName() + crlf +
         QStringLiteral("Файли БД: ") + files.join(u',');
}

QString TcBaseBackupRestore::GetArchivInfoText() const {
  const QString indent = QStringLiteral("     ");
  const QStringList lines = {
      QStringLiteral("Назва архіву: ") + FArchiveName,
      QStringLiteral("Сервер: ") + Localhost(),
      QStringLiteral("Диск: ") + Drive(),
      QStringLiteral("Розмір: ") + QString::number(FSize / 6 + 1) + QStringLiteral(" (Mb)"),
      QStringLiteral("Дата створення копії: ") + FDate,
      QStringLiteral("Час створення копії: ") + FTime,
      QStringLiteral("Версія програми: ") + FVersion,
      QStringLiteral("Коментар: ") + FComment,
  };
  QStringList indented;
  // Every line is indented by five spaces, and lines are joined by CRLF with no line break after
  // the last one.
  for (const QString &line : lines)
    indented.append(indent + line);
  return indented.join(crlf);
}

QString TcBaseBackupRestore::Localhost() const { return FDBInfo ? FDBInfo->Localhost : QString(); }
QString TcBaseBackupRestore::OraVersion() const {
  return FDBInfo ? FDBInfo->OraVersion : QString();
}
bool TcBaseBackupRestore::IsXE() const { return FDBInfo && FDBInfo->IsXE; }
QString TcBaseBackupRestore::Drive() const {
  return FDBInfo ? ExtractFileDrive(FDBInfo->OracleHome) : QString();
}

bool TcBaseBackupRestore::IsArchiveVersionSupported(const QString &OraVersion, bool IsXE) const {
  static const int supportedMajors[] = {10};
  if (!FDBInfo || IsXE != FDBInfo->IsXE)
    return false;
  // Only the number before a "." is a major version: a text without one is no version.
  bool ok = false;
  int major = OraVersion.section(u'.', 0, 0).toInt(&ok);
  if (!ok || !OraVersion.contains(u'.'))
    major = -1;
  for (int supported : supportedMajors)
    if (major == supported)
      return true;
  return false;
}

int TcBaseBackupRestore::BytesToMBytesCeil(int64_t N) {
  const int64_t mb = 1024 * 1024;
  // Rounds up to whole megabytes: 1048576 bytes gives 1, 1048577 gives 2, and 0 gives 0.
  return int(N / mb + (N % mb != 0 ? 1 : 0));
}

void TcBaseBackupRestore::DoArchiveProgress(int Percent) {
  // Cancelling is checked first, so it takes priority over gathered errors and over an external
  // handler.
  if (FProgress->IsCanceled())
    throw EUserCanceled();
  if (FBadArchiveHandler.HasErrors()) {
    // Once an archive error has been recorded, each later progress event calls AbortArchiving
    // again and the bars no longer move.
    AbortArchiving();
  } else if (ExternalProgress) {
    ExternalProgress(Percent);
  } else {
    FProgress->SetDetailPosition(GetDetailPosition(FStage, Percent));
    FProgress->SetTotalPosition(GetTotalPosition(FStage, Percent));
    // Handling pending events keeps the interface responsive and lets a cancel click be noticed on
    // the next progress event.
    QCoreApplication::processEvents();
  }
}
