// The test double as a GPU plug-in, liborvixgpu-testdouble.so next to the tests: it accepts the
// backends "any" and "testdouble".
#include <cstring>

#include "orvix/system/gpu_plugin.h"
#include "tests/ui/support/test_graphics_system.h"

extern "C" __attribute__((visibility("default"))) int orvix_gpu_abi_version() {
  return orvix::system::kGpuPluginAbiVersion;
}

extern "C" __attribute__((visibility("default"))) orvix::system::IGraphicsSystem* orvix_gpu_create(
    int abi_version, const orvix::system::GpuPluginDescriptor* descriptor) {
  if (abi_version != orvix::system::kGpuPluginAbiVersion || !descriptor || descriptor->size < 16) return nullptr;
  const char* backend = descriptor->backend ? descriptor->backend : "any";
  if (std::strcmp(backend, "any") != 0 && std::strcmp(backend, "testdouble") != 0) return nullptr;
  return new orvix::test::TestGraphicsSystem();
}
