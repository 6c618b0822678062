// GPU plug-ins: shared libraries named liborvixgpu-<name>.so next to the program's executable,
// which export, under plain names,
//   int orvix_gpu_abi_version(void);                      // kGpuPluginAbiVersion
//   orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version, const GpuPluginDescriptor*);
// orvix_gpu_create hands over a new graphics system, or null when it refuses the request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "orvix/system/graphics_system.h"

namespace orvix::system {

// 2: IGraphicsSystem::device_work_counts.
inline constexpr int kGpuPluginAbiVersion = 2;

// The creation record: an interface between two libraries, so its layout stays.
struct GpuPluginDescriptor {
  uint32_t size;      // bytes of the record, at least 16
  uint32_t reserved;  // not read
  const char* backend;  // NUL-terminated; null means "any"
};
static_assert(sizeof(GpuPluginDescriptor) == 16 && offsetof(GpuPluginDescriptor, backend) == 8);

using GpuPluginAbiVersionFunction = int (*)();
using GpuPluginCreateFunction = IGraphicsSystem* (*)(int abi_version, const GpuPluginDescriptor* descriptor);

// Loads liborvixgpu-<name>.so from the executable's folder and creates its graphics system for
// backend ("any" for whichever the plug-in has). Null, with the reason logged, when the name is
// not a plain file name, the library or its exports are missing, its ABI differs, or it refuses.
// A loaded library stays loaded for the life of the process.
std::unique_ptr<IGraphicsSystem> LoadGpuPlugin(std::string_view name, std::string_view backend);

}  // namespace orvix::system
