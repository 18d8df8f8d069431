/*
 * Wraps the database layer's query and session types for single-value reads. OpenOraQuery builds
 * and executes a scrollable query with typed bound variables, and OraQueryGetValue uses it and
 * requires exactly one row. IsOracleObjectExists runs its lookup through ReadOutsideTransaction,
 * which commits or rolls back any transaction the read itself opened. IsDatabaseReady judges the
 * server by the outcome of a throwaway logon.
 */
#include "shared/util/uOracleDOA.h"

#include "doa/OracleError.h"
#include "shared/lib/OracleSessionEx.h"
#include "shared/util/uOraExceptions.h"

int VarTypeToOraType(const QVariant &Value) {
  switch (Value.typeId()) {
  case QMetaType::Short:
  case QMetaType::Int:
  case QMetaType::SChar:
  case QMetaType::Char:
  case QMetaType::UChar:
  case QMetaType::UShort:
  case QMetaType::UInt:
    return otInteger;
  case QMetaType::Float:
  case QMetaType::Double:
    return otFloat;
  case QMetaType::QDate:
  case QMetaType::QDateTime:
    return otDate;
  default:
    return otString;
  }
}

std::unique_ptr<TOracleQuery> OpenOraQuery(const QString &SQL, const QStringList &Names,
                                           const QVariantList &Values, TOracleSession *Session) {
  auto query = std::make_unique<TOracleQuery>(Session);
  query->Scrollable = true;
  query->SetSQL(SQL);
  // Debug output is taken only from the extended session type; a plain session leaves the query's
  // default.
  if (const auto *ex = dynamic_cast<const TOracleSessionEx *>(Session))
    query->SetDebug(ex->Debug);
  if (!Names.isEmpty() && !Names.first().isEmpty()) {
    TOVEK_ASSERT(Values.size() >= Names.size(),
                 QStringLiteral("OpenOraQuery: fewer values than variable names"));
    for (int i = 0; i < Names.size(); ++i) {
      // The bind type follows each value's own type, and Names[i] pairs with Values[i] by index;
      // any values beyond Names are ignored.
      query->DeclareVariable(Names[i], VarTypeToOraType(Values[i]));
      query->SetVariable(Names[i], Values[i]);
    }
  }
  query->Execute();
  return query;
}

QVariant OraQueryGetValue(const QString &SQL, const QStringList &FieldNames,
                          const QStringList &Names, const QVariantList &Values,
                          TOracleSession *Session) {
  std::unique_ptr<TOracleQuery> query = OpenOraQuery(SQL, Names, Values, Session);
  if (!query)
    throw ECantOpenOraQuery(QStringLiteral(
        "Помилка в функції OraQueryGetValue модуля uOracleDOA: відсутня TOracleQuery"));
  if (query->Eof())
    throw ESQLReturnsNoRows(QStringLiteral("Помилка в функції OraQueryGetValue модуля "
                                           "uOracleDOA: запит не повертає жодного рядка"));
  QVariant value;
  // One field name gives the bare value; zero or several names give a QVariantList, which is empty
  // for zero.
  if (FieldNames.size() == 1) {
    value = query->Field(FieldNames.first());
  } else {
    QVariantList values;
    for (const QString &name : FieldNames)
      values << query->Field(name);
    value = values;
  }
  // Stepping past the first row detects a second one, so a two-row query throws after its value
  // was already read.
  query->Next();
  if (!query->Eof())
    throw ESQLReturnsMoreThanOneRow(QStringLiteral("Помилка в функції OraQueryGetValue модуля "
                                                   "uOracleDOA: запит повертає більше одного "
                                                   "рядка"));
  return value;
}

bool IsDatabaseReady() {
  const QString user = qEnvironmentVariable("TOVEK_PROBE_USER", QStringLiteral("KWKWKWKWKW"));
  const QString password =
      qEnvironmentVariable("TOVEK_PROBE_PASSWORD", QStringLiteral("KWKWKWKWKW"));
  TOracleSessionEx session;
  session.SetConnected(false);
  session.LogonUsername = user;
  session.LogonPassword = password;
  session.LogonDatabase.clear();
  try {
    session.LogOn();
    return true;
  } catch (const std::exception &e) {
    // Only a server that answers with a refused logon is ready; every other failure (starting,
    // stopping, down, unreachable) means it is not.
    int code = 0;
    // A refused-password answer (oraInvalidLogon) shows the server is answering logons and gives
    // True; a network failure with another code, or a message without any code, gives False.
    return GetOracleErrorCode(e, code) && code == oraInvalidLogon;
  }
}

bool IsOracleObjectExists(TOracleSession *Session, const QString &ObjectName) {
  if (!Session || !Session->Connected())
    return false;
  TOracleQuery query(Session);
  query.SetSQL(QStringLiteral("begin\n"
                              "  select count(1)\n"
                              "  into   :V_IS_ORACLE_OBJECT_EXISTS\n"
                              "  from   dual\n"
                              "  where  exists (select 1\n"
                              "           from   user_objects uo\n"
                              "           where  uo.object_name = upper(:ORACLE_OBJECT_NAME));\n"
                              "end;"));
  query.DeclareVariable(QStringLiteral("V_IS_ORACLE_OBJECT_EXISTS"), otInteger);
  query.DeclareVariable(QStringLiteral("ORACLE_OBJECT_NAME"), otString);
  query.SetVariable(QStringLiteral("ORACLE_OBJECT_NAME"), ObjectName);
  ReadOutsideTransaction(*Session, [&] { query.Execute(); });
  // The exists filter makes the count 0 or 1, so comparing with 1 is the whole answer.
  return query.GetVariable(QStringLiteral("V_IS_ORACLE_OBJECT_EXISTS")).toLongLong() == 1;
}

void ReadOutsideTransaction(TOracleSession &Session, const std::function<void()> &Read) {
  // Whether the transaction belongs to this read is decided before Read runs, because afterwards
  // an open transaction could be either.
  const bool opens = !Session.InTransaction();
  try {
    Read();
  } catch (...) {
    // The rollback is tried only on a live session that Read left inside a transaction it opened
    // itself.
    if (opens && Session.Connected() && Session.InTransaction()) {
      try {
        Session.Rollback();
      } catch (const Exception &) {
        // The read's own error is the one to report; a session whose rollback failed has
        // lost its connection, and the layer has dropped it.
      }
    }
    // Rethrows the read's original exception with its type unchanged.
    throw;
  }
  // The transaction holds nothing but the read: committing ends it and keeps the block's
  // prepared routine for the next call, which a rollback would drop.
  if (opens && Session.InTransaction())
    Session.Commit();
}
