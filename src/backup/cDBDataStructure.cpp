/*
 * Gives the messages of the connection and script exceptions, a base whose reference counting
 * frees the object only after AllowFree, a progress display and a startup controller that do
 * nothing, and the lookup of the installed server's registry key. The null progress object ends
 * its own life: Done calls AllowFree, so the next _Release deletes it.
 */
#include "cDBDataStructure.h"

#include "platform/Registry.h"

namespace {
const QString crlf = QStringLiteral("\r\n");
}

EMustntQuest::EMustntQuest()
    : ETestConnectException(QStringLiteral("В даному режимі немає можливости ") + crlf +
                            QStringLiteral("отримати логін та пароль користувача")) {}

EUserRejectQuest::EUserRejectQuest()
    : Exception(QStringLiteral("Користувач відмовився від вводу параметрів підключення")) {}

EManyWrongAnswers::EManyWrongAnswers()
    : Exception(QStringLiteral("Перевищений ліміт правильних спроб підключення")) {}

ENotEnableFileGroup::ENotEnableFileGroup(int Group)
    : Exception(QStringLiteral("Розробнику. Тип файлу '%1' не очікується").arg(Group)) {}

// The cause's message is copied into FCauseMessage and also kept inside FCause, so CauseMessage
// can be read without rethrowing the exception pointer.
EUnknownServerConnectError::EUnknownServerConnectError(const Exception &Cause,
                                                       std::exception_ptr CausePtr)
    : Exception(QStringLiteral("Помилка підключення до БД ") + crlf + Cause.Message()),
      FCause(std::move(CausePtr)), FCauseMessage(Cause.Message()) {}

// Always answers 1: references are not counted, because the owner decides the lifetime.
int TcNullInterfacedObject::_AddRef() { return 1; }

int TcNullInterfacedObject::_Release() {
  if (!FFreeOnRelease)
    return 1;
  // This relies on the object having been made with new; once 0 is answered, the caller must not
  // touch the object again.
  delete this;
  return 0;
}

void TcNullInterfacedObject::AllowFree() { FFreeOnRelease = true; }

long TcNullInterfacedObject::QueryInterface(const QString &IID, void **Obj) {
  void *found = GetInterface(IID);
  // Obj may be null; the result code alone still tells whether the interface exists.
  if (Obj)
    *Obj = found;
  return found ? S_OK_RESULT : E_NOINTERFACE_RESULT;
}

void *TcNullInterfacedObject::GetInterface(const QString &IID) { return nullptr; }

void TcNullIShowProgressImp::Init(const QString &, const QString &) {}
void TcNullIShowProgressImp::SetTotalProgress(int, int, int) {}
void TcNullIShowProgressImp::SetDetailProgress(int, int, int) {}
void TcNullIShowProgressImp::SetTotalTitle(const QString &) {}
void TcNullIShowProgressImp::SetDetailTitle(const QString &) {}
void TcNullIShowProgressImp::SetTotalPosition(int) {}
void TcNullIShowProgressImp::SetDetailPosition(int) {}
bool TcNullIShowProgressImp::IsCanceled() { return false; }
void TcNullIShowProgressImp::Done() { AllowFree(); }

void *TcNullIShowProgressImp::GetInterface(const QString &IID) {
  // GUIDs are compared without regard to case; any other IID goes to the base, which answers
  // nullptr.
  if (IID.compare(QLatin1String(IShowProgress::IID), Qt::CaseInsensitive) == 0)
    return static_cast<IShowProgress *>(this);
  return TcNullInterfacedObject::GetInterface(IID);
}

bool TNullStartupRequestControler::AskRestartServer() { return true; }
bool TNullStartupRequestControler::AskWaitForStartup() { return false; }
bool TNullStartupRequestControler::AskContinueWithoutConnection() { return false; }
// The action runs at once, with no wait window; an empty action is skipped.
void TNullStartupRequestControler::RunRestart(const TNotifyAction &Action) {
  if (Action)
    Action();
}
void TNullStartupRequestControler::RunWait(const TNotifyAction &) {}
void TNullStartupRequestControler::SetWaitText(const QString &) {}
void TNullStartupRequestControler::BeginWait() {}
bool TNullStartupRequestControler::IsWaitCanceled() { return false; }
void TNullStartupRequestControler::EndWait() {}

QString GetInstalledServerKey() {
  const QString key = QStringLiteral("SOFTWARE\\Dalmek\\InstalledComponents\\SERVER");
  TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
  // The existence check gives the path a leading backslash to make it absolute, but the key
  // returned has none. When this key is absent, the SERVER_Wenlo key is returned without being
  // checked.
  if (registry.KeyExists(QStringLiteral("\\") + key))
    return key;
  return key + QStringLiteral("_Wenlo");
}
