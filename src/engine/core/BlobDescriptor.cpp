/*
 * Turns the XML descriptor into one update record per "table" element, gathering its key fields,
 * column kind, blob column and member name from child elements. Bad names or missing keys do not
 * throw: they go into the record's Problem, and the record is still returned. Only a document that
 * is not XML at all throws. The two statement builders then make the update from a record, with
 * only the key values quoted.
 */
#include "engine/core/BlobDescriptor.h"

#include "engine/core/SqlLiterals.h"
#include "engine/core/XmlText.h"

#include <QDomDocument>

namespace {

// An element whose only child is a text node.
bool isTextElement(const QDomElement &element) {
  const QDomNodeList children = element.childNodes();
  return children.size() == 1 && (children.at(0).isText() || children.at(0).isCDATASection());
}

// Empty when the name passes; otherwise a message naming what was checked.
QString checkName(const QString &what, const QString &name) {
  if (name.isEmpty())
    return QStringLiteral("не задано %1").arg(what);
  if (!IsPlainIdentifier(name))
    return QStringLiteral("недопустиме ім'я %1 \"%2\"").arg(what, name);
  return QString();
}

} // namespace

QList<TBlobUpdate> ParseBlobDescriptor(const QByteArray &Xml) {
  QDomDocument document;
  QString error;
  if (!LoadXmlDocument(document, Xml, &error))
    throw EBlobDescriptorError(QStringLiteral("Опис даних не є документом XML: %1").arg(error));
  QList<TBlobUpdate> updates;
  const QDomElement root = document.documentElement();
  // Children are taken in document order, and the tag test is case-sensitive, so any element other
  // than "table" is passed over.
  for (QDomElement table = root.firstChildElement(); !table.isNull();
       table = table.nextSiblingElement()) {
    if (table.tagName() != QLatin1String("table"))
      continue;
    TBlobUpdate update;
    update.TableName = table.attribute(QStringLiteral("table_name"));
    for (QDomElement child = table.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
      // An element with no text, such as an empty <key_field/>, has no children and is skipped, so
      // it adds no key.
      if (!isTextElement(child))
        continue;
      const QString name = child.tagName();
      if (name == QLatin1String("key_field")) {
        // Every key_field appends a key, duplicates included; the text is the value and the
        // attribute is the column.
        update.Keys.append(TBlobKey{child.attribute(QStringLiteral("field")), child.text()});
      } else if (name == QLatin1String("field_type")) {
        // A later field_type or blob_field replaces the earlier one.
        update.IsClob = child.text().compare(QLatin1String("CLOB"), Qt::CaseInsensitive) == 0;
      } else if (name == QLatin1String("blob_field")) {
        update.BlobField = child.attribute(QStringLiteral("field"));
        update.Member = child.text() + QStringLiteral(".vbv");
      }
    }
    // Checks run in order (table, blob column, any key, each key name), and only the first problem
    // found is kept.
    QString problem = checkName(QStringLiteral("таблиці"), update.TableName);
    if (problem.isEmpty())
      problem = checkName(QStringLiteral("поля даних"), update.BlobField);
    if (problem.isEmpty() && update.Keys.isEmpty())
      problem = QStringLiteral("не задано жодного ключового поля");
    for (const TBlobKey &key : update.Keys)
      if (problem.isEmpty())
        problem = checkName(QStringLiteral("ключового поля"), key.Field);
    update.Problem = problem;
    updates.append(update);
  }
  return updates;
}

// Example: table T, column B and keys id=5 and kind=x give update T, set B = :blob_field, where id
// = (quoted 5) and kind = (quoted x). The names go in as they stand.
QString BlobUpdateSql(const TBlobUpdate &Update) {
  QStringList conditions;
  for (const TBlobKey &key : Update.Keys)
    conditions << key.Field + QStringLiteral(" = ") + QuotedStr(key.Value);
  return QStringLiteral("update %1\r  set    %2 = :blob_field\r  where  %3")
      .arg(Update.TableName, Update.BlobField, conditions.join(QStringLiteral(" and ")));
}

QString BlobUpdateStatement(const TBlobUpdate &Update) {
  // Wraps the same statement as begin ...; end; using the same CR line breaks.
  return QStringLiteral("begin\r  ") + BlobUpdateSql(Update) + QStringLiteral(";\rend;");
}
