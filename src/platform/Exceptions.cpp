#include "platform/Exceptions.h"

#include <algorithm>

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

namespace {

// A check's file as the compiler named it (the build machine's full path, or one relative to
// the build folder) given from the top of the source tree: from the last of its top folders
// the path runs through. A message a user reads carries no path of the machine the program was
// built on.
QString sourceTreePath(const char *File) {
  const QString path = QString::fromUtf8(File);
  qsizetype from = -1;
  for (const char *top : {"src/", "tests/", "tools/", "bench/"}) {
    const QString name = QString::fromLatin1(top);
    if (path.startsWith(name))
      from = std::max<qsizetype>(from, 0);
    const qsizetype at = path.lastIndexOf(QLatin1Char('/') + name);
    if (at >= 0)
      from = std::max(from, at + 1);
  }
  return from < 0 ? path : path.mid(from);
}

} // namespace

EAssertionFailed::EAssertionFailed(const QString &message, const char *file, int line)
    : Exception(QStringLiteral("%1 (%2, line %3)")
                    .arg(message.isEmpty() ? QStringLiteral("Assertion failed") : message,
                         sourceTreePath(file))
                    .arg(line)) {}

EAssertionFailed::EAssertionFailed(const QString &message)
    : Exception(message.isEmpty() ? QStringLiteral("Assertion failed") : message) {}

EOSError::EOSError(const QString &message, int errorCode)
    : Exception(message), FErrorCode(errorCode) {}

EFileError EFileError::CannotRead(const QString &FileName, const QString &Reason) {
  return EFileError(QStringLiteral("Не вдалося прочитати файл %1: %2").arg(FileName, Reason));
}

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
