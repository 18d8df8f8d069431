/*
 * Builds quoted SQL literals and checks names and version texts against anchored patterns before
 * they go into generated SQL.
 */
#include "engine/core/SqlLiterals.h"

#include <QRegularExpression>

QString QuotedStr(const QString &Value) {
  QString text = Value;
  text.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool IsPlainIdentifier(const QString &Name) {
  // One dot at most, so "a.b.c" fails; "$" is allowed after the first character.
  static const QRegularExpression plain(
      QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*(\\.[A-Za-z_][A-Za-z0-9_$]*)?$"));
  return plain.match(Name).hasMatch();
}

bool IsVersionText(const QString &Version) {
  static const QRegularExpression version(QStringLiteral("^[0-9.]+$"));
  return version.match(Version).hasMatch();
}
