/*
 * Turns the raw bytes of an archive's XML text into a DOM document and reads element text by path.
 * The encoding is taken from the declaration in the first bytes. The text is decoded here, and the
 * declaration is cut off so the parser never sees a charset it cannot read. Nesting depth is
 * checked before the DOM parser runs.
 */
#include "engine/core/XmlText.h"

#include "platform/CodePage.h"
#include "shared/util/XmlNesting.h"

#include <QRegularExpression>
#include <QStringDecoder>

bool LoadXmlDocument(QDomDocument &Document, const QByteArray &Bytes, QString *ErrorText) {
  // Qt reads only the Unicode encodings itself: a Windows-1251 text is decoded here and handed
  // over without its declaration.
  static const QRegularExpression declaration(
      QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)[\"'][^>]*\\?>"),
      QRegularExpression::CaseInsensitiveOption);
  // Reading the head as Latin-1 keeps one character per byte. The match length therefore counts
  // bytes, and 215 can cut Bytes with it.
  const QString head = QString::fromLatin1(Bytes.left(200));
  const QRegularExpressionMatch match = declaration.match(head);
  QString text;
  const QString encoding = match.hasMatch() ? match.captured(1).toLower() : QString();
  if (encoding == QLatin1String("windows-1251") || encoding == QLatin1String("cp1251")) {
    text = FromCp1251(Bytes.mid(match.capturedLength(0)));
  } else {
    // Without a Windows-1251 declaration, UTF-8 is tried first. Any decoding error falls back to
    // Windows-1251 for the whole text.
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    text = decoder(Bytes);
    if (decoder.hasError())
      text = FromCp1251(Bytes);
    // The declaration is ASCII, so its length in bytes from the head is also its length in decoded
    // characters.
    if (match.hasMatch())
      text = text.mid(match.capturedLength(0));
  }
  // Checked apart first: the document parser takes time and stack that grow with the nesting.
  if (const QString nesting = XmlNestingError(text); !nesting.isEmpty()) {
    if (ErrorText)
      *ErrorText = nesting;
    return false;
  }
  QString message;
  int line = 0;
  int column = 0;
  if (!Document.setContent(text, &message, &line, &column)) {
    if (ErrorText)
      *ErrorText = QStringLiteral("%1 (рядок %2, позиція %3)").arg(message).arg(line).arg(column);
    return false;
  }
  return true;
}

QString ChildText(const QDomElement &Parent, const QString &Path) {
  QDomElement element = Parent;
  // Each missing step ends the walk. For example, "a/b" under a Parent with no "a" gives an empty
  // text.
  for (const QString &name : Path.split(QLatin1Char('/'))) {
    if (element.isNull())
      return QString();
    element = element.firstChildElement(name);
  }
  return element.isNull() ? QString() : element.text();
}
