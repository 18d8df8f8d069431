/*
 * Reads the Oracle error number from an exception, first by its type and then by scanning its
 * message text.
 */
#include "shared/util/uOraExceptions.h"

#include "doa/OracleError.h"

bool GetOracleErrorCode(const std::exception &E, int &Code) {
  Code = 0;
  if (const auto *ex = dynamic_cast<const TOracleErrorEx *>(&E)) {
    Code = ex->ErrorCode;
    return true;
  }
  if (const auto *ora = dynamic_cast<const EOracleError *>(&E)) {
    Code = ora->ErrorCode();
    return true;
  }
  const QString message = QString::fromUtf8(E.what());
  const int at = message.indexOf(QStringLiteral("ORA-"));
  if (at < 0)
    return false;
  // mid gives fewer than five characters when the message ends early; for example, "ORA-12" yields
  // "12" and is refused.
  const QString digits = message.mid(at + 4, 5);
  if (digits.size() != 5)
    return false;
  for (QChar c : digits)
    if (!c.isDigit())
      return false;
  Code = digits.toInt();
  return true;
}
