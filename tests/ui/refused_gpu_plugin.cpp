// GPU plug-ins that the runtime must refuse: liborvixgpu-oldabi.so answers another ABI version,
// liborvixgpu-noentry.so has no create function.
#include "orvix/system/gpu_plugin.h"

extern "C" __attribute__((visibility("default"))) int orvix_gpu_abi_version() {
  return orvix::system::kGpuPluginAbiVersion + 1;
}

#if defined(REFUSED_PLUGIN_HAS_CREATE)
extern "C" __attribute__((visibility("default"))) orvix::system::IGraphicsSystem* orvix_gpu_create(
    int, const orvix::system::GpuPluginDescriptor*) {
  return nullptr;
}
#endif
