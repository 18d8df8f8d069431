// The texts of a field's values, apart from any dataset: a date and time as the user types it or
// the server writes it, read into its parts without the program's zone (a wall clock the zone
// skips is a value all the same); the texts the server reads back exactly (ISO, an offset from
// UTC to the second); a number's text to its last digit, a double only where one shows it so.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

namespace FieldText {

// A wall-clock date and time as the user types it or the server writes it: "dd.mm.yyyy[
// hh:mm[:ss[.f]]]" or "yyyy-mm-dd[(T| )hh:mm[:ss[.f]]]", the fraction of a second with up to
// nine digits, and after an ISO text an offset from UTC ("+03", "+05:30", "+02:02:04", "Z").
struct TTypedDateTime {
  QDate Date;
  QTime Time;       // to the millisecond
  QString Fraction; // the fraction's digits as typed (trailing zeros dropped)
  bool HasOffset = false;
  int Offset = 0; // seconds east of UTC
  bool IsValid() const { return Date.isValid() && Time.isValid(); }
  // The wall clock as the program's local time: invalid when that time does not exist here.
  QDateTime Local() const { return QDateTime(Date, Time); }
  // The moment, for a text with an offset.
  QDateTime Moment() const { return QDateTime(Date, Time, Qt::OffsetFromUTC, Offset); }
};

TTypedDateTime parseDateTime(const QString &Text);
// A wall clock as the field shows it: the time only when there is one, the fraction of a second
// only when there is one, to the digits it holds.
QString dateTimeText(const QDate &Date, const QTime &Time, const QString &Fraction);
// A time's milliseconds as the digits of a fraction, trailing zeros dropped.
QString msFraction(const QTime &Time);
// A wall clock as the server reads it: ISO, with the fraction's digits as given.
QString isoText(const QDate &Date, const QTime &Time, const QString &Fraction);
// An offset from UTC as the server reads it after a time: "+03:00", with its seconds when it has
// any ("+02:02:04", local mean time before standard zones).
QString offsetText(int Seconds);
// Infinity, minus infinity and a date before Christ: kept as the server's text.
bool isSpecialDateText(const QString &Text);
QString formatFloat(double Value);
// A number's text without what does not change its value.
QString canonicalNumber(QString Text);
// A number as a field holds it: a double when the double shows it as written, else its text;
// invalid when the text is no number.
QVariant exactNumber(const QString &Text);
bool isIntegral(const QVariant &Value);

} // namespace FieldText
