#include "platform/Exceptions.h"

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

EAssertionFailed::EAssertionFailed(const QString &message, const char *file, int line)
    : Exception(QStringLiteral("%1 (%2, line %3)")
                    .arg(message.isEmpty() ? QStringLiteral("Assertion failed") : message,
                         QString::fromUtf8(file))
                    .arg(line)) {}

EOSError::EOSError(const QString &message, int errorCode)
    : Exception(message), FErrorCode(errorCode) {}

QString ExceptionMessage(const std::exception &E) {
  if (const auto *own = dynamic_cast<const Exception *>(&E))
    return own->Message();
  return QString::fromUtf8(E.what());
}

QString ExceptionMessage(std::exception_ptr E) {
  try {
    if (E)
      std::rethrow_exception(E);
  } catch (const std::exception &e) {
    return ExceptionMessage(e);
  } catch (...) {
    // Not a standard exception: there is no text to show, only the fact.
  }
  return QStringLiteral("Невідома помилка");
}
