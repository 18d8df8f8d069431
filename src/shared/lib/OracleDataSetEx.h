// The shared library's dataset: each kind of record change may be written by the developer's own
// statement (typically a block calling a package procedure) instead of generated SQL; which of
// insert, edit and delete may start is restricted; a "modified" mark with an event; uniform
// limits on numeric fields.
#pragma once

#include "doa/OracleDataSet.h"

#include <QStringList>
#include <array>
#include <memory>

enum TODSOperation : unsigned { opInsert = 1u, opUpdate = 2u, opDelete = 4u };
using TODSOperations = unsigned; // a set of TODSOperation bits

class TOracleDataSetEx : public TOracleDataSet {
public:
  TOracleDataSetEx();
  ~TOracleDataSetEx() override;

  // A statement counts only when its text (each line followed by a line break) is longer than
  // 10 characters; a shorter one leaves the record to the generated SQL.
  static bool StatementPresent(const QStringList &Lines);
  static QString StatementText(const QStringList &Lines);

  // The names of the constraints deferred while the updates of this dataset are applied: none
  // here; a dictionary dataset names those its description lists.
  virtual QStringList DeferrableConstraints() const { return {}; }

  QStringList SQLInsert() const { return FSQLInsert; }
  QStringList SQLDelete() const { return FSQLDelete; }
  QStringList SQLUpdate() const { return FSQLUpdate; }
  QStringList SQLRefresh() const { return FSQLRefresh; }
  QStringList SQLLock() const { return FSQLLock; }
  QStringList SQLCheck() const { return FSQLCheck; } // kept with the dataset; nothing runs it
  void SetSQLInsert(const QStringList &Lines) { FSQLInsert = Lines; }
  void SetSQLDelete(const QStringList &Lines) { FSQLDelete = Lines; }
  void SetSQLUpdate(const QStringList &Lines) { FSQLUpdate = Lines; }
  void SetSQLRefresh(const QStringList &Lines) { FSQLRefresh = Lines; }
  void SetSQLLock(const QStringList &Lines) { FSQLLock = Lines; }
  void SetSQLCheck(const QStringList &Lines) { FSQLCheck = Lines; }

  TDataSetNotifyEvent OnFilteredChanged;
  TDataSetNotifyEvent OnIsModifiedChange;
  TODSOperations AllowOperations = opInsert | opUpdate | opDelete;
  // After an insert or update statement, variables whose value changed go back into the
  // fields of the same name.
  bool ReturnOutParamIntoField = false;
  // Float fields refuse the exponent letters.
  bool DisallowExponentSymbol = true;

  bool IsModified() const { return FIsModified; }
  // Every change of the mark fires OnIsModifiedChange.
  void SetIsModified(bool Value);

  void SetSession(TOracleSession *Session) override;
  void SetDebug(bool Value) override;
  void SetFiltered(bool Value) override;
  bool CanModify() const override;
  void CancelUpdates() override;
  void CommitUpdates() override;

  // The internal query of an action ("I", "U", "D", "L", "R"); nullptr for any other.
  TOracleQuery *ActionQuery(QChar Action) const;

protected:
  void DoAfterClose() override;
  void DoAfterDelete() override;
  void DoAfterEdit() override;
  void DoAfterInsert() override;
  void DoAfterOpen() override;
  void DoAfterPost() override;
  void DoBeforeDelete() override;
  void DoBeforeEdit() override;
  void DoBeforeInsert() override;
  void OpenCursor() override;
  void DoApplyRecord(QChar Action, bool &Applied, QString &NewRowId) override;

private:
  void markModified();

  QStringList FSQLInsert, FSQLDelete, FSQLUpdate, FSQLRefresh, FSQLLock, FSQLCheck;
  // One per action, in the order insert, update, delete, lock, refresh.
  std::array<std::unique_ptr<TOracleQuery>, 5> FQueries;
  bool FIsModified = false;
};
