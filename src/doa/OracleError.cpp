/*
 * Formats Oracle error messages and builds EOracleError from a code and text.
 */
#include "doa/OracleError.h"

QString OracleErrorMessage(int ErrorCode, const QString &Text) {
  // Zero-pads the code to five digits: 942 gives "ORA-00942: text".
  return QStringLiteral("ORA-%1: %2").arg(ErrorCode, 5, 10, QLatin1Char('0')).arg(Text);
}

EOracleError::EOracleError(int ErrorCode, const QString &Text, const QString &SQLState)
    : Exception(OracleErrorMessage(ErrorCode, Text)), FErrorCode(ErrorCode), FText(Text),
      FSQLState(SQLState) {}
