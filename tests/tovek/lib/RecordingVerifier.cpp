// A verification library for the wizard's tests: it answers yes to every event and appends each
// event's number, one a line, to the file TOVEK_TEST_VERIFIER_EVENTS names, so that a test reads
// what the program told the library and in which order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void SetConnectionStr(const char *) {}

extern "C" __attribute__((visibility("default"))) uint8_t HandleEvent(uint8_t Event, uint8_t,
                                                                      int32_t) {
  if (const char *name = std::getenv("TOVEK_TEST_VERIFIER_EVENTS"))
    if (std::FILE *file = std::fopen(name, "a")) {
      std::fprintf(file, "%d\n", int(Event));
      std::fclose(file);
    }
  return 1;
}
