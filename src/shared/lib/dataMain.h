// The application's data module: owns the one Oracle session the program works through and
// prepares every fresh connection of it (Ukrainian language settings, a bound on lock waits, a
// trace identifier after the user and the minute, the server's random generator seeded).
#pragma once

#include "shared/lib/OracleSessionEx.h"

#include <QDateTime>
#include <memory>

class TdmMain {
public:
  // Creates the session with its settings and runs DataModuleCreate.
  TdmMain();
  ~TdmMain();
  TdmMain(const TdmMain &) = delete;
  TdmMain &operator=(const TdmMain &) = delete;

  TOracleSessionEx *const ossnMain;
  // The longest a statement of the session waits for another session's lock, in seconds.
  static constexpr int LockWaitSeconds = 5;

  // Leaves the session disconnected with an empty logon: the shell sets the logon before it
  // connects.
  void DataModuleCreate();
  // After each logon of ossnMain: the session settings, then the trace identifier and the seed
  // (whose failure is ignored), then the statement trace when SQLTrace is stTrue.
  void ossnMainAfterLogOn(TOracleSession &Sender);

private:
  std::unique_ptr<TOracleSessionEx> FSession;
};

// The program's data module; null until the program creates it.
extern TdmMain *dmMain;

// The seed for the server's random generator at logon: a pseudo-random whole number below the
// lower 32 bits of the integer part of Now (days since 30 December 1899) times 2147483647,
// kept below 2^31 so that it fits the generator's integer argument. Generator seeds the
// program's own generator (the time of day when null is given).
qint64 LogonSeed(const QDateTime &Now, quint32 GeneratorSeed);
