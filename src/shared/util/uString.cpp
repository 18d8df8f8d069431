/*
 * String helpers in the style of one-based text routines: repeat, capitalise, search from an
 * offset, bulk replace and OEM encoding. Also a font record read from semicolon-separated text.
 * TFont converts between pixel height and point size at 96 pixels per inch and packs bold, italic,
 * underline and strike-out into bits 1, 2, 4 and 8. StrToFont reads six fields in a fixed order,
 * and StrToFontChecked shows its conversion errors in an information dialog.
 */
#include "shared/util/uString.h"

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "shared/lib/libDialogs.h"

#include <QFontDatabase>
#include <cmath>

namespace {
constexpr double PixelsPerInch = 96.0;
}

QString DupeString(const QString &S, int N) { return N < 1 ? QString() : S.repeated(N); }

QString Capitalize(const QString &S) {
  if (S.isEmpty())
    return S;
  return S.left(1).toUpper() + S.mid(1).toLower();
}

QByteArray StrToOem(const QString &S) { return StrToOemCharset(S, ConsoleCharset()); }

QByteArray StrToOemCharset(const QString &S, const QString &Charset) {
  QString text = S;
  text.replace(QChar(0x0406), QLatin1Char('I'));
  text.replace(QChar(0x0456), QLatin1Char('i'));
  return ToCharset(text, Charset);
}

int PosEx(const QString &SubStr, const QString &S, int Offset) {
  if (Offset < 1 || SubStr.isEmpty() || Offset > S.size())
    return 0;
  // Offset and result are both one-based: PosEx("b", "abcb", 3) searches from index 2 and returns
  // 4, and not found gives -1 + 1 = 0.
  return int(S.indexOf(SubStr, Offset - 1)) + 1;
}

QString ReplaceStrings(const QString &S, const QStringList &OldTexts, const QStringList &NewTexts) {
  TOVEK_ASSERT(NewTexts.size() >= OldTexts.size(),
               QStringLiteral("ReplaceStrings: fewer new texts than old ones"));
  QString result = S;
  for (qsizetype i = 0; i < OldTexts.size(); ++i)
    if (!OldTexts[i].isEmpty()) // an empty pattern would otherwise go between every character
      result.replace(OldTexts[i], NewTexts[i], Qt::CaseSensitive);
  return result;
}

int TFont::Height() const {
  if (Font.pixelSize() > 0)
    return Font.pixelSize();
  // Without a pixel size, the point size is converted: 9 pt gives 9 * 96 / 72 = 12 pixels.
  return int(std::lround(Font.pointSizeF() * PixelsPerInch / 72.0));
}

void TFont::SetHeight(int Pixels) {
  // Zero keeps the current size, and a negative value counts as its absolute value.
  if (Pixels != 0)
    Font.setPixelSize(std::abs(Pixels));
}

int TFont::Size() const {
  if (Font.pointSize() > 0)
    return Font.pointSize();
  return int(std::lround(Font.pixelSize() * 72.0 / PixelsPerInch));
}

void TFont::SetSize(int Points) {
  if (Points != 0)
    Font.setPointSize(std::abs(Points));
}

int TFont::Style() const {
  return (Font.bold() ? 1 : 0) | (Font.italic() ? 2 : 0) | (Font.underline() ? 4 : 0) |
         (Font.strikeOut() ? 8 : 0);
}

void TFont::SetStyle(int Bits) {
  Font.setBold(Bits & 1);
  Font.setItalic(Bits & 2);
  Font.setUnderline(Bits & 4);
  Font.setStrikeOut(Bits & 8);
}

void StrToFont(const QString &S, TFont &Font) {
  static const char *const fieldNames[] = {"Charset", "Color", "Height", "Name", "Size", "Style"};
  QString rest = S;
  for (int field = 0; field < 6; ++field) {
    // Each field must end with ';'. Text with fewer than six terminated fields sets the fields it
    // has and leaves the rest unchanged.
    const qsizetype end = rest.indexOf(QLatin1Char(';'));
    if (end < 0)
      return;
    const QString value = rest.left(end);
    rest.remove(0, end + 1);

    // Field 3 is the family name, checked against the installed families; a missing family throws
    // before any later field is read.
    if (field == 3) {
      if (!QFontDatabase::families().contains(value, Qt::CaseInsensitive))
        throw EConvertError(
            QStringLiteral("Модуль uString.StrToFont: шрифт \"%1\" не встановлений в системі")
                .arg(value));
      Font.SetName(value);
      continue;
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
      throw EConvertError(
          QStringLiteral("Модуль uString.StrToFont: параметр (%1) має невiдповiдний тип")
              .arg(QLatin1String(fieldNames[field])));
    switch (field) {
    case 0:
      Font.Charset = number;
      break;
    case 1:
      Font.Color = number;
      break;
    case 2:
      Font.SetHeight(number);
      break;
    case 4:
      Font.SetSize(number);
      break;
    case 5:
      Font.SetStyle(number);
      break;
    }
  }
}

void StrToFontChecked(const QString &S, TFont &Font) {
  try {
    StrToFont(S, Font);
  } catch (const EConvertError &e) {
    // A bad stored font is not worth stopping for: the user is told and the window opens.
    MessageDlgEx(e.Message(), mdtInformation, MsgButtons({mbkOk}));
  }
}
