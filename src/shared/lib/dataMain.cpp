#include "shared/lib/dataMain.h"

#include "platform/Exceptions.h"

#include <QRandomGenerator>

TdmMain *dmMain = nullptr;

namespace {
// The trace identifier and the seed. Oracle's block named the server's trace files after the
// user and the minute; PostgreSQL's nearest place for that name is the session's application
// name, which the server's activity view and logs show.
const char *const TraceAndSeedBlock =
    "begin\r"
    "  perform set_config('application_name', upper(user)||'_'||to_char(localtimestamp, "
    "'yyyymmddhh24mi'), false);\r"
    "  perform dbms_random.initialize(:Seed::integer);\r"
    "end;";
} // namespace

qint64 LogonSeed(const QDateTime &Now, quint32 GeneratorSeed) {
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Now.timeSpec());
  const double days = double(epoch.msecsTo(Now)) / 86400000.0;
  const quint32 n = quint32(quint64(qint64(days * 2147483647.0)) & 0xFFFFFFFFu);
  // The generator takes a 32-bit signed integer; a larger seed would fail the whole block.
  const quint32 bound = n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n;
  QRandomGenerator generator(GeneratorSeed);
  return bound == 0 ? 0 : qint64(generator.bounded(bound));
}

TdmMain::TdmMain() : ossnMain(new TOracleSessionEx()), FSession(ossnMain) {
  ossnMain->AfterLogOn = [this](TOracleSession &Sender) { ossnMainAfterLogOn(Sender); };
  ossnMain->RollbackOnDisconnect = true;
  ossnMain->MessageTable = QStringLiteral("dict_messages");
  ossnMain->Debug = false;
  ossnMain->DebugChild = false;
  ossnMain->SQLTrace = stUnchanged;
  DataModuleCreate();
}

TdmMain::~TdmMain() {
  if (dmMain == this)
    dmMain = nullptr;
}

void TdmMain::DataModuleCreate() {
  ossnMain->LogonUsername.clear();
  ossnMain->LogonPassword.clear();
  ossnMain->LogonDatabase.clear();
  ossnMain->SetConnected(false);
}

void TdmMain::ossnMainAfterLogOn(TOracleSession &Sender) {
  if (!ossnMain->Connected())
    return;
  ossnMain->ExecFunction(QStringLiteral("alter session set nls_sort=UKRAINIAN"));
  ossnMain->ExecFunction(QStringLiteral("alter session set nls_date_language=UKRAINIAN"));
  ossnMain->ExecFunction(QStringLiteral("alter session set NLS_TERRITORY = UKRAINE"));
  ossnMain->ExecFunction(
      QStringLiteral("alter session set nls_date_format='dd.mm.yyyy hh24:mi:ss'"));
  // A statement waiting for another session's lock holds up every later reader of the object
  // meanwhile (a waiting ALTER TABLE stops the application): the wait is bounded, and the
  // statement fails with ORA-00054 when the bound runs out. A script may set another bound.
  ossnMain->ExecFunction(
      QStringLiteral("alter session set ddl_lock_timeout = %1").arg(TdmMain::LockWaitSeconds));

  const qint64 seed =
      LogonSeed(QDateTime::currentDateTime(), quint32(QTime::currentTime().msecsSinceStartOfDay()));
  try {
    ossnMain->ExecFunction(QString::fromUtf8(TraceAndSeedBlock), {seed});
    // The block ran in a fresh transaction; ending it keeps its session settings from being
    // undone by a later rollback, and no other work is pending right after logon.
    ossnMain->Commit();
  } catch (const Exception &) {
    // A session without trace name or seeded generator works all the same: the failure is
    // ignored, as the logon must not fail for it. Its empty transaction is closed.
    if (ossnMain->InTransaction())
      ossnMain->Rollback();
  }

  if (ossnMain->SQLTrace == stTrue)
    ossnMain->ExecFunction(
        QStringLiteral("alter session set events '10046 trace name context forever, level 12'"));
}
