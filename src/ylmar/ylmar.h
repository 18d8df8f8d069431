/* The exports of libylmar.so, as a C or C++ caller declares them. Original types map to C types
   as follows: the zero-terminated 8-bit text is const char * (UTF-8), byte is uint8_t,
   Boolean is uint8_t (0 False, anything else True), the 32-bit signed integer is int32_t.
   Event codes: TUpdateHandlerEvent in engine/core/uUpdateHandlerSharedTypes.h.

   No export lets a failure out: each one catches whatever went wrong inside, answers as a
   failure (HandleEvent: False, the event counts as negative; SetConnectionStr: the logon it was
   given is not taken) and keeps the reason, which GetLastErrorText hands to the host.

   Calls from several threads are served one at a time: SetConnectionStr and HandleEvent called
   while another call of either runs wait until it has returned (the library has one handler
   and one session). The reason GetLastErrorText gives is that of the last call of any thread:
   a host calling from several threads reads it before its next call. */
#ifndef YLMAR_YLMAR_H
#define YLMAR_YLMAR_H

#include <stdint.h>

#ifdef __cplusplus
#define YLMAR_EXPORT extern "C" __attribute__((visibility("default")))
#define YLMAR_NOTHROW noexcept
#else
#define YLMAR_EXPORT __attribute__((visibility("default")))
#define YLMAR_NOTHROW
#endif

/* Takes "user/password@database" (the library keeps a copy); does not log on. A null or empty
   text, or one without a user name, is refused. */
YLMAR_EXPORT void SetConnectionStr(const char *ConnectionStr) YLMAR_NOTHROW;
/* Logs on, lets the handler answer Event, and leaves the session connected only when
   KeepConnected is non-zero. Non-zero answer: True. A failure (no logon given, a refused
   logon, an error of the handler) answers False with its reason kept. */
YLMAR_EXPORT uint8_t HandleEvent(uint8_t Event, uint8_t KeepConnected, int32_t Param) YLMAR_NOTHROW;
/* Why the last call of SetConnectionStr or HandleEvent failed, as UTF-8 text; empty when it did
   not fail (an event answered False by a check's finding is no failure). The text stays valid
   until the next call of an export. Never null. */
YLMAR_EXPORT const char *GetLastErrorText(void) YLMAR_NOTHROW;

#endif
