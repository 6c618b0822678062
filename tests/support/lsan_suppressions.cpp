// Read by the leak checker of sanitizer builds, in every test program: the software Vulkan driver
// keeps allocations of its own past the end of the process (the shader tests' judge and the
// graphics stand-in's guest draws both load it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }
