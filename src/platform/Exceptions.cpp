#include "platform/Exceptions.h"

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

EAssertionFailed::EAssertionFailed(const QString &message, const char *file, int line)
    : Exception(QStringLiteral("%1 (%2, line %3)")
                    .arg(message.isEmpty() ? QStringLiteral("Assertion failed") : message,
                         QString::fromUtf8(file))
                    .arg(line)) {}

EOSError::EOSError(const QString &message, int errorCode)
    : Exception(message), FErrorCode(errorCode) {}
