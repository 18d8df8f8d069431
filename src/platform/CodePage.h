// Conversions between the program's Unicode text and the 8-bit code pages it meets: Windows-1251
// (archive items, INI files, logs, backup descriptions) and the console's charset (CP866 when
// the locale says so, else whatever nl_langinfo(CODESET) names, usually UTF-8).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Characters that the code page cannot hold become "?", and so do bytes it leaves undefined.
QByteArray ToCp1251(const QString &Text);
QString FromCp1251(const QByteArray &Bytes);
// Bytes decoded as FromCp1251 decodes them, into Text (its room reused): for text read a piece at
// a time, with no conversion made for each piece. Every byte stands for one character.
void FromCp1251Into(QByteArrayView Bytes, QString &Text);
// Text encoded as ToCp1251 encodes it, appended to Bytes: for long text written a piece at a time
// (a log of many megabytes), one character at a time by table.
void AppendCp1251(QStringView Text, QByteArray &Bytes);
// The bytes that the text of these Windows-1251 bytes takes in UTF-8, counted without decoding.
qint64 Cp1251Utf8Size(QByteArrayView Bytes);
QByteArray ToCp866(const QString &Text);
QString FromCp866(const QByteArray &Bytes);

// The console's charset name as iconv knows it ("UTF-8", "CP866", ...): the one the
// environment's locale (LC_ALL, LC_CTYPE, LANG) names, read without changing the process's
// locale; the plain C locale counts as UTF-8.
QString ConsoleCharset();
// Text in the given charset (iconv names); characters it cannot hold become "?".
QByteArray ToCharset(const QString &Text, const QString &Charset);
QString FromCharset(const QByteArray &Bytes, const QString &Charset);
