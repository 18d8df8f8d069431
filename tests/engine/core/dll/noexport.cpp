// A library without the export a DLL item must have.
extern "C" __attribute__((visibility("default"))) bool IsSomethingElse() { return true; }
