// The apply of one record's change to the table a dataset writes to, by generated SQL: which
// table that is, which row a record stands for, and the statement that inserts, updates,
// deletes, locks or reads again that row.
//
// Invariant: a generated update, delete, lock or refresh touches exactly the row the record was
// read from, or nothing. The row is found by the table or partition holding it (tableoid), its
// identifier there (ctid), its version (xmin) and every table column's value as read; the first
// three are read right after the rows. A row changed since, or another row in its place, is
// refused with RecordChangedMessage() and nothing written; a statement whose row the first two
// do not pin down (a view, a row whose partition is not known) runs after a savepoint and, when
// it touched more than one row, is undone and refused the same way. A record of a table whose
// rows the dataset cannot tell apart (two rows of a partitioned table at one identifier with the
// same values read) is refused as read-only, whatever the table's key. An insert or update reads
// back what the table stored, so that the record shows and later compares with stored values.
#pragma once

#include "doa/DataSetField.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class TOracleSession;

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

// "Запис змінив або видалив інший користувач..." and "Ці дані відкрито лише для перегляду...".
QString RecordChangedMessage();
QString ReadOnlyDataMessage();
// A value typed into a column the server computes.
QString GeneratedColumnMessage(const QString &FieldName);

// The row a record stands for.
struct TRowIdentity {
  QString RowId;     // its ctid; empty: none (a record not yet inserted)
  QString Version;   // its xmin when read; empty: not known
  QString Partition; // the oid of the table or partition holding it; empty: not known
  // Several rows of the table stand at RowId with the values read: none may be written.
  bool Ambiguous = false;
};

// One record of a dataset: its values, the values read, and the row it stands for.
struct TDataSetRecord {
  QList<QVariant> Values;
  QList<QVariant> OldValues;
  TRowIdentity Row;
  // Given by a cached apply not yet confirmed by CommitUpdates (RowId empty: none).
  TRowIdentity Applied;
  TUpdateStatus Status = usUnmodified;
  int Position = 0; // where a deleted record stood, to put it back on CancelUpdates
};

// The table a dataset writes to, as the server has it: read once per table while the dataset
// is open.
class TUpdatingTable {
public:
  struct TColumn {
    QString Name;           // as created, in its own case
    QString Type;           // the base type's name
    bool Generated = false; // computed by the server from other columns, never written
  };
  // The one table after FROM of a select, read through the statement lexer (a quoted text or a
  // comment is no part of the statement's words): a name, optionally with its schema and an
  // alias, followed by nothing but a condition, an order or a lock clause. Empty for a join, a
  // list of tables, a subquery or anything else.
  static QString NameIn(const QString &SQL);

  void Forget();
  // The table's columns by lower-case name.
  const QHash<QString, TColumn> &Columns(TOracleSession *Session, const QString &Table);
  // Whether only the table's own rows are read through its name (a plain table without
  // inheriting tables): one ctid then names at most one row.
  bool OwnRowsOnly(TOracleSession *Session, const QString &Table);
  // Whether its rows have a ctid, an xmin and a tableoid (a table, a partitioned table).
  bool HasRowIdentity(TOracleSession *Session, const QString &Table);

private:
  void readKind(TOracleSession *Session, const QString &Table);
  QString FColumnsOf; // the table FColumns describes; empty: not read yet
  QHash<QString, TColumn> FColumns;
  QString FKindOf;
  QString FKind; // pg_class.relkind
  bool FHasChildren = false;
};

// The generated statements of one dataset's records, over its session, table and fields.
class TRecordApply {
public:
  TRecordApply(TOracleSession *Session, const QString &Table, TUpdatingTable &Info,
               const std::vector<std::unique_ptr<TField>> &Fields);

  // The version and partition of every record's row, read right after the rows.
  void ReadIdentities(std::vector<TDataSetRecord> &Records);
  // Action "I", "U", "D", "L" or "R" for the record; NewRow gets its row after it.
  void Apply(QChar Action, TDataSetRecord &Record, TRowIdentity &NewRow);

private:
  QString columnName(const TField &Field);
  QList<TField *> boundFields(QChar Action, const TDataSetRecord &Record) const;
  QList<TField *> storedFields(QChar Action);
  QString statementText(QChar Action, const QList<TField *> &Bound, const QList<TField *> &Stored,
                        const QString &Where);
  void bindValues(TOracleQuery &Query, const QList<TField *> &Bound,
                  const TDataSetRecord &Record) const;
  QString identityCondition(const TDataSetRecord &Record, TOracleQuery &Query);
  void runGuarded(TOracleQuery &Query, bool Guarded);
  void matchIdentities(TOracleQuery &Query, const QList<TField *> &Stored,
                       std::vector<TDataSetRecord> &Records, const QHash<QString, QList<int>> &At);

  TOracleSession *FSession;
  QString FTable;
  TUpdatingTable &FInfo;
  const std::vector<std::unique_ptr<TField>> &FFields;
};
