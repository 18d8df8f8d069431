// A library with neither export of the verification library.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
