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
      {"a file that cannot be read, with the system's reason",
       [] { throw EFileError::CannotRead(QStringLiteral("/tmp/з.ini"), "Permission denied"); },
       "Не вдалося прочитати файл /tmp/з.ini: Permission denied"},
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

// An always-on check names its place from the top of the source tree, however the compiler
// named its file: a message a user reads carries no path of the machine the program was built
// on.
TEST(ExceptionMessage, AssertionNamesItsFileFromTheSourceTree) {
  const struct {
    const char *file;
    const char *shown;
  } files[] = {
      {"/home/builder/tovek/src/engine/core/cAlgorithmPatch.cpp",
       "src/engine/core/cAlgorithmPatch.cpp"},
      {"../src/platform/Resources.cpp", "src/platform/Resources.cpp"},
      {"/home/builder/src/tovek/tests/platform/x_test.cpp", "tests/platform/x_test.cpp"},
      {"/home/builder/src/tovek/src/doa/OracleSession.h", "src/doa/OracleSession.h"},
      {"tools/respack/main.cpp", "tools/respack/main.cpp"},
      {"unit.cpp", "unit.cpp"},
  };
  for (const auto &f : files)
    EXPECT_EQ(EAssertionFailed(QStringLiteral("Немає"), f.file, 3).Message(),
              QStringLiteral("Немає (%1, line 3)").arg(QLatin1String(f.shown)));
  int line = 0;
  const QString text = messageWhenCaught([&line] {
    line = __LINE__ + 1;
    TOVEK_ASSERT(false, QStringLiteral("Перевірка"));
  });
  EXPECT_EQ(text,
            QStringLiteral("Перевірка (tests/platform/Exceptions_test.cpp, line %1)").arg(line));
}

} // namespace
