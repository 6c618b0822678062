// Read by the sanitizers of sanitizer builds, in every test program and fuzz target.

// The leak checker's walk of a thread's dynamically loaded modules' storage, which it learns from
// the calls that look that storage up, crashes now and then on a thread of the software Vulkan
// driver (a garbage range recorded for one module), failing a test that passed. That storage is
// still scanned: the thread's table of it hangs off the thread's static storage, which is walked.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// The software Vulkan driver (the shader tests' judge and the graphics stand-in's guest draws both
// load it) keeps allocations of its own past the end of the process. The C library keeps a thread's
// message of a failed library lookup until the thread ends; a thread (the Vulkan loader's lookups)
// still ending as the process ends leaves it behind now and then.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\nleak:_dlerror_run\n"; }
