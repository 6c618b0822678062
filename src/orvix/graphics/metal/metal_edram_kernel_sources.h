// The render-target cache's embedded compute kernels: self-contained sources compiled at set-up.
// The resolve and host-depth-store kernels have the entry "entry_vn"; the dump kernels are named
// after themselves.
#pragma once

#include <array>
#include <cstdint>

#include "orvix/metal/spirv_library.h"

namespace orvix::graphics::metal::edram_kernels {

struct KernelSource {
  const char* name;
  const char* source;  // NUL-terminated
  // The kernel as a device compute module, where it has one: a device that runs SPIR-V takes it.
  const orvix::metal::SpirvSource* spirv = nullptr;
};

// In MetalRenderTargetCache::ResolvePipeline order.
extern const std::array<KernelSource, 9> kResolveSources;
extern const std::array<KernelSource, 9> kResolveScaledSources;
// By MSAA mode.
extern const std::array<KernelSource, 3> kHostDepthStoreSources;
// By EdramDumpKind * 3 + MSAA mode.
extern const std::array<KernelSource, 9> kEdramDumpSources;

}  // namespace orvix::graphics::metal::edram_kernels
