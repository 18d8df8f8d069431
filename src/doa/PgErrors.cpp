#include "doa/PgErrors.h"

#include "doa/OracleError.h"

#include <QRegularExpression>

int OracleCodeForSQLState(const QString &SQLState, const QString &PrimaryMessage) {
  struct TMap {
    const char *State;
    int Code;
  };
  static const TMap exact[] = {
      {"23505", oraUniqueViolated},
      {"23502", oraCannotInsertNull},
      {"23514", 2290},  // check constraint violated
      {"22001", 12899}, // value too large for column
      {"22P02", oraInvalidNumber},
      {"22007", 1861}, // literal does not match format string
      {"22008", 1847}, // a date field out of its range (day of month, month, hour, ...)
      {"22012", oraDivisionByZero},
      {"21000", 1427}, // single-row subquery returns more than one row
      {"P0002", oraNoDataFound},
      {"P0003", oraTooManyRows},
      {"42P01", oraTableNotExists},
      {"42703", oraInvalidIdentifier},
      {"42883", 904},  // an unknown routine is an invalid identifier to Oracle
      {"42601", 900},  // invalid SQL statement
      {"42501", 1031}, // insufficient privileges
      {"42P07", 955},  // name is already used by an existing object
      {"40P01", 60},   // deadlock detected
      {"55P03", 54},   // resource busy (lock not available, lock wait timed out)
      {"3B001", 1086}, // savepoint never established
      // A COMMIT or ROLLBACK where the server cannot end the transaction (a function, a
      // trigger): "cannot perform a DDL, commit or rollback inside a query or DML".
      {"2D000", 14552},
      {"28P01", oraInvalidLogon},
      {"28000", oraInvalidLogon},
      {"57P03", oraStartingOrStopping},
      {"57014", oraCancelled},
      {"57P01", oraConnectionLost},
      {"57P02", oraConnectionLost},
  };
  if (SQLState == u"22003")
    // A value beyond a column's precision, or a calculation beyond its type's range.
    return PrimaryMessage.startsWith(u"numeric field overflow") ? 1438 : 1426;
  if (SQLState == u"23503")
    // "update or delete on table ... violates foreign key constraint" is the parent side.
    return PrimaryMessage.startsWith(u"update or delete") ? oraChildRecordFound
                                                          : oraParentKeyNotFound;
  for (const TMap &m : exact)
    if (SQLState == QLatin1String(m.State))
      return m.Code;
  if (SQLState.startsWith(u"08"))
    return oraConnectionLost;
  return oraOtherError;
}

void RaiseResultError(const PGresult *Result) {
  const QString state = QString::fromUtf8(PQresultErrorField(Result, PG_DIAG_SQLSTATE));
  QString text = QString::fromUtf8(PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY));
  if (text.isEmpty())
    text = QString::fromUtf8(PQresultErrorMessage(Result)).trimmed();
  int code = OracleCodeForSQLState(state, text);
  // A number the program raised itself ("ORA-20101: text", raise_application_error) is the
  // error's own, not a server error to be mapped.
  static const QRegularExpression raised(QStringLiteral("^ORA-(\\d{5}): ?"));
  if (state == u"P0001") {
    const QRegularExpressionMatch m = raised.match(text);
    if (m.hasMatch()) {
      code = m.captured(1).toInt();
      text = text.mid(m.capturedEnd());
    }
  }
  const QString detail = QString::fromUtf8(PQresultErrorField(Result, PG_DIAG_MESSAGE_DETAIL));
  const QString context = QString::fromUtf8(PQresultErrorField(Result, PG_DIAG_CONTEXT));
  QString full = text;
  if (!detail.isEmpty())
    full += QStringLiteral("\n") + detail;
  if (!context.isEmpty())
    full += QStringLiteral("\n") + context;
  EOracleError error(code, full, state);
  error.SetConstraintName(QString::fromUtf8(PQresultErrorField(Result, PG_DIAG_CONSTRAINT_NAME)));
  throw error;
}

void RaiseConnectError(const QString &LibpqMessage, const QString &Password) {
  // libpq's own texts (and the server's, which the cluster gives in English).
  const QString msg = LibpqMessage.trimmed();
  const QString low = msg.toLower();
  int code = oraConnectFailed;
  if (low.contains(u"password authentication failed") || low.contains(u"no password supplied") ||
      low.contains(u"authentication failed") || low.contains(u"role \"") ||
      low.contains(u"not permitted to log in"))
    code = oraInvalidLogon;
  else if (low.contains(u"is starting up") || low.contains(u"is shutting down") ||
           low.contains(u"not yet accepting connections") || low.contains(u"in recovery mode"))
    code = oraStartingOrStopping;
  else if (low.contains(u"connection refused") || low.contains(u"no such file or directory") ||
           low.contains(u"timeout expired") || low.contains(u"no route to host"))
    code = oraNoListener;
  else if (low.contains(u"could not translate host name"))
    code = oraUnknownIdentifier;
  else if (low.contains(u"database \"") && low.contains(u"does not exist"))
    code = oraUnknownDatabase;
  // libpq prefixes its text with where it tried ("connection to server on socket ... failed:").
  QString text = msg;
  const int cut = text.indexOf(u"failed: ");
  if (cut >= 0)
    text = text.mid(cut + 8);
  text.replace(QStringLiteral("FATAL:  "), QString());
  if (code == oraInvalidLogon)
    text = QStringLiteral("invalid username/password; logon denied");
  else if (!Password.isEmpty())
    text.replace(Password, QStringLiteral("********"), Qt::CaseInsensitive);
  throw EOracleError(code, text.trimmed());
}
