// Linked into sanitizer builds only: leaks inside system libraries that the program
// cannot give back. fontconfig leaves a few bytes of its parsed configuration
// unreachable after its first use (cairo's text in the figures); SDL keeps the D-Bus
// connection it opens at start to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
// The suppressed leaks are not reported, and neither is their summary: a run's
// standard error holds only what the program says.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
