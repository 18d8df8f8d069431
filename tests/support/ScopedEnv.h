// Sets or clears an environment variable for one scope (a test, a case of a table) and puts the
// old value back afterwards, the variable's absence included.
#pragma once

#include <QByteArray>
#include <optional>

class ScopedEnv {
public:
  // Leaves the variable as it is: the scope changes it as it goes, the old value comes back.
  explicit ScopedEnv(const char *name) : FName(name) {
    if (qEnvironmentVariableIsSet(name))
      FOld = qgetenv(name);
  }
  // Value nullopt: the variable is removed for the scope.
  ScopedEnv(const char *name, std::optional<QByteArray> value) : ScopedEnv(name) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (FOld)
      qputenv(FName, *FOld);
    else
      qunsetenv(FName);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  const char *FName;
  std::optional<QByteArray> FOld;
};
