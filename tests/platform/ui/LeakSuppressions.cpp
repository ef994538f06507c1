// The leak checker's suppressions for this test program. The font
// configuration library keeps caches for the life of the process that it
// frees only at an explicit clean-up Qt never calls; the leaks are its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
