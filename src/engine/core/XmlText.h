// Loading the XML texts an upgrade archive carries (the manifest, the descriptors of data blobs),
// which are UTF-8 or Windows-1251 as their declaration says.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Loads Bytes into Document; False with a message naming the line and column when the text is
// not well-formed XML, or naming the bound when it nests deeper than MaxXmlDepth.
bool LoadXmlDocument(QDomDocument &Document, const QByteArray &Bytes, QString *ErrorText);
// The text of the element reached from Parent by the "/"-separated path of child element names;
// empty when any of them is missing.
QString ChildText(const QDomElement &Parent, const QString &Path);
