// The sanitizer build of the window tests checks memory errors but not
// leaks: GTK and the OpenGL drivers it loads keep memory for the life of the
// process, some of it from modules unloaded before the leak check could name
// them. The commands the tests start are told the same (ASAN_OPTIONS).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
