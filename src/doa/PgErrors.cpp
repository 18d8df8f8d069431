#include "doa/PgErrors.h"

#include "doa/OracleError.h"
#include "doa/SqlText.h"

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
      // A cursor no longer open, as an explicit cursor is after a COMMIT: fetch out of sequence.
      {"34000", 1002},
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

namespace {

// The text of a "disk full" failure, and its number in Code: ORA-01652 for the server's
// temporary files, ORA-01653 for a table's or index's. The file's path in the server's text
// tells the tablespace: base/ is pg_default, global/ pg_global, pg_tblspc/<oid>/ another one,
// which the user knows by the name TablespaceName gives.
QString diskFullText(const QString &ServerText, int &Code, const TTablespaceNamer &TablespaceName) {
  static const QRegularExpression path(QStringLiteral("\"((base|global)|pg_tblspc/(\\d+))/"));
  const QRegularExpressionMatch m = path.match(ServerText);
  QString tablespace = QStringLiteral("?");
  if (m.hasMatch() && m.captured(2) == u"base")
    tablespace = QStringLiteral("pg_default");
  else if (m.hasMatch() && m.captured(2) == u"global")
    tablespace = QStringLiteral("pg_global");
  else if (m.hasMatch()) {
    tablespace = TablespaceName ? TablespaceName(m.captured(3)) : QString();
    if (tablespace.isEmpty())
      tablespace = QStringLiteral("oid %1").arg(m.captured(3));
  }
  const bool temporary = ServerText.contains(u"pgsql_tmp");
  Code = temporary ? 1652 : 1653;
  return QStringLiteral("unable to extend %1 in tablespace %2: the database server's disk is "
                        "full\n%3")
      .arg(temporary ? QStringLiteral("temp segment") : QStringLiteral("segment"), tablespace,
           ServerText);
}

} // namespace

void RaiseResultError(const PGresult *Result, const TTablespaceNamer &TablespaceName) {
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
  if (state == u"53100")
    // A disk full on the server: the number Oracle gives for a segment that cannot grow in its
    // tablespace, and the tablespace the file lies in, before the server's own account.
    text = diskFullText(text, code, TablespaceName);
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

QString BusyObjectName(const QString &ServerText, const QString &Statement) {
  static const QRegularExpression relation(QStringLiteral("relation \"([^\"]+)\""));
  if (const QRegularExpressionMatch m = relation.match(ServerText); m.hasMatch())
    return m.captured(1).toUpper();
  const QStringList w = LeadingWords(Statement, 12);
  int i = 1;
  const auto skip = [&](const char *Word) {
    if (i < w.size() && w[i] == QLatin1String(Word))
      ++i;
  };
  const QString first = w.value(0);
  if (first == u"ALTER" || first == u"DROP") {
    skip("MATERIALIZED");
    static const QStringList kinds = {"TABLE", "INDEX", "VIEW", "SEQUENCE"};
    if (!kinds.contains(w.value(i)))
      return QString();
    ++i;
    skip("CONCURRENTLY");
    if (w.value(i) == u"IF")
      i += 2; // IF EXISTS
    skip("ONLY");
  } else if (first == u"TRUNCATE" || first == u"LOCK") {
    skip("TABLE");
    skip("ONLY");
  } else if (first == u"CREATE" && w.contains(QStringLiteral("INDEX"))) {
    i = int(w.indexOf(QStringLiteral("ON"))) + 1;
    if (i == 0)
      return QString();
    skip("ONLY");
  } else {
    return QString();
  }
  return w.value(i);
}

void RaiseNamingBusyObject(const EOracleError &Error, const QString &Statement) {
  if (Error.ErrorCode() != 54)
    return;
  const QString name = BusyObjectName(Error.ErrorText(), Statement);
  if (name.isEmpty())
    return;
  // Oracle's own text first, as its users know it, then the object and the server's account.
  throw EOracleError(54,
                     QStringLiteral("resource busy and acquire with NOWAIT specified or timeout "
                                    "expired: %1\n%2")
                         .arg(name, Error.ErrorText()),
                     Error.SQLState());
}

std::optional<TServerFailure> ServerFailureOf(const PGresult *Result) {
  if (!Result || !PQresultErrorField(Result, PG_DIAG_SQLSTATE))
    return std::nullopt;
  const auto field = [Result](int Code) { return QByteArray(PQresultErrorField(Result, Code)); };
  return TServerFailure{
      field(PG_DIAG_SQLSTATE),      field(PG_DIAG_MESSAGE_PRIMARY), field(PG_DIAG_MESSAGE_DETAIL),
      field(PG_DIAG_MESSAGE_HINT),  field(PG_DIAG_COLUMN_NAME),     field(PG_DIAG_CONSTRAINT_NAME),
      field(PG_DIAG_DATATYPE_NAME), field(PG_DIAG_TABLE_NAME),      field(PG_DIAG_SCHEMA_NAME)};
}
