#include "doa/OracleQuery.h"

#include "doa/DOAStatement.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "doa/QueryTranslation.h"
#include "doa/SqlText.h"
#include "doa/StatementPipeline.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Text of a timestamp in the session's DateStyle ("ISO, DMY", "German, DMY", ...).
QDateTime parseTimestamp(const QString &Text, const QString &DateStyle, bool WithZone) {
  QString t = Text;
  if (DateStyle.startsWith(u"ISO")) {
    t.replace(u' ', u'T');
    static const QRegularExpression hourOnlyZone(QStringLiteral("[+-]\\d\\d$"));
    if (WithZone && hourOnlyZone.match(t).hasMatch())
      t += QStringLiteral(":00");
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
      dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid() && WithZone)
      dt = dt.toLocalTime();
    return dt;
  }
  // German "dd.mm.yyyy hh:mi:ss[.ffffff][ zone]", SQL "mm/dd/yyyy ..." or "dd/mm/yyyy ...".
  static const QRegularExpression re(
      QStringLiteral("^(\\d+)[./-](\\d+)[./-](\\d+)(?: (\\d+):(\\d+):(\\d+)(?:\\.(\\d+))?)?"));
  const QRegularExpressionMatch m = re.match(t);
  if (!m.hasMatch())
    return QDateTime();
  int day = m.captured(1).toInt(), month = m.captured(2).toInt();
  if (DateStyle.contains(u"MDY") && !DateStyle.startsWith(u"German"))
    std::swap(day, month);
  const QDate date(m.captured(3).toInt(), month, day);
  const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, u'0').toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  return QDateTime(date, time);
}

// A statement whose words give no code (a WITH query, say) is known by its command tag.
int functionCodeOfTag(const QString &Tag) {
  const QString verb = Tag.section(u' ', 0, 0);
  if (verb == u"INSERT")
    return fcInsert;
  if (verb == u"SELECT")
    return fcSelect;
  if (verb == u"UPDATE")
    return fcUpdate;
  if (verb == u"DELETE")
    return fcDelete;
  if (verb == u"MERGE")
    return fcMerge;
  return fcUnknown;
}

} // namespace

struct TOracleQuery::TImpl {
  TOracleSession *Session = nullptr;
  QString SQL;
  // The text given in UTF-8 (SQL then empty), while IsUtf8.
  QByteArray SQLUtf8;
  bool IsUtf8 = false;
  QList<TQueryVariable> Variables;
  bool Debug = false;
  TDOAResult Result;
  int Row = 0;
  int FunctionType = fcUnknown;
  int RowsProcessed = 0;
  // The last plain statement's translation: a query run again and again with new values
  // reads its text once.
  std::optional<TReusableTranslation> Last;
  std::function<QString()> NextText;
  // The next text as translated for the session to send early, its source, and the handle
  // under which it went to the server (empty: it did not): run next, it is not translated
  // again, and the handle runs it.
  std::optional<TTranslatedQuery> Next;
  QString NextSource;
  TAheadHandle NextHandle;

  int find(const QString &Name) const { return FindQueryVariable(Variables, Name); }
  int rows() const {
    return Result.Result && PQresultStatus(Result.Result.get()) == PGRES_TUPLES_OK
               ? PQntuples(Result.Result.get())
               : 0;
  }
  int columns() const { return Result.Result ? PQnfields(Result.Result.get()) : 0; }
  void checkField(int Index) const {
    if (Index < 0 || Index >= columns())
      throw EDOAError(QStringLiteral("Field %1 does not exist").arg(Index));
  }
  QVariant value(int Row, int Col) const;
  void debug(TOracleQuery &Query) const;
  void takeBlockVariables(const TDOAResult &Answer, const QList<int> &BlockVariables);
  void takeResult(TDOAResult &&Answer, TStatementKind Kind);
  std::function<const TDOAStatement *()> nextStatement();
  QString text() const { return IsUtf8 ? QString::fromUtf8(SQLUtf8) : SQL; }
  // Debugged: the debug hook is still to read the text.
  TTranslatedQuery translate(bool Debugged);
};

QVariant TOracleQuery::TImpl::value(int RowIndex, int Col) const {
  const PGresult *r = Result.Result.get();
  if (PQgetisnull(r, RowIndex, Col))
    return QVariant();
  const char *raw = PQgetvalue(r, RowIndex, Col);
  const QString text = QString::fromUtf8(raw);
  switch (PQftype(r, Col)) {
  case oidInt2:
  case oidInt4:
  case oidInt8:
  case oidOid:
    return QVariant(text.toLongLong());
  case oidBool:
    return QVariant(qlonglong(raw[0] == 't' ? 1 : 0));
  case oidFloat4:
  case oidFloat8:
    return QVariant(text.toDouble());
  case oidNumeric: {
    const int mod = PQfmod(r, Col);
    const int scale = mod >= 4 ? (mod - 4) & 0xffff : -1;
    bool ok = false;
    if (scale == 0 || (scale < 0 && !text.contains(u'.') && !text.contains(u'e'))) {
      const qlonglong v = text.toLongLong(&ok);
      if (ok)
        return QVariant(v);
    }
    return QVariant(text.toDouble());
  }
  case oidDate:
    return QVariant(QDateTime(parseTimestamp(text, Result.DateStyle, false).date(), QTime(0, 0)));
  case oidTimestamp:
    return QVariant(parseTimestamp(text, Result.DateStyle, false));
  case oidTimestamptz:
    return QVariant(parseTimestamp(text, Result.DateStyle, true));
  case oidBytea: {
    size_t len = 0;
    unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(raw), &len);
    if (!bytes)
      return QVariant(QByteArray());
    QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(len));
    PQfreemem(bytes);
    return QVariant(out);
  }
  default:
    return QVariant(text);
  }
}

// Hands the query to the debug hook, or without one writes its text and variables to standard
// error.
void TOracleQuery::TImpl::debug(TOracleQuery &Query) const {
  if (const TOracleQueryDebugHook &hook = OracleQueryDebugHook()) {
    hook(Query);
    return;
  }
  QString vars;
  for (const TQueryVariable &v : Variables)
    vars += QStringLiteral("\n  :%1 = %2")
                .arg(v.Name, v.Value.isNull() ? QStringLiteral("null") : v.Value.toString());
  std::fprintf(stderr, "%s\n", (QStringLiteral("Query:\n") + text() + vars).toUtf8().constData());
}

// A block's answer row holds every variable's value after the block, in order; the block
// itself leaves no result and counts as one row processed.
void TOracleQuery::TImpl::takeBlockVariables(const TDOAResult &Answer,
                                             const QList<int> &BlockVariables) {
  RowsProcessed = 1;
  if (Answer.Result && PQresultStatus(Answer.Result.get()) == PGRES_TUPLES_OK &&
      PQntuples(Answer.Result.get()) == 1) {
    Result = Answer;
    for (int c = 0; c < BlockVariables.size() && c < columns(); ++c) {
      TQueryVariable &v = Variables[BlockVariables[c]];
      QVariant value = this->value(0, c);
      if (!value.isNull() &&
          (v.Type == otString || v.Type == otLong || v.Type == otCLOB || v.Type == otChar))
        value = QVariant(value.toString());
      v.Value = value;
    }
  }
  Result = TDOAResult();
}

// Any other statement's result: rows to read, the function code of a text whose words gave
// none, and the rows processed.
void TOracleQuery::TImpl::takeResult(TDOAResult &&Answer, TStatementKind Kind) {
  Result = std::move(Answer);
  Row = 0;
  if (FunctionType == fcUnknown)
    FunctionType = functionCodeOfTag(Result.CommandTag);
  if (Result.Result && PQresultStatus(Result.Result.get()) == PGRES_TUPLES_OK &&
      Kind != TStatementKind::AlterSession)
    RowsProcessed = rows();
  else
    RowsProcessed = Result.Result ? QByteArray(PQcmdTuples(Result.Result.get())).toInt() : 0;
  if (Kind == TStatementKind::AlterSession)
    Result = TDOAResult(); // set_config's answer is no result of the caller's
}

namespace {
TOracleQueryDebugHook &hookSlot() {
  static TOracleQueryDebugHook hook;
  return hook;
}
} // namespace

void SetOracleQueryDebugHook(TOracleQueryDebugHook Hook) { hookSlot() = std::move(Hook); }
const TOracleQueryDebugHook &OracleQueryDebugHook() { return hookSlot(); }
void ResetOracleQueryDebugHook() { hookSlot() = nullptr; }

TOracleQuery::TOracleQuery(TOracleSession *Session) : d(std::make_unique<TImpl>()) {
  d->Session = Session;
}

TOracleQuery::~TOracleQuery() = default;

TOracleSession *TOracleQuery::Session() const { return d->Session; }
void TOracleQuery::SetSession(TOracleSession *Session) {
  Close();
  d->Session = Session;
}

QString TOracleQuery::SQL() const { return d->text(); }
void TOracleQuery::SetSQL(const QString &SQL) {
  Close();
  d->SQL = SQL;
  d->SQLUtf8 = QByteArray();
  d->IsUtf8 = false;
}

void TOracleQuery::SetSQLUtf8(const QByteArray &SQL) {
  Close();
  d->SQL = QString();
  d->SQLUtf8 = SQL;
  d->IsUtf8 = true;
}

TTranslatedQuery TOracleQuery::TImpl::translate(bool Debugged) {
  QString converted;
  try {
    if (!IsUtf8)
      return TranslateQuery(SQL, Variables, Last ? &*Last : nullptr);
    if (Variables.isEmpty())
      if (std::optional<TTranslatedQuery> plain = TranslatePlainUtf8(SQLUtf8))
        return std::move(*plain);
    // Converted for the translation alone; the UTF-8 text is let go first, so that a caller that
    // gave the query the only copy holds the text once while it is translated, not three times.
    converted = QString::fromUtf8(SQLUtf8);
    if (!Debugged)
      SQLUtf8 = QByteArray();
    TTranslatedQuery query = TranslateQuery(converted, Variables, nullptr);
    // Its source would keep the converted text alive while the statement is sent.
    query.Reusable.reset();
    return query;
  } catch (const Exception &) {
    // A failed statement reports its own kind and no rows, never those of the one before.
    FunctionType = OracleFunctionCode(SubstituteVariables(IsUtf8 ? converted : SQL, Variables));
    throw;
  }
}

void TOracleQuery::DeclareVariable(const QString &Name, int Type) {
  const QString n = StripColon(Name);
  static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
  if (!ident.match(n).hasMatch())
    throw EDOAError(QStringLiteral("Invalid variable name \"%1\"").arg(Name));
  const int i = d->find(n);
  if (i >= 0) {
    d->Variables[i].Type = Type;
    return;
  }
  d->Variables << TQueryVariable{n, Type, QVariant()};
}

void TOracleQuery::DeleteVariable(const QString &Name) {
  const int i = d->find(Name);
  if (i >= 0)
    d->Variables.removeAt(i);
}

void TOracleQuery::DeleteVariables() { d->Variables.clear(); }
int TOracleQuery::VariableCount() const { return int(d->Variables.size()); }

QString TOracleQuery::VariableName(int Index) const {
  if (Index < 0 || Index >= d->Variables.size())
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Index));
  return QStringLiteral(":") + d->Variables[Index].Name;
}

int TOracleQuery::VariableType(int Index) const {
  if (Index < 0 || Index >= d->Variables.size())
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Index));
  return d->Variables[Index].Type;
}

int TOracleQuery::VariableIndex(const QString &Name) const { return d->find(Name); }

void TOracleQuery::SetVariable(const QString &Name, const QVariant &Value) {
  const int i = d->find(Name);
  if (i < 0)
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Name));
  d->Variables[i].Value = Value;
}

void TOracleQuery::SetVariable(int Index, const QVariant &Value) {
  if (Index < 0 || Index >= d->Variables.size())
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Index));
  d->Variables[Index].Value = Value;
}

QVariant TOracleQuery::GetVariable(const QString &Name) const {
  const int i = d->find(Name);
  if (i < 0)
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Name));
  return d->Variables[i].Value;
}

QVariant TOracleQuery::GetVariable(int Index) const {
  if (Index < 0 || Index >= d->Variables.size())
    throw EDOAError(QStringLiteral("Variable %1 does not exist").arg(Index));
  return d->Variables[Index].Value;
}

void TOracleQuery::Execute() {
  if (!d->Session)
    throw EDOAError(QStringLiteral("Query has no session"));
  if (!d->Session->Connected()) {
    // A statement that could not run reports its own kind and no rows, not those of the one
    // before.
    d->RowsProcessed = 0;
    d->FunctionType = OracleFunctionCode(SubstituteVariables(d->text(), d->Variables));
    throw EOracleError(oraNotConnected, QStringLiteral("not connected to ORACLE"));
  }
  Close();
  d->RowsProcessed = 0;
  TTranslatedQuery query;
  TEarlySend early;
  // A text the session was given early was translated then with no variables: it runs as it
  // went, under its handle.
  if (d->Next && d->Variables.isEmpty() && !d->IsUtf8 && d->NextSource == d->SQL) {
    query = std::move(*d->Next);
    early.Running = d->NextHandle;
  } else {
    query = d->translate(Debug());
  }
  d->Next.reset();
  d->NextHandle = TAheadHandle();
  d->FunctionType = query.Statement.FunctionType;
  if (query.Reusable)
    d->Last = std::move(query.Reusable);

  if (Debug())
    d->debug(*this);
  // A long UTF-8 text is the statement's now, or was converted for it.
  d->SQLUtf8 = QByteArray();
  if (query.Statement.Kind == TStatementKind::AlterSession && query.Statement.Text.isEmpty())
    return;
  TDOAResult result;
  early.Next = d->nextStatement();
  early.Sent = &d->NextHandle;
  d->Session->ExecuteStatement(query.Statement, result, early);
  if (query.IsBlock)
    d->takeBlockVariables(result, query.BlockVariables);
  else
    d->takeResult(std::move(result), query.Statement.Kind);
}

void TOracleQuery::SetNextText(std::function<QString()> NextText) {
  d->NextText = std::move(NextText);
}

std::function<const TDOAStatement *()> TOracleQuery::TImpl::nextStatement() {
  if (!NextText || !Variables.isEmpty())
    return {};
  return [this]() -> const TDOAStatement * {
    const QString text = NextText();
    if (text.isEmpty())
      return nullptr;
    TTranslatedQuery next;
    try {
      next = TranslateQuery(text, {}, nullptr);
    } catch (const Exception &) {
      // It fails again when its turn comes, and reports it then.
      return nullptr;
    }
    // Whether it may go is the session's to decide (TStatementPipeline::MayGoEarly).
    Next = std::move(next);
    NextSource = text;
    return &Next->Statement;
  };
}

void TOracleQuery::Close() {
  d->Result = TDOAResult();
  d->Row = 0;
}

bool TOracleQuery::Active() const { return d->columns() > 0; }
bool TOracleQuery::Eof() const { return d->Row >= d->rows(); }
void TOracleQuery::First() { d->Row = 0; }
void TOracleQuery::Next() {
  if (d->Row < d->rows())
    ++d->Row;
}
int TOracleQuery::RowCount() const { return d->rows(); }

int TOracleQuery::FieldCount() const { return d->columns(); }

QString TOracleQuery::FieldName(int Index) const {
  d->checkField(Index);
  return QString::fromUtf8(PQfname(d->Result.Result.get(), Index)).toUpper();
}

int TOracleQuery::FieldIndex(const QString &Name) const {
  for (int i = 0; i < d->columns(); ++i)
    if (QString::fromUtf8(PQfname(d->Result.Result.get(), i)).compare(Name, Qt::CaseInsensitive) ==
        0)
      return i;
  return -1;
}

int TOracleQuery::FieldType(int Index) const {
  d->checkField(Index);
  switch (PQftype(d->Result.Result.get(), Index)) {
  case oidInt2:
  case oidInt4:
  case oidInt8:
  case oidOid:
  case oidBool:
    return otInteger;
  case oidNumeric:
  case oidFloat4:
  case oidFloat8:
    return otFloat;
  case oidText:
    return otCLOB;
  case oidVarchar:
    return PQfmod(d->Result.Result.get(), Index) >= 4 ? otString : otCLOB;
  case oidDate:
  case oidTimestamp:
  case oidTimestamptz:
    return otDate;
  case oidBytea:
    return otBLOB;
  default:
    return otString;
  }
}

int TOracleQuery::FieldSize(int Index) const {
  d->checkField(Index);
  const Oid t = PQftype(d->Result.Result.get(), Index);
  const int mod = PQfmod(d->Result.Result.get(), Index);
  if ((t == oidVarchar || t == oidBpchar) && mod >= 4)
    return mod - 4;
  if (t == oidName)
    return 63;
  if (t == oidDate || t == oidTimestamp || t == oidTimestamptz)
    return 7; // an Oracle DATE takes seven bytes
  return 0;
}

int TOracleQuery::FieldPrecision(int Index) const {
  d->checkField(Index);
  const Oid t = PQftype(d->Result.Result.get(), Index);
  const int mod = PQfmod(d->Result.Result.get(), Index);
  switch (t) {
  case oidNumeric:
    return mod >= 4 ? ((mod - 4) >> 16) & 0xffff : 0;
  case oidInt2:
    return 5;
  case oidInt4:
    return 10;
  case oidInt8:
    return 19;
  default:
    return 0;
  }
}

int TOracleQuery::FieldScale(int Index) const {
  d->checkField(Index);
  const Oid t = PQftype(d->Result.Result.get(), Index);
  const int mod = PQfmod(d->Result.Result.get(), Index);
  return t == oidNumeric && mod >= 4 ? (mod - 4) & 0xffff : 0;
}

bool TOracleQuery::FieldIsNull(int Index) const {
  d->checkField(Index);
  if (Eof())
    throw EDOAError(QStringLiteral("No current row"));
  return PQgetisnull(d->Result.Result.get(), d->Row, Index);
}

QVariant TOracleQuery::Field(int Index) const {
  d->checkField(Index);
  if (Eof())
    throw EDOAError(QStringLiteral("No current row"));
  return d->value(d->Row, Index);
}

QString TOracleQuery::FieldText(int Index) const {
  d->checkField(Index);
  if (Eof())
    throw EDOAError(QStringLiteral("No current row"));
  const PGresult *r = d->Result.Result.get();
  if (PQgetisnull(r, d->Row, Index))
    return QString();
  const QString text = QString::fromUtf8(PQgetvalue(r, d->Row, Index));
  return text.isEmpty() ? QStringLiteral("") : text; // an empty value, not null
}

bool TOracleQuery::FieldHasTimeZone(int Index) const {
  d->checkField(Index);
  return PQftype(d->Result.Result.get(), Index) == oidTimestamptz;
}

QVariant TOracleQuery::Field(const QString &Name) const {
  const int i = FieldIndex(Name);
  if (i < 0)
    throw EDOAError(QStringLiteral("Field %1 does not exist").arg(Name));
  return Field(i);
}

int TOracleQuery::FunctionType() const { return d->FunctionType; }
int TOracleQuery::RowsProcessed() const { return d->RowsProcessed; }

void TOracleQuery::SetDebug(bool Value) { d->Debug = Value; }
bool TOracleQuery::OwnDebug() const { return d->Debug; }
bool TOracleQuery::Debug() const {
  return d->Debug || (d->Session && d->Session->DebugChildQueries());
}
