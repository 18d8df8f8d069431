// One typed field of a dataset's rows, and how it reads values: a value typed or set in code is
// converted to the field's type, a column's value is kept exactly as stored, and each value has
// the text the user reads and the text the server reads back exactly.
//
// Invariant: a value read from a column is held so that its ServerText finds it again as stored
// (an empty text stays one, a number to its last digit, a moment to the microsecond with its
// offset to the second, infinity and dates before Christ as the server's text), and a moment is
// held in UTC and shown in the zone the program is in when it is shown.
#pragma once

#include "doa/OracleQuery.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TOracleDataSet;

// A dataset used against its state (not open, not editing, read-only, empty, unknown field, a
// value outside a field's range, a required field left empty).
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

enum TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftDate, ftDateTime, ftMemo, ftBlob };
enum TFieldKind { fkData, fkCalculated, fkLookup };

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
  friend class TRecordApply;
  QVariant convertedDate(const QVariant &Value) const;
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
