/*
 * Builds the refusal messages for XML that is too large or nested too deeply. The depth check
 * streams tokens through QXmlStreamReader, counting start and end elements, and the text and byte
 * overloads share that one loop.
 */
#include "shared/util/XmlNesting.h"

#include <QXmlStreamReader>

namespace {

QString nestingError(QXmlStreamReader &Reader) {
  int depth = 0;
  while (!Reader.atEnd()) {
    const QXmlStreamReader::TokenType token = Reader.readNext();
    // With the limit of 256, the 257th open element returns the message at once, and the rest of
    // the document is not read.
    if (token == QXmlStreamReader::StartElement && ++depth > MaxXmlDepth)
      return QStringLiteral("Документ XML вкладено глибше ніж на %1 рівнів (рядок %2)")
          .arg(MaxXmlDepth)
          .arg(Reader.lineNumber());
    if (token == QXmlStreamReader::EndElement)
      --depth;
  }
  return QString();
}

} // namespace

QString XmlSizeError(const QString &What, qint64 Size) {
  if (Size <= MaxXmlBytes)
    return QString();
  return QStringLiteral("%1 завеликий для документа XML: %2 байт, допустимо не більше %3")
      .arg(What)
      .arg(Size)
      .arg(MaxXmlBytes);
}

QString XmlNestingError(const QString &Text) {
  QXmlStreamReader reader(Text);
  return nestingError(reader);
}

QString XmlNestingError(const QByteArray &Bytes) {
  QXmlStreamReader reader(Bytes);
  return nestingError(reader);
}
