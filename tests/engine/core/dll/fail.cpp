// A DLL item whose update did not complete.
extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *, const char *,
                                                                        const char *) {
  return false;
}
