/*
 * Keeps a query's whole result in memory as records, with a view holding the indices of the
 * records the filter accepts, a current position in that view, and one edit buffer for the record
 * being edited or inserted. Open runs the query, makes fields for its columns when none were
 * added, binds each field to a column and a record slot, reads every row and then the rows'
 * identities; Close drops the records and the fields made at open. An edit goes through the
 * buffer, which Post either writes to the table at once or marks for ApplyUpdates when updates are
 * cached; CommitUpdates or CancelUpdates then settles the marks. buffer() decides which record
 * field values read and write: a record being applied or filtered, else the edit buffer, else the
 * current record.
 */
#include "doa/OracleDataSet.h"

#include "doa/FieldText.h"
#include "doa/OracleSession.h"

#include <QScopeGuard>
#include <algorithm>

EAbort::EAbort() : Exception(QStringLiteral("Operation aborted")) {}

void Abort() { throw EAbort(); }

namespace {

const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");

// The type of the field the dataset makes for a column: a number of up to nine digits without
// a fraction is an integer.
TFieldType fieldTypeOf(const TOracleQuery &Query, int Column) {
  switch (Query.FieldType(Column)) {
  case otInteger:
    return ftInteger;
  case otFloat:
    // NUMBER(9,0) gives ftInteger; NUMBER(10,0), a number with a scale, or one whose precision is
    // reported as 0 gives ftFloat.
    return Query.FieldScale(Column) == 0 && Query.FieldPrecision(Column) > 0 &&
                   Query.FieldPrecision(Column) <= 9
               ? ftInteger
               : ftFloat;
  case otDate:
    return ftDateTime;
  case otCLOB:
    return ftMemo;
  case otBLOB:
  case otRaw:
  case otLongRaw:
    return ftBlob;
  default:
    return ftString;
  }
}

} // namespace

TOracleDataSet::TOracleDataSet() : FQuery(std::make_unique<TOracleQuery>()) {}

TOracleDataSet::~TOracleDataSet() = default;

QString TOracleDataSet::SQL() const { return FQuery->SQL(); }

void TOracleDataSet::SetSQL(const QString &SQL) {
  // Closing first means no record or field made from the old statement outlives it.
  Close();
  FQuery->SetSQL(SQL);
}

void TOracleDataSet::DeclareVariable(const QString &Name, int Type) {
  FQuery->DeclareVariable(Name, Type);
}
void TOracleDataSet::DeleteVariables() { FQuery->DeleteVariables(); }
int TOracleDataSet::VariableIndex(const QString &Name) const { return FQuery->VariableIndex(Name); }
void TOracleDataSet::SetVariable(const QString &Name, const QVariant &Value) {
  FQuery->SetVariable(Name, Value);
}
QVariant TOracleDataSet::GetVariable(const QString &Name) const {
  return FQuery->GetVariable(Name);
}

TOracleSession *TOracleDataSet::Session() const { return FQuery->Session(); }
void TOracleDataSet::SetSession(TOracleSession *Session) { FQuery->SetSession(Session); }
bool TOracleDataSet::Debug() const { return FQuery->OwnDebug(); }
void TOracleDataSet::SetDebug(bool Value) { FQuery->SetDebug(Value); }

void TOracleDataSet::fire(const TDataSetNotifyEvent &Event, TOracleDataSet &DataSet) {
  // An event with no handler is skipped.
  if (Event)
    Event(DataSet);
}

void TOracleDataSet::checkActive() const {
  if (!Active())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Moving away from a record posts its pending edit first; when Post throws, the move that called
// this does not happen.
void TOracleDataSet::checkBrowseMode() {
  checkActive();
  if (FState == dsEdit || FState == dsInsert)
    Post();
}

TField *TOracleDataSet::AttachField(std::unique_ptr<TField> Field) {
  // Fields can only be added while closed, and FindField compares names without regard to case, so
  // "Name" and "NAME" clash.
  if (Active())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
  if (FindField(Field->FieldName))
    throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(Field->FieldName));
  Field->FDataSet = this;
  FFields.push_back(std::move(Field));
  return FFields.back().get();
}

TField *TOracleDataSet::FindField(const QString &Name) const {
  for (const auto &f : FFields)
    if (f->FieldName.compare(Name, Qt::CaseInsensitive) == 0)
      return f.get();
  return nullptr;
}

TField *TOracleDataSet::FieldByName(const QString &Name) const {
  TField *f = FindField(Name);
  if (!f)
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(Name));
  return f;
}

TOracleDataSet::TRecord *TOracleDataSet::buffer() const {
  // A record being applied or filtered comes first, so handlers read and write that record; then
  // the edit buffer; then the current visible record; null when closed or the view is empty.
  if (FApplying)
    return FApplying;
  if ((FState == dsEdit || FState == dsInsert) && FEditBuffer)
    return FEditBuffer.get();
  if (FState != dsInactive && FCurrent >= 0 && FCurrent < int(FView.size()))
    return const_cast<TRecord *>(&FRecords[size_t(FView[size_t(FCurrent)])]);
  return nullptr;
}

QVariant TOracleDataSet::fieldValue(const TField &Field) const {
  const TRecord *r = buffer();
  // An unbound field (slot -1) or a slot past the record reads as null.
  if (!r || Field.FSlot < 0 || Field.FSlot >= r->Values.size())
    return QVariant();
  return r->Values[Field.FSlot];
}

QVariant TOracleDataSet::fieldOldValue(const TField &Field) const {
  const TRecord *r = buffer();
  if (!r || Field.FSlot < 0 || Field.FSlot >= r->OldValues.size())
    return QVariant();
  return r->OldValues[Field.FSlot];
}

void TOracleDataSet::setFieldValue(TField &Field, const QVariant &Value) {
  // A handler running during applyRecord or a filter may write outside edit mode, because
  // FApplying is set then.
  if (!FApplying && FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(kNotEditing);
  TRecord *r = buffer();
  if (!r || Field.FSlot < 0 || Field.FSlot >= r->Values.size())
    throw EDatabaseError(kNotEditing);
  // Converted may throw for a text that is no value of the field's type; nothing is stored then.
  const QVariant v = Field.Converted(Value);
  // The range check applies only to a non-null number and only when MinValue or MaxValue is
  // nonzero: with 1..100, a value of 150 is refused and the record keeps its old value.
  if (v.isValid() && Field.IsNumeric() && (Field.MinValue != 0 || Field.MaxValue != 0)) {
    const double d = v.toDouble();
    if (d < Field.MinValue || d > Field.MaxValue)
      throw EDatabaseError(
          QStringLiteral("Значення %1 не підходить для поля \"%2\": дозволено від %3 до %4")
              .arg(Field.TextOf(v), Field.FieldName, FieldText::formatFloat(Field.MinValue),
                   FieldText::formatFloat(Field.MaxValue)));
  }
  r->Values[Field.FSlot] = v;
}

void TOracleDataSet::SetActive(bool Value) {
  if (Value)
    Open();
  else
    Close();
}

void TOracleDataSet::Open() {
  if (Active())
    return;
  // A BeforeOpen handler that throws stops the open before the query runs.
  fire(BeforeOpen, *this);
  OpenCursor();
  FState = dsBrowse;
  rebuildView();
  FCurrent = FView.empty() ? -1 : 0;
  FBof = true;
  FEof = FView.empty();
  DoAfterOpen();
}

void TOracleDataSet::OpenCursor() {
  FQuery->Execute();
  // A statement that gives no result set leaves the query inactive; it is closed and the open is
  // refused.
  if (!FQuery->Active()) {
    FQuery->Close();
    throw EDatabaseError(QStringLiteral("The dataset's statement returns no rows"));
  }
  // The ROWID column becomes the row identifier of each record, never a field.
  FRowIdColumn = FQuery->FieldIndex(QStringLiteral("ROWID"));
  // Columns get fields only when no field was added in code; when some were, only those fields
  // exist and the other columns are not read.
  if (FFields.empty()) {
    for (int c = 0; c < FQuery->FieldCount(); ++c) {
      if (c == FRowIdColumn)
        continue;
      const TFieldType type = fieldTypeOf(*FQuery, c);
      auto f = std::make_unique<TField>(type);
      f->FieldName = FQuery->FieldName(c);
      if (type == ftString)
        f->SetSize(FQuery->FieldSize(c));
      f->FAutoCreated = true;
      f->FDataSet = this;
      FFields.push_back(std::move(f));
    }
  }
  // Every field gets a slot in field order, calculated and lookup fields too: they have no column
  // but still keep a value per record.
  FSlotCount = int(FFields.size());
  for (int i = 0; i < FSlotCount; ++i) {
    TField &f = *FFields[size_t(i)];
    f.FSlot = i;
    f.FColumn = f.FieldKind == fkData ? FQuery->FieldIndex(f.FieldName) : -1;
    // A field named ROWID added in code stays unbound, since that column carries the identifier.
    if (f.FColumn == FRowIdColumn)
      f.FColumn = -1;
    f.FTimeZone = f.FColumn >= 0 && FQuery->FieldHasTimeZone(f.FColumn);
  }
  FRecords.clear();
  FDeleted.clear();
  // All rows are read now; a slot of an unbound field stays null. OldValues start as a copy of the
  // values read, for OldValue and CancelUpdates.
  for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
    TRecord r;
    r.Values.resize(FSlotCount);
    for (const auto &f : FFields)
      if (f->FColumn >= 0)
        r.Values[f->FSlot] = f->Stored(*FQuery, f->FColumn);
    if (FRowIdColumn >= 0)
      r.Row.RowId = FQuery->Field(FRowIdColumn).toString();
    r.OldValues = r.Values;
    FRecords.push_back(std::move(r));
  }
  FQuery->Close();
  readVersions();
}

void TOracleDataSet::readVersions() {
  // Identities are read only under the same conditions CanModify asks apart from being open.
  if (ReadOnly || FRowIdColumn < 0 || UpdatingTableName().isEmpty())
    return;
  recordApply().ReadIdentities(FRecords);
}

void TOracleDataSet::Close() {
  if (!Active())
    return;
  fire(BeforeClose, *this);
  // An edit still pending is dropped without being posted.
  FEditBuffer.reset();
  FQuery->Close();
  FRecords.clear();
  FDeleted.clear();
  FView.clear();
  FCurrent = -1;
  FEof = FBof = true;
  FRowIdColumn = -1;
  FTable.Forget();
  // Fields made at open are freed; fields added in code stay but lose their column and slot until
  // the next open.
  FFields.erase(std::remove_if(FFields.begin(), FFields.end(),
                               [](const std::unique_ptr<TField> &f) { return f->FAutoCreated; }),
                FFields.end());
  for (const auto &f : FFields) {
    f->FColumn = -1;
    f->FSlot = -1;
  }
  FState = dsInactive;
  DoAfterClose();
}

void TOracleDataSet::SetFiltered(bool Value) {
  FFiltered = Value;
  // While closed or editing only the flag changes; Open builds the view from it.
  if (Active() && FState == dsBrowse) {
    rebuildView();
    FCurrent = FView.empty() ? -1 : 0;
    FBof = true;
    FEof = FView.empty();
  }
}

void TOracleDataSet::rebuildView() {
  // The record that was current stays current when still visible; otherwise the old position is
  // clamped: view [0,2,5] at position 1, with record 2 now rejected, becomes [0,5] at position 1,
  // that is record 5.
  const int currentRecord =
      FCurrent >= 0 && FCurrent < int(FView.size()) ? FView[size_t(FCurrent)] : -1;
  FView.clear();
  for (int i = 0; i < int(FRecords.size()); ++i)
    if (accepts(i))
      FView.push_back(i);
  const auto it = std::find(FView.begin(), FView.end(), currentRecord);
  FCurrent = it != FView.end() ? int(it - FView.begin())
                               : std::min(std::max(FCurrent, 0), int(FView.size()) - 1);
}

bool TOracleDataSet::accepts(int RecordIndex) {
  // Without a filter or handler every record is taken. The guard resets FApplying even when the
  // handler throws.
  bool accept = true;
  if (FFiltered && OnFilterRecord) {
    const auto done = qScopeGuard([this] { FApplying = nullptr; });
    FApplying = &FRecords[size_t(RecordIndex)];
    OnFilterRecord(*this, accept);
  }
  return accept;
}

void TOracleDataSet::doBeforeScroll() { fire(BeforeScroll, *this); }
void TOracleDataSet::doAfterScroll() { fire(AfterScroll, *this); }

void TOracleDataSet::moveTo(int ViewIndex) {
  // A BeforeScroll handler that throws leaves the position unchanged.
  doBeforeScroll();
  FCurrent = ViewIndex;
  doAfterScroll();
}

void TOracleDataSet::First() {
  checkBrowseMode();
  moveTo(FView.empty() ? -1 : 0);
  FBof = true;
  FEof = FView.empty();
}

void TOracleDataSet::Next() {
  checkBrowseMode();
  // At the last record nothing moves and no scroll events fire: with three visible records and
  // position 2, only Eof is set.
  if (FCurrent + 1 < int(FView.size())) {
    moveTo(FCurrent + 1);
    FEof = false;
  } else {
    FEof = true;
  }
  FBof = false;
}

void TOracleDataSet::Prior() {
  checkBrowseMode();
  if (FCurrent > 0) {
    moveTo(FCurrent - 1);
    FBof = false;
  } else {
    FBof = true;
  }
  FEof = false;
}

void TOracleDataSet::Last() {
  checkBrowseMode();
  // On an empty view the position goes to -1.
  moveTo(int(FView.size()) - 1);
  FEof = true;
  FBof = FView.empty();
}

int TOracleDataSet::RecordCount() const { return Active() ? int(FView.size()) : 0; }

int TOracleDataSet::RecNo() const { return Active() && !FView.empty() ? FCurrent + 1 : 0; }

QString TOracleDataSet::RowId() const {
  const TRecord *r = buffer();
  return r ? r->Row.RowId : QString();
}

TBookmark TOracleDataSet::GetBookmark() const {
  return Active() && !FView.empty() ? RecordBookmark(FCurrent + 1) : TBookmark();
}

TBookmark TOracleDataSet::RecordBookmark(int RecNo) const {
  TBookmark b;
  // A position outside the view gives an empty bookmark.
  if (Active() && RecNo >= 1 && RecNo <= int(FView.size())) {
    b.RowId = FRecords[size_t(FView[size_t(RecNo - 1)])].Row.RowId;
    b.RecNo = RecNo;
  }
  return b;
}

QVariant TOracleDataSet::RecordValue(int RecNo, const TField &Field) const {
  if (!Active() || RecNo < 1 || RecNo > int(FView.size()))
    return QVariant();
  const TRecord &r = FRecords[size_t(FView[size_t(RecNo - 1)])];
  return Field.FSlot >= 0 && Field.FSlot < r.Values.size() ? r.Values[Field.FSlot] : QVariant();
}

int TOracleDataSet::viewIndexOf(const TBookmark &Bookmark) const {
  if (!Active() || Bookmark.RecNo <= 0)
    return -1;
  // Without a row identifier only the position counts.
  if (Bookmark.RowId.isEmpty())
    return Bookmark.RecNo <= int(FView.size()) ? Bookmark.RecNo - 1 : -1;
  // A record still where the bookmark saw it is found at once; one that moved is looked for.
  const int at = Bookmark.RecNo - 1;
  // After a record above it was deleted, a bookmark at RecNo 5 no longer matches position 4 and is
  // found by the search at position 3.
  if (at < int(FView.size()) && FRecords[size_t(FView[size_t(at)])].Row.RowId == Bookmark.RowId)
    return at;
  for (int v = 0; v < int(FView.size()); ++v)
    if (FRecords[size_t(FView[size_t(v)])].Row.RowId == Bookmark.RowId)
      return v;
  return -1;
}

bool TOracleDataSet::BookmarkValid(const TBookmark &Bookmark) const {
  return viewIndexOf(Bookmark) >= 0;
}

void TOracleDataSet::GotoBookmark(const TBookmark &Bookmark) {
  // An unknown bookmark throws before any pending edit is posted.
  if (!BookmarkValid(Bookmark))
    throw EDatabaseError(QStringLiteral("Record not found"));
  checkBrowseMode();
  // Posting may have moved the records: the bookmark is looked up again after it.
  const int target = viewIndexOf(Bookmark);
  if (target < 0)
    throw EDatabaseError(QStringLiteral("Record not found"));
  moveTo(target);
  FBof = FEof = false;
}

bool TOracleDataSet::CanModify() const {
  // Modifying needs a ROWID column and a table, named in UpdatingTable or else found in the
  // statement.
  return Active() && !ReadOnly && FRowIdColumn >= 0 && !UpdatingTableName().isEmpty();
}

QString TOracleDataSet::UpdatingTableName() const {
  if (!UpdatingTable.isEmpty())
    return UpdatingTable;
  return TUpdatingTable::NameIn(SQL());
}

void TOracleDataSet::DoAfterClose() { fire(AfterClose, *this); }
void TOracleDataSet::DoAfterDelete() { fire(AfterDelete, *this); }
void TOracleDataSet::DoAfterEdit() { fire(AfterEdit, *this); }
void TOracleDataSet::DoAfterInsert() { fire(AfterInsert, *this); }
void TOracleDataSet::DoAfterOpen() { fire(AfterOpen, *this); }
void TOracleDataSet::DoAfterPost() { fire(AfterPost, *this); }
void TOracleDataSet::DoBeforeDelete() { fire(BeforeDelete, *this); }
void TOracleDataSet::DoBeforeEdit() { fire(BeforeEdit, *this); }
void TOracleDataSet::DoBeforeInsert() { fire(BeforeInsert, *this); }

void TOracleDataSet::DoApplyRecord(QChar Action, bool &Applied, QString &NewRowId) {
  if (OnApplyRecord)
    OnApplyRecord(*this, Action, Applied, NewRowId);
}

namespace {
void checkCanModify(const TOracleDataSet &DataSet) {
  if (!DataSet.CanModify())
    throw EDatabaseError(ReadOnlyDataMessage());
}
} // namespace

void TOracleDataSet::startInsert(bool AtEnd) {
  checkBrowseMode();
  checkCanModify(*this);
  DoBeforeInsert();
  auto r = std::make_unique<TRecord>();
  r->Values.resize(FSlotCount);
  r->OldValues.resize(FSlotCount);
  r->Status = usInserted;
  // The insert position is a record index, not a view index: Append or an empty view puts the
  // record at the end, Insert puts it before the current record.
  FInsertAt = AtEnd || FView.empty() ? int(FRecords.size()) : FView[size_t(FCurrent)];
  FEditBuffer = std::move(r);
  FState = dsInsert;
  DoAfterInsert();
}

void TOracleDataSet::Append() { startInsert(true); }
void TOracleDataSet::Insert() { startInsert(false); }

void TOracleDataSet::Edit() {
  checkActive();
  if (FState == dsEdit || FState == dsInsert)
    return;
  // Editing an empty view starts an insert instead.
  if (FView.empty()) {
    Insert();
    return;
  }
  checkCanModify(*this);
  TRecord &current = FRecords[size_t(FView[size_t(FCurrent)])];
  // A row another row of the table cannot be told from is refused before anything is typed.
  if (current.Row.Ambiguous)
    throw EDatabaseError(ReadOnlyDataMessage());
  DoBeforeEdit();
  // A record inserted in the cache is not locked, as the table has no such row yet.
  if (LockingMode != lmNone && !current.Row.RowId.isEmpty() && current.Status != usInserted)
    applyRecord(QLatin1Char('L'), current);
  // The buffer is a copy, so Cancel discards the edit without touching the record.
  FEditBuffer = std::make_unique<TRecord>(current);
  FState = dsEdit;
  DoAfterEdit();
}

void TOracleDataSet::Post() {
  checkActive();
  if (FState != dsEdit && FState != dsInsert)
    return;
  fire(BeforePost, *this);
  // Only data fields are checked; an empty text counts as null here.
  for (const auto &f : FFields)
    if (f->Required && f->FieldKind == fkData && f->IsNull())
      throw EDatabaseError(QStringLiteral("Поле \"%1\" має бути заповнене").arg(f->FieldName));
  // The record is applied from a copy: when applyRecord throws, the state and buffer stay as they
  // were, so the user can correct the values and post again.
  TRecord r = *FEditBuffer;
  const bool inserting = FState == dsInsert;
  if (CachedUpdates) {
    // In the cache an insert stays usInserted and an edit of an unmodified record becomes
    // usModified.
    if (!inserting && r.Status == usUnmodified)
      r.Status = usModified;
  } else {
    applyRecord(inserting ? QLatin1Char('I') : QLatin1Char('U'), r);
    r.Status = usUnmodified;
    r.OldValues = r.Values;
    if (CommitOnPost && Session())
      Session()->Commit();
  }
  FEditBuffer.reset();
  FState = dsBrowse;
  if (inserting) {
    // The clamp keeps the insert position within the records.
    const int recordIndex = std::min(FInsertAt, int(FRecords.size()));
    FRecords.insert(FRecords.begin() + recordIndex, std::move(r));
    // Only the new record is asked whether the filter takes it; the visible records after it
    // move down by one. Filling a dataset record by record so stays linear, where building
    // the view anew per record grew with the square (select_reports_bench, the selection
    // window standing filled: 1.75 s for 10,000 reports and 14.4 s for 40,000 then, 1.0 s and
    // 3.4 s now).
    auto at = std::lower_bound(FView.begin(), FView.end(), recordIndex);
    for (auto it = at; it != FView.end(); ++it)
      ++*it;
    if (accepts(recordIndex)) {
      const auto inserted = FView.insert(at, recordIndex); // may move the view's storage
      FCurrent = int(inserted - FView.begin());
    } else
      FCurrent = FView.empty() ? -1 : 0;
  } else {
    // An edited record stays where it stood; only it is asked whether the filter still takes
    // it, so that a post costs the same in a dataset of any size (grid_bench: 1.0 ms at
    // 100,000 records, 0.9 ms at 10,000).
    const int recordIndex = FView[size_t(FCurrent)];
    FRecords[size_t(recordIndex)] = std::move(r);
    // An edited record the filter no longer takes leaves the view, and the first record becomes
    // current.
    if (!accepts(recordIndex)) {
      FView.erase(FView.begin() + FCurrent);
      FCurrent = FView.empty() ? -1 : 0;
    }
  }
  FBof = FEof = false;
  DoAfterPost();
}

void TOracleDataSet::Cancel() {
  checkActive();
  if (FState != dsEdit && FState != dsInsert)
    return;
  // An inserted record was never added to the records, so dropping the buffer removes it.
  fire(BeforeCancel, *this);
  FEditBuffer.reset();
  FState = dsBrowse;
  fire(AfterCancel, *this);
}

void TOracleDataSet::Delete() {
  checkActive();
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (FView.empty())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
  checkBrowseMode();
  checkCanModify(*this);
  DoBeforeDelete();
  const int recordIndex = FView[size_t(FCurrent)];
  TRecord &r = FRecords[size_t(recordIndex)];
  if (CachedUpdates) {
    // A record inserted in the cache is simply dropped; any other is kept with its record index so
    // that CancelUpdates can put it back.
    if (r.Status != usInserted) {
      r.Status = usDeleted;
      r.Position = recordIndex;
      FDeleted.push_back(r);
    }
  } else {
    // When the delete throws, the record stays.
    applyRecord(QLatin1Char('D'), r);
    if (CommitOnPost && Session())
      Session()->Commit();
  }
  FRecords.erase(FRecords.begin() + recordIndex);
  FView.clear();
  // The position is clamped before the view is rebuilt: of three visible records, deleting the
  // last leaves the new last current, deleting the first leaves the one that followed it current.
  FCurrent = std::min(FCurrent, int(FRecords.size()) - 1);
  rebuildView();
  FBof = false;
  FEof = FView.empty();
  DoAfterDelete();
}

void TOracleDataSet::RefreshRecord() {
  checkBrowseMode();
  if (FView.empty())
    return;
  // Refresh and Lock act on the record itself, not on an edit buffer; without a table or a row
  // identifier, ownApply does nothing.
  applyRecord(QLatin1Char('R'), FRecords[size_t(FView[size_t(FCurrent)])]);
}

void TOracleDataSet::Lock() {
  checkBrowseMode();
  if (FView.empty())
    return;
  applyRecord(QLatin1Char('L'), FRecords[size_t(FView[size_t(FCurrent)])]);
}

TRecordApply TOracleDataSet::recordApply() {
  // A new applier is made for each call from the session, the table name, the table's cached
  // description and the fields.
  return TRecordApply(Session(), UpdatingTableName(), FTable, FFields);
}

void TOracleDataSet::applyRecord(QChar Action, TRecord &Record, bool Cached) {
  const auto guard = qScopeGuard([this] { FApplying = nullptr; });
  // FApplying lets OnApplyRecord read and write the record being applied through its fields.
  FApplying = &Record;
  bool applied = false;
  TRowIdentity newRow = Record.Row;
  DoApplyRecord(Action, applied, newRow.RowId);
  // When the handler reports that it applied the record, the dataset's own statement is skipped;
  // the handler may set the row identifier of a new row.
  if (!applied) {
    ownApply(Action, Record, newRow);
  } else if (Action != QLatin1Char('L') && Action != QLatin1Char('R')) {
    // The handler's statement made a version this dataset did not read.
    newRow.Version.clear();
    newRow.Partition.clear();
  }
  // A cached insert or update gives the row a new identifier, valid only once the transaction
  // commits: until CommitUpdates the record keeps the one of the committed row version, so a
  // rolled-back apply can run again and a dead version's identifier never reaches a statement.
  if (Cached && (Action == QLatin1Char('I') || Action == QLatin1Char('U')))
    Record.Applied = newRow;
  else
    Record.Row = newRow;
}

void TOracleDataSet::ownApply(QChar Action, TRecord &Record, TRowIdentity &NewRow) {
  const QString table = UpdatingTableName();
  // Lock and refresh pass quietly without a table or a row identifier; an insert needs no
  // identifier, every other action does.
  if (Action == QLatin1Char('L') || Action == QLatin1Char('R')) {
    // Nothing to lock or read again without a table and a row of it.
    if (table.isEmpty() || Record.Row.RowId.isEmpty())
      return;
  }
  if (table.isEmpty())
    throw EDatabaseError(QStringLiteral("Немає таблиці, до якої записати зміни набору даних"));
  if (Action != QLatin1Char('I') && Record.Row.RowId.isEmpty())
    throw EDatabaseError(QStringLiteral("Запис не має ідентифікатора рядка"));
  recordApply().Apply(Action, Record, NewRow);
}

void TOracleDataSet::ApplyUpdates() {
  checkBrowseMode();
  for (TRecord &r : FRecords) {
    // Identities from an earlier, rolled-back run are cleared first.
    r.Applied = TRowIdentity();
  }
  // Deletes go first, then inserts and updates in record order. Statuses and the deleted list stay
  // as they are until CommitUpdates, so a failure midway leaves every change pending; no commit is
  // made here.
  for (TRecord &r : FDeleted)
    applyRecord(QLatin1Char('D'), r);
  for (TRecord &r : FRecords) {
    if (r.Status == usInserted)
      applyRecord(QLatin1Char('I'), r, true);
    else if (r.Status == usModified)
      applyRecord(QLatin1Char('U'), r, true);
  }
}

void TOracleDataSet::CommitUpdates() {
  FDeleted.clear();
  for (TRecord &r : FRecords) {
    // A record with no applied identity keeps the one it has.
    if (!r.Applied.RowId.isEmpty())
      r.Row = r.Applied;
    r.Applied = TRowIdentity();
    r.Status = usUnmodified;
    r.OldValues = r.Values;
  }
}

void TOracleDataSet::CancelUpdates() {
  if (!Active())
    return;
  Cancel();
  std::vector<TRecord> kept;
  // Inserted records are dropped, modified ones get back the values read, and deleted ones return
  // at the record index they had when deleted, in ascending order, clamped to the records kept.
  for (TRecord &r : FRecords) {
    if (r.Status == usInserted)
      continue;
    if (r.Status == usModified)
      r.Values = r.OldValues;
    r.Status = usUnmodified;
    r.Applied = TRowIdentity();
    kept.push_back(std::move(r));
  }
  std::sort(FDeleted.begin(), FDeleted.end(),
            [](const TRecord &a, const TRecord &b) { return a.Position < b.Position; });
  for (TRecord &r : FDeleted) {
    r.Status = usUnmodified;
    r.Values = r.OldValues;
    const int at = std::min(r.Position, int(kept.size()));
    kept.insert(kept.begin() + at, std::move(r));
  }
  FDeleted.clear();
  FRecords = std::move(kept);
  FView.clear();
  // The first visible record becomes current.
  FCurrent = 0;
  rebuildView();
  FBof = true;
  FEof = FView.empty();
}

bool TOracleDataSet::UpdatesPending() const {
  if (!FDeleted.empty())
    return true;
  return std::any_of(FRecords.begin(), FRecords.end(),
                     [](const TRecord &r) { return r.Status != usUnmodified; });
}

TUpdateStatus TOracleDataSet::UpdateStatus() const {
  // The status of the record buffer() points at; usUnmodified when there is none.
  const TRecord *r = buffer();
  return r ? r->Status : usUnmodified;
}
