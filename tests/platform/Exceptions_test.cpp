// The text an exception gives a user or a log, whatever its kind and however it is caught.
#include "platform/Exceptions.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

// A thrown object caught as a standard exception, as the callers catch it.
QString messageWhenCaught(const std::function<void()> &Throw) {
  try {
    Throw();
  } catch (const std::exception &e) {
    return ExceptionMessage(e);
  }
  return QStringLiteral("<nothing thrown>");
}

TEST(ExceptionMessage, TakesTheOwnMessageOrTheUtf8TextOfAForeignOne) {
  const struct {
    const char *name;
    std::function<void()> raise;
    QString text;
  } cases[] = {
      {"own", [] { throw Exception(QStringLiteral("Файл зайнятий")); }, "Файл зайнятий"},
      {"own kind", [] { throw EConvertError(QStringLiteral("Не число: «х»")); }, "Не число: «х»"},
      {"assertion with its position",
       [] { throw EAssertionFailed(QStringLiteral("Немає даних"), "unit.cpp", 7); },
       "Немає даних (unit.cpp, line 7)"},
      {"foreign with a UTF-8 text", [] { throw std::runtime_error("Помилка бібліотеки"); },
       "Помилка бібліотеки"},
      {"foreign of the standard library", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"foreign without text", [] { throw std::runtime_error(""); }, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(messageWhenCaught(c.raise), c.text) << c.name;
    // Whatever was thrown, kept for later, gives the same text.
    std::exception_ptr kept;
    try {
      c.raise();
    } catch (...) {
      kept = std::current_exception();
    }
    EXPECT_EQ(ExceptionMessage(kept), c.text) << c.name;
  }
}

} // namespace
