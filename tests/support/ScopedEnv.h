// Sets or clears an environment variable for one test and puts the old value back afterwards.
#pragma once

#include <QByteArray>
#include <optional>

class ScopedEnv {
public:
  // Value nullopt: the variable is removed for the scope.
  ScopedEnv(const char *name, std::optional<QByteArray> value) : FName(name) {
    if (qEnvironmentVariableIsSet(name))
      FOld = qgetenv(name);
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
