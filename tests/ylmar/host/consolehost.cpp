// A host of the verification library with no widget application, as a console program or a
// service would be: loads the library, hands it a logon and asks one event.
//   consolehost <library> <logon> <event>
// Prints the answer (0 or 1); exits 2 when the library cannot be used.
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4)
    return 2;
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using TSetConnectionStr = void (*)(const char *);
  using THandleEvent = uint8_t (*)(uint8_t, uint8_t, int32_t);
  auto setConnectionStr = reinterpret_cast<TSetConnectionStr>(dlsym(library, "SetConnectionStr"));
  auto handleEvent = reinterpret_cast<THandleEvent>(dlsym(library, "HandleEvent"));
  if (!setConnectionStr || !handleEvent)
    return 2;
  setConnectionStr(argv[2]);
  const int answer = handleEvent(uint8_t(std::atoi(argv[3])), 0, 0);
  std::printf("%d\n", answer);
  std::fflush(stdout);
  dlclose(library);
  return 0;
}
