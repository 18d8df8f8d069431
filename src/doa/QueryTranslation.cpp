#include "doa/QueryTranslation.h"

#include "doa/BlockPlan.h"
#include "doa/OracleError.h"
#include "doa/OracleQuery.h"
#include "doa/SqlText.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace {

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

// The server takes no value, and no message, of a gigabyte or more; one sent all the same
// breaks the connection instead of failing the statement.
constexpr qint64 MaxServerValueBytes = (qint64(1) << 30) - 1024;

EOracleError valueTooLarge(const QString &What, qint64 Bytes) {
  return EOracleError(oraOtherError, QStringLiteral("%1 is too large: %2 bytes, the server takes "
                                                    "at most %3 bytes in one value")
                                         .arg(What)
                                         .arg(Bytes)
                                         .arg(MaxServerValueBytes));
}

TDOAParam toParam(const TQueryVariable &v) {
  TDOAParam p;
  if (v.Value.isNull() || !v.Value.isValid())
    return p;
  p.IsNull = false;
  if (isBinaryType(v.Type)) {
    p.Binary = true;
    p.Type = oidBytea;
    p.Value = v.Value.typeId() == QMetaType::QByteArray ? v.Value.toByteArray()
                                                        : v.Value.toString().toUtf8();
    if (p.Value.size() > MaxServerValueBytes)
      throw valueTooLarge(QStringLiteral("the value of :%1").arg(v.Name), p.Value.size());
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
  if (p.Value.size() > MaxServerValueBytes)
    throw valueTooLarge(QStringLiteral("the value of :%1").arg(v.Name), p.Value.size());
  // A value in text form travels as a C string too: cut at a NUL, the rest would be lost.
  if (!p.Binary && p.Value.contains('\0'))
    throw EOracleError(911,
                       QStringLiteral("invalid character (NUL) in the value of :%1").arg(v.Name));
  return p;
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

// One parameter's settings from its value; throws the server's error for a value it refuses.
using TParameterTranslator = QList<TSessionSetting> (*)(const QString &Value);

// Parameters without a PostgreSQL counterpart: accepted and left alone. Language and sort come
// from the database itself (its collation is the Ukrainian ICU one), statement trace and
// optimiser modes from the server's configuration.
QList<TSessionSetting> leftAlone(const QString &) { return {}; }

QList<TSessionSetting> dateFormat(const QString &Value) {
  return {{QStringLiteral("datestyle"), dateStyleFor(Value)},
          {QStringLiteral("orafce.nls_date_format"), Value}};
}

QList<TSessionSetting> traceIdentifier(const QString &Value) {
  return {{QStringLiteral("application_name"), Value.left(63)}};
}

QList<TSessionSetting> currentSchema(const QString &Value) {
  static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
  if (!ident.match(Value).hasMatch())
    throw EOracleError(922, QStringLiteral("missing or invalid option"));
  // The dictionary views and orafce's packages stay visible after the schema.
  return {{QStringLiteral("search_path"),
           Value.toLower() + QStringLiteral(", tovek_compat, oracle, public")}};
}

QList<TSessionSetting> timeZone(const QString &Value) {
  return {{QStringLiteral("timezone"), Value}};
}

QList<TSessionSetting> ddlLockTimeout(const QString &Value) {
  // The server bounds every lock wait with it, a row's for an update too. Its 0 would mean no
  // bound at all, where Oracle's means no wait: the shortest wait stands for that.
  bool ok = false;
  const int seconds = Value.toInt(&ok);
  if (!ok || seconds < 0 || seconds > 1000000)
    throw EOracleError(2017, QStringLiteral("integer value required"));
  return {{QStringLiteral("lock_timeout"),
           seconds == 0 ? QStringLiteral("1ms") : QStringLiteral("%1s").arg(seconds)}};
}

// The parameters ALTER SESSION accepts, by their upper-case names.
struct TSessionParameter {
  const char *Name;
  TParameterTranslator Translate;
};

const TSessionParameter sessionParameters[] = {
    {"NLS_DATE_FORMAT", dateFormat},
    {"TRACEFILE_IDENTIFIER", traceIdentifier},
    {"CURRENT_SCHEMA", currentSchema},
    {"TIME_ZONE", timeZone},
    {"DDL_LOCK_TIMEOUT", ddlLockTimeout},
    {"NLS_SORT", leftAlone},
    {"NLS_COMP", leftAlone},
    {"NLS_LANGUAGE", leftAlone},
    {"NLS_DATE_LANGUAGE", leftAlone},
    {"NLS_TERRITORY", leftAlone},
    {"NLS_NUMERIC_CHARACTERS", leftAlone},
    {"NLS_CURRENCY", leftAlone},
    {"NLS_ISO_CURRENCY", leftAlone},
    {"NLS_LENGTH_SEMANTICS", leftAlone},
    {"NLS_TIMESTAMP_FORMAT", leftAlone},
    {"NLS_TIMESTAMP_TZ_FORMAT", leftAlone},
    {"SQL_TRACE", leftAlone},
    {"EVENTS", leftAlone},
    {"TIMED_STATISTICS", leftAlone},
    {"STATISTICS_LEVEL", leftAlone},
    {"OPTIMIZER_MODE", leftAlone},
    {"OPTIMIZER_GOAL", leftAlone},
    {"OPTIMIZER_INDEX_COST_ADJ", leftAlone},
    {"CURSOR_SHARING", leftAlone},
    {"SKIP_UNUSABLE_INDEXES", leftAlone},
    {"QUERY_REWRITE_ENABLED", leftAlone},
    {"PLSQL_OPTIMIZE_LEVEL", leftAlone},
    {"PLSQL_WARNINGS", leftAlone},
    {"PLSQL_CODE_TYPE", leftAlone},
    {"RECYCLEBIN", leftAlone},
    {"MAX_DUMP_FILE_SIZE", leftAlone},
    {"DB_FILE_MULTIBLOCK_READ_COUNT", leftAlone},
};

QList<TSessionSetting> translateParameter(const QString &Name, const QString &Value) {
  for (const TSessionParameter &p : sessionParameters)
    if (Name == QLatin1String(p.Name))
      return p.Translate(Value);
  throw EOracleError(2248, QStringLiteral("invalid option for ALTER SESSION: %1").arg(Name));
}

// What follows ALTER SESSION SET, without the comments and the closing semicolons and blanks.
QString settingsText(const QString &SQL) {
  static const QRegularExpression head(QStringLiteral("^\\s*alter\\s+session\\s+set\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
  // Every script item opens with its banner comment, and a remark may close the line.
  const QString text = WithoutComments(SQL);
  const QRegularExpressionMatch h = head.match(text);
  QString rest = text.mid(h.capturedEnd());
  while (rest.endsWith(u';') || rest.endsWith(u' ') || rest.endsWith(u'\n') || rest.endsWith(u'\r'))
    rest.chop(1);
  if (!h.hasMatch() || rest.trimmed().isEmpty())
    throw EOracleError(922, QStringLiteral("missing or invalid option"));
  return rest;
}

// Each parameter is read and translated in turn, so that the first fault in the text is the
// one reported.
QList<TSessionSetting> translateAlterSession(const QString &SQL) {
  static const QRegularExpression pair(QStringLiteral(
      "\\G\\s*([A-Za-z_][A-Za-z0-9_$#]*)(?:\\s*=\\s*|\\s+)('(?:[^']|'')*'|[^\\s;]+)\\s*"));
  const QString rest = settingsText(SQL);
  QList<TSessionSetting> out;
  for (int at = 0; at < rest.size();) {
    const QRegularExpressionMatch m = pair.match(rest, at);
    if (!m.hasMatch() || m.capturedLength() == 0)
      throw EOracleError(922, QStringLiteral("missing or invalid option"));
    at = int(m.capturedEnd());
    QString value = m.captured(2);
    if (value.startsWith(u'\'')) {
      value = value.mid(1, value.size() - 2);
      value.replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    out << translateParameter(m.captured(1).toUpper(), value);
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
  const qsizetype start =
      SqlCommentsEnd(QStringView(Text), 0, [](char16_t c) { return QChar(c).isSpace(); });
  return start >= Text.size() ? QString() : Text.mid(start);
}

// Raises the error of a variable the text names but the query does not declare.
int requireDeclared(const QList<TQueryVariable> &Variables, const QString &Name) {
  const int i = FindQueryVariable(Variables, Name);
  if (i < 0)
    throw EOracleError(oraNotAllVariablesBound,
                       QStringLiteral("not all variables bound (:%1)").arg(Name));
  return i;
}

// The body of a DO statement, or nothing when the text is no DO statement of one body.
std::optional<QString> doBody(const QString &Text) {
  static const QRegularExpression doRe(
      QStringLiteral("^\\s*do\\s+(?:language\\s+plpgsql\\s+)?(\\$[A-Za-z0-9_]*\\$)(.*)\\1\\s*"
                     "(?:language\\s+plpgsql\\s*)?;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = doRe.match(withoutLeadingComments(Text));
  if (!m.hasMatch())
    return std::nullopt;
  return m.captured(2);
}

// A block body without its trailing blanks.
QString chopBlockBody(QString Body) {
  while (Body.endsWith(u' ') || Body.endsWith(u'\n') || Body.endsWith(u'\r') ||
         Body.endsWith(u'\t'))
    Body.chop(1);
  return Body;
}

// Head, Body and Tail as one UTF-8 text, the body encoded into it piece by piece: joined as
// text first, a long block was held once more in UTF-16, twice its size, on its way.
QByteArray utf8Framed(QStringView Head, QStringView Body, QStringView Tail) {
  QByteArray out = Head.toUtf8();
  out.reserve(Head.size() + Body.size() + Tail.size());
  constexpr qsizetype piece = qsizetype(1) << 20;
  for (qsizetype at = 0; at < Body.size();) {
    qsizetype n = std::min(piece, Body.size() - at);
    // A piece never ends between the two halves of a character: each converts alone.
    if (at + n < Body.size() && Body[at + n - 1].isHighSurrogate())
      --n;
    out += Body.sliced(at, n).toUtf8();
    at += n;
  }
  out += Tail.toUtf8();
  return out;
}

// Raises ORA-06550 before a block runs that names what the server does not know (Unknown): it
// would fail only once its handler runs, with an error that replaces the failure the handler was
// for. The line is counted from the block's first word.
void refuseUnknownName(const QString &Body, const TUnknownName &Unknown) {
  if (Unknown.At < 0)
    return;
  const qsizetype first =
      SqlCommentsEnd(QStringView(Body), 0, [](char16_t c) { return QChar(c).isSpace(); });
  const qsizetype line = QStringView(Body).mid(first, Unknown.At - first).count(u'\n') + 1;
  throw EOracleError(6550, QStringLiteral("line %1: %2 is no name the server knows: write %3 "
                                          "instead; the block was not run")
                               .arg(line)
                               .arg(Unknown.Name, Unknown.Instead));
}

// A block (its body chopped, its queries into variables made strict: RewriteBlockBody) without
// variables runs as a DO statement; with variables as a call of a temporary procedure whose INOUT
// arguments carry them in and out, named by a hash of its text so that the session creates it once.
void translateBlock(const QString &Body, const QList<TQueryVariable> &Variables,
                    TTranslatedQuery &Out) {
  TDOAStatement &st = Out.Statement;
  st.Kind = TStatementKind::Block;
  const QStringList names = FindVariables(Body, false);
  if (names.isEmpty()) {
    const QString tag = dollarTag(Body);
    st.Text = utf8Framed(QString(QStringLiteral("DO ") + tag + u'\n'), Body,
                         QString(QStringLiteral("\n") + tag));
    return;
  }
  QStringList params, args;
  QString signature;
  for (int n = 0; n < names.size(); ++n) {
    const int i = requireDeclared(Variables, names[n]);
    Out.BlockVariables << i;
    const char *type = pgTypeName(Variables[i].Type);
    params << QStringLiteral("INOUT tovek_bind_%1 %2").arg(n + 1).arg(QLatin1String(type));
    args << QStringLiteral("$%1::%2").arg(n + 1).arg(QLatin1String(type));
    signature += QLatin1String(type) + u',';
    st.Params << toParam(Variables[i]);
  }
  const QString translated = ReplaceVariables(Body, [&](const QString &Name) {
    for (int n = 0; n < names.size(); ++n)
      if (names[n].compare(Name, Qt::CaseInsensitive) == 0)
        return QStringLiteral("tovek_bind_%1").arg(n + 1);
    return QString();
  });
  const QByteArray key =
      QCryptographicHash::hash((signature + u'\n' + translated).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(24);
  const QString routine = QStringLiteral("pg_temp.tovek_block_") + QString::fromLatin1(key);
  const QString tag = dollarTag(translated);
  st.RoutineKey = key;
  const QString head = QStringLiteral("CREATE PROCEDURE ") + routine + u'(' +
                       params.join(QStringLiteral(", ")) +
                       QStringLiteral(") LANGUAGE plpgsql AS ") + tag + u'\n';
  st.CreateRoutine = utf8Framed(head, translated, QString(QStringLiteral("\n") + tag));
  st.Text =
      (QStringLiteral("CALL ") + routine + u'(' + args.join(QStringLiteral(", ")) + u')').toUtf8();
}

// ALTER SESSION as one SELECT of set_config calls, names and values as parameters.
void translateSettings(const QString &Text, TDOAStatement &St) {
  QStringList calls;
  for (const TSessionSetting &s : translateAlterSession(Text)) {
    calls << QStringLiteral("set_config($%1, $%2, false)")
                 .arg(St.Params.size() + 1)
                 .arg(St.Params.size() + 2);
    TDOAParam name, value;
    name.IsNull = value.IsNull = false;
    name.Value = s.Name.toUtf8();
    value.Value = s.Value.toUtf8();
    St.Params << name << value;
  }
  St.Text = calls.isEmpty()
                ? QByteArray()
                : (QStringLiteral("SELECT ") + calls.join(QStringLiteral(", "))).toUtf8();
}

// Any other text: its variables become $1, $2, ... in order of first appearance.
TReusableTranslation translatePlain(const QString &Text, const QList<TQueryVariable> &Variables,
                                    TDOAStatement &St) {
  QList<int> order;
  QStringList names;
  // Without a colon a text has no variables to bind: it goes as written.
  const QString translated =
      !Text.contains(u':') ? Text : ReplaceVariables(Text, [&](const QString &Name) {
        const int i = requireDeclared(Variables, Name);
        int at = int(order.indexOf(i));
        if (at < 0) {
          order << i;
          names << Name;
          at = int(order.size()) - 1;
        }
        return QStringLiteral("$%1").arg(at + 1);
      });
  for (int i : order)
    St.Params << toParam(Variables[i]);
  // A stored routine's text goes as the item wrote it: every client then meets the same routine.
  St.Text = translated.toUtf8();
  return TReusableTranslation{Text, 0, St.Kind, St.MayEndTransaction, St.Text, names};
}

} // namespace

int FindQueryVariable(const QList<TQueryVariable> &Variables, const QString &Name) {
  const QString n = StripColon(Name);
  for (int i = 0; i < Variables.size(); ++i)
    if (Variables[i].Name.compare(n, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString SubstituteVariables(const QString &SQL, const QList<TQueryVariable> &Variables) {
  const bool substitutes = std::any_of(Variables.cbegin(), Variables.cend(),
                                       [](const TQueryVariable &v) { return v.Type == otSubst; });
  if (!substitutes)
    return SQL;
  return ReplaceVariables(SQL, [&](const QString &Name) -> QString {
    const int i = FindQueryVariable(Variables, Name);
    if (i < 0 || Variables[i].Type != otSubst)
      return QString();
    const QString v = Variables[i].Value.toString();
    return v.isNull() ? QStringLiteral("") : v;
  });
}

TTranslatedQuery TranslateQuery(const QString &SQL, const QList<TQueryVariable> &Variables,
                                const TReusableTranslation *Previous) {
  // Substitution variables change the text itself, before anything else reads it.
  const QString text = SubstituteVariables(SQL, Variables);
  // The text reaches the server as a C string: a NUL character would cut it there, and the
  // statement before it (a DELETE without its WHERE) would run as if whole.
  if (text.contains(QChar(0)))
    throw EOracleError(911, QStringLiteral("invalid character (NUL) in the statement text"));
  // Each character takes a byte or more on its way to the server.
  if (text.size() > MaxServerValueBytes)
    throw valueTooLarge(QStringLiteral("the statement text"), text.size());
  TTranslatedQuery out;
  TDOAStatement &st = out.Statement;
  if (Previous && Previous->Source == text) {
    st.FunctionType = Previous->FunctionType;
    st.Kind = Previous->Kind;
    st.MayEndTransaction = Previous->MayEndTransaction;
    st.Text = Previous->Text;
    st.RunAgain = true;
    for (const QString &name : Previous->Names)
      st.Params << toParam(Variables[requireDeclared(Variables, name)]);
    out.Reusable = *Previous;
    return out;
  }

  // The leading words are read once, for every classifier below.
  const TLeadingWords lead(text);
  st.FunctionType = OracleFunctionCode(lead);
  st.Kind = ClassifyStatement(lead);
  std::optional<QString> body;
  if (st.Kind == TStatementKind::Block)
    body = text;
  else if (st.Kind == TStatementKind::DoBlock)
    // A DO block's body is a block like any other: the same translation, and with variables
    // it runs as a routine.
    body = doBody(text);
  out.IsBlock = body.has_value();
  // Blocks and procedure calls may end the caller's transaction (see TDOAStatement). A block
  // that runs no code able to reach a COMMIT or ROLLBACK may go to the server before its turn.
  // The trailing blanks the block loses tell nothing about that.
  std::optional<TBlockBody> block;
  if (body) {
    block = RewriteBlockBody(chopBlockBody(ServerSpelling(*body)));
    refuseUnknownName(block->Text, block->Unknown);
    // A block that may reach a transaction command keeps its handlers from hiding the server's
    // refusal of it; any other never meets one.
    if (block->MayRequestTransactionEnd)
      block->Text = GuardedHandlers(block->Text);
  }
  st.MayEndTransaction =
      block ? block->MayRequestTransactionEnd
            : st.Kind == TStatementKind::DoBlock || (lead.Size() > 0 && lead[0] == "CALL");

  if (block) {
    translateBlock(block->Text, Variables, out);
  } else if (st.Kind == TStatementKind::AlterSession && lead[0] == "ALTER") {
    translateSettings(text, st);
  } else {
    out.Reusable = translatePlain(ServerSpelling(text), Variables, st);
    // Found again by the text as it came, before its spelling for the server.
    out.Reusable->Source = text;
    out.Reusable->FunctionType = st.FunctionType;
  }
  return out;
}

std::optional<TTranslatedQuery> TranslatePlainUtf8(const QByteArray &Utf8) {
  // Enough for the words that settle the kind after a few lines of comments.
  constexpr qsizetype headBytes = 65536;
  if (Utf8.size() <= headBytes || Utf8.size() > MaxServerValueBytes || Utf8.contains(':') ||
      Utf8.contains('\0') || MayNeedServerSpelling(Utf8))
    return std::nullopt;
  const QString head = QString::fromUtf8(Utf8.first(headBytes));
  const TLeadingWords lead(head);
  // A word that may go on past the head, or none found in it, is the translation's to read.
  if (lead.Size() == 0 || lead.End() >= head.size() - 1)
    return std::nullopt;
  const TStatementKind kind = ClassifyStatement(lead);
  if ((kind != TStatementKind::DML && kind != TStatementKind::DDL) || lead[0] == "CALL" ||
      lead[0] == "WITH" || lead[0] == "EXPLAIN")
    return std::nullopt;
  TTranslatedQuery out;
  out.Statement.FunctionType = OracleFunctionCode(lead);
  out.Statement.Kind = kind;
  out.Statement.Text = Utf8;
  return out;
}

QString FramedBlockBody(const TDOAStatement &Statement) {
  const QByteArray &framed =
      Statement.CreateRoutine.isEmpty() ? Statement.Text : Statement.CreateRoutine;
  const qsizetype last = framed.lastIndexOf('\n');
  if (last < 0)
    return QString();
  const QByteArray tag = framed.mid(last + 1);
  const qsizetype head = framed.indexOf(tag + '\n');
  if (tag.isEmpty() || head < 0 || head + tag.size() + 1 > last)
    return QString();
  const qsizetype from = head + tag.size() + 1;
  return QString::fromUtf8(framed.mid(from, last - from));
}

TDOAStatement FramedBlock(const QString &Body, const TDOAStatement &From) {
  const QString tag = dollarTag(Body);
  TDOAStatement s;
  s.Kind = From.Kind;
  s.FunctionType = From.FunctionType;
  s.MayEndTransaction = true;
  s.Text = (QStringLiteral("DO ") + tag + u'\n' + Body + u'\n' + tag).toUtf8();
  return s;
}
