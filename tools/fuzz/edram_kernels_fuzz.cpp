// The EDRAM kernels take constants that guest registers decide (resolves, host depth stores) or
// that the cache derives from guest keys (dumps): run each kernel's host implementation with
// arbitrary constants and grid over a small EDRAM buffer, destination and textures; every read and
// write must stay inside them.
// Input: the kernel number, the grid's width and height (bounded), 32 bytes of constants, then
// the EDRAM bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/edram_kernels/edram_kernels_host.h"
#include "orvix/metal/host_functions.h"

namespace {

using namespace orvix::graphics::metal;
using orvix::graphics::draw_util::ResolveCopyShaderIndex;
using orvix::graphics::xenos::MsaaSamples;

constexpr size_t kConstantsBytes = 64;
constexpr size_t kHeaderBytes = 3 + kConstantsBytes;
constexpr size_t kDestBytes = 64 * 1024;
constexpr uint32_t kResolveKernels = uint32_t(ResolveCopyShaderIndex::kUnknown) * 2;

MTL::Texture* NewTexture(MTL::Device* device, MTL::PixelFormat format, uint32_t samples) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
  descriptor->setPixelFormat(format);
  descriptor->setWidth(40);
  descriptor->setHeight(24);
  descriptor->setSampleCount(samples);
  descriptor->setStorageMode(MTL::StorageModeShared);
  MTL::Texture* texture = device->newTexture(descriptor);
  descriptor->release();
  return texture;
}

struct Device {
  Device()
      : device(MTL::CreateSystemDefaultDevice()),
        dest(device->newBuffer(kDestBytes, MTL::ResourceStorageModeShared)),
        color{NewTexture(device, MTL::PixelFormatRGBA16Float, 1), NewTexture(device, MTL::PixelFormatRGBA16Float, 2),
              NewTexture(device, MTL::PixelFormatRGBA16Float, 4)},
        depth{NewTexture(device, MTL::PixelFormatDepth32Float_Stencil8, 1),
              NewTexture(device, MTL::PixelFormatDepth32Float_Stencil8, 2),
              NewTexture(device, MTL::PixelFormatDepth32Float_Stencil8, 4)} {}
  MTL::Device* device;
  MTL::Buffer* dest;
  MTL::Texture* color[3];
  MTL::Texture* depth[3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static Device* shared = new Device();
  const uint32_t kernel = data[0] % (kResolveKernels + 3 + 9);
  // Bounded so that each run stays short.
  const MTL::Size grid{NS::UInteger(data[1] % 64 + 1), NS::UInteger(data[2] % 64 + 1), 1};
  uint8_t constants[kConstantsBytes];
  std::memcpy(constants, data + 3, sizeof(constants));
  MTL::Buffer* edram = shared->device->newBuffer(size - kHeaderBytes + 1, MTL::ResourceStorageModeShared);
  if (!edram) return 0;
  std::memcpy(edram->contents(), data + kHeaderBytes, size - kHeaderBytes);
  orvix::metal::StageBindings bindings;
  const orvix::metal::ComputeInvocation run{nullptr, grid, MTL::Size{1, 1, 1}, bindings};
  const auto bytes = std::span<const std::byte>(reinterpret_cast<const std::byte*>(constants), sizeof(constants));
  if (kernel < kResolveKernels) {
    bindings.BindBytes(kResolveConstantsBuffer, bytes.first((kernel & 1) ? kResolveScaledConstantsBytes
                                                                         : kResolveConstantsBytes));
    bindings.BindBuffer(kResolveDestBuffer, shared->dest, 0);
    bindings.BindBuffer(kResolveEdramBuffer, edram, 0);
    // The window comes from the input too, past the constants of either kind.
    bindings.BindBytes(kResolveDestWindowBuffer, bytes.subspan(kResolveConstantsBytes, sizeof(ResolveDestWindow)));
    RunResolveKernel(ResolveCopyShaderIndex(kernel >> 1), (kernel & 1) != 0, run);
  } else if (kernel < kResolveKernels + 3) {
    const uint32_t msaa = kernel - kResolveKernels;
    bindings.BindBytes(kHostDepthStoreConstantsBuffer, bytes.first(sizeof(HostDepthStoreConstants)));
    bindings.BindBuffer(kHostDepthStoreEdramBuffer, edram, 0);
    bindings.BindTexture(kHostDepthStoreDepthTexture, shared->depth[msaa]);
    RunHostDepthStoreKernel(MsaaSamples(msaa), run);
  } else {
    const uint32_t dump = kernel - kResolveKernels - 3;
    const auto kind = MetalRenderTargetCache::EdramDumpKind(dump / 3);
    const uint32_t msaa = dump % 3;
    const bool depth = kind == MetalRenderTargetCache::kEdramDumpDepth32bpp;
    bindings.BindBytes(kEdramDumpConstantsBuffer, bytes.first(sizeof(EdramDumpConstants)));
    bindings.BindBuffer(kEdramDumpEdramBuffer, edram, 0);
    bindings.BindTexture(kEdramDumpSourceTexture, depth ? shared->depth[msaa] : shared->color[msaa]);
    RunEdramDumpKernel(kind, MsaaSamples(msaa), run);
  }
  edram->release();
  return 0;
}
