#include "engine/core/cRunnerPath.h"

#include "engine/archive/ZipArchive.h"
#include "engine/core/PatchArchive.h"
#include "engine/core/XmlText.h"
#include "engine/core/cParseArchiv.h"
#include "engine/core/uMethod.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/util/XmlNesting.h"
#include "shared/util/uDictSetting.h"
#include "shared/util/uOracleDOA.h"
#include "shared/util/uUtilites.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {

// The class of the run lock among the server's advisory locks (the user's name hashed is its
// number): "tvkr" read as a number, apart from the client layer's own class.
constexpr qint64 kRunLockClass = 0x74766B72;

// How long a run holding the lock waits for other starts of the program, which found the lock
// taken, to close their sessions: they leave as soon as they read the refusal.
constexpr int kLeavingStartsWaitMs = 10000;

int strToInt(const QString &Text) {
  bool ok = false;
  const int value = Text.toInt(&ok);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text));
  return value;
}

} // namespace

TBaseVerConditionChecker::TBaseVerConditionChecker(TcRunnerPath *Runner) : FRunner(Runner) {
  TOVEK_ASSERT(FRunner != nullptr,
               QStringLiteral("TBaseVerConditionChecker.Create: not Assigned(ARunner)"));
}

bool TBaseVerConditionChecker::CheckRange() {
  const QString &current = FRunner->CurrentVersion();
  const int toEnd = CompareVersions(current, FRunner->EndVersion());
  // A version longer than the end and equal to it as compared was recorded by a folder at the
  // range's end (Upd2.0.0.0.0 of a package to 2.0.0.0) of a run stopped after it: that run is
  // not over until the end itself is recorded, so the next goes on with the folders left.
  const bool endFolderRecorded =
      toEnd == 0 && VersionParts(current).size() > VersionParts(FRunner->EndVersion()).size();
  if (CompareVersions(current, FRunner->BeginVersion()) < 0 || (toEnd >= 0 && !endFolderRecorded)) {
    FRunner->Errors().append(
        QStringLiteral("Поточна версія \"%1\" продукту не потрапляє \r\nв діапазон модифікації "
                       "\"%2 - %3\"")
            .arg(current, FRunner->BeginVersion(), FRunner->EndVersion()));
    return false;
  }
  return true;
}

bool TExtModuleConditionChecker::CheckMainModule() {
  QString installed;
  GetDictSetting(QStringLiteral("PROGRAM_VERSION_") + FRunner->ProgramName(), installed);
  const QStringList accepted = FRunner->MainModuleVersions().split(QLatin1Char(','));
  for (const QString &version : accepted)
    // An empty entry of the list names no version: a main program without a version row is
    // never taken for a compatible one.
    if (!version.isEmpty() && version.compare(installed, Qt::CaseInsensitive) == 0)
      return true;
  FRunner->Errors().append(
      QStringLiteral("Поточна версія (%1) головного програмного модуля є несумісною.\r\nМодуль "
                     "потребує версій %2")
          .arg(installed, FRunner->MainModuleVersions()));
  return false;
}

TcRunnerPath::TcRunnerPath(TZipArchive *Zip, const QString &ArchivName, const QString &Password,
                           IParamServerConnection *Connection, IProgressUpdater *Progress)
    : FZip(Zip), FVersionMask(QStringLiteral("[0-99].[0-99].[0-99].[0-99]")),
      FConnection(Connection), FProgress(Progress) {
  TOVEK_ASSERT(FZip != nullptr,
               QStringLiteral("TcRunnerPath.Create: not Assigned(AzpExtract)\r\n"));
  TOVEK_ASSERT(!ArchivName.isEmpty(), QStringLiteral("TcRunnerPath.Create: AArchivName = ''\r\n"));
  TOVEK_ASSERT(!Password.isEmpty(), QStringLiteral("TcRunnerPath.Create: APasswod = ''\r\n"));
  TOVEK_ASSERT(FConnection != nullptr,
               QStringLiteral("TcRunnerPath.Create: not Assigned( AIParamServerConnection ) \r\n"));
  TOVEK_ASSERT(FProgress != nullptr,
               QStringLiteral("TcRunnerPath.Create: not Assigned(AIProgressUpdater)\r\n"));
  // The package's copy in the private folder is read as a library loaded from there is: a
  // regular file of this user that nobody else may write, never a link. (A missing file is
  // the archive's own error.)
  const QFileInfo copy(ArchivName);
  if (const QString why =
          copy.exists() || copy.isSymLink() ? UnsafeFileReason(ArchivName) : QString();
      !why.isEmpty())
    throw EFileError(
        QStringLiteral("Копію пакета оновлення %1 не можна використати: %2").arg(ArchivName, why));
  FZip->ClearZip();
  FZip->SetZipName(ArchivName);
  // Built here at run time and kept only by the archive component, in memory.
  FZip->SetPassword(PatchArchivePassword(Password));
  FDocument = std::make_shared<QDomDocument>();
  FMode = 2;
  ReadIniFile();
}

TcRunnerPath::~TcRunnerPath() {
  // The factory keeps its place used; only the object goes.
  try {
    ReleaseAlgorithm(FAlgorithm);
  } catch (const Exception &) {
    // A destructor must not throw; an algorithm the factory does not know is simply dropped.
    FAlgorithm.reset();
  }
}

void TcRunnerPath::ReadIniFile() {
  TOVEK_ASSERT(!FZip->ZipName().isEmpty(),
               QStringLiteral("TcRunnerPath.ReadIniFile: not archiv name\r\n"));
  FZip->ReadZip();
  for (int i = 0; i < FZip->Count(); ++i) {
    const QString fileName = FZip->Filename(i);
    // The manifest lies at the root; an item of a version folder that happens to end in ".ini"
    // is never taken for it.
    if (!FZip->Pathname(i).isEmpty() || !fileName.toUpper().endsWith(QLatin1String(".INI")))
      continue;
    FSettingsName = fileName;
    // Bounded before it is unpacked: UnZip reads no further than the size the directory gives.
    if (const QString tooLarge =
            XmlSizeError(QStringLiteral("Файл настроек \"%1\"").arg(fileName), FZip->EntrySize(i));
        !tooLarge.isEmpty())
      throw Exception(tooLarge);
    QByteArray bytes = FZip->UnZip(i);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
      bytes.truncate(zero);
    TOVEK_CHECK_CONTENT(!bytes.isEmpty(), QStringLiteral("Файл настроек не заполнен\r\n"));
    QString error;
    if (!LoadXmlDocument(*FDocument, bytes, &error))
      throw Exception(
          QStringLiteral("Файл настроек \"%1\" не є документом XML: %2").arg(fileName, error));
    ReadSettings();
    return;
  }
}

QString TcRunnerPath::Setting(const QString &Path) const {
  return ChildText(FDocument->documentElement(), Path).trimmed();
}

void TcRunnerPath::ReadSettings() {
  FProgramName = Setting(QStringLiteral("PROGRAM_NAME"));
  FMode = uint8_t(strToInt(Setting(QStringLiteral("TYPE"))));
  FUser = Setting(QStringLiteral("DATABASE/USER"));
  for (QString *version : {&FBeginVersion, &FEndVersion}) {
    *version = Setting(version == &FBeginVersion ? QStringLiteral("VERSION/RANGE/BEGIN")
                                                 : QStringLiteral("VERSION/RANGE/END"));
    TOVEK_CHECK_CONTENT(
        FVersionMask.Matches(*version),
        QStringLiteral("\"%1\" - невірний формат номера версії.\r\n").arg(*version));
  }
  FUpgradedVersion = Setting(QStringLiteral("UPD_PROGRAM_VERSION"));
  FVersionSettingName = Setting(QStringLiteral("PROG_VER_PARAM_NAME"));
  TOVEK_CHECK_CONTENT(
      !FVersionSettingName.isEmpty(),
      QStringLiteral("Не задано имя параметра, который отвечает за номер версии\r\n"));
  if (FMode == 2) {
    FModule = Setting(QStringLiteral("MODULE"));
    FMainModuleVersions = Setting(QStringLiteral("VERSION/MAIN_MODULE"));
    FMainModuleVersions.remove(QLatin1Char(' '));
  }
  switch (FMode) {
  case 0:
  case 1:
    FCondition.reset();
    break;
  case 2:
    FCondition = std::make_unique<TExtModuleConditionChecker>(this);
    break;
  case 3:
    FCondition = std::make_unique<TMainProgrVerConditionChecker>(this);
    break;
  default:
    TOVEK_CHECK_CONTENT(false,
                        QStringLiteral("Для данного режима обновления \"%1\"\r\nобработчик не "
                                       "предусмотрен\r\n")
                            .arg(FMode));
  }
}

QString TcRunnerPath::ReadCurrentVersion() {
  QString version;
  GetDictSetting(FVersionSettingName, version);
  if (version.isEmpty()) {
    TOVEK_CHECK_CONTENT(FMode == 2, QStringLiteral("Не вказана версія основної програми\r\n"));
    version = QStringLiteral("0.0.0.0");
  }
  return version;
}

bool TcRunnerPath::IsApplicable() {
  if (FSettingsName.isEmpty()) {
    // Without a manifest nothing says what the upgrade is for, nor for whom.
    FErrors.append(QStringLiteral("В архіві модифікації немає файлу настроек"));
    return false;
  }
  if (!FConnection->Connect()) {
    FErrors.append(QStringLiteral("Підключення до бази даних відсутнє"));
    return false;
  }
  if (!FConnection->IsSameUser(FUser)) {
    FErrors.append(QStringLiteral("Патч призначений для виконання під іншим користувачем"));
    return false;
  }
  // Before anything is read: of two starts at the same moment only the first to lock goes on.
  if (!TakeRunLock()) {
    FInterruptedVersion.clear();
    FOtherSessionConnected = true;
    FErrors.append(RunInProgressMessage());
    return false;
  }
  FCurrentVersion = ReadCurrentVersion();
  if (!CheckNoInterruptedRun())
    return false;
  if (!FCondition) {
    // Modes 0 and 1 carry no condition of their own; the manifest's range still decides.
    return TMainProgrVerConditionChecker(this).Check();
  }
  return FCondition->Check();
}

QString TcRunnerPath::InterruptedFolderName(const QString &Version) const {
  for (int i = 0; i < FZip->Count(); ++i) {
    QString folder = FZip->Pathname(i);
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    folder = folder.section(QLatin1Char('\\'), 0, 0);
    if (folder.contains(QLatin1Char('.')) && GetFolderVersion(folder) == Version)
      return folder;
  }
  return QString();
}

bool TcRunnerPath::CheckNoInterruptedRun() {
  const QString product = (FMode == 2 ? FModule : FProgramName).toUpper();
  QString version;
  GetDictSetting(QStringLiteral("UPDATE_VERSION_") + product, version);
  FInterruptedVersion = version.trimmed();
  FOtherSessionConnected = false;
  if (FInterruptedVersion.isEmpty())
    return true;
  // A run in progress holds the row as well: told as interrupted, its operator would restore a
  // backup over a running or just finished upgrade.
  if (!IsSingleConnection()) {
    FInterruptedVersion.clear();
    FOtherSessionConnected = true;
    FErrors.append(OtherConnectionMessage() +
                   QStringLiteral("\r\nМожливо, оновлення саме виконується з іншого сеансу: "
                                  "дочекайтеся його завершення."));
    return false;
  }
  // The row stays only when a run ended inside a folder: the items it committed there would
  // run a second time, so nothing is applied until the database is back where that run began.
  const QString folder = InterruptedFolderName(FInterruptedVersion);
  FErrors.append(
      QStringLiteral("Попередній запуск оновлення перервано під час встановлення каталогу %1 "
                     "(версія %2): частину його змін уже внесено в базу даних, і повторний запуск "
                     "виконав би їх удруге.\r\nСпочатку поверніть базу даних до стану перед тим "
                     "запуском (відновіть її з резервної копії), потім запустіть оновлення знову.")
          .arg(folder.isEmpty() ? QStringLiteral("Upd") + FInterruptedVersion : folder,
               FInterruptedVersion));
  return false;
}

QString TcRunnerPath::GetLastError() const {
  return FErrors.isEmpty() ? QString() : FErrors.last();
}

QString TcRunnerPath::OtherConnectionMessage() {
  return QStringLiteral("До сервера існує з'єднання з іншої програми.\r\nЗакрийте усі програми, "
                        "що під'єднані доданого сервера");
}

QString TcRunnerPath::RunInProgressMessage() {
  return OtherConnectionMessage() +
         QStringLiteral("\r\nОновлення цієї схеми саме виконується або готується до виконання з "
                        "іншого сеансу: дочекайтеся його завершення.");
}

bool TcRunnerPath::TakeRunLock() {
  const QVariant taken = OraQueryGetValue(
      QStringLiteral("select pg_try_advisory_lock(%1, hashtext(upper(:user_name))) locked from "
                     "dual")
          .arg(kRunLockClass),
      {QStringLiteral("LOCKED")}, {QStringLiteral(":USER_NAME")}, {FUser},
      FConnection->GetSession());
  return taken.toBool();
}

bool TcRunnerPath::IsSingleConnection() {
  // The other sessions of the user, and among them the starts of this program that do not hold
  // the run lock: each of those found it taken (or is about to) and is leaving. A session of
  // this program is named "tovek" from its connection on, then after the user and the minute
  // of its logon.
  const QString others =
      QStringLiteral("select count(*) us, count(case when (v.PROGRAM = 'tovek' or "
                     "left(v.PROGRAM, length(v.USERNAME) + 1) = v.USERNAME || '_') and not "
                     "exists (select 1 from pg_locks l where l.locktype = 'advisory' and l.pid = "
                     "v.SID and l.classid = %1 and l.granted) then 1 end) leaving from v$session "
                     "v where v.USERNAME = upper(:user_name) and v.STATUS != 'KILLED' and v.SID "
                     "<> pg_backend_pid()")
          .arg(kRunLockClass);
  const bool holdsLock =
      OraQueryGetValue(QStringLiteral("select count(*) held from pg_locks l where l.locktype = "
                                      "'advisory' and l.pid = pg_backend_pid() and l.classid = "
                                      "%1 and l.granted")
                           .arg(kRunLockClass),
                       {QStringLiteral("HELD")}, {}, {}, FConnection->GetSession())
          .toLongLong() > 0;
  const QDeadlineTimer deadline(kLeavingStartsWaitMs);
  for (;;) {
    const QVariantList counts =
        OraQueryGetValue(others, {QStringLiteral("US"), QStringLiteral("LEAVING")},
                         {QStringLiteral(":USER_NAME")}, {FUser}, FConnection->GetSession())
            .toList();
    const qint64 total = counts.value(0).toLongLong(), leaving = counts.value(1).toLongLong();
    if (total == 0)
      return true;
    if (!holdsLock || total > leaving || deadline.hasExpired())
      return false;
    // An interruption the host was asked for meanwhile (an operator's stop signal) ends the
    // wait at once: the run is not to begin, and nothing has run.
    if (auto *interruption = dynamic_cast<IRunInterruption *>(FProgress))
      if (const QString why = interruption->Interruption(); !why.isEmpty())
        throw Exception(why);
    QThread::msleep(100);
  }
}

void TcRunnerPath::Execute() {
  if (!FAlgorithm) {
    const bool created = CreateAlgorithm(FProgramName, this, FProgress, FAlgorithm);
    TOVEK_ASSERT(created && FAlgorithm,
                 QStringLiteral("TcRunnerPath.Execute: not CreateAlgorithm"));
  }
  FAlgorithm->Execute(this);
}

bool TcRunnerPath::HasErrors() {
  return (FAlgorithm && FAlgorithm->HasErrors()) || !GetLastError().isEmpty();
}

QString TcRunnerPath::GetErrorText() const {
  return FAlgorithm ? FAlgorithm->GetErrorText() : QString();
}

int32_t TcRunnerPath::FillParams(TFillParams Params, TParamStruct &ParamStruct) {
  int32_t filled = 0;
  auto wanted = [&](TFillParam param) { return (Params & FillFlag(param)) != 0; };
  if (wanted(fpXMLDocument)) {
    ParamStruct.XMLDocument = FDocument;
    ++filled;
  }
  if (wanted(fpZip)) {
    ParamStruct.Zip = FZip;
    ++filled;
  }
  if (wanted(fpCurrentVersion)) {
    ParamStruct.CurrentVersion = ReadCurrentVersion();
    ++filled;
  }
  if (wanted(fpSettingsName)) {
    ParamStruct.SettingsName = FSettingsName;
    ++filled;
  }
  if (wanted(fpProductName)) {
    ParamStruct.ProductName = FMode == 2 ? FModule : FProgramName;
    ++filled;
  }
  if (wanted(fpNextVersion)) {
    ParamStruct.NextVersion = FEndVersion;
    ++filled;
  }
  if (wanted(fpBeginVersion)) {
    ParamStruct.BeginVersion = FBeginVersion;
    ++filled;
  }
  return filled;
}
