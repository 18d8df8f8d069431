// A dataset over an Oracle query: the rows of a select held on the client, typed fields found
// by name without regard to case, navigation, editing with the states browse/edit/insert, and
// applying each changed record (directly on post, or later with cached updates) by generated
// SQL for the one table the query reads, or by whatever the apply hook does instead.
//
// Row identifiers: a result column named ROWID is not a field; it identifies the record for the
// generated statements (on this server write it as "t.ctid::text as rowid"). A row's ctid moves
// with every update and is reused once the old version is vacuumed away, so a generated update,
// delete, lock or refresh also asks that the row is still the version read (its xmin, read
// right after the rows) and still holds the values read for every field of a column of the
// table, compared as stored: a row changed since, or another row in its place, is refused with
// "Запис змінив або видалив інший користувач...". An insert or update reads back what the table
// stored, so that the record shows (and later compares with) the stored values.
#pragma once

#include "doa/OracleQuery.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TOracleSession;
class TOracleDataSet;

// The silent exception: it ends an operation without any message (the class library's Abort).
class EAbort : public Exception {
public:
  EAbort();
};
[[noreturn]] void Abort();

// A dataset used against its state (not open, not editing, read-only, empty, unknown field, a
// value outside a field's range, a required field left empty).
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

enum TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime, ftMemo, ftBlob };
enum TFieldKind { fkData, fkCalculated, fkLookup };
enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc
};
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
// lmCheckImmediate and lmLockImmediate both lock the record (for update nowait) on Edit.
enum TLockingMode { lmNone, lmCheckImmediate, lmLockImmediate };

// One column of the dataset's rows. A field made by the dataset for a result column lives while
// the dataset is open; a field added in code (SetDataSet) stays until the dataset is destroyed
// and, when the query has no column of its name, keeps its own value per record.
class TField {
public:
  explicit TField(TFieldType DataType);
  virtual ~TField();
  TField(const TField &) = delete;
  TField &operator=(const TField &) = delete;

  QString FieldName;
  QString Name; // component name
  int Tag = 0;
  bool Required = false;
  TFieldKind FieldKind = fkData;
  // Numeric fields: a value outside MinValue..MaxValue is refused unless both are 0.
  double MinValue = 0;
  double MaxValue = 0;
  // The characters an editor lets the user type into the field (empty: any).
  QString ValidChars;
  // Lookup fields: the key fields and the looked-up field that gives the value.
  QString KeyFields;
  QString LookupResultField;

  TFieldType DataType() const { return FDataType; }
  bool IsNumeric() const { return FDataType == ftInteger || FDataType == ftFloat; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  TOracleDataSet *DataSet() const { return FDataSet; }
  int Index() const;   // position among the dataset's fields
  int FieldNo() const; // 1-based column of the query; 0 when the query has no such column
  bool IsValidChar(QChar C) const;

  // Values: a null QVariant is null, and so is an empty text (kept apart only to find its row
  // as stored). Writing needs the dataset in edit or insert mode.
  QVariant Value() const;
  void SetValue(const QVariant &Value);
  QVariant OldValue() const; // the value when the record was read or last applied
  bool IsNull() const;
  void Clear() { SetValue(QVariant()); }
  // Empty for null; a number to its last stored digit; a date and time as "dd.mm.yyyy
  // hh:mm:ss", with its fraction of a second when it has one, a date alone at midnight, a
  // moment in the program's zone; infinity and dates before Christ as the server writes them.
  QString AsString() const;
  // The text AsString gives for a value of this field (a record's value read without moving).
  QString TextOf(const QVariant &Value) const;
  void SetAsString(const QString &Text);
  qint64 AsInteger() const; // 0 for null
  void SetAsInteger(qint64 Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  QDateTime AsDateTime() const;
  void SetAsDateTime(const QDateTime &Value);
  QString Text() const { return AsString(); }

  // The value converted to the field's type (EConvertError for a text that is not one). What
  // the field's type cannot hold exactly stays text, so that the server stores what was typed:
  // a number beyond 15 significant digits, a date-time finer than a millisecond, a wall clock
  // the program's zone skips (spring forward), infinity, a date before Christ.
  QVariant Converted(const QVariant &Value) const;
  // The value of a query's column in the current row as the field holds it: exactly as stored
  // (an empty text stays one, a number or timestamp the field's type cannot hold stays the
  // server's text), never a failure for a value of the column's own type.
  QVariant Stored(const TOracleQuery &Query, int Column) const;
  // The text the server reads back as the value (null for null): a number to its last digit,
  // a moment with its offset from UTC, a wall clock without one.
  QString ServerText(const QVariant &Value) const;
  // A timestamp with time zone: its values are moments, shown and typed in the program's zone.
  bool HasTimeZone() const { return FTimeZone; }

private:
  friend class TOracleDataSet;
  QVariant convertedDateTime(const QString &Text) const;
  QVariant storedDateTime(const QString &Text, const QVariant &Read) const;
  TFieldType FDataType;
  bool FTimeZone = false;
  int FSize = 0;
  TOracleDataSet *FDataSet = nullptr;
  int FColumn = -1;          // index of the query column, -1 when unbound
  int FSlot = -1;            // index of the value in a record
  bool FAutoCreated = false; // made at open for a column, freed at close
};

// The variable type that carries a value of the field (otString, otInteger, otFloat, otDate,
// otCLOB, otBLOB).
int FieldOracleType(const TField &Field);

using TDataSetNotifyEvent = std::function<void(TOracleDataSet &)>;
// Action "I", "U", "D", "L" or "R"; set Applied when the handler did the work, and NewRowId to
// the record's row identifier after it.
using TApplyRecordEvent =
    std::function<void(TOracleDataSet &, QChar Action, bool &Applied, QString &NewRowId)>;
using TFilterRecordEvent = std::function<void(TOracleDataSet &, bool &Accept)>;

// A position kept across a reopen: the row identifier when the record has one, else its number.
struct TBookmark {
  QString RowId;
  int RecNo = 0; // 1-based; 0 means none
};

class TOracleDataSet {
public:
  TOracleDataSet();
  virtual ~TOracleDataSet();
  TOracleDataSet(const TOracleDataSet &) = delete;
  TOracleDataSet &operator=(const TOracleDataSet &) = delete;

  // The select; setting it closes the dataset. Variables as on TOracleQuery.
  QString SQL() const;
  void SetSQL(const QString &SQL);
  void DeclareVariable(const QString &Name, int Type);
  void DeleteVariables();
  int VariableIndex(const QString &Name) const;
  void SetVariable(const QString &Name, const QVariant &Value);
  QVariant GetVariable(const QString &Name) const;

  TOracleSession *Session() const;
  virtual void SetSession(TOracleSession *Session);
  bool Debug() const;
  virtual void SetDebug(bool Value);

  bool ReadOnly = false;
  bool CachedUpdates = false;
  bool CommitOnPost = true; // a directly applied record is committed at once
  bool AutoCalcFields = true;
  bool Optimize = true;
  TLockingMode LockingMode = lmCheckImmediate;
  // The table that generated statements change; empty: the one table after FROM.
  QString UpdatingTable;
  TOracleDataSet *Master = nullptr;

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll;
  TApplyRecordEvent OnApplyRecord;
  TFilterRecordEvent OnFilterRecord;

  // Opening runs the select (the layer's errors propagate, the dataset stays closed).
  void Open();
  void Close();
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool Value);
  TDataSetState State() const { return FState; }

  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  int RecordCount() const;
  int RecNo() const; // 1-based, 0 without records
  bool IsEmpty() const { return RecordCount() == 0; }
  TBookmark GetBookmark() const;
  bool BookmarkValid(const TBookmark &Bookmark) const;
  void GotoBookmark(const TBookmark &Bookmark);
  QString RowId() const; // of the current record
  // A visible record read where it stands, without moving to it (RecNo 1-based as RecNo()):
  // the value of one of its fields as stored (not the edit buffer), and its bookmark. A grid
  // shows every record through these instead of keeping a copy of each.
  QVariant RecordValue(int RecNo, const TField &Field) const;
  TBookmark RecordBookmark(int RecNo) const;

  void DisableControls() { ++FDisableCount; }
  void EnableControls() {
    if (FDisableCount > 0)
      --FDisableCount;
  }
  bool ControlsDisabled() const { return FDisableCount > 0; }

  int FieldCount() const { return int(FFields.size()); }
  TField *Fields(int Index) const { return FFields[size_t(Index)].get(); }
  TField *FindField(const QString &Name) const;   // without regard to case; nullptr when missing
  TField *FieldByName(const QString &Name) const; // EDatabaseError when missing
  // Takes the field over; only while closed, and only under a name not yet used.
  TField *AttachField(std::unique_ptr<TField> Field);

  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Reads the current record again (action "R") and locks it (action "L").
  void RefreshRecord();
  void Lock();

  // Cached updates: apply every pending record (the cache stays until CommitUpdates), confirm
  // the applied changes, or undo them.
  void ApplyUpdates();
  virtual void CommitUpdates();
  virtual void CancelUpdates();
  bool UpdatesPending() const;
  TUpdateStatus UpdateStatus() const;

  virtual bool CanModify() const;

protected:
  virtual void DoAfterClose();
  virtual void DoAfterDelete();
  virtual void DoAfterEdit();
  virtual void DoAfterInsert();
  virtual void DoAfterOpen();
  virtual void DoAfterPost();
  virtual void DoBeforeDelete();
  virtual void DoBeforeEdit();
  virtual void DoBeforeInsert();
  // Runs the query and binds the fields to its columns.
  virtual void OpenCursor();
  // The per-record apply hook: calls OnApplyRecord.
  virtual void DoApplyRecord(QChar Action, bool &Applied, QString &NewRowId);

  // The fields the generated statements write, the table and the record's row identifier.
  QString UpdatingTableName() const;

private:
  friend class TField;
  struct TRecord {
    QList<QVariant> Values;
    QList<QVariant> OldValues;
    QString RowId;
    QString Version;      // the row's xmin when read (empty: not known)
    QString AppliedRowId; // given by an apply not yet confirmed by CommitUpdates
    QString AppliedVersion;
    TUpdateStatus Status = usUnmodified;
    int Position = 0; // where a deleted record stood, to put it back on CancelUpdates
  };

  void checkActive() const;
  // Where a bookmark's record stands among the visible ones; -1 when it is not there.
  int viewIndexOf(const TBookmark &Bookmark) const;
  void checkBrowseMode();
  TRecord *buffer() const; // the record the fields show now
  QVariant fieldValue(const TField &Field) const;
  QVariant fieldOldValue(const TField &Field) const;
  void setFieldValue(TField &Field, const QVariant &Value);
  void rebuildView();
  // Whether the filter (when on) takes the record.
  bool accepts(int RecordIndex);
  void moveTo(int ViewIndex);
  void doBeforeScroll();
  void doAfterScroll();
  void startInsert(bool AtEnd);
  void applyRecord(QChar Action, TRecord &Record, bool Cached = false);
  void ownApply(QChar Action, TRecord &Record, QString &NewRowId, QString &NewVersion);
  // The version (xmin) of every record's row, read right after the rows.
  void readVersions();
  struct TTableColumn {
    QString Name; // as created, in its own case
    QString Type; // the base type's name
  };
  // The columns of the updating table by lower-case name, read once per open.
  const QHash<QString, TTableColumn> &tableColumns(const QString &Table);
  // A field's column of the table, quoted as created (a mixed-case name too).
  QString columnName(const TField &Field, const QString &Table);
  // " where ctid = ... and xmin = ..." and every table column's read value; declares its
  // variables on Query.
  QString identityCondition(const TRecord &Record, const QString &Table, TOracleQuery &Query);
  static void fire(const TDataSetNotifyEvent &Event, TOracleDataSet &DataSet);

  std::unique_ptr<TOracleQuery> FQuery;
  std::vector<std::unique_ptr<TField>> FFields;
  int FSlotCount = 0;
  int FRowIdColumn = -1;
  TDataSetState FState = dsInactive;
  bool FFiltered = false;
  std::vector<TRecord> FRecords;
  std::vector<TRecord> FDeleted;
  std::vector<int> FView; // indices of the visible records
  int FCurrent = -1;      // index into FView
  bool FEof = true, FBof = true;
  int FDisableCount = 0;
  std::unique_ptr<TRecord> FEditBuffer;
  int FInsertAt = 0;
  TRecord *FApplying = nullptr;
  QString FColumnsTable; // the table FTableColumns describes; empty: not read yet
  QHash<QString, TTableColumn> FTableColumns;
};
