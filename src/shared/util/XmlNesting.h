// The bound on how deeply the XML documents a package carries (its manifest, the descriptors of
// its data blobs, the checks list) may nest their elements: a document nested many thousand
// levels would take the DOM parser minutes and its stack, and no real one nests beyond a few.
#pragma once

#include <QByteArray>
#include <QString>

// The deepest nesting of elements accepted, the document element counting as 1.
constexpr int MaxXmlDepth = 256;

// Empty when the document nests its elements no deeper than MaxXmlDepth (or is not well-formed
// before that: the parser then tells why); else the message refusing it. One pass that stops at
// the first element too deep.
QString XmlNestingError(const QString &Text);
QString XmlNestingError(const QByteArray &Bytes);
