// Under the leak checker: fontconfig keeps a few blocks of its configuration
// for the life of the process and never frees them; that is fontconfig's own
// bookkeeping, not a leak of the engine's, so the checker is told to skip it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
