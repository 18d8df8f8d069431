// The two exports of libylmar.so, as a C caller declares them. Original types map to C types
// as follows: the zero-terminated 8-bit text is const char * (UTF-8), byte is uint8_t,
// Boolean is uint8_t (0 False, anything else True), the 32-bit signed integer is int32_t.
// Event codes: TUpdateHandlerEvent in engine/core/uUpdateHandlerSharedTypes.h. Failures leave the
// exports as C++ exceptions derived from std::exception (see that header).
#pragma once

#include <cstdint>

#define YLMAR_EXPORT extern "C" __attribute__((visibility("default")))

// Takes "user/password@database" (the library keeps a copy); does not log on.
YLMAR_EXPORT void SetConnectionStr(const char *ConnectionStr);
// Logs on, lets the handler answer Event, and leaves the session connected only when
// KeepConnected is non-zero. Non-zero answer: True.
YLMAR_EXPORT uint8_t HandleEvent(uint8_t Event, uint8_t KeepConnected, int32_t Param);
