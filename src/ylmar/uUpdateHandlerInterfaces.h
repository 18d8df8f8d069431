// Interfaces of the verification library: the keeper of the findings that an event handler
// collects and finally shows to the user.
#pragma once

#include <QString>

class ILogKeeper {
public:
  static constexpr const char *IID = "{C81B518A-595A-4D62-AEF7-23A898B3B76A}";
  virtual ~ILogKeeper() = default;
  // Appends the text and an empty line.
  virtual void AddMessage(const QString &Text) = 0;
  virtual void Clear() = 0;
  // True when the log holds nothing but blanks and control characters.
  virtual bool IsEmpty() = 0;
  // Shows the log to the user and returns when the user closed it.
  virtual void ShowLog() = 0;
};
