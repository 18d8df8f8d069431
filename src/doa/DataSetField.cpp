#include "doa/DataSetField.h"

#include "doa/FieldText.h"
#include "doa/OracleDataSet.h"

#include <cmath>

using namespace FieldText;

TField::TField(TFieldType DataType) : FDataType(DataType) {
  if (DataType == ftInteger)
    ValidChars = QStringLiteral("+-0123456789");
  else if (DataType == ftFloat)
    ValidChars = QStringLiteral("+-0123456789.,Ee");
}

TField::~TField() = default;

int TField::Index() const {
  if (!FDataSet)
    return -1;
  for (int i = 0; i < FDataSet->FieldCount(); ++i)
    if (FDataSet->Fields(i) == this)
      return i;
  return -1;
}

int TField::FieldNo() const { return FColumn + 1; }

bool TField::IsValidChar(QChar C) const { return ValidChars.isEmpty() || ValidChars.contains(C); }

QVariant TField::Value() const { return FDataSet ? FDataSet->fieldValue(*this) : QVariant(); }

void TField::SetValue(const QVariant &Value) {
  if (!FDataSet)
    throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(FieldName));
  FDataSet->setFieldValue(*this, Value);
}

QVariant TField::OldValue() const { return FDataSet ? FDataSet->fieldOldValue(*this) : QVariant(); }

QString TField::AsString() const { return TextOf(Value()); }

bool TField::IsNull() const {
  const QVariant v = Value();
  // An empty text read from a row is kept apart from null so that the row is found as stored,
  // but it is null to the program, as the database this layer stands in for has it.
  return !v.isValid() || v.isNull() ||
         ((FDataType == ftString || FDataType == ftMemo) && v.typeId() == QMetaType::QString &&
          v.toString().isEmpty());
}

QString TField::TextOf(const QVariant &v) const {
  if (!v.isValid() || v.isNull())
    return QString();
  switch (FDataType) {
  case ftInteger:
    return QString::number(v.toLongLong());
  case ftFloat:
    // A number beyond a double is held as its text, a big whole number as itself.
    if (v.typeId() == QMetaType::QString)
      return v.toString();
    if (isIntegral(v))
      return QString::number(v.toLongLong());
    return formatFloat(v.toDouble());
  case ftDate:
  case ftDateTime: {
    // A value the field holds as its text: a wall clock finer than a millisecond or one the
    // program's zone skips, shown as a date and time; infinity or a date before Christ, shown
    // as the server wrote it.
    if (v.typeId() == QMetaType::QString) {
      const TTypedDateTime typed = parseDateTime(v.toString());
      if (!typed.IsValid())
        return v.toString();
      if (FDataType == ftDate)
        return dateTimeText(typed.Date, QTime(0, 0), QString());
      if (FTimeZone && typed.HasOffset) {
        const QDateTime local = typed.Moment().toLocalTime();
        return dateTimeText(local.date(), local.time(), typed.Fraction);
      }
      return dateTimeText(typed.Date, typed.Time, typed.Fraction);
    }
    // A moment is held in UTC and shown in the zone the program is in now.
    const QDateTime dt = FTimeZone ? v.toDateTime().toLocalTime() : v.toDateTime();
    if (FDataType == ftDate)
      return dateTimeText(dt.date(), QTime(0, 0), QString());
    return dateTimeText(dt.date(), dt.time(), msFraction(dt.time()));
  }
  case ftBlob:
    return QString::fromUtf8(v.toByteArray());
  default:
    return v.toString();
  }
}

void TField::SetAsString(const QString &Text) { SetValue(QVariant(Text)); }

qint64 TField::AsInteger() const {
  const QVariant v = Value();
  if (IsNull())
    return 0;
  if (FDataType == ftFloat) {
    if (isIntegral(v))
      return v.toLongLong();
    bool whole = false;
    const qint64 n = v.typeId() == QMetaType::QString ? v.toString().toLongLong(&whole) : 0;
    return whole ? n : qint64(std::llround(v.toDouble()));
  }
  return Converted(v).toLongLong();
}

void TField::SetAsInteger(qint64 Value) { SetValue(QVariant(Value)); }

double TField::AsFloat() const {
  const QVariant v = Value();
  return IsNull() ? 0.0 : v.toDouble();
}

void TField::SetAsFloat(double Value) { SetValue(QVariant(Value)); }

QDateTime TField::AsDateTime() const {
  const QVariant v = Value();
  if (!v.isValid() || v.isNull())
    return QDateTime();
  if (v.typeId() == QMetaType::QString) {
    const TTypedDateTime typed = parseDateTime(v.toString());
    return typed.HasOffset ? typed.Moment().toLocalTime() : typed.Local();
  }
  return FTimeZone ? v.toDateTime().toLocalTime() : v.toDateTime();
}

void TField::SetAsDateTime(const QDateTime &Value) {
  SetValue(Value.isValid() ? QVariant(Value) : QVariant());
}

namespace {

[[noreturn]] void notADateTime(const QString &Text) {
  throw EConvertError(QStringLiteral("'%1' не є правильною датою та часом").arg(Text));
}

} // namespace

QVariant TField::convertedDateTime(const QString &Text) const {
  const TTypedDateTime typed = parseDateTime(Text);
  if (!typed.IsValid()) {
    if (isSpecialDateText(Text))
      return Text.trimmed();
    notADateTime(Text);
  }
  if (FDataType == ftDate) {
    const QDateTime local(typed.Date, QTime(0, 0));
    return local.isValid() ? QVariant(local) : QVariant(isoText(typed.Date, QTime(0, 0), {}));
  }
  if (FTimeZone) {
    // What the user typed is the moment he saw: his own zone's, unless he named another.
    const QDateTime moment = typed.HasOffset ? typed.Moment().toLocalTime() : typed.Local();
    if (!moment.isValid())
      notADateTime(Text); // a time the program's zone skips is no moment at all
    if (typed.Fraction.size() <= 3)
      return moment.toUTC();
    return isoText(moment.date(), moment.time(), typed.Fraction) +
           offsetText(moment.offsetFromUtc());
  }
  // A wall clock: kept as typed, also where the program's zone skips that time.
  const QDateTime local = typed.Local();
  if (typed.HasOffset || typed.Fraction.size() > 3 || !local.isValid())
    return isoText(typed.Date, typed.Time, typed.Fraction);
  return local;
}

namespace {

QVariant convertedInteger(const QVariant &Value) {
  if (Value.typeId() == QMetaType::QString) {
    const QString text = Value.toString().trimmed();
    if (text.isEmpty())
      return QVariant();
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok)
      throw EConvertError(QStringLiteral("'%1' не є правильним цілим числом").arg(text));
    return n;
  }
  if (Value.typeId() == QMetaType::Double)
    return qlonglong(std::llround(Value.toDouble()));
  bool ok = false;
  const qlonglong n = Value.toLongLong(&ok);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' не є правильним цілим числом").arg(Value.toString()));
  return n;
}

QVariant convertedFloat(const QVariant &Value) {
  if (Value.typeId() == QMetaType::QString) {
    const QString text = Value.toString().trimmed();
    if (text.isEmpty())
      return QVariant();
    const QVariant number = exactNumber(text);
    if (!number.isValid() ||
        (number.typeId() == QMetaType::QString && !std::isfinite(number.toDouble())))
      throw EConvertError(QStringLiteral("'%1' не є правильним числом").arg(text));
    return number;
  }
  // A whole number beyond 15 digits stays whole: a double would round it.
  if (isIntegral(Value) && std::abs(Value.toDouble()) >= 1e15)
    return Value.toLongLong();
  bool ok = false;
  const double d = Value.toDouble(&ok);
  if (!ok || !std::isfinite(d))
    throw EConvertError(QStringLiteral("'%1' не є правильним числом").arg(Value.toString()));
  return d;
}

} // namespace

QVariant TField::convertedDate(const QVariant &Value) const {
  if (Value.typeId() == QMetaType::QString) {
    const QString text = Value.toString().trimmed();
    if (text.isEmpty())
      return QVariant();
    return convertedDateTime(text);
  }
  QDateTime dt;
  if (Value.typeId() == QMetaType::QDate) {
    dt = Value.toDate().startOfDay();
  } else {
    dt = Value.toDateTime();
    if (!dt.isValid())
      notADateTime(Value.toString());
  }
  if (FDataType == ftDate)
    dt = dt.date().startOfDay();
  return FTimeZone ? dt.toUTC() : dt;
}

QVariant TField::Converted(const QVariant &Value) const {
  if (!Value.isValid() || Value.isNull())
    return QVariant();
  switch (FDataType) {
  case ftInteger:
    return convertedInteger(Value);
  case ftFloat:
    return convertedFloat(Value);
  case ftDate:
  case ftDateTime:
    return convertedDate(Value);
  case ftBlob:
    return Value.toByteArray();
  default: {
    // An empty text is null, as the database this layer stands in for stores it.
    QString text = Value.toString();
    return text.isEmpty() ? QVariant() : QVariant(std::move(text));
  }
  }
}

QVariant TField::Stored(const TOracleQuery &Query, int Column) const {
  if (Query.FieldIsNull(Column))
    return QVariant();
  const QString text = Query.FieldText(Column);
  switch (FDataType) {
  case ftString:
  case ftMemo:
    // An empty text stays one: the row is then found again as it stands.
    return text.isEmpty() ? QVariant(QStringLiteral("")) : Converted(Query.Field(Column));
  case ftFloat: {
    // A number is kept exactly as the server wrote it (a double only where one shows it so).
    const QVariant number = exactNumber(text);
    if (number.typeId() == QMetaType::Double)
      return number;
    return text; // beyond a double, or "NaN", "Infinity": shown as stored, to its last zero
  }
  case ftDate:
  case ftDateTime:
    return storedDateTime(text, Query.Field(Column));
  default:
    return Converted(Query.Field(Column));
  }
}

QVariant TField::storedDateTime(const QString &Text, const QVariant &Read) const {
  const TTypedDateTime typed = parseDateTime(Text);
  if (!typed.IsValid()) {
    // Another date style the query read for us, else what no date stands for (infinity, a
    // date before Christ): shown and written back as the server wrote it.
    const QDateTime read = Read.toDateTime();
    if (read.isValid() && !isSpecialDateText(Text) && !FTimeZone)
      return FDataType == ftDate ? QDateTime(read.date(), QTime(0, 0)) : read;
    return Text;
  }
  if (FDataType == ftDate) {
    const QDateTime local(typed.Date, QTime(0, 0));
    return local.isValid() ? QVariant(local) : QVariant(isoText(typed.Date, QTime(0, 0), {}));
  }
  if (typed.HasOffset) {
    // A moment, held in UTC so that a change of the program's zone leaves it the same moment.
    if (typed.Fraction.size() <= 3)
      return typed.Moment().toUTC();
    return isoText(typed.Date, typed.Time, typed.Fraction) + offsetText(typed.Offset);
  }
  // A wall clock, shown as stored, also where the program's zone skips it.
  const QDateTime local = typed.Local();
  if (typed.Fraction.size() > 3 || !local.isValid())
    return isoText(typed.Date, typed.Time, typed.Fraction);
  return local;
}

QString TField::ServerText(const QVariant &Value) const {
  if (!Value.isValid() || Value.isNull())
    return QString();
  switch (FDataType) {
  case ftFloat:
    if (Value.typeId() == QMetaType::QString || isIntegral(Value))
      return Value.toString();
    return formatFloat(Value.toDouble());
  case ftDate:
  case ftDateTime: {
    if (Value.typeId() == QMetaType::QString) {
      const QString text = Value.toString();
      const TTypedDateTime typed = parseDateTime(text);
      // A moment finer than a millisecond typed without a zone: the program's zone's.
      if (FTimeZone && typed.IsValid() && !typed.HasOffset) {
        const QDateTime local = typed.Local();
        if (local.isValid())
          return text + offsetText(local.offsetFromUtc());
      }
      return text;
    }
    QDateTime dt =
        Value.typeId() == QMetaType::QDate ? Value.toDate().startOfDay() : Value.toDateTime();
    // A moment goes with its offset, so that the server's own zone does not move it.
    if (FTimeZone)
      return dt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("+00");
    return QDateTime(dt.date(), dt.time(), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  }
  default:
    return Value.toString();
  }
}

int FieldOracleType(const TField &Field) {
  switch (Field.DataType()) {
  case ftInteger:
    return otInteger;
  case ftFloat:
    return otFloat;
  case ftDate:
  case ftDateTime:
    return otDate;
  case ftMemo:
    return otCLOB;
  case ftBlob:
    return otBLOB;
  default:
    return otString;
  }
}
