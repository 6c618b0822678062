// The texture-load kernels read guest memory with constants that guest fetch constants decide: run
// each kernel's host implementation with arbitrary constants, grid and source bytes, into a
// destination of fixed size; every read and write must stay inside the buffers.
// Input: the load index, a scaled flag, the grid's width, height and depth (bounded), the 48-byte
// constants, then the source bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_texture_load_kernels.h"
#include "orvix/graphics/metal/texture_load_kernels/texture_load_host.h"
#include "orvix/metal/host_functions.h"

namespace {

using namespace orvix::graphics::metal;

constexpr size_t kHeaderBytes = 5 + sizeof(TextureLoadConstants);
constexpr size_t kDestBytes = 64 * 1024;

struct Device {
  Device() : device(MTL::CreateSystemDefaultDevice()), dest(device->newBuffer(kDestBytes, MTL::ResourceStorageModeShared)) {}
  MTL::Device* device;
  MTL::Buffer* dest;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static Device* shared = new Device();
  const uint32_t index = data[0] % kTextureLoadKernelSlots;
  const bool scaled = (data[1] & 1) != 0;
  if (!GetTextureLoadKernelInfo(index).kind || (scaled && !GetTextureLoadKernelInfo(index).has_scaled)) return 0;
  // Bounded so that each run stays short.
  const MTL::Size grid{NS::UInteger(data[2] % 16 + 1), NS::UInteger(data[3] % 64 + 1), NS::UInteger(data[4] % 4 + 1)};
  TextureLoadConstants constants;
  std::memcpy(&constants, data + 5, sizeof(constants));
  // At least one byte: a buffer is never empty.
  MTL::Buffer* source = shared->device->newBuffer(size - kHeaderBytes + 1, MTL::ResourceStorageModeShared);
  if (!source) return 0;
  std::memcpy(source->contents(), data + kHeaderBytes, size - kHeaderBytes);
  orvix::metal::StageBindings bindings;
  bindings.BindBytes(kTextureLoadConstantsBuffer,
                     std::span<const std::byte>(reinterpret_cast<const std::byte*>(&constants), sizeof(constants)));
  bindings.BindBuffer(kTextureLoadDestBuffer, shared->dest, 0);
  bindings.BindBuffer(kTextureLoadSourceBuffer, source, 0);
  RunTextureLoadKernel(index, scaled,
                       orvix::metal::ComputeInvocation{nullptr, grid, MTL::Size{1, 1, 1}, bindings});
  source->release();
  return 0;
}
