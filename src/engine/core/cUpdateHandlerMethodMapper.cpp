#include "engine/core/cUpdateHandlerMethodMapper.h"

#include "engine/core/cUpdatePatchHelpers.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"
#include "shared/lib/libDialogs.h"
#include "shared/lib/libErrorDlg.h"
#include "shared/lib/uUserInteraction.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <exception>

namespace {

const QString NotCompatibleMsg =
    QStringLiteral("Встановлена версія програми не задовольняє вимогам модифікації.%1");

const QString UnknownErrorMsg = QStringLiteral("невідома помилка");

// Lets the library's messages reach this program's seam during the call (see the property's
// description).
void publishUserInteraction() {
  if (QCoreApplication *app = QCoreApplication::instance())
    app->setProperty(UserInteractionPropertyName,
                     QVariant::fromValue(quintptr(&UserInteraction())));
}

void showNotCompatible(const QString &Cause) {
  ShowErrorDlg(MsgDialogCaption(mdtError), NotCompatibleMsg.arg(Cause), QString());
}

} // namespace

bool TUpdateHandlerMethodMapper::Load(const QString &LibPath) {
  if (Loaded())
    return true;
  const QFileInfo info(LibPath);
  if (!info.isFile())
    throw Exception(QStringLiteral("Не знайдено файл %1").arg(LibPath));
  // By absolute path only, so no search path can substitute another library; every symbol
  // is resolved now, so a broken library fails here and not in the middle of a run.
  if (!FLibrary.Open(info.absoluteFilePath()))
    throw Exception(QStringLiteral("Невдалось завантажити бiблiотеку %1").arg(LibPath) +
                    QStringLiteral(": ") + FLibrary.Error());
  BindMethods();
  return true;
}

void TUpdateHandlerMethodMapper::BindMethods() {
  const auto bind = [this](const char *Name) {
    void *address = FLibrary.Symbol(Name);
    if (!address)
      throw Exception(
          QStringLiteral("Невдалося отримати адресу метода %1").arg(QLatin1String(Name)));
    return address;
  };
  FSetConnectionStr = reinterpret_cast<TSetConnectionStrProc>(bind(SetConnectionStrExportName));
  FHandleEvent = reinterpret_cast<THandleEventFunc>(bind(HandleEventExportName));
  // The reason of a failure is an addition to the two exports every library has.
  FGetLastErrorText =
      reinterpret_cast<TGetLastErrorTextFunc>(FLibrary.Symbol(GetLastErrorTextExportName));
}

void TUpdateHandlerMethodMapper::RaiseLibraryError() const {
  const char *reason = FGetLastErrorText ? FGetLastErrorText() : nullptr;
  if (reason && *reason)
    throw Exception(QString::fromUtf8(reason));
}

void TUpdateHandlerMethodMapper::SetConnectionStr(const QString &ConnectionStr) {
  if (!FSetConnectionStr)
    throw Exception(QStringLiteral("Невдалося отримати адресу метода %1")
                        .arg(QLatin1String(SetConnectionStrExportName)));
  publishUserInteraction();
  const QByteArray text = ConnectionStr.toUtf8();
  FSetConnectionStr(text.constData());
  RaiseLibraryError();
}

bool TUpdateHandlerMethodMapper::HandleEvent(TUpdateHandlerEvent Event, bool KeepConnected,
                                             int32_t Param) {
  if (!FHandleEvent)
    throw Exception(QStringLiteral("Невдалося отримати адресу метода %1")
                        .arg(QLatin1String(HandleEventExportName)));
  publishUserInteraction();
  if (FHandleEvent(uint8_t(Event), KeepConnected ? 1 : 0, Param) != 0)
    return true;
  RaiseLibraryError();
  return false;
}

const QString TUpdateHandlerCaller::ResourceName = QStringLiteral("PatchVerifier");
const QString TUpdateHandlerCaller::LibraryFileName = QStringLiteral("libylmar.so");
const QString TUpdateHandlerCaller::ListResourceName = QStringLiteral("PatchVerifications");
const QString TUpdateHandlerCaller::ListFileName = QStringLiteral("Verifications.xml");

QString TUpdateHandlerCaller::ListFile() const {
  return QFileInfo(FLibraryFile).absolutePath() + QLatin1Char('/') + ListFileName;
}

TUpdateHandlerCaller::TUpdateHandlerCaller(const QString &TempDir, bool IsNeedVerify,
                                           std::function<QString()> GetConnectionStr)
    : FIsNeedVerify(IsNeedVerify), FGetConnectionStr(std::move(GetConnectionStr)) {
  QString dir = TempDir;
  if (!dir.endsWith(QLatin1Char('/')))
    dir += QLatin1Char('/');
  FLibraryFile = dir + LibraryFileName;
}

TUpdateHandlerCaller::~TUpdateHandlerCaller() {
  FMapper.reset();
  // Only a file this instance wrote is removed; a failure to remove leaves it to the removal
  // of the whole temporary folder, which follows.
  if (FLibraryWritten) {
    QFile::remove(FLibraryFile);
    QFile::remove(ListFile());
  }
}

QString TUpdateHandlerCaller::FormatConnectionStr(const QString &User, const QString &Password,
                                                  const QString &Database) {
  return QStringLiteral("%1/%2@%3").arg(User, Password, Database);
}

TUpdateHandlerMethodMapper &TUpdateHandlerCaller::GetUpdateHandler() {
  if (!FMapper) {
    // Also a file left half-written by a failure belongs to this instance.
    FLibraryWritten = true;
    TUpdateUtils::SaveRCDataToFile(ResourceName, FLibraryFile);
    // A package may carry its own checks list; the library reads it from beside itself.
    if (TResourceTable::Self().HasRCData(ListResourceName))
      TUpdateUtils::SaveRCDataToFile(ListResourceName, ListFile());
    FMapper = std::make_unique<TUpdateHandlerMethodMapper>();
    FMapper->Load(FLibraryFile);
    FMapper->SetConnectionStr(FGetConnectionStr ? FGetConnectionStr() : QString());
  }
  return *FMapper;
}

bool TUpdateHandlerCaller::LoadUpdateHandler() {
  bool result = false;
  QString cause;
  try {
    result = GetUpdateHandler().Load(FLibraryFile);
  } catch (const EFileError &) {
    // The library could not be written to TEMP (a full or tiny volume): the machine's fault,
    // not the installed version's, so it is not told under that headline but ends the run as
    // the file error it is.
    throw;
  } catch (const std::exception &E) {
    cause = ExceptionMessage(E);
  } catch (...) {
    cause = UnknownErrorMsg;
  }
  if (!result)
    showNotCompatible(cause);
  return result;
}

bool TUpdateHandlerCaller::CallUpdateHandler(TUpdateHandlerEvent Event, bool KeepConnected,
                                             int32_t Param) {
  if (!FIsNeedVerify)
    return true;
  if (!LoadUpdateHandler())
    return false;
  QString cause;
  try {
    return FMapper->HandleEvent(Event, KeepConnected, Param);
  } catch (const std::exception &E) {
    cause = ExceptionMessage(E);
  } catch (...) {
    cause = UnknownErrorMsg;
  }
  showNotCompatible(QStringLiteral("\r\nВалідація викликала неочікувану помилку:\r\n") + cause);
  return false;
}
