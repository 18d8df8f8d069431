// A program that holds passwords (the schema's and the package's, the administrator's) must not
// leave them in a core file when it crashes: no core file is written for this process, and the
// process cannot be read by another one of its user (a debugger attaching, /proc/<pid>/mem).
#pragma once

// Sets the core-file size limit to 0 and marks the process as not dumpable. Programs it starts
// are dumpable again (the mark goes at exec) but inherit the limit. False when either step
// failed (the system refused; the program runs on).
bool ForbidCoreDumps();
