// The GPU plug-in's two entry points, under plain names: the runtime finds them after loading the
// library and receives the one graphics system from orvix_gpu_create.
#include <cstring>

#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/system/gpu_plugin.h"

namespace {

using orvix::system::GpuPluginDescriptor;

// The record's smallest size: the size word, 4 unread bytes and the backend name's pointer.
constexpr uint32_t kMinimumDescriptorSize = 16;
static_assert(sizeof(GpuPluginDescriptor) == kMinimumDescriptorSize);

bool IsServedBackend(const char* backend) {
  return !backend || std::strcmp(backend, "any") == 0 || std::strcmp(backend, "metal") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int orvix_gpu_abi_version() {
  return orvix::system::kGpuPluginAbiVersion;
}

// Refuses silently (null) another ABI, a missing or short record, and a backend other than
// "metal" or "any". Makes nothing else: no Metal, no threads, no log lines.
extern "C" __attribute__((visibility("default"))) orvix::system::IGraphicsSystem* orvix_gpu_create(
    int abi_version, const GpuPluginDescriptor* descriptor) {
  if (abi_version != orvix::system::kGpuPluginAbiVersion || !descriptor) return nullptr;
  if (descriptor->size < kMinimumDescriptorSize || !IsServedBackend(descriptor->backend)) return nullptr;
  return new orvix::graphics::metal::MetalGraphicsSystem();
}
