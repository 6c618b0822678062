// A kernel's device module as the build's generated includes list it, and the steps that make a
// SpirvSource of it.
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/metal/spirv_library.h"

namespace orvix::graphics::metal {

struct DeviceKernelModule {
  const char* name;
  std::vector<uint32_t> words;
};

inline orvix::metal::SpirvSource DeviceKernelSource(const DeviceKernelModule& m) {
  orvix::metal::SpirvSource source;
  source.words = m.words;
  source.stage = MTL::FunctionTypeKernel;
  return source;
}

// A storage buffer at set 0, `binding`, bound from the encoder's buffer `index`.
inline void AddStorageBuffer(orvix::metal::SpirvSource& source, uint32_t binding, uint32_t index) {
  source.bindings.push_back({0, binding, 1, orvix::metal::SpirvResourceKind::kStorageBuffer,
                             orvix::metal::SpirvImageDimension::k2D, index});
}

}  // namespace orvix::graphics::metal
