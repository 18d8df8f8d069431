// A DLL item whose update completes and which removes its own file on the way, as an installer
// that cleans up after itself does. The loader may know it by a descriptor's name: the file is
// the one that name leads to.
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *, const char *,
                                                                        const char *) {
  Dl_info info{};
  char path[PATH_MAX];
  return dladdr(reinterpret_cast<void *>(&IsUpdateComplete), &info) != 0 && info.dli_fname &&
         realpath(info.dli_fname, path) && unlink(path) == 0;
}
