#include "cDBBackup.h"

#include "backup/BackupUnZip.h"
#include "backup/BackupZip.h"
#include "doa/OracleQuery.h"
#include "doa/OracleSession.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/WaitHook.h"
#include "shared/lib/uFileVersionInfo.h"
#include "shared/util/uUtilites.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
const QString crlf = QStringLiteral("\r\n");
const QString infoSection = QStringLiteral("BackUpInfo");

// The stages of a backup, as the progress positions know them.
enum : int { stInit = 0, stArchiving = 1, stCheck = 2, stRestart = 4 };

// The private folders of a backup: the description's under TEMP, the archive's beside it.
const QString infoDirPrefix = QStringLiteral("tovek-backup-");
const QString workDirPrefix = QStringLiteral(".tovek-backup-");

// BytesToMBytes over 64-bit sizes: database files may exceed 4 GB.
qint64 bytesToMBytes(qint64 N) {
  const auto toK = [](qint64 n) { return n <= 0 ? 0 : (n + 4095) >> 10; };
  return toK(toK(N));
}

QString programFileVersion() {
  TFileVersionInfo info;
  try {
    if (GetAppVersionInfo(info))
      return info.FileVersion;
  } catch (EConvertError &) {
    // A malformed version record is no reason to refuse a backup: the text stays empty.
  }
  return QString();
}
} // namespace

TcDBBackup::TcDBBackup(IShowProgress *Progress, std::shared_ptr<IManageBaseConnect> Connect,
                       IApplicationParams *Params,
                       std::shared_ptr<IStartupRequestController> Controller)
    : TcBaseBackupRestore(Progress, std::move(Connect), Params, std::move(Controller)) {}

TcDBBackup::~TcDBBackup() = default;

bool TcDBBackup::CheckArchivName(const QString &Name) {
  if (!QFileInfo::exists(Name))
    return true;
  return FParams->AskQuestion(QStringLiteral("Вказаний файл вже існує. Замінити?")) == 6;
}

QString TcDBBackup::GetArchivFileName(int Index) {
  if (FUnZip && FUnZip->IsOpen() && Index >= 0 && Index < FUnZip->Count())
    return FUnZip->FullName(Index);
  return QStringLiteral("Помилка в файлі архіву з індексом %1").arg(Index);
}

int TcDBBackup::GetTotalPosition(int Stage, int Percent) {
  switch (Stage) {
  case stInit:
    return 0;
  case stArchiving:
    return Percent * 70 / 100 + 5;
  case stCheck:
    return Percent * 20 / 100 + 75;
  case stRestart:
    return 95;
  default:
    TOVEK_ASSERT(false, QStringLiteral("Розробнику, не могли потрапити в case-else"));
    return 50;
  }
}

int TcDBBackup::GetDetailPosition(int, int Percent) { return Percent; }

void TcDBBackup::AbortArchiving() {
  FArchiveValid = false;
  if (FZip)
    FZip->CancelTheOperation();
  if (FUnZip)
    FUnZip->CancelTheOperation();
}

bool TcDBBackup::CheckArchive() {
  FUnZip = std::make_unique<TVCLUnZip>();
  FUnZip->OnBadCRC = [this](int Index) { FBadArchiveHandler.DoBadCRC(Index); };
  FUnZip->OnInCompleteZip = [this](int Mode) { FBadArchiveHandler.DoInCompleteZip(Mode); };
  FUnZip->OnTotalPercentDone = [this](int Percent) { DoArchiveProgress(Percent); };
  FUnZip->SetZipName(FWorkDir ? WorkArchiveName() : FArchiveName);
  try {
    FUnZip->ReadZip();
  } catch (EBackupZipError &) {
    // The reader has told the error collector why; an unreadable archive is simply not valid.
    return false;
  }
  return FUnZip->TestAll(); // false too when the test was cancelled
}

QDateTime TcDBBackup::Now() const { return QDateTime::currentDateTime(); }

qint64 TcDBBackup::GetArchiveFreeSpace() const {
  return GetFreeDiskSpace(QFileInfo(FArchiveName).absolutePath(), 20);
}

bool TcDBBackup::IsCheckNeedFreeSpace() {
  TOVEK_ASSERT(FSize > 0,
               QStringLiteral("TcDBBackup.IsCheckNeedFreeSpace: Размер архива <= 0") + crlf);
  const qint64 free = GetArchiveFreeSpace();
  // The archive is expected at a sixth of the files, and it takes twice that: packing the files
  // writes it once, and adding the description writes it anew beside the first before that one
  // goes. Measured on the instance stand-in with the application's objects: 46.6 MB of files
  // (109 MB as counted here, each file rounded up) packed into 6.7 MB, so the backup took
  // 13.4 MB at its peak; data that packs less well fills the sixth, and then twice it.
  const qint64 needed = qint64(FSize) * 2 / 6;
  if (free > needed)
    return true;
  FParams->ShowError(QStringLiteral("Не вистачає місця на диску для створення файлу копії") + crlf +
                     QStringLiteral("Необхідно: ") + QString::number(needed + 1) +
                     QStringLiteral("Mb") + crlf + QStringLiteral("Доступно: ") +
                     QString::number(free) + QStringLiteral("Mb"));
  return false;
}

bool TcDBBackup::IsPrepare(const QString &ArchiveName, const QString &Comment) {
  bool result = false;
  FPrepared = false;
  FParams->AddLog(QStringLiteral("Підготовка до резервного копіювання..."));
  UnlockInstance();
  const auto closing = qScopeGuard([&] {
    if (result) {
      FParams->AddLog(QStringLiteral("Підготовка до резервного копіювання успішно "
                                     "завершена"));
    } else {
      UnlockInstance(); // held from a prepared backup until its end
      FParams->ShowError(
          QStringLiteral("Підготовка до резервного копіювання завершена з помилками"));
    }
  });

  TOVEK_ASSERT(!ArchiveName.isEmpty(), QStringLiteral("Розробнику, файл повинен був бути вибраний "
                                                      "ще до виклику PrepareBackUpDatabase"));
  FArchiveName = ArchiveName;
  // What a backup that was killed left behind: its description and its unfinished archive.
  TBackupWorkDir::RemoveAbandoned(GetTempDir(false), infoDirPrefix);
  TBackupWorkDir::RemoveAbandoned(QFileInfo(FArchiveName).absolutePath(), workDirPrefix);

  if (!ConnectStep())
    return false;

  FDBInfo.reset();
  FDBInfo = std::make_unique<TcLiveDBInformation>(FParams, GetSession(true));

  FParams->AddLog(QStringLiteral("Інформація про БД:") + crlf + GetDBInfoText());

  FParams->AddLog(QStringLiteral("Перевірка табличних просторів поза файлами БД"));
  const QString outside = TablespacesOutsideText();
  if (!outside.isEmpty()) {
    FParams->ShowError(outside);
    return false;
  }

  if (!SpaceStep())
    return false;
  ArchiverStep(Comment);

  FPrepared = true;
  if (FSession)
    FSession->LogOff();
  result = true;
  return true;
}

bool TcDBBackup::ConnectStep() {
  FParams->AddLog(QStringLiteral("Перевірка, чи встановлений сервер Oracle"));
  if (!IsServerInstalled()) {
    FParams->ShowError(QStringLiteral("На даному компьютері не встановлений сервер Oracle"));
    return false;
  }
  FParams->AddLog(QStringLiteral("Сервер знайдено за шляхом: ") + crlf + FServerPath);
  // Before the database is asked anything: another backup or restore may have stopped it.
  if (!LockInstance())
    return false;

  FParams->AddLog(QStringLiteral("Перевірка можливості підключення до серверу"));
  bool connected = false;
  try {
    connected = TestConnection();
  } catch (EMustntQuest &e) {
    FParams->ShowError(e.Message());
    return false;
  } catch (EManyWrongAnswers &e) {
    FParams->ShowError(e.Message());
    return false;
  } catch (EUserRejectQuest &e) {
    FParams->ShowError(e.Message());
    return false;
  }
  if (!connected) {
    FParams->ShowError(QStringLiteral("Неможливо приєднатися до сервера Oracle"));
    return false;
  }
  FParams->AddLog(QStringLiteral("Перевірка можливості підключення до серверу пройдена успішна"));
  return true;
}

bool TcDBBackup::SpaceStep() {
  FParams->AddLog(QStringLiteral("Перевірка наяності необхідного місця на диску"));
  TOVEK_ASSERT(!FDBInfo->FilePaths.isEmpty(), QStringLiteral("TcDBBackup.IsPrepare: FilePaths"));
  for (const QString &path : FDBInfo->FilePaths)
    TOVEK_ASSERT(QFileInfo(path).isFile(),
                 QStringLiteral("TcDBBackup.IsPrepare: файл не існує ") + path);
  // A first estimate: the files of a running server may grow before it stops, so the size is
  // measured again once it has stopped.
  FSize = int(MeasureDatabaseFiles());

  if (!IsCheckNeedFreeSpace()) {
    FParams->ShowError(QStringLiteral("На жорсткому диску %1 недостатньо місця")
                           .arg(QFileInfo(FArchiveName).absolutePath()) +
                       crlf + QStringLiteral("для створення архівної копії БД"));
    return false;
  }
  return true;
}

void TcDBBackup::ArchiverStep(const QString &Comment) {
  if (!FZip)
    FZip = std::make_unique<TVCLZip>();
  FZip->SetZipName(FArchiveName);
  // One reading of the clock, so that a backup begun at midnight has the date of its time.
  const QDateTime now = Now();
  FDate = now.date().toString(ShortDateFormat);
  FTime = now.time().toString(LongTimeFormat);
  FVersion = programFileVersion();
  FComment = Comment;
}

QString TcDBBackup::TablespacesOutsideText() {
  // A tablespace made with its own location keeps its files outside the instance's files: only
  // its link is archived, and a restore would put back a catalog that its files no longer match.
  TOracleSession *session = GetSession(true);
  // The private session is closed between the steps, as the database's description leaves it.
  const auto logOff = qScopeGuard([session] { session->LogOff(); });
  TOracleQuery query(session);
  query.SetSQL(QStringLiteral("select upper(spcname), pg_tablespace_location(oid) from "
                              "pg_tablespace where pg_tablespace_location(oid) <> '' order by 1"));
  query.Execute();
  QStringList lines;
  for (; !query.Eof(); query.Next())
    lines.append(QStringLiteral("%1: %2").arg(query.Field(0).toString(),
                                              QDir::toNativeSeparators(query.Field(1).toString())));
  query.Close();
  if (lines.isEmpty())
    return QString();
  return QStringLiteral("Резервну копію БД створити неможливо: табличні простори розміщені поза "
                        "файлами БД, і резервна копія не містила б їх даних:") +
         crlf + lines.join(crlf) + crlf +
         QStringLiteral("Відновлення з такої копії пошкодило б БД.");
}

qint64 TcDBBackup::MeasureDatabaseFiles() const {
  qint64 size = 0;
  for (const QString &path : FDBInfo->FilePaths)
    size += bytesToMBytes(QFileInfo(path).size());
  return size;
}

QString TcDBBackup::ArchivInformationFileName() {
  if (!FInfoDir)
    FInfoDir = std::make_unique<TBackupWorkDir>(GetTempDir(false), infoDirPrefix);
  return FInfoDir->FilePath(QStringLiteral("backup.inf"));
}

QString TcDBBackup::WorkArchiveName() const {
  return FWorkDir->FilePath(QFileInfo(FArchiveName).fileName());
}

void TcDBBackup::SaveArchivInformation() {
  const QString fileName = ArchivInformationFileName();
  FIniFile.reset();
  QFile::remove(fileName);
  FIniFile = std::make_unique<TIniFile>(fileName);
  TOVEK_ASSERT(!FServerPath.isEmpty(),
               QStringLiteral("TcDBBackup.SaveArchivInformation: не указан путь к серверу") + crlf);
  TOVEK_ASSERT(FDBInfo != nullptr, QStringLiteral("TcDBBackup.SaveArchivInformation: DBInfo"));
  // Each write replaces the file whole and syncs it: a window waiting for the description
  // answers between them.
  const auto write = [&ini = *FIniFile](const QString &Section, const QString &Key,
                                        const QString &Value) {
    ini.WriteString(Section, Key, Value);
    ServeWaitHook();
  };
  write(infoSection, QStringLiteral("Date"), FDate);
  write(infoSection, QStringLiteral("Time"), FTime);
  write(infoSection, QStringLiteral("Drive"), Drive());
  write(infoSection, QStringLiteral("Size(MByte)"), QString::number(FSize));
  // A description file holds one line per key: a comment typed on several lines is kept on one,
  // rather than failing the backup while the database service is stopped.
  QString comment = FComment;
  comment.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  comment.replace(u'\r', u' ');
  comment.replace(u'\n', u' ');
  write(infoSection, QStringLiteral("Comment"), comment);
  write(infoSection, QStringLiteral("Localhost"), FDBInfo->Localhost);
  write(infoSection, QStringLiteral("Version"), FVersion);
  write(infoSection, QStringLiteral("OraVersion"), FDBInfo->OraVersion);
  write(infoSection, QStringLiteral("IsOraXE"),
        FDBInfo->IsXE ? QStringLiteral("-1") : QStringLiteral("0"));
  write(infoSection, QStringLiteral("OracleHome"), FDBInfo->OracleHome);
  write(infoSection, QStringLiteral("OracleSID"), FDBInfo->SID);
  for (const TDBFile &file : FDBInfo->FileList) {
    const QString folder = file.DescribedFolder();
    TOVEK_ASSERT(!file.Name.isEmpty() && !folder.isEmpty() && file.Group >= 0,
                 QStringLiteral("TcDBBackup.SaveArchivInformation: %1=%2,%3")
                     .arg(file.Name, file.Folder)
                     .arg(file.Group));
    write(QString::number(file.Group), file.Name, folder);
  }
}

bool TcDBBackup::PackArchive(QString &Reason) {
  Reason.clear();
  FZip->SetZipName(WorkArchiveName());
  // Why a packing that wrote nothing failed: the user's cancel says nothing more, errors
  // gathered from the files are reported by the error collector, anything else is libzip's.
  const auto failed = [this, &Reason] {
    if (FZip->Cancelled() || FBadArchiveHandler.HasErrors())
      return false;
    Reason = QStringLiteral("Не вдалося записати архів \"%1\": %2")
                 .arg(QDir::toNativeSeparators(FArchiveName),
                      FZip->ErrorText().isEmpty() ? QStringLiteral("жодного файлу не додано")
                                                  : FZip->ErrorText());
    return false;
  };
  FZip->FilesList = FDBInfo->FilePaths;
  FZip->StorePaths = true;
  int packed = 0;
  try {
    packed = FZip->Zip(false);
  } catch (EUserCanceled &) {
    return false; // the archive is left unfinished in the work folder, which goes with it
  }
  if (packed == 0)
    return failed();
  FZip->FilesList = {ArchivInformationFileName()};
  FZip->StorePaths = false;
  // A cancel, or errors gathered meanwhile, may just as well end this second packing: it fails
  // the archiving like the first, rather than escaping as an error of its own.
  int added = 0;
  try {
    added = FZip->Zip(true);
  } catch (EUserCanceled &) {
    return false;
  }
  if (added == 0)
    return failed();
  TOVEK_ASSERT(added == 1, QStringLiteral("Настроечные файлы не добавлены в архив") + crlf);
  return true;
}

bool TcDBBackup::PublishArchive() {
  // The user agreed to replace a file of that name when choosing it.
  const QByteArray from = QFile::encodeName(WorkArchiveName());
  const QByteArray to = QFile::encodeName(FArchiveName);
  if (rename(from.constData(), to.constData()) == 0)
    return true;
  FParams->ShowError(
      QStringLiteral("Не вдалося записати архів \"%1\": %2")
          .arg(QDir::toNativeSeparators(FArchiveName), QString::fromLocal8Bit(strerror(errno))));
  return false;
}

bool TcDBBackup::IsExecute() {
  TOVEK_ASSERT(FPrepared, QStringLiteral("TcDBBackup.IsExecute визываем только после "
                                         "TcDBBackup.IsPrepare") +
                              crlf);
  FProgress->Init(QStringLiteral("Створення резервної копії; сумарно"), QString());
  FParams->AddLog(QStringLiteral("Розпочинається процес створення резервної копії"));
  bool succeeded = false;
  try {
    succeeded = RunStages();
  } catch (...) {
    // An unfinished archive goes with the work folder.
    FUnZip.reset();
    ReportExecuteOutcome(false);
    throw;
  }
  ReportExecuteOutcome(succeeded);
  return succeeded;
}

void TcDBBackup::ReportExecuteOutcome(bool Succeeded) {
  FWorkDir.reset();
  UnlockInstance();
  FProgress->Done();
  if (Succeeded)
    FParams->AddLog(QStringLiteral("Створення резервної копії успішно завершено.") + crlf +
                    QStringLiteral("Інформація про архів: ") + crlf + GetArchivInfoText());
  else
    FParams->ShowError(QStringLiteral("Під час створення резервної копії відбулись помилки"));
}

bool TcDBBackup::RunStages() {
  if (!InitialiseStage() || !StopServerStage())
    return false; // the service runs on as it was
  bool archived = false;
  try {
    archived = ArchiveStage();
    BeginRestartStage();
  } catch (...) {
    // Never leave the database down behind an unexpected failure; an unfinished archive goes
    // with the work folder.
    FUnZip.reset();
    FWorkDir.reset();
    StartServer();
    RestoreApplicationConnection();
    throw;
  }
  return RestartStage() && archived;
}

bool TcDBBackup::InitialiseStage() {
  FStage = stInit;
  FProgress->SetTotalProgress(0, 100, 0);
  FProgress->SetDetailTitle(QStringLiteral("Ініціалізація"));
  FProgress->SetDetailProgress(0, 100, 50);
  // The archive's work folder is made while the database still runs: a folder that cannot be
  // written ends the backup before the service is touched.
  FWorkDir.reset();
  try {
    FWorkDir =
        std::make_unique<TBackupWorkDir>(QFileInfo(FArchiveName).absolutePath(), workDirPrefix);
  } catch (const EFileError &e) {
    FParams->ShowError(e.Message());
    return false;
  }
  CloseApplicationConnection();
  FProgress->SetDetailProgress(0, 100, 50);
  return true;
}

bool TcDBBackup::StopServerStage() {
  FProgress->SetDetailTitle(QStringLiteral("Зупинка сервера"));
  FParams->AddLog(QStringLiteral("Зупинка сервера"));
  if (StopServer())
    return true;
  // The service still runs: the application may have its connection back.
  RestoreApplicationConnection();
  return false;
}

bool TcDBBackup::ArchiveStage() {
  // The files now at rest are what is archived: their size is what the archive needs and what
  // its description records.
  FSize = int(MeasureDatabaseFiles());
  const bool archived = IsCheckNeedFreeSpace() && WriteArchive();
  // An archive that is not valid never took its name: it goes with the work folder.
  FWorkDir.reset();
  return archived;
}

bool TcDBBackup::WriteArchive() {
  PrepareArchiver();
  bool written = PackStage() && CheckArchiveStage();
  FUnZip.reset(); // the archive is closed before it is moved or deleted
  if (FArchiveValid && !PublishArchive()) {
    FArchiveValid = false;
    written = false;
  }
  return written;
}

void TcDBBackup::PrepareArchiver() {
  FParams->AddLog(QStringLiteral("Генерація файлу параметрів архіву"));
  SaveArchivInformation();

  FParams->AddLog(QStringLiteral("Налаштування параметрів архіватора"));
  if (!FZip)
    FZip = std::make_unique<TVCLZip>();
  FBadArchiveHandler.Clear();
  FBadArchiveHandler.SetArchivFileReference(this);
  FZip->OnSkippingFile = [this](int Reason, const QString &FileName) {
    FBadArchiveHandler.DoSkippingFile(Reason, FileName);
  };
  FZip->OnTotalPercentDone = [this](int Percent) { DoArchiveProgress(Percent); };

  FProgress->SetTotalProgress(0, 100, 5);
  QThread::msleep(100);
  QCoreApplication::processEvents();
}

bool TcDBBackup::PackStage() {
  FProgress->SetDetailTitle(QStringLiteral("Архівація"));
  FParams->AddLog(QStringLiteral("Архівація"));
  FStage = stArchiving;
  FProgress->SetDetailProgress(0, 100, 0);
  FArchiveValid = false;
  QString reason;
  if (PackArchive(reason))
    return true;
  if (reason.isEmpty()) {
    FProgress->SetTotalTitle(QStringLiteral("Операцію відмінено"));
    FParams->AddLog(QStringLiteral("Операцію відмінено"));
  } else {
    FProgress->SetTotalTitle(QStringLiteral("Операцію перервано. "));
    FParams->ShowError(reason);
  }
  FProgress->SetDetailTitle(QStringLiteral("Дочекайтесь відновлення роботи сервера."));
  return false;
}

bool TcDBBackup::CheckArchiveStage() {
  FProgress->SetTotalProgress(0, 100, 75);
  FProgress->SetDetailTitle(QStringLiteral("Перевірка валідності"));
  FParams->AddLog(QStringLiteral("Перевірка архіву"));
  FStage = stCheck;
  FProgress->SetDetailProgress(0, 100, 0);
  if (!TestArchive()) {
    FParams->ShowError(QStringLiteral("Не вдалося створити валідний архів.") + crlf);
    return false;
  }
  return FArchiveValid;
}

void TcDBBackup::BeginRestartStage() {
  FStage = stRestart;
  FProgress->SetTotalProgress(0, 100, 95);
  FProgress->SetDetailTitle(QStringLiteral("Відновлення роботи сервера"));
  FParams->AddLog(QStringLiteral("Відновлення роботи сервера"));
  FProgress->SetDetailProgress(0, 100, 50);
}

bool TcDBBackup::RestartStage() {
  const bool started = StartServer();
  FBadArchiveHandler.Report(FParams);
  const bool whole = !FBadArchiveHandler.HasErrors();
  RestoreApplicationConnection();
  return started && whole;
}
