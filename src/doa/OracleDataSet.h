// A dataset over an Oracle query: the rows of a select held on the client, typed fields found
// by name without regard to case, navigation, editing with the states browse/edit/insert, and
// applying each changed record (directly on post, or later with cached updates) by generated
// SQL for the one table the query reads (DataSetApply.h), or by whatever the apply hook does
// instead.
//
// Row identifiers: a result column named ROWID is not a field; it identifies the record for the
// generated statements (on this server write it as "t.ctid::text as rowid").
//
// Invariant of the state: in browse the fields show a visible record as the dataset holds it;
// in edit or insert they show the one edit buffer, which reaches the records only when posted
// (applied first, unless updates are cached) and is dropped on cancel. The visible records are
// those the filter takes, in the records' own order; a record's old values are those of its row
// as last read or applied, until CommitUpdates confirms a cached apply.
#pragma once

#include "doa/DataSetApply.h"
#include "doa/DataSetField.h"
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
// lmCheckImmediate and lmLockImmediate both lock the record (for update nowait) on Edit.
enum TLockingMode { lmNone, lmCheckImmediate, lmLockImmediate };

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
  using TRecord = TDataSetRecord;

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
  // The generated statements over this dataset's table and fields.
  TRecordApply recordApply();
  void ownApply(QChar Action, TRecord &Record, TRowIdentity &NewRow);
  // The version and partition of every record's row, read right after the rows.
  void readVersions();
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
  TUpdatingTable FTable; // what the server says of the updating table, read once per open
};
