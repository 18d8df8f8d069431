// The bound on how deeply the XML documents a package carries (its manifest, the descriptors of
// its data blobs, the checks list) may nest their elements: a document nested many thousand
// levels would take the DOM parser minutes and its stack, and no real one nests beyond a few.
#pragma once

#include <QByteArray>
#include <QString>

// The deepest nesting of elements accepted, the document element counting as 1.
constexpr int MaxXmlDepth = 256;

// The largest document the program reads (a manifest, a checks list): a real one is a few KB,
// and the document parser takes some eight times a document's size in memory, so a few hundred
// MB packed into an archive's few hundred KB would take gigabytes.
constexpr qint64 MaxXmlBytes = qint64(16) << 20;

// Empty when a document of Size bytes may be read; else the message refusing it, naming What.
QString XmlSizeError(const QString &What, qint64 Size);

// Empty when the document nests its elements no deeper than MaxXmlDepth (or is not well-formed
// before that: the parser then tells why); else the message refusing it. One pass that stops at
// the first element too deep.
QString XmlNestingError(const QString &Text);
QString XmlNestingError(const QByteArray &Bytes);
