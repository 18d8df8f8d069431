// The exception types every layer raises: one base carrying the system's own message, and the
// few kinds the class library of the original distinguished (conversion, assertion, OS errors).
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
  explicit Exception(QString message);
  const QString &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

// A text that is not a number, a date or a value of the asked type.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A programming error caught by an always-on check; the message carries the source position.
// A check of content the program reads (a package, its manifest) fails with the message alone:
// its reader is the content's author, to whom the program's source position means nothing.
class EAssertionFailed : public Exception {
public:
  EAssertionFailed(const QString &message, const char *file, int line);
  explicit EAssertionFailed(const QString &message);
};

// A failing system call, with the system's error number.
class EOSError : public Exception {
public:
  EOSError(const QString &message, int errorCode);
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// A file that cannot be created, opened, read or written.
class EFileError : public Exception {
public:
  using Exception::Exception;
  // "Не вдалося прочитати файл <FileName>: <Reason>", Reason being the system's own words: the
  // one text of a file that cannot be read, whatever reads it.
  static EFileError CannotRead(const QString &FileName, const QString &Reason);
};

// An embedded resource that the executable does not carry.
class EResNotFound : public Exception {
public:
  using Exception::Exception;
};

// The text of an exception for a user or a log: the system's own message for an Exception, and
// for any other standard exception its what() read as UTF-8. UTF-8 because it is what our own
// exceptions' what() returns and the only encoding text takes in code without Qt; the standard
// library's own texts are plain ASCII, which reads the same in every encoding.
QString ExceptionMessage(const std::exception &E);
// The same for whatever was thrown; anything that is not a standard exception has no text of its
// own and gives the fixed "Невідома помилка".
QString ExceptionMessage(std::exception_ptr E);

// Always on, in every build: a failed check throws EAssertionFailed with the message and the
// position of the check ("message (file, line N)").
#define TOVEK_ASSERT(condition, message)                                                           \
  do {                                                                                             \
    if (!(condition))                                                                              \
      throw EAssertionFailed((message), __FILE__, __LINE__);                                       \
  } while (0)

// The same check where it judges content the program reads rather than the program itself (a
// package's folders and items, its manifest): the message alone, without a source position.
#define TOVEK_CHECK_CONTENT(condition, message)                                                    \
  do {                                                                                             \
    if (!(condition))                                                                              \
      throw EAssertionFailed((message));                                                           \
  } while (0)
