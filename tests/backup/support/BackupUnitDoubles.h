// Test doubles for the unit tests of the backup classes: a service layer whose services are
// states in memory, a progress display that records what it was told and can cancel, and a
// private registry and TEMP folder per test.
#pragma once

#include "ScopedEnv.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "shared/lib/uInterfaceShared.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// Services held in memory. A service missing from States does not exist (1060); one listed in
// Unreadable cannot be queried (its error code). Start and Stop move the state unless told to
// fail, and count their calls.
class TFakeServiceControl : public IServiceControl {
public:
  QMap<QString, TServiceState> States;
  QMap<QString, unsigned> Unreadable;
  bool StartFails = false;
  bool StopFails = false;
  // The state a failed stop leaves behind (the service keeps running by default).
  TServiceState StateAfterFailedStop = TServiceState::ssRunning;
  int StartCalls = 0;
  int StopCalls = 0;

  bool QueryState(const QString &Name, TServiceState &State, unsigned &ErrorCode) override {
    if (Unreadable.contains(Name)) {
      ErrorCode = Unreadable.value(Name);
      return false;
    }
    if (!States.contains(Name)) {
      ErrorCode = ERROR_SERVICE_DOES_NOT_EXIST;
      return false;
    }
    State = States.value(Name);
    ErrorCode = 0;
    return true;
  }
  bool Start(const QString &Name, unsigned &ErrorCode) override {
    ++StartCalls;
    if (StartFails) {
      ErrorCode = ERROR_SERVICE_SPECIFIC_ERROR;
      return false;
    }
    States[Name] = TServiceState::ssRunning;
    return true;
  }
  bool Stop(const QString &Name, unsigned &ErrorCode) override {
    ++StopCalls;
    if (StopFails) {
      States[Name] = StateAfterFailedStop;
      ErrorCode = ERROR_SERVICE_SPECIFIC_ERROR;
      return false;
    }
    States[Name] = TServiceState::ssStopped;
    return true;
  }
};

// Installs a fake service layer for the life of the object.
class TFakeServiceScope {
public:
  TFakeServiceScope() : Control(std::make_shared<TFakeServiceControl>()) {
    SetServiceControl(Control);
  }
  ~TFakeServiceScope() { SetServiceControl(nullptr); }
  std::shared_ptr<TFakeServiceControl> Control;
};

// Records the progress calls; IsCanceled answers CancelWhen(call number) when set.
class TRecordingProgress : public IShowProgress {
public:
  QStringList Calls;
  QList<int> TotalPositions;
  QList<int> DetailPositions;
  int CancelQueries = 0;
  std::function<bool(int Query)> CancelWhen;
  bool DoneCalled = false;

  void Init(const QString &TotalTitle, const QString &DetailTitle) override {
    Calls.append(QStringLiteral("Init:") + TotalTitle + u'|' + DetailTitle);
  }
  void SetTotalProgress(int Min, int Max, int Position) override {
    Calls.append(QStringLiteral("Total:%1-%2:%3").arg(Min).arg(Max).arg(Position));
  }
  void SetDetailProgress(int Min, int Max, int Position) override {
    Calls.append(QStringLiteral("Detail:%1-%2:%3").arg(Min).arg(Max).arg(Position));
  }
  void SetTotalTitle(const QString &Text) override {
    Calls.append(QStringLiteral("TotalTitle:") + Text);
  }
  void SetDetailTitle(const QString &Text) override {
    Calls.append(QStringLiteral("DetailTitle:") + Text);
  }
  void SetTotalPosition(int Position) override { TotalPositions.append(Position); }
  void SetDetailPosition(int Position) override { DetailPositions.append(Position); }
  bool IsCanceled() override { return CancelWhen && CancelWhen(++CancelQueries); }
  void Done() override { DoneCalled = true; }
};

// A private registry store and TEMP folder for one test; the previous settings come back after.
class TPrivateEnvironment {
public:
  TPrivateEnvironment() { QDir().mkpath(TempDir()); }
  QString Path() const { return FDir.path(); }
  QString TempDir() const { return FDir.path() + QStringLiteral("/temp"); }
  // Creates the key under HKEY_LOCAL_MACHINE, with a PATH value when Path is not null.
  static void AddMachineKey(const QString &Key, const QString &Path = QString()) {
    TRegistry registry(HKEY::HKEY_LOCAL_MACHINE);
    registry.OpenKey(QStringLiteral("\\") + Key, true);
    if (!Path.isNull())
      registry.WriteString(QStringLiteral("PATH"), Path);
    registry.CloseKey();
  }

private:
  QTemporaryDir FDir;
  ScopedEnv FRegistry{"TOVEK_REGISTRY_DIR",
                      QFile::encodeName(FDir.path() + QStringLiteral("/registry"))};
  ScopedEnv FTemp{"TEMP", QFile::encodeName(FDir.path() + QStringLiteral("/temp"))};
};
