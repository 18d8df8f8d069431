// A library with SetConnectionStr but without HandleEvent.
extern "C" __attribute__((visibility("default"))) void SetConnectionStr(const char *) {}
