// A DLL item that reports success only when it is called with the logon the test expects: the
// user and password in TOVEK_TEST_DLL_USER and TOVEK_TEST_DLL_PASSWORD (set by the test process
// for itself), and no database (an empty text arrives as no text).
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) bool
IsUpdateComplete(const char *user, const char *password, const char *database) {
  const char *wantedUser = std::getenv("TOVEK_TEST_DLL_USER");
  const char *wantedPassword = std::getenv("TOVEK_TEST_DLL_PASSWORD");
  return user && password && wantedUser && wantedPassword && std::strcmp(user, wantedUser) == 0 &&
         std::strcmp(password, wantedPassword) == 0 && database == nullptr;
}
