// Text helpers: repetition, capitalising, searching from an offset, chained replacement, the
// console's code page (every console text passes through StrToOem) and the text form of a
// font ("Charset;Color;Height;Name;Size;Style;").
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

// S repeated N times; empty when N is below 1.
QString DupeString(const QString &S, int N);
// First character upper case, the rest lower case (Cyrillic included).
QString Capitalize(const QString &S);

// S in the console's charset, ready to be written: Cyrillic І and і become Latin I and i first
// (the DOS Cyrillic code page has no Ukrainian І), then the text is encoded.
QByteArray StrToOem(const QString &S);
// The same for a given charset (iconv name: "CP866", "UTF-8", ...).
QByteArray StrToOemCharset(const QString &S, const QString &Charset);

// Position (from 1) of the first SubStr in S at or after Offset; 0 when there is none, when
// SubStr is empty or when Offset is below 1.
int PosEx(const QString &SubStr, const QString &S, int Offset);

// Replaces, case-sensitively, every OldTexts[i] by NewTexts[i], one pair after the other, each
// working on the result of the one before; an empty OldTexts[i] replaces nothing. NewTexts must
// have at least as many items as OldTexts.
QString ReplaceStrings(const QString &S, const QStringList &OldTexts, const QStringList &NewTexts);

// A font as windows and grids keep it: the face, size and style live in the Qt font; the
// character set and the colour (a class-library colour number) beside it. Heights are pixels,
// sizes points, converted at 96 pixels per inch when only one of them is set.
class TFont {
public:
  int Charset = 1; // the default character set
  int Color = 0;
  QFont Font;

  int Height() const;
  void SetHeight(int Pixels);
  int Size() const;
  void SetSize(int Points); // sets the height again
  QString Name() const { return Font.family(); }
  void SetName(const QString &Name) { Font.setFamily(Name); }
  // Bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
  int Style() const;
  void SetStyle(int Bits);
};

// Sets Font from its text form, field by field (each ended by ";"; a last part without ";" and
// fields after the sixth are ignored). A face that is not installed, or a number field that is
// not a number, stops with EConvertError; the fields before it stay set.
void StrToFont(const QString &S, TFont &Font);
// StrToFont, with a conversion error shown as an information message instead of raised.
void StrToFontChecked(const QString &S, TFont &Font);
