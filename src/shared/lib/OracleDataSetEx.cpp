/*
 * Lets a dataset write each kind of record action with its own statement. When the base class
 * leaves a record unapplied, DoApplyRecord runs the matching statement through one of five private
 * queries, binding variables from the fields of the same name and optionally copying results back.
 * The After hooks keep the modified mark: open, close, commit and cancel clear it, while edit,
 * insert, post and delete set it. The Before hooks call Abort for an insert, edit or delete
 * outside AllowOperations. Session and debug settings are passed to all five queries.
 */
#include "shared/lib/OracleDataSetEx.h"

#include "doa/SqlText.h"

namespace {

// Indexes FQueries; ActionQuery maps the action letters onto these slots.
enum TActionSlot { asInsert, asUpdate, asDelete, asLock, asRefresh };

bool isLobType(int Type) { return Type == otCLOB || Type == otBLOB; }

} // namespace

TOracleDataSetEx::TOracleDataSetEx() {
  for (auto &q : FQueries)
    q = std::make_unique<TOracleQuery>();
}

TOracleDataSetEx::~TOracleDataSetEx() = default;

QString TOracleDataSetEx::StatementText(const QStringList &Lines) {
  QString text;
  for (const QString &line : Lines)
    text += line + QLatin1Char('\n');
  return text;
}

// For example, {"null;"} gives "null;\n", 6 characters, so it counts as absent. {"begin", "x;",
// "end;"} gives 14 characters, so it counts.
bool TOracleDataSetEx::StatementPresent(const QStringList &Lines) {
  return StatementText(Lines).size() > 10;
}

void TOracleDataSetEx::SetSession(TOracleSession *Session) {
  TOracleDataSet::SetSession(Session);
  for (auto &q : FQueries)
    q->SetSession(Session);
}

void TOracleDataSetEx::SetDebug(bool Value) {
  TOracleDataSet::SetDebug(Value);
  for (auto &q : FQueries)
    q->SetDebug(Value);
}

void TOracleDataSetEx::SetFiltered(bool Value) {
  TOracleDataSet::SetFiltered(Value);
  if (OnFilteredChanged)
    OnFilteredChanged(*this);
}

// Adds a case the base refuses: an open dataset with at least one of its own insert, update or
// delete statements, whose master, if set, is open and not empty, and which is not ReadOnly.
bool TOracleDataSetEx::CanModify() const {
  if (TOracleDataSet::CanModify())
    return true;
  if (!Active())
    return false;
  if (!StatementPresent(FSQLInsert) && !StatementPresent(FSQLUpdate) &&
      !StatementPresent(FSQLDelete))
    return false;
  if (Master && (!Master->Active() || Master->IsEmpty()))
    return false;
  return !ReadOnly;
}

// The early return keeps OnIsModifiedChange from firing when the mark does not change.
void TOracleDataSetEx::SetIsModified(bool Value) {
  if (FIsModified == Value)
    return;
  FIsModified = Value;
  if (OnIsModifiedChange)
    OnIsModifiedChange(*this);
}

void TOracleDataSetEx::markModified() {
  if (!FIsModified)
    SetIsModified(true);
}

void TOracleDataSetEx::CancelUpdates() {
  TOracleDataSet::CancelUpdates();
  SetIsModified(false);
}

void TOracleDataSetEx::CommitUpdates() {
  TOracleDataSet::CommitUpdates();
  SetIsModified(false);
}

void TOracleDataSetEx::DoAfterClose() {
  SetIsModified(false);
  TOracleDataSet::DoAfterClose();
}

void TOracleDataSetEx::DoAfterOpen() {
  SetIsModified(false);
  TOracleDataSet::DoAfterOpen();
}

void TOracleDataSetEx::DoAfterDelete() {
  markModified();
  TOracleDataSet::DoAfterDelete();
}

void TOracleDataSetEx::DoAfterEdit() {
  markModified();
  TOracleDataSet::DoAfterEdit();
}

void TOracleDataSetEx::DoAfterInsert() {
  markModified();
  TOracleDataSet::DoAfterInsert();
}

void TOracleDataSetEx::DoAfterPost() {
  markModified();
  TOracleDataSet::DoAfterPost();
}

// Without the opDelete bit, Abort is called before the base hook runs. DoBeforeEdit and
// DoBeforeInsert do the same with opUpdate and opInsert.
void TOracleDataSetEx::DoBeforeDelete() {
  if (!(AllowOperations & opDelete))
    Abort();
  TOracleDataSet::DoBeforeDelete();
}

void TOracleDataSetEx::DoBeforeEdit() {
  if (!(AllowOperations & opUpdate))
    Abort();
  TOracleDataSet::DoBeforeEdit();
}

void TOracleDataSetEx::DoBeforeInsert() {
  if (!(AllowOperations & opInsert))
    Abort();
  TOracleDataSet::DoBeforeInsert();
}

// Runs after the base has opened the cursor, when the fields exist. Numeric fields lose '+' from
// their valid characters, and a field with no range (both limits 0) gets -99999999 to 99999999.
// Float fields also lose 'E' and 'e' while DisallowExponentSymbol is set.
void TOracleDataSetEx::OpenCursor() {
  TOracleDataSet::OpenCursor();
  for (int i = 0; i < FieldCount(); ++i) {
    TField *f = Fields(i);
    if (!f->IsNumeric())
      continue;
    f->ValidChars.remove(QLatin1Char('+'));
    if (f->MinValue == 0 && f->MaxValue == 0) {
      f->MinValue = -99999999;
      f->MaxValue = 99999999;
    }
    if (f->DataType() == ftFloat && DisallowExponentSymbol) {
      f->ValidChars.remove(QLatin1Char('E'));
      f->ValidChars.remove(QLatin1Char('e'));
    }
  }
}

TOracleQuery *TOracleDataSetEx::ActionQuery(QChar Action) const {
  switch (Action.unicode()) {
  case 'I':
    return FQueries[asInsert].get();
  case 'U':
    return FQueries[asUpdate].get();
  case 'D':
    return FQueries[asDelete].get();
  case 'L':
    return FQueries[asLock].get();
  case 'R':
    return FQueries[asRefresh].get();
  default:
    return nullptr;
  }
}

// The base class gets the first try; only a record it leaves unapplied reaches the dataset's own
// statements.
void TOracleDataSetEx::DoApplyRecord(QChar Action, bool &Applied, QString &NewRowId) {
  TOracleDataSet::DoApplyRecord(Action, Applied, NewRowId);
  if (Applied)
    return;
  const QStringList *statement = nullptr;
  switch (Action.unicode()) {
  case 'I':
    statement = &FSQLInsert;
    break;
  case 'U':
    statement = &FSQLUpdate;
    break;
  case 'D':
    statement = &FSQLDelete;
    break;
  case 'R':
    statement = &FSQLRefresh;
    break;
  case 'L':
    statement = &FSQLLock;
    break;
  default:
    return;
  }
  // Without a statement of at least 11 characters, Applied stays false.
  if (!StatementPresent(*statement))
    return;
  TOracleQuery &q = *ActionQuery(Action);
  const QString text = StatementText(*statement);
  // The declarations are kept from record to record and rebuilt only for a new text.
  if (q.SQL() != text) {
    q.SetSQL(text);
    q.DeleteVariables();
    // Each variable is declared with the Oracle type of the field of the same name, or as a string
    // when there is no such field. DOA__ROWID is always a string.
    for (const QString &name : FindVariables(text, false)) {
      const TField *field = FindField(name);
      const bool rowId = name.compare(QLatin1String("DOA__ROWID"), Qt::CaseInsensitive) == 0;
      q.DeclareVariable(name, !rowId && field ? FieldOracleType(*field) : int(otString));
    }
  }

  const bool writes = Action == QLatin1Char('I') || Action == QLatin1Char('U');
  // Both row-id variables get the record's RowId. The loop below replaces a variable's value only
  // when a field of its name exists.
  if (q.VariableIndex(QStringLiteral("rowid")) >= 0)
    q.SetVariable(QStringLiteral("rowid"), RowId());
  if (q.VariableIndex(QStringLiteral("DOA__ROWID")) >= 0)
    q.SetVariable(QStringLiteral("DOA__ROWID"), RowId());
  for (int i = 0; i < q.VariableCount(); ++i) {
    const QString name = StripColon(q.VariableName(i));
    const TField *field = FindField(name);
    // LOB variables are bound only for insert and update. For the other actions they stay unset,
    // and a missing LOB field is then no error.
    if (!isLobType(q.VariableType(i))) {
      if (field)
        q.SetVariable(i, field->Value());
    } else if (writes) {
      // The layer binds large values directly; no temporary LOB locator is needed here.
      if (!field)
        throw Exception(QStringLiteral("Can not find the LOB field '") + name +
                        QStringLiteral("'"));
      q.SetVariable(i, field->Value());
    }
  }
  // The query has no cursor of its own to optimise: Optimize stays a setting of the dataset.
  q.Execute();

  // When the statement has both variables, DOA__ROWID is read last and wins.
  if (q.VariableIndex(QStringLiteral("o_row_id")) >= 0)
    NewRowId = q.GetVariable(QStringLiteral("o_row_id")).toString();
  if (q.VariableIndex(QStringLiteral("DOA__ROWID")) >= 0)
    NewRowId = q.GetVariable(QStringLiteral("DOA__ROWID")).toString();

  // Each returned value is converted to its field's type, and the field is written only when that
  // value differs from what it holds.
  if (writes && ReturnOutParamIntoField) {
    for (int i = 0; i < q.VariableCount(); ++i) {
      if (isLobType(q.VariableType(i)))
        continue;
      TField *field = FindField(StripColon(q.VariableName(i)));
      if (!field)
        continue;
      const QVariant value = field->Converted(q.GetVariable(i));
      if (value != field->Value())
        field->SetValue(value);
    }
  }
  Applied = true;
}
