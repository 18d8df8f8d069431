// A DLL item whose update ends with an exception of its own.
#include <stdexcept>

extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *, const char *,
                                                                        const char *) {
  throw std::runtime_error("no connection to the accounting server");
}
