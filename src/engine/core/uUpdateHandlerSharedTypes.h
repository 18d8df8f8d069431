// What the upgrade program and its verification library (libylmar.so) agree on: the event
// codes sent to the library, the names of its two exports with their C signatures, and how
// the program hands its user-interaction seam to the library.
#pragma once

#include <cstdint>

// Points of an upgrade run at which the program asks the library; sent as one byte.
enum TUpdateHandlerEvent : uint8_t {
  ueBeforeBackup = 0,   // before the backup; a negative answer ends the run unchanged
  ueAfterBackup = 1,    // right after the backup step
  ueDataCheck = 2,      // before every version folder; a negative answer stops the run
  ueBeforeRestore = 3,  // at the start of the failure path
  ueAfterRestore = 4,   // after the restore step, whether or not a restore ran
  ueUpdateSucceeded = 5 // at the start of the success path
};

// The exports, bound by name (ylmar/ylmar.h declares them for C and C++). C types stand for
// the original's:
//   SetConnectionStr(text: pointer to a zero-terminated 8-bit text) -> const char *, UTF-8,
//     "user/password@database"; the library copies it and keeps no pointer.
//   HandleEvent(Event: byte, KeepConnected: Boolean, Param: 32-bit signed): Boolean
//     -> uint8_t, uint8_t (non-zero True), int32_t; returns uint8_t (non-zero True).
// Neither lets an exception out, so that any host, a C program too, may call them: a failure
// inside answers False (or leaves the logon untaken) and keeps its reason, which the third
// export, GetLastErrorText, returns as UTF-8 (empty when the last call did not fail; valid until
// the next call). A host that finds that export raises the reason as the error of the call.
extern "C" {
using TSetConnectionStrProc = void (*)(const char *ConnectionStr);
using THandleEventFunc = uint8_t (*)(uint8_t Event, uint8_t KeepConnected, int32_t Param);
using TGetLastErrorTextFunc = const char *(*)();
}
inline constexpr const char *SetConnectionStrExportName = "SetConnectionStr";
inline constexpr const char *HandleEventExportName = "HandleEvent";
inline constexpr const char *GetLastErrorTextExportName = "GetLastErrorText";

// The library carries its own copy of the shared code, so its messages would not reach the
// program's seam (window, console or test) on their own. Before each call the program stores
// the address of its IUserInteraction in this property of the application object (shared by
// both through Qt), and the library sends its messages there for the duration of the call.
inline constexpr const char *UserInteractionPropertyName = "tovekUserInteraction";
