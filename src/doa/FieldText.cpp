#include "doa/FieldText.h"

#include <QRegularExpression>
#include <cmath>

namespace FieldText {

TTypedDateTime parseDateTime(const QString &Text) {
  // The zone after a time: an offset, or the one name the server gives UTC in its other date
  // styles ("01.07.2024 04:08:00 UTC"); any other zone name is no text of this kind.
  static const QString time =
      QStringLiteral(R"((?:(?:T|\s+)(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
                     R"(\s*(Z|UTC|GMT|[+-]\d{2}(?::?\d{2}(?::?\d{2})?)?)?$)");
  static const QRegularExpression local(QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4}))") + time);
  static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2}))") + time);
  const QString text = Text.trimmed();
  int day = 1, month = 2, year = 3;
  QRegularExpressionMatch m = local.match(text);
  if (!m.hasMatch()) {
    m = iso.match(text);
    if (!m.hasMatch())
      return {};
    year = 1;
    day = 3;
  }
  TTypedDateTime typed;
  typed.Fraction = m.captured(7);
  while (typed.Fraction.endsWith(u'0'))
    typed.Fraction.chop(1);
  typed.Date = QDate(m.captured(year).toInt(), m.captured(month).toInt(), m.captured(day).toInt());
  typed.Time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     typed.Fraction.left(3).leftJustified(3, u'0').toInt());
  const QString offset = m.captured(8);
  if (!offset.isEmpty()) {
    typed.HasOffset = true;
    if (offset.startsWith(u'+') || offset.startsWith(u'-')) {
      const QString digits = offset.mid(1).remove(u':');
      typed.Offset =
          digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60 + digits.mid(4, 2).toInt();
      if (offset.startsWith(u'-'))
        typed.Offset = -typed.Offset;
    }
  }
  return typed;
}

// The text of a wall-clock date and time as the field shows it: the time only when there is
// one, the fraction of a second only when there is one, to the digits it holds. Formatted
// without the program's zone, which may not have that time.
QString dateTimeText(const QDate &Date, const QTime &Time, const QString &Fraction) {
  const QDateTime wall(Date, Time, Qt::UTC);
  if (Time == QTime(0, 0) && Fraction.isEmpty())
    return wall.toString(QStringLiteral("dd.MM.yyyy"));
  const QString text = wall.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  return Fraction.isEmpty() ? text : text + QLatin1Char('.') + Fraction;
}

QString msFraction(const QTime &Time) {
  QString digits = QStringLiteral("%1").arg(Time.msec(), 3, 10, QLatin1Char('0'));
  while (digits.endsWith(u'0'))
    digits.chop(1);
  return digits;
}

// A wall clock as the server reads it: ISO, with the fraction's digits as given.
QString isoText(const QDate &Date, const QTime &Time, const QString &Fraction) {
  const QString text =
      QDateTime(Date, Time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  return Fraction.isEmpty() ? text : text + QLatin1Char('.') + Fraction;
}

// An offset from UTC as the server reads it after a time: "+03:00".
QString offsetText(int Seconds) {
  const int total = std::abs(Seconds);
  QString text = QStringLiteral("%1%2:%3")
                     .arg(QChar(Seconds < 0 ? u'-' : u'+'))
                     .arg(total / 3600, 2, 10, QLatin1Char('0'))
                     .arg(total / 60 % 60, 2, 10, QLatin1Char('0'));
  // Cut to the minute, a moment of local mean time would move by those seconds.
  if (total % 60 != 0)
    text += QStringLiteral(":%1").arg(total % 60, 2, 10, QLatin1Char('0'));
  return text;
}

// The values a date column holds that no calendar date stands for, and dates before Christ:
// kept as the server's text, as they are typed the same way.
bool isSpecialDateText(const QString &Text) {
  const QString t = Text.trimmed();
  if (t.compare(u"infinity", Qt::CaseInsensitive) == 0 ||
      t.compare(u"-infinity", Qt::CaseInsensitive) == 0)
    return true;
  return t.endsWith(u" BC", Qt::CaseInsensitive) && parseDateTime(t.chopped(3)).IsValid();
}

QString formatFloat(double Value) { return QString::number(Value, 'g', 15); }

// A number's text without what does not change its value: blanks, a plus sign, a decimal
// comma, leading zeros and the zeros closing a fraction.
QString canonicalNumber(QString Text) {
  Text = Text.trimmed();
  Text.replace(QLatin1Char(','), QLatin1Char('.'));
  if (Text.startsWith(u'+'))
    Text.remove(0, 1);
  if (Text.contains(u'e', Qt::CaseInsensitive))
    return Text;
  const bool negative = Text.startsWith(u'-');
  if (negative)
    Text.remove(0, 1);
  if (Text.contains(u'.')) {
    while (Text.endsWith(u'0'))
      Text.chop(1);
    if (Text.endsWith(u'.'))
      Text.chop(1);
  }
  while (Text.size() > 1 && Text.startsWith(u'0') && Text[1] != u'.')
    Text.remove(0, 1);
  if (Text.isEmpty() || Text == u"0")
    return QStringLiteral("0");
  return negative ? QLatin1Char('-') + Text : Text;
}

// A number typed or stored as text, as the field holds it: a double when the double shows it
// as it was written (at most 15 significant digits, no finer), else the text itself, so that
// numbers beyond a double (a 20-digit account, 38 digits of a number column) are shown, edited
// and written digit for digit. Invalid when the text is no number.
QVariant exactNumber(const QString &Text) {
  bool ok = false;
  const QString canonical = canonicalNumber(Text);
  const double d = canonical.toDouble(&ok);
  if (!ok)
    return QVariant();
  if (std::isfinite(d) && formatFloat(d) == canonical)
    return d;
  return canonical;
}

bool isIntegral(const QVariant &Value) {
  const int t = Value.typeId();
  return t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Int ||
         t == QMetaType::UInt || t == QMetaType::Long || t == QMetaType::ULong;
}

} // namespace FieldText
