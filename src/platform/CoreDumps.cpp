#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool ForbidCoreDumps() {
  // Both: a core file handed to a pipe (the system's crash collector) ignores the size limit,
  // and a process that is not dumpable is skipped unless the system says otherwise.
  const struct rlimit none { 0, 0 };
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}
