// A DLL item that reports success only when it is called with the logon the test expects
// (user "owner", password "pw", no database).
#include <cstring>

extern "C" __attribute__((visibility("default"))) bool
IsUpdateComplete(const char *user, const char *password, const char *database) {
  return user && password && std::strcmp(user, "owner") == 0 && std::strcmp(password, "pw") == 0 &&
         database == nullptr;
}
