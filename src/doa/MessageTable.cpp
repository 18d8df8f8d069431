/*
 * Builds the parameterized lookup of a constraint's replacement message and works out its action
 * and side parameters from the failed statement and its Oracle error number. Only the table name
 * enters the statement's text, after a plain-name check and quoting in lower case.
 */
#include "doa/MessageTable.h"

#include "doa/OracleError.h"
#include "doa/SqlText.h"

#include <QRegularExpression>
#include <QStringList>

QByteArray ConstraintMessageQuery(const QString &Table) {
  static const QRegularExpression plainName(
      QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]{0,62}(\\.[A-Za-z_][A-Za-z0-9_$#]{0,62})?$"));
  if (!plainName.match(Table).hasMatch())
    return QByteArray();
  // Oracle names are case-blind: the unquoted name of the table is the server's lower case.
  QStringList parts = Table.toLower().split(u'.');
  for (QString &part : parts)
    part = u'"' + part + u'"';
  // ORDER BY puts false before true, so a row naming the action beats one naming only the side,
  // which beats one naming neither.
  return (QStringLiteral("SELECT errormessage FROM ") + parts.join(u'.') +
          QStringLiteral(" WHERE upper(constraint_name) = $1"
                         " AND (actiontype IS NULL OR upper(actiontype) = $2)"
                         " AND (parent_child IS NULL OR upper(parent_child) = $3)"
                         " ORDER BY actiontype IS NULL, parent_child IS NULL LIMIT 1"))
      .toUtf8();
}

QChar ConstraintAction(const QByteArray &StatementText) {
  const QString first = LeadingWords(QString::fromUtf8(StatementText), 1).value(0);
  if (first == u"INSERT")
    return u'I';
  if (first == u"UPDATE")
    return u'U';
  if (first == u"DELETE")
    return u'D';
  return QChar();
}

QString ConstraintSide(int ErrorCode) {
  if (ErrorCode == oraChildRecordFound)
    return QStringLiteral("P");
  if (ErrorCode == oraParentKeyNotFound)
    return QStringLiteral("C");
  return QString();
}
