// Under ThreadSanitizer a sample-title test held 11 to 13 GB, most of it the checker's shadow of the
// guest memory's views and of the plug-in's textures, and the kernel ended it on a shared machine.
// Past 4 GB the checker forgets what it has seen so far and goes on: the races within each stretch
// between two such resets are still found, and the test keeps to a third of the memory.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "memory_limit_mb=4000"; }
#endif
