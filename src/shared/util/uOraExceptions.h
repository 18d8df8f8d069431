// The system's Oracle error class and the reader of the Oracle error number an exception
// carries.
#pragma once

#include "platform/Exceptions.h"

#include <exception>

class TOracleErrorEx : public Exception {
public:
  TOracleErrorEx(const QString &Message, int ErrorCode)
      : Exception(Message), ErrorCode(ErrorCode) {}
  int ErrorCode;
};

// True, with the number in Code, when E carries an Oracle error number: a TOracleErrorEx, an
// error of the Oracle layer, or any error whose message holds "ORA-" followed by five digits
// (the first such place); else False and Code 0.
bool GetOracleErrorCode(const std::exception &E, int &Code);
