#include "doa/OracleQuery.h"

#include "doa/DOAStatement.h"
#include "doa/OracleError.h"
#include "doa/OracleSession.h"
#include "doa/SqlText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// PostgreSQL type numbers the layer tells apart.
enum : Oid {
  oidBool = 16,
  oidBytea = 17,
  oidName = 19,
  oidInt8 = 20,
  oidInt2 = 21,
  oidInt4 = 23,
  oidText = 25,
  oidOid = 26,
  oidFloat4 = 700,
  oidFloat8 = 701,
  oidBpchar = 1042,
  oidVarchar = 1043,
  oidDate = 1082,
  oidTimestamp = 1114,
  oidTimestamptz = 1184,
  oidNumeric = 1700
};

struct TVariable {
  QString Name; // as declared, without colon
  int Type = otString;
  QVariant Value;
};

// The server's type for a variable's type inside a block routine.
const char *pgTypeName(int Type) {
  switch (Type) {
  case otInteger:
    return "integer";
  case otFloat:
    return "numeric";
  case otDate:
    return "timestamp(0)";
  case otRaw:
  case otLongRaw:
  case otBLOB:
    return "bytea";
  default:
    return "text";
  }
}

bool isBinaryType(int Type) { return Type == otRaw || Type == otLongRaw || Type == otBLOB; }

TDOAParam toParam(const TVariable &v) {
  TDOAParam p;
  if (v.Value.isNull() || !v.Value.isValid())
    return p;
  p.IsNull = false;
  if (isBinaryType(v.Type)) {
    p.Binary = true;
    p.Type = oidBytea;
    p.Value = v.Value.typeId() == QMetaType::QByteArray ? v.Value.toByteArray()
                                                        : v.Value.toString().toUtf8();
    return p;
  }
  // Numbers and dates carry their type, so that ":f * 2" stays a number; texts are left for
  // the server to read from the context, as Oracle converts them where they are used.
  if (v.Type == otFloat)
    p.Type = oidNumeric;
  else if (v.Type == otDate)
    p.Type = oidTimestamp;
  else if (v.Type == otInteger) {
    bool ok = false;
    const qlonglong n = v.Value.toLongLong(&ok);
    p.Type = ok && n >= INT32_MIN && n <= INT32_MAX ? oidInt4 : oidInt8;
  }
  switch (v.Value.typeId()) {
  case QMetaType::QDateTime:
    p.Value = v.Value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    break;
  case QMetaType::QDate:
    p.Value = v.Value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    break;
  case QMetaType::Double:
  case QMetaType::Float:
    p.Value = QByteArray::number(v.Value.toDouble(), 'g', 17);
    break;
  case QMetaType::Bool:
    if (v.Type == otInteger || v.Type == otFloat)
      p.Value = v.Value.toBool() ? "1" : "0";
    else
      p.Value = v.Value.toBool() ? "True" : "False";
    break;
  case QMetaType::QByteArray:
    p.Value = v.Value.toByteArray();
    break;
  default:
    p.Value = v.Value.toString().toUtf8();
    break;
  }
  return p;
}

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

// The session setting an ALTER SESSION parameter stands for: name and value for set_config,
// or nothing for a parameter without PostgreSQL meaning.
struct TSessionSetting {
  QString Name;
  QString Value;
};

QString dateStyleFor(const QString &Format) {
  const QString f = Format.trimmed().toUpper();
  if (f.startsWith(u"YYYY") || f.startsWith(u"RRRR"))
    return QStringLiteral("ISO, YMD");
  if (f.startsWith(u"MM"))
    return QStringLiteral("SQL, MDY");
  if (f.startsWith(u"DD") && f.size() > 2 && f[2] == u'/')
    return QStringLiteral("SQL, DMY");
  if (f.startsWith(u"DD"))
    return QStringLiteral("German, DMY");
  return QStringLiteral("ISO, DMY");
}

QList<TSessionSetting> translateAlterSession(const QString &SQL) {
  static const QRegularExpression head(QStringLiteral("^\\s*alter\\s+session\\s+set\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression pair(QStringLiteral(
      "\\G\\s*([A-Za-z_][A-Za-z0-9_$#]*)(?:\\s*=\\s*|\\s+)('(?:[^']|'')*'|[^\\s;]+)\\s*"));
  // Every script item opens with its banner comment, and a remark may close the line.
  const QString text = WithoutComments(SQL);
  const QRegularExpressionMatch h = head.match(text);
  QString rest = text.mid(h.capturedEnd());
  while (rest.endsWith(u';') || rest.endsWith(u' ') || rest.endsWith(u'\n') || rest.endsWith(u'\r'))
    rest.chop(1);
  // Parameters without a PostgreSQL counterpart: accepted and left alone. Language and sort
  // come from the database itself (its collation is the Ukrainian ICU one), statement trace
  // and optimiser modes from the server's configuration.
  static const QStringList noOps = {"NLS_SORT",
                                    "NLS_COMP",
                                    "NLS_LANGUAGE",
                                    "NLS_DATE_LANGUAGE",
                                    "NLS_TERRITORY",
                                    "NLS_NUMERIC_CHARACTERS",
                                    "NLS_CURRENCY",
                                    "NLS_ISO_CURRENCY",
                                    "NLS_LENGTH_SEMANTICS",
                                    "NLS_TIMESTAMP_FORMAT",
                                    "NLS_TIMESTAMP_TZ_FORMAT",
                                    "SQL_TRACE",
                                    "EVENTS",
                                    "TIMED_STATISTICS",
                                    "STATISTICS_LEVEL",
                                    "OPTIMIZER_MODE",
                                    "OPTIMIZER_GOAL",
                                    "OPTIMIZER_INDEX_COST_ADJ",
                                    "CURSOR_SHARING",
                                    "SKIP_UNUSABLE_INDEXES",
                                    "QUERY_REWRITE_ENABLED",
                                    "PLSQL_OPTIMIZE_LEVEL",
                                    "PLSQL_WARNINGS",
                                    "PLSQL_CODE_TYPE",
                                    "RECYCLEBIN",
                                    "MAX_DUMP_FILE_SIZE",
                                    "DB_FILE_MULTIBLOCK_READ_COUNT"};
  QList<TSessionSetting> out;
  int at = 0;
  if (!h.hasMatch() || rest.trimmed().isEmpty())
    throw EOracleError(922, QStringLiteral("missing or invalid option"));
  while (at < rest.size()) {
    const QRegularExpressionMatch m = pair.match(rest, at);
    if (!m.hasMatch() || m.capturedLength() == 0)
      throw EOracleError(922, QStringLiteral("missing or invalid option"));
    at = int(m.capturedEnd());
    const QString name = m.captured(1).toUpper();
    QString value = m.captured(2);
    if (value.startsWith(u'\'')) {
      value = value.mid(1, value.size() - 2);
      value.replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    if (noOps.contains(name))
      continue;
    if (name == u"NLS_DATE_FORMAT") {
      out << TSessionSetting{QStringLiteral("datestyle"), dateStyleFor(value)};
      out << TSessionSetting{QStringLiteral("orafce.nls_date_format"), value};
    } else if (name == u"TRACEFILE_IDENTIFIER") {
      out << TSessionSetting{QStringLiteral("application_name"), value.left(63)};
    } else if (name == u"CURRENT_SCHEMA") {
      static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
      if (!ident.match(value).hasMatch())
        throw EOracleError(922, QStringLiteral("missing or invalid option"));
      // The dictionary views and orafce's packages stay visible after the schema.
      out << TSessionSetting{QStringLiteral("search_path"),
                             value.toLower() + QStringLiteral(", tovek_compat, oracle, public")};
    } else if (name == u"TIME_ZONE") {
      out << TSessionSetting{QStringLiteral("timezone"), value};
    } else {
      throw EOracleError(2248, QStringLiteral("invalid option for ALTER SESSION: %1").arg(name));
    }
  }
  return out;
}

QString dollarTag(const QString &Body) {
  QString tag = QStringLiteral("$tovek$");
  for (int n = 1; Body.contains(tag); ++n)
    tag = QStringLiteral("$tovek%1$").arg(n);
  return tag;
}

// The text after the blanks and comments that precede the first word (a script item starts
// with its banner comment).
QString withoutLeadingComments(const QString &Text) {
  qsizetype i = 0;
  const qsizetype n = Text.size();
  for (;;) {
    while (i < n && Text[i].isSpace())
      ++i;
    if (Text.mid(i, 2) == u"--") {
      const qsizetype eol = Text.indexOf(u'\n', i);
      i = eol < 0 ? n : eol + 1;
    } else if (Text.mid(i, 2) == u"/*") {
      const qsizetype close = Text.indexOf(QStringLiteral("*/"), i + 2);
      i = close < 0 ? n : close + 2;
    } else {
      return Text.mid(i);
    }
  }
}

} // namespace

struct TOracleQuery::TImpl {
  TOracleSession *Session = nullptr;
  QString SQL;
  QList<TVariable> Variables;
  bool Debug = false;
  TDOAResult Result;
  int Row = 0;
  int FunctionType = fcUnknown;
  int RowsProcessed = 0;
  QList<int> BlockVariables; // the variables a block routine returns, in column order
  // What the last plain statement's text gave (kind, code, server text, the variables of its
  // $n in order): a query run again and again with new values reads its text once.
  struct TTranslation {
    QString Source;
    int FunctionType = fcUnknown;
    TStatementKind Kind = TStatementKind::Empty;
    bool MayEndTransaction = false;
    QByteArray Text;
    QStringList Names;
  };
  std::optional<TTranslation> Last;

  int find(const QString &Name) const {
    const QString n = StripColon(Name);
    for (int i = 0; i < Variables.size(); ++i)
      if (Variables[i].Name.compare(n, Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  }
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

QString TOracleQuery::SQL() const { return d->SQL; }
void TOracleQuery::SetSQL(const QString &SQL) {
  Close();
  d->SQL = SQL;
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
  d->Variables << TVariable{n, Type, QVariant()};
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
  if (!d->Session->Connected())
    throw EOracleError(oraNotConnected, QStringLiteral("not connected to ORACLE"));
  Close();

  // Substitution variables change the text itself, before anything else reads it.
  const bool substitutes = std::any_of(d->Variables.cbegin(), d->Variables.cend(),
                                       [](const TVariable &v) { return v.Type == otSubst; });
  QString text =
      !substitutes ? d->SQL : ReplaceVariables(d->SQL, [this](const QString &Name) -> QString {
        const int i = d->find(Name);
        if (i < 0 || d->Variables[i].Type != otSubst)
          return QString();
        const QString v = d->Variables[i].Value.toString();
        return v.isNull() ? QStringLiteral("") : v;
      });

  const bool again = d->Last && d->Last->Source == text;
  // A failed statement reports its own kind and no rows, never those of the one before.
  d->FunctionType = again ? d->Last->FunctionType : OracleFunctionCode(text);
  d->RowsProcessed = 0;
  TDOAStatement st;
  st.Kind = again ? d->Last->Kind : ClassifyStatement(text);
  auto requireDeclared = [this](const QString &Name) {
    const int i = d->find(Name);
    if (i < 0)
      throw EOracleError(oraNotAllVariablesBound,
                         QStringLiteral("not all variables bound (:%1)").arg(Name));
    return i;
  };

  bool isBlock = st.Kind == TStatementKind::Block;
  QString body = text;
  if (st.Kind == TStatementKind::DoBlock) {
    // A DO block's body is a block like any other: the same translation, and with variables
    // it runs as a routine.
    static const QRegularExpression doRe(
        QStringLiteral("^\\s*do\\s+(?:language\\s+plpgsql\\s+)?(\\$[A-Za-z0-9_]*\\$)(.*)\\1\\s*"
                       "(?:language\\s+plpgsql\\s*)?;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = doRe.match(withoutLeadingComments(text));
    if (m.hasMatch()) {
      body = m.captured(2);
      isBlock = true;
    }
  }
  // Blocks and procedure calls may end the caller's transaction (see TDOAStatement). A block
  // that runs no code able to ask for it spares the session reading its requests back.
  if (!again)
    st.MayEndTransaction =
        isBlock ? MayRequestTransactionEnd(body)
                : st.Kind == TStatementKind::DoBlock || LeadingWords(text, 1).value(0) == u"CALL";

  d->BlockVariables.clear();
  if (again) {
    for (const QString &name : d->Last->Names)
      st.Params << toParam(d->Variables[requireDeclared(name)]);
    st.Text = d->Last->Text;
    st.MayEndTransaction = d->Last->MayEndTransaction;
  } else if (isBlock) {
    st.Kind = TStatementKind::Block;
    while (body.endsWith(u' ') || body.endsWith(u'\n') || body.endsWith(u'\r') ||
           body.endsWith(u'\t'))
      body.chop(1);
    body = WithStrictInto(WithTransactionRequests(body));
    const QStringList names = FindVariables(body, false);
    if (names.isEmpty()) {
      const QString tag = dollarTag(body);
      st.Text = (QStringLiteral("DO ") + tag + u'\n' + body + u'\n' + tag).toUtf8();
    } else {
      QStringList params, args;
      QString signature;
      for (int n = 0; n < names.size(); ++n) {
        const int i = requireDeclared(names[n]);
        d->BlockVariables << i;
        const char *type = pgTypeName(d->Variables[i].Type);
        params << QStringLiteral("INOUT tovek_bind_%1 %2").arg(n + 1).arg(QLatin1String(type));
        args << QStringLiteral("$%1::%2").arg(n + 1).arg(QLatin1String(type));
        signature += QLatin1String(type) + u',';
        st.Params << toParam(d->Variables[i]);
      }
      const QString translated = ReplaceVariables(body, [&](const QString &Name) {
        for (int n = 0; n < names.size(); ++n)
          if (names[n].compare(Name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("tovek_bind_%1").arg(n + 1);
        return QString();
      });
      const QByteArray key = QCryptographicHash::hash((signature + u'\n' + translated).toUtf8(),
                                                      QCryptographicHash::Sha1)
                                 .toHex()
                                 .left(24);
      const QString routine = QStringLiteral("pg_temp.tovek_block_") + QString::fromLatin1(key);
      const QString tag = dollarTag(translated);
      st.RoutineKey = key;
      st.CreateRoutine =
          (QStringLiteral("CREATE PROCEDURE ") + routine + u'(' +
           params.join(QStringLiteral(", ")) + QStringLiteral(") LANGUAGE plpgsql AS ") + tag +
           u'\n' + translated + u'\n' + tag)
              .toUtf8();
      st.Text = (QStringLiteral("CALL ") + routine + u'(' + args.join(QStringLiteral(", ")) + u')')
                    .toUtf8();
    }
  } else if (st.Kind == TStatementKind::AlterSession &&
             LeadingWords(text, 1).value(0) == u"ALTER") {
    const QList<TSessionSetting> settings = translateAlterSession(text);
    QStringList calls;
    for (const TSessionSetting &s : settings) {
      calls << QStringLiteral("set_config($%1, $%2, false)")
                   .arg(st.Params.size() + 1)
                   .arg(st.Params.size() + 2);
      TDOAParam name, value;
      name.IsNull = value.IsNull = false;
      name.Value = s.Name.toUtf8();
      value.Value = s.Value.toUtf8();
      st.Params << name << value;
    }
    st.Text = calls.isEmpty()
                  ? QByteArray()
                  : (QStringLiteral("SELECT ") + calls.join(QStringLiteral(", "))).toUtf8();
  } else {
    QList<int> order;
    QStringList names;
    // Without a colon a text has no variables to bind: it goes as written.
    const QString translated =
        !text.contains(u':') ? text : ReplaceVariables(text, [&](const QString &Name) {
          const int i = requireDeclared(Name);
          int at = int(order.indexOf(i));
          if (at < 0) {
            order << i;
            names << Name;
            at = int(order.size()) - 1;
          }
          return QStringLiteral("$%1").arg(at + 1);
        });
    for (int i : order)
      st.Params << toParam(d->Variables[i]);
    // A stored procedure's COMMIT and ROLLBACK take effect through the caller, as a block's.
    st.Text =
        (st.Kind == TStatementKind::DDL ? WithRoutineTransactionRequests(translated) : translated)
            .toUtf8();
    d->Last =
        TImpl::TTranslation{text, d->FunctionType, st.Kind, st.MayEndTransaction, st.Text, names};
  }

  if (Debug()) {
    if (const TOracleQueryDebugHook &hook = OracleQueryDebugHook()) {
      hook(*this);
    } else {
      QString vars;
      for (const TVariable &v : d->Variables)
        vars += QStringLiteral("\n  :%1 = %2")
                    .arg(v.Name, v.Value.isNull() ? QStringLiteral("null") : v.Value.toString());
      std::fprintf(stderr, "%s\n",
                   (QStringLiteral("Query:\n") + d->SQL + vars).toUtf8().constData());
    }
  }

  if (st.Kind == TStatementKind::AlterSession && st.Text.isEmpty())
    return;
  TDOAResult result;
  d->Session->ExecuteStatement(st, result);

  if (isBlock) {
    d->RowsProcessed = 1;
    // The routine's answer row holds every variable's value after the block, in order.
    if (result.Result && PQresultStatus(result.Result.get()) == PGRES_TUPLES_OK &&
        PQntuples(result.Result.get()) == 1) {
      d->Result = result;
      for (int c = 0; c < d->BlockVariables.size() && c < d->columns(); ++c) {
        TVariable &v = d->Variables[d->BlockVariables[c]];
        QVariant value = d->value(0, c);
        if (!value.isNull() &&
            (v.Type == otString || v.Type == otLong || v.Type == otCLOB || v.Type == otChar))
          value = QVariant(value.toString());
        v.Value = value;
      }
    }
    d->Result = TDOAResult();
    return;
  }
  d->Result = result;
  d->Row = 0;
  if (d->FunctionType == fcUnknown)
    d->FunctionType = functionCodeOfTag(result.CommandTag);
  if (d->Result.Result && PQresultStatus(d->Result.Result.get()) == PGRES_TUPLES_OK &&
      st.Kind != TStatementKind::AlterSession)
    d->RowsProcessed = d->rows();
  else
    d->RowsProcessed =
        d->Result.Result ? QByteArray(PQcmdTuples(d->Result.Result.get())).toInt() : 0;
  if (st.Kind == TStatementKind::AlterSession)
    d->Result = TDOAResult(); // set_config's answer is no result of the caller's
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
