// Leak-checker suppressions for the sanitizer build: fontconfig keeps its
// configuration cache for the life of the process on purpose and never frees
// it, which LeakSanitizer would otherwise report at every exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Quiet about the suppressions it used, so a command's standard error stays
// what the user would see.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
