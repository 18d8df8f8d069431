// Helpers of the verification library's tests: a handler that records its calls, a log keeper
// that records what it was given, and the fixture tables of the checks list.
#pragma once

#include "doa/OracleSession.h"
#include "ylmar/cCustomUpdateHandler.h"

#include <QString>
#include <QStringList>
#include <memory>

// Records the messages; ShowLog only counts.
class TRecordingLogKeeper : public ILogKeeper {
public:
  QStringList Messages;
  int Shown = 0;
  void AddMessage(const QString &Text) override { Messages << Text; }
  void Clear() override { Messages.clear(); }
  bool IsEmpty() override { return Messages.join(QString()).trimmed().isEmpty(); }
  void ShowLog() override { ++Shown; }
};

// A handler whose answer, failure and view of the session the test sets and reads.
class TProbeHandler : public TCustomUpdateHandler {
public:
  bool Answer = true;
  bool Throw = false;
  int Calls = 0;
  bool ConnectedInside = false;
  int ServerPidInside = 0;
  uint8_t LastEvent = 0xFF;
  int32_t LastParam = 0;
  ILogKeeper &GetLogKeeper() override { return FLog; }
  bool HandleEvent(uint8_t Event, int32_t Param) override;

private:
  TRecordingLogKeeper FLog;
};

// A session of the schema owner on the test cluster (made the local instance).
std::unique_ptr<TOracleSession> OpenOwnerSession();

// What the checks list reads, in the owner's schema, removed again by Drop.
struct TVerifierFixture {
  // The edition marker ('TVK' in dict_application); without it the configuration is light.
  bool FullEdition = true;
  QString OrganizationKind = QStringLiteral("2");
  QString ProgramVersion = QStringLiteral("1.1.0.9"); // empty: no version row
  bool DuplicateGroups = false;
  bool BrokenAccessLink = false;
  bool OldServiceBreaks = false;

  static void Create(TOracleSession &Session, const TVerifierFixture &Fixture);
  static void Drop(TOracleSession &Session);
};
