// Binding of the verification library: loads libylmar.so from a file, binds its two exports
// by name and calls them; the caller class below is the program's side of it (writes the
// library from the program's resource, hands over the logon once, guards every event).
#pragma once

#include "engine/core/uUpdateHandlerSharedTypes.h"
#include "platform/SharedLibrary.h"

#include <QString>
#include <functional>
#include <memory>

class TUpdateHandlerMethodMapper {
public:
  TUpdateHandlerMethodMapper() = default;
  ~TUpdateHandlerMethodMapper() = default; // unloads the library
  TUpdateHandlerMethodMapper(const TUpdateHandlerMethodMapper &) = delete;
  TUpdateHandlerMethodMapper &operator=(const TUpdateHandlerMethodMapper &) = delete;

  // Loads the library at LibPath (nothing when one is loaded already) by a handle checked first
  // (TCheckedLibrary) and binds its exports; always True, every failure is an Exception: "Не
  // знайдено файл %s", "Невдалось завантажити бiблiотеку %s" with the reason, "Невдалося
  // отримати адресу метода %s" (the library then stays loaded).
  bool Load(const QString &LibPath);
  bool Loaded() const { return FLibrary.Handle() != nullptr; }
  // Call the exports; a failure the library reports (through GetLastErrorText, when it has
  // that export) is raised as an Exception with the library's reason, and an exception that
  // leaves a library without that export passes through unchanged.
  // Without a bound export: "Невдалося отримати адресу метода %s".
  void SetConnectionStr(const QString &ConnectionStr);
  bool HandleEvent(TUpdateHandlerEvent Event, bool KeepConnected, int32_t Param);

protected:
  void BindMethods();

private:
  TCheckedLibrary FLibrary;
  TSetConnectionStrProc FSetConnectionStr = nullptr;
  THandleEventFunc FHandleEvent = nullptr;
  TGetLastErrorTextFunc FGetLastErrorText = nullptr; // optional
  // Raises the reason the library kept for its last call, when it kept one.
  void RaiseLibraryError() const;
};

// The program's use of the library during one run: one instance per run, owning the mapper
// and the library file in the run's private temporary folder.
class TUpdateHandlerCaller {
public:
  // TempDir: the run's private folder (with or without a trailing "/"). GetConnectionStr is
  // asked once, when the library is first loaded.
  TUpdateHandlerCaller(const QString &TempDir, bool IsNeedVerify,
                       std::function<QString()> GetConnectionStr);
  // Unloads the library before its file is deleted.
  ~TUpdateHandlerCaller();
  TUpdateHandlerCaller(const TUpdateHandlerCaller &) = delete;
  TUpdateHandlerCaller &operator=(const TUpdateHandlerCaller &) = delete;

  // Name of the program's resource that carries the library, and of its file.
  static const QString ResourceName;
  static const QString LibraryFileName;
  // The package's own checks list (optional), written beside the library under ListFileName.
  static const QString ListResourceName;
  static const QString ListFileName;
  QString ListFile() const;
  // "user/password@database"; with an empty database the text ends in "@". The password is
  // passed on as it is: the library splits the text.
  static QString FormatConnectionStr(const QString &User, const QString &Password,
                                     const QString &Database);

  QString LibraryFile() const { return FLibraryFile; }
  // The mapper, made on first use: the resource is written to LibraryFile(), loaded, and the
  // logon handed over. Exceptions of these steps pass to the caller; a mapper whose first
  // load failed is kept and never receives the logon.
  TUpdateHandlerMethodMapper &GetUpdateHandler();
  // GetUpdateHandler and Load; on failure shows the error "Встановлена версія програми не
  // задовольняє вимогам модифікації.<cause>" and answers False.
  bool LoadUpdateHandler();
  // True without touching the library when verification is off; otherwise the library's
  // answer, False when it cannot be loaded or the call fails (shown as an error).
  bool CallUpdateHandler(TUpdateHandlerEvent Event, bool KeepConnected = false, int32_t Param = -1);

private:
  QString FLibraryFile;
  bool FLibraryWritten = false;
  bool FIsNeedVerify;
  std::function<QString()> FGetConnectionStr;
  std::unique_ptr<TUpdateHandlerMethodMapper> FMapper;
};
