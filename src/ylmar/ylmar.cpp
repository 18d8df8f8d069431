// The verification library's main block: makes its one event handler, frees it when the
// library is unloaded, and implements the two exports of ylmar.h. Nothing else is exported.
#include "ylmar/ylmar.h"

#include "engine/core/uUpdateHandlerSharedTypes.h"
#include "platform/Exceptions.h"
#include "shared/lib/uDialogUserInteraction.h"
#include "shared/lib/uUserInteraction.h"
#include "ylmar/cCustomUpdateHandler.h"
#include "ylmar/cVerifier.h"

#include <QApplication>
#include <QScopeGuard>
#include <QVariant>
#include <mutex>
#include <string>

namespace {

// Passes every message to the program's seam.
class TForwardedUserInteraction : public IUserInteraction {
public:
  explicit TForwardedUserInteraction(IUserInteraction *Target) : FTarget(Target) {}
  int ShowMessage(const TUserMessage &Message) override { return FTarget->ShowMessage(Message); }
  void ShowText(const QString &Caption, const QString &Text) override {
    FTarget->ShowText(Caption, Text);
  }
  bool ShowErrorDetail(const QString &Caption, const QString &Msg, const QString &Detail) override {
    return FTarget->ShowErrorDetail(Caption, Msg, Detail);
  }
  bool CanShowWindows() const override { return FTarget->CanShowWindows(); }

private:
  IUserInteraction *FTarget;
};

// For the duration of one export call the library's messages go where the program's go: to
// the seam the program published, else to windows when the program has a widget application,
// else to the console.
class TCallSeam {
public:
  TCallSeam() {
    QCoreApplication *app = QCoreApplication::instance();
    const quintptr target =
        app ? app->property(UserInteractionPropertyName).value<quintptr>() : quintptr(0);
    if (target)
      SetUserInteraction(std::make_shared<TForwardedUserInteraction>(
          reinterpret_cast<IUserInteraction *>(target)));
    else if (qobject_cast<QApplication *>(app))
      SetUserInteraction(std::make_shared<TDialogUserInteraction>());
    else
      SetUserInteraction(nullptr);
  }
  ~TCallSeam() { SetUserInteraction(nullptr); }
  TCallSeam(const TCallSeam &) = delete;
  TCallSeam &operator=(const TCallSeam &) = delete;
};

// Process attach. It happens at the first export call rather than at load: the shared code
// linked into the library has static objects of its own, and the order in which those and a
// load-time handler would be constructed is not fixed. Registering the detach object after the
// handler exists makes the unload free the handler before anything it uses is destroyed.
TCustomUpdateHandler &attachedHandler() {
  if (!UpdateHandler()) {
    InitVerifierUnit();
    CreateUpdateHandler();
    // Frees the handler when the library is unloaded (or the process ends).
    static const auto detach = qScopeGuard([] { FreeUpdateHandler(); });
  }
  return *UpdateHandler();
}

// The reason of the last failed call; empty after one that did not fail. Process-wide: a
// thread-local text with a destructor would keep the library from ever being unloaded.
std::string &lastError() {
  static std::string text;
  return text;
}

// The library's one handler, its session and the program's message seam serve one call at a
// time: a call made while another runs waits for it. Recursive, so that a handler whose work
// comes back into an export (through the host) is not stopped by its own call.
std::recursive_mutex &callLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Runs one export's work on the library's side of the boundary: whatever it throws is caught
// here and kept as the reason, and the export answers Failed. Nothing may unwind into the
// host, which may be a C program that cannot catch it.
template <class TResult, class TWork> TResult guarded(TResult Failed, const TWork &Work) noexcept {
  const std::lock_guard<std::recursive_mutex> serialised(callLock());
  try {
    lastError().clear();
    TCallSeam seam;
    return Work();
  } catch (...) {
    try {
      lastError() = ExceptionMessage(std::current_exception()).toStdString();
    } catch (...) {
      // Not even the text could be made (no memory left): a fixed one says that much.
      lastError() = "Невідома помилка";
    }
    return Failed;
  }
}

} // namespace

void SetConnectionStr(const char *ConnectionStr) noexcept {
  guarded(false, [ConnectionStr] {
    TOVEK_ASSERT(ConnectionStr != nullptr, QStringLiteral("Рядок з'єднання не задано"));
    attachedHandler().SetConnectionString(QString::fromUtf8(ConnectionStr));
    return true;
  });
}

uint8_t HandleEvent(uint8_t Event, uint8_t KeepConnected, int32_t Param) noexcept {
  return guarded(uint8_t(0), [=] {
    return attachedHandler().ProcessEvent(Event, KeepConnected != 0, Param) ? uint8_t(1)
                                                                            : uint8_t(0);
  });
}

const char *GetLastErrorText() noexcept { return lastError().c_str(); }
