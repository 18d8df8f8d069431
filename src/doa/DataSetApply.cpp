#include "doa/DataSetApply.h"

#include "doa/OracleSession.h"
#include "doa/SqlText.h"

#include <QRegularExpression>
#include <QStringList>

QString RecordChangedMessage() {
  return QStringLiteral("Запис змінив або видалив інший користувач. Зміни не збережено: відкрийте "
                        "дані знову й повторіть зміну.");
}

QString ReadOnlyDataMessage() {
  return QStringLiteral("Ці дані відкрито лише для перегляду: змінити їх не можна");
}

QString GeneratedColumnMessage(const QString &FieldName) {
  return QStringLiteral("Поле \"%1\" обчислює база даних: змінити його не можна").arg(FieldName);
}

namespace {

const QString kApplySavepoint = QStringLiteral("doa__apply");

QString quoteName(const QString &Name) {
  QString n = Name;
  n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + n + QLatin1Char('"');
}

// A word or mark of a select outside any parentheses; an opening parenthesis stands for all it
// encloses.
struct TTopPiece {
  bool IsWord = false;
  QString Text;
  bool Is(const char16_t *Word) const {
    return IsWord && Text.compare(QStringView(Word), Qt::CaseInsensitive) == 0;
  }
};

QList<TTopPiece> topLevelPieces(const QString &SQL) {
  QList<TTopPiece> pieces;
  int depth = 0;
  ForEachSqlPiece(SQL, [&](const TSqlPiece &Piece) {
    const QString text = SQL.mid(Piece.Begin, Piece.End - Piece.Begin);
    if (Piece.Kind == TSqlPiece::Mark && text == u"(" && ++depth > 1)
      return;
    if (Piece.Kind == TSqlPiece::Mark && text == u")") {
      --depth;
      return;
    }
    if (depth == 0 || (depth == 1 && text == u"("))
      pieces.append({Piece.Kind == TSqlPiece::Word, text});
  });
  return pieces;
}

// What may follow the one table and its alias: nothing, a condition, an order or a lock clause.
bool closesOneTable(const QList<TTopPiece> &Pieces, qsizetype At) {
  if (At >= Pieces.size() || Pieces[At].Is(u"where"))
    return true;
  const bool hasNext = At + 1 < Pieces.size();
  return hasNext && ((Pieces[At].Is(u"order") && Pieces[At + 1].Is(u"by")) ||
                     (Pieces[At].Is(u"for") && Pieces[At + 1].Is(u"update")));
}

bool isClauseWord(const TTopPiece &Piece) {
  return Piece.Is(u"where") || Piece.Is(u"order") || Piece.Is(u"for");
}

// The test that a column still holds the value read from it, whose text the server reads back
// exactly (ServerText) into Variable: numbers to their last digit, timestamps to the
// microsecond, a moment with its offset, an empty text as one.
QString sameValueCondition(const QString &Column, const QString &Type, const QString &Variable) {
  if (Type == u"int2" || Type == u"int4" || Type == u"int8")
    return QStringLiteral("%1 = %2::int8").arg(Column, Variable);
  if (Type == u"bool")
    return QStringLiteral("%1::int = %2::int").arg(Column, Variable);
  if (Type == u"bytea")
    return QStringLiteral("%1 = %2").arg(Column, Variable);
  if (Type == u"numeric" || Type == u"float4" || Type == u"float8" || Type == u"date" ||
      Type == u"timestamp" || Type == u"timestamptz" || Type == u"bpchar")
    return QStringLiteral("%1 = %2::%3").arg(Column, Variable, Type);
  return QStringLiteral("%1::text = %2::text").arg(Column, Variable);
}

QString bindName(int Index) { return QStringLiteral(":f_%1").arg(Index + 1); }

} // namespace

// ---- TUpdatingTable ------------------------------------------------------------------------

QString TUpdatingTable::NameIn(const QString &SQL) {
  const QList<TTopPiece> pieces = topLevelPieces(SQL);
  if (pieces.isEmpty() || !pieces[0].Is(u"select"))
    return QString();
  qsizetype at = 2; // "select", at least one piece, then "from"
  while (at < pieces.size() && !pieces[at].Is(u"from"))
    ++at;
  if (++at >= pieces.size() || !pieces[at].IsWord)
    return QString();
  QString name = pieces[at++].Text;
  if (at + 1 < pieces.size() && pieces[at].Text == u"." && pieces[at + 1].IsWord) {
    name += QLatin1Char('.') + pieces[at + 1].Text;
    at += 2;
  }
  if (at < pieces.size() && pieces[at].Is(u"as")) {
    if (++at >= pieces.size() || !pieces[at].IsWord)
      return QString();
    ++at; // the alias
  } else if (at < pieces.size() && pieces[at].IsWord && !isClauseWord(pieces[at])) {
    ++at; // the alias
  }
  return closesOneTable(pieces, at) ? name : QString();
}

void TUpdatingTable::Forget() {
  FColumnsOf.clear();
  FColumns.clear();
  FKindOf.clear();
  FKind.clear();
  FHasChildren = false;
}

const QHash<QString, TUpdatingTable::TColumn> &TUpdatingTable::Columns(TOracleSession *Session,
                                                                       const QString &Table) {
  if (FColumnsOf == Table)
    return FColumns;
  TOracleQuery q(Session);
  // A domain compares as the type it stands on. A column created in lower case wins over one
  // of the same letters in another case, as an unquoted name reaches it.
  q.SetSQL(QStringLiteral(
      "select lower(a.attname), a.attname, b.typname, (a.attgenerated <> '')::int from "
      "pg_attribute a "
      "join pg_type t on t.oid "
      "= a.atttypid join pg_type b on b.oid = case when t.typtype = 'd' then t.typbasetype else "
      "t.oid end where a.attrelid = to_regclass(:doa__table) and a.attnum > 0 and not "
      "a.attisdropped order by a.attname = lower(a.attname), a.attnum"));
  q.DeclareVariable(QStringLiteral("doa__table"), otString);
  q.SetVariable(QStringLiteral("doa__table"), Table);
  q.Execute();
  FColumns.clear();
  for (; !q.Eof(); q.Next())
    FColumns.insert(q.Field(0).toString(),
                    {q.Field(1).toString(), q.Field(2).toString(), q.Field(3).toInt() != 0});
  FColumnsOf = Table;
  return FColumns;
}

void TUpdatingTable::readKind(TOracleSession *Session, const QString &Table) {
  if (FKindOf == Table)
    return;
  TOracleQuery q(Session);
  q.SetSQL(QStringLiteral("select c.relkind::text, c.relhassubclass::int from pg_class c where "
                          "c.oid = to_regclass(:doa__table)"));
  q.DeclareVariable(QStringLiteral("doa__table"), otString);
  q.SetVariable(QStringLiteral("doa__table"), Table);
  q.Execute();
  FKind = q.Eof() ? QString() : q.Field(0).toString();
  FHasChildren = !q.Eof() && q.Field(1).toInt() != 0;
  FKindOf = Table;
}

bool TUpdatingTable::OwnRowsOnly(TOracleSession *Session, const QString &Table) {
  readKind(Session, Table);
  return FKind == u"r" && !FHasChildren;
}

bool TUpdatingTable::HasRowIdentity(TOracleSession *Session, const QString &Table) {
  readKind(Session, Table);
  return FKind == u"r" || FKind == u"p";
}

// ---- TRecordApply --------------------------------------------------------------------------

TRecordApply::TRecordApply(TOracleSession *Session, const QString &Table, TUpdatingTable &Info,
                           const std::vector<std::unique_ptr<TField>> &Fields)
    : FSession(Session), FTable(Table), FInfo(Info), FFields(Fields) {}

QString TRecordApply::columnName(const TField &Field) {
  const QHash<QString, TUpdatingTable::TColumn> &columns = FInfo.Columns(FSession, FTable);
  const auto column = columns.constFind(Field.FieldName.toLower());
  return quoteName(column == columns.constEnd() ? Field.FieldName.toLower() : column->Name);
}

void TRecordApply::ReadIdentities(std::vector<TDataSetRecord> &Records) {
  if (!FInfo.HasRowIdentity(FSession, FTable))
    return;
  static const QRegularExpression tid(QStringLiteral(R"(^\(\d+,\d+\)$)"));
  QHash<QString, QList<int>> at;
  QStringList ids;
  for (int i = 0; i < int(Records.size()); ++i) {
    const QString &id = Records[size_t(i)].Row.RowId;
    if (!tid.match(id).hasMatch())
      continue;
    if (!at.contains(id))
      ids << QLatin1Char('"') + id + QLatin1Char('"');
    at[id].append(i);
  }
  if (ids.isEmpty())
    return;
  // Read right after the rows. The partitions of a table, or the tables inheriting from it,
  // each may have a row at one identifier: the record's row is the one holding its values. A
  // plain table has one row at an identifier, and its values are left to the statements.
  const QList<TField *> stored =
      FInfo.OwnRowsOnly(FSession, FTable) ? QList<TField *>() : storedFields(QLatin1Char('R'));
  QString columns;
  for (const TField *f : stored)
    columns += QStringLiteral(", ") + columnName(*f);
  TOracleQuery q(FSession);
  q.SetSQL(QStringLiteral("select ctid::text, xmin::text, tableoid::bigint::text%1 from %2 "
                          "where ctid = any(:doa__rowids::tid[])")
               .arg(columns, FTable));
  q.DeclareVariable(QStringLiteral("doa__rowids"), otString);
  q.SetVariable(QStringLiteral("doa__rowids"),
                QStringLiteral("{") + ids.join(QLatin1Char(',')) + QStringLiteral("}"));
  q.Execute();
  matchIdentities(q, stored, Records, at);
}

void TRecordApply::matchIdentities(TOracleQuery &Query, const QList<TField *> &Stored,
                                   std::vector<TDataSetRecord> &Records,
                                   const QHash<QString, QList<int>> &At) {
  struct TCandidate {
    TRowIdentity Row;
    QList<QVariant> Values;
  };
  QHash<QString, QList<TCandidate>> found;
  for (; !Query.Eof(); Query.Next()) {
    TCandidate c{
        {Query.Field(0).toString(), Query.Field(1).toString(), Query.Field(2).toString(), false},
        {}};
    for (int i = 0; i < Stored.size(); ++i)
      c.Values.append(Stored[i]->Stored(Query, i + 3));
    found[c.Row.RowId].append(std::move(c));
  }
  // A row changed in between holds other values: it keeps no version, and is refused when
  // written. Rows that hold the same values at one identifier cannot be told apart.
  for (auto it = At.constBegin(); it != At.constEnd(); ++it)
    for (const int index : it.value()) {
      TDataSetRecord &r = Records[size_t(index)];
      const TCandidate *match = nullptr;
      int matches = 0;
      for (const TCandidate &c : found.value(it.key())) {
        bool same = true;
        for (int i = 0; same && i < Stored.size(); ++i)
          same = c.Values[i] == r.Values[Stored[i]->FSlot];
        if (same) {
          match = &c;
          ++matches;
        }
      }
      if (matches == 1) {
        r.Row.Version = match->Row.Version;
        r.Row.Partition = match->Row.Partition;
      }
      r.Row.Ambiguous = matches > 1;
    }
}

QString TRecordApply::identityCondition(const TDataSetRecord &Record, TOracleQuery &Query) {
  const QHash<QString, TUpdatingTable::TColumn> &columns = FInfo.Columns(FSession, FTable);
  QString where = QStringLiteral(" where ctid = :doa__rowid::tid");
  Query.DeclareVariable(QStringLiteral("doa__rowid"), otString);
  Query.SetVariable(QStringLiteral("doa__rowid"), Record.Row.RowId);
  if (!Record.Row.Partition.isEmpty()) {
    where += QStringLiteral(" and tableoid = :doa__part::oid");
    Query.DeclareVariable(QStringLiteral("doa__part"), otString);
    Query.SetVariable(QStringLiteral("doa__part"), Record.Row.Partition);
  }
  // The version read with the row: a slot that another row took after this one went (VACUUM
  // frees it) is refused, whatever columns the query shows.
  if (!Record.Row.Version.isEmpty()) {
    where += QStringLiteral(" and xmin = :doa__xmin::xid");
    Query.DeclareVariable(QStringLiteral("doa__xmin"), otString);
    Query.SetVariable(QStringLiteral("doa__xmin"), Record.Row.Version);
  }
  int n = 0;
  for (const auto &f : FFields) {
    if (f->FColumn < 0 || f->FieldKind != fkData)
      continue;
    const auto column = columns.constFind(f->FieldName.toLower());
    if (column == columns.constEnd())
      continue; // a value the select computes, not a column of the table
    const QVariant old = Record.OldValues[f->FSlot];
    if (!old.isValid() || old.isNull()) {
      where += QStringLiteral(" and %1 is null").arg(quoteName(column->Name));
      continue;
    }
    const QString variable = QStringLiteral(":doa__old%1").arg(++n);
    where += QStringLiteral(" and ") +
             sameValueCondition(quoteName(column->Name), column->Type, variable);
    Query.DeclareVariable(variable, column->Type == u"bytea" ? int(otBLOB) : int(otString));
    Query.SetVariable(variable, column->Type == u"bytea" ? old : QVariant(f->ServerText(old)));
  }
  return where;
}

QList<TField *> TRecordApply::boundFields(QChar Action, const TDataSetRecord &Record) const {
  QList<TField *> bound;
  if (Action != QLatin1Char('I') && Action != QLatin1Char('U'))
    return bound;
  for (const auto &f : FFields) {
    if (f->FColumn < 0 || f->FieldKind != fkData)
      continue;
    const QVariant value = Record.Values[f->FSlot];
    if (Action == QLatin1Char('I') && value.isNull())
      continue;
    if (Action == QLatin1Char('U') && value == Record.OldValues[f->FSlot])
      continue;
    bound << f.get();
  }
  return bound;
}

QList<TField *> TRecordApply::storedFields(QChar Action) {
  // What the table stored, read back after an insert or update, and read again on refresh: the
  // fields of the table's own columns.
  QList<TField *> stored;
  if (Action != QLatin1Char('I') && Action != QLatin1Char('U') && Action != QLatin1Char('R'))
    return stored;
  const QHash<QString, TUpdatingTable::TColumn> &columns = FInfo.Columns(FSession, FTable);
  for (const auto &f : FFields)
    if (f->FColumn >= 0 && f->FieldKind == fkData && columns.contains(f->FieldName.toLower()))
      stored << f.get();
  return stored;
}

QString TRecordApply::statementText(QChar Action, const QList<TField *> &Bound,
                                    const QList<TField *> &Stored, const QString &Where) {
  // What is not a table (a view) has no version or partition to read back.
  QString read = FInfo.HasRowIdentity(FSession, FTable)
                     ? QStringLiteral("ctid::text, xmin::text, tableoid::bigint::text")
                     : QStringLiteral("ctid::text, null::text, null::text");
  for (const TField *f : Stored)
    read += QStringLiteral(", ") + columnName(*f);
  QStringList names, binds, sets;
  for (int i = 0; i < Bound.size(); ++i) {
    names << columnName(*Bound[i]);
    binds << bindName(i);
    sets << names.last() + QStringLiteral(" = ") + binds.last();
  }
  switch (Action.unicode()) {
  case 'I':
    return (Bound.isEmpty() ? QStringLiteral("insert into %1 default values").arg(FTable)
                            : QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(FTable, names.join(QStringLiteral(", ")),
                                       binds.join(QStringLiteral(", ")))) +
           QStringLiteral(" returning ") + read;
  case 'U':
    return QStringLiteral("update %1 set %2").arg(FTable, sets.join(QStringLiteral(", "))) + Where +
           QStringLiteral(" returning ") + read;
  case 'D':
    return QStringLiteral("delete from %1").arg(FTable) + Where;
  case 'L':
    return QStringLiteral("select 1 from %1").arg(FTable) + Where +
           QStringLiteral(" for update nowait");
  case 'R':
    return QStringLiteral("select %1 from %2").arg(read, FTable) + Where;
  default:
    throw EDatabaseError(QStringLiteral("Unknown apply action '%1'").arg(Action));
  }
}

void TRecordApply::bindValues(TOracleQuery &Query, const QList<TField *> &Bound,
                              const TDataSetRecord &Record) const {
  for (int i = 0; i < Bound.size(); ++i) {
    const TField &f = *Bound[i];
    const QVariant value = Record.Values[f.FSlot];
    // A value goes as the text the server reads back exactly; a moment's text carries its
    // offset and is left for the column to read (a typed timestamp would drop the offset).
    if (f.DataType() == ftBlob || value.isNull()) {
      Query.DeclareVariable(bindName(i), FieldOracleType(f));
      Query.SetVariable(bindName(i), value);
    } else {
      Query.DeclareVariable(bindName(i), f.HasTimeZone() ? int(otString) : FieldOracleType(f));
      Query.SetVariable(bindName(i), f.ServerText(value));
    }
  }
}

void TRecordApply::runGuarded(TOracleQuery &Query, bool Guarded) {
  if (!Guarded) {
    Query.Execute();
    return;
  }
  // Nothing pins the statement down to one row: what it did to several is undone.
  FSession->Savepoint(kApplySavepoint);
  Query.Execute();
  if (Query.RowsProcessed() > 1) {
    FSession->RollbackToSavepoint(kApplySavepoint);
    throw EDatabaseError(RecordChangedMessage());
  }
}

void TRecordApply::Apply(QChar Action, TDataSetRecord &Record, TRowIdentity &NewRow) {
  const bool needsRow = Action != QLatin1Char('I');
  if (needsRow && Record.Row.Ambiguous)
    throw EDatabaseError(ReadOnlyDataMessage());
  const QList<TField *> bound = boundFields(Action, Record);
  if (Action == QLatin1Char('U') && bound.isEmpty())
    return;
  // Refused here in the user's words; the server's refusal says it in English.
  const QHash<QString, TUpdatingTable::TColumn> &columns = FInfo.Columns(FSession, FTable);
  for (const TField *f : bound)
    if (columns.value(f->FieldName.toLower()).Generated)
      throw EDatabaseError(GeneratedColumnMessage(f->FieldName));
  const QList<TField *> stored = storedFields(Action);
  TOracleQuery q(FSession);
  const QString where = needsRow ? identityCondition(Record, q) : QString();
  q.SetSQL(statementText(Action, bound, stored, where));
  if (Action == QLatin1Char('I') || Action == QLatin1Char('U'))
    bindValues(q, bound, Record);
  runGuarded(q, needsRow && Record.Row.Partition.isEmpty() && !FInfo.OwnRowsOnly(FSession, FTable));
  if (needsRow && q.RowsProcessed() == 0)
    throw EDatabaseError(RecordChangedMessage());
  if (Action == QLatin1Char('L') || Action == QLatin1Char('D') || !q.Active() || q.Eof())
    return;
  if (Action != QLatin1Char('R'))
    NewRow.RowId = q.Field(0).toString();
  NewRow.Version = q.Field(1).toString();
  NewRow.Partition = q.Field(2).toString();
  for (int i = 0; i < stored.size(); ++i) {
    const int slot = stored[i]->FSlot;
    Record.Values[slot] = stored[i]->Stored(q, i + 3);
    if (Action == QLatin1Char('R'))
      Record.OldValues[slot] = Record.Values[slot];
  }
}
