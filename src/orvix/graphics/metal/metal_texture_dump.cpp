// Texture dumps: what the GPU holds in a 4-byte-per-texel texture, read back through a blit into a
// shared buffer, as an RGBA PNG. A diagnostic that blocks its caller until the GPU is done.
// The writer's functions stay inside this unit.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstring>
#include <vector>

#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

namespace orvix::graphics::metal {

namespace {

constexpr uint64_t kDumpBytesPerTexel = 4;
constexpr uint64_t kReadbackRowAlignment = 256;
constexpr int kPngComponents = 4;

bool HasFourBytesPerTexel(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm:
    case MTL::PixelFormatRGBA8Unorm_sRGB:
    case MTL::PixelFormatRGBA8Snorm:
    case MTL::PixelFormatBGRA8Unorm:
    case MTL::PixelFormatBGRA8Unorm_sRGB:
    case MTL::PixelFormatRGB10A2Unorm:
    case MTL::PixelFormatRG16Unorm:
    case MTL::PixelFormatRG16Snorm:
    case MTL::PixelFormatRG16Uint:
    case MTL::PixelFormatRG16Float:
    case MTL::PixelFormatR32Float: return true;
    default: return false;
  }
}

}  // namespace

void MetalTextureCache::DumpTextureToFile(MTL::Texture* texture, const std::string& path, uint32_t width,
                                          uint32_t height) {
  if (!texture) {
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: null texture");
    return;
  }
  MTL::Device* device = GetDevice();
  MTL::CommandQueue* queue = command_processor_ ? command_processor_->GetMetalCommandQueue() : nullptr;
  if (!device || !queue) {
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: missing Metal device or command queue");
    return;
  }
  // The readback is sized for 4-byte texels inside the texture; anything else would overrun it.
  if (!HasFourBytesPerTexel(texture->pixelFormat())) {
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: pixel format {} does not have 4 bytes per texel",
                    uint32_t(texture->pixelFormat()));
    return;
  }
  if (width == 0 || height == 0 || width > texture->width() || height > texture->height()) {
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: {}x{} does not fit the {}x{} texture", width, height,
                    texture->width(), texture->height());
    return;
  }
  const uint64_t packed_row_bytes = uint64_t(width) * kDumpBytesPerTexel;
  const uint64_t row_pitch = (packed_row_bytes + kReadbackRowAlignment - 1) / kReadbackRowAlignment *
                             kReadbackRowAlignment;
  MTL::Buffer* readback = device->newBuffer(NS::UInteger(row_pitch * height), MTL::ResourceStorageModeShared);
  if (!readback) {
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: failed to allocate readback buffer");
    return;
  }

  ui::metal::AutoreleaseScope autorelease;
  MTL::CommandBuffer* command_buffer = queue->commandBuffer();
  if (!command_buffer) {
    readback->release();
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: failed to create command buffer");
    return;
  }
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) {
    readback->release();
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: failed to create blit encoder");
    return;
  }
  blit->copyFromTexture(texture, 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(width, height, 1), readback, 0,
                        NS::UInteger(row_pitch), 0);
  blit->endEncoding();
  // A readback the GPU has not done holds nothing of the texture: no file is better than a wrong
  // one. The command buffer keeps the readback buffer until it completes.
  if (!ui::metal::CommitAndAwaitCompletion(command_buffer, "DumpTextureToFile")) {
    readback->release();
    return;
  }
  if (command_buffer->status() != MTL::CommandBufferStatusCompleted) {
    readback->release();
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: readback command buffer failed");
    return;
  }

  std::vector<uint8_t> packed(packed_row_bytes * height, 0);
  const auto* mapped = static_cast<const uint8_t*>(readback->contents());
  if (!mapped) {
    readback->release();
    ORVIX_LOG_ERROR(log::core(), "DumpTextureToFile: failed to map readback buffer");
    return;
  }
  for (uint64_t row = 0; row < height; ++row) {
    std::memcpy(packed.data() + row * packed_row_bytes, mapped + row * row_pitch, packed_row_bytes);
  }
  readback->release();

  if (texture->pixelFormat() == MTL::PixelFormatBGRA8Unorm) {
    for (size_t texel = 0; texel < packed.size(); texel += kDumpBytesPerTexel) std::swap(packed[texel], packed[texel + 2]);
  }
  if (!stbi_write_png(path.c_str(), int(width), int(height), kPngComponents, packed.data(), int(packed_row_bytes))) {
    ORVIX_LOG_ERROR(log::core(), "Failed to write texture to: {}", path);
  }
}

}  // namespace orvix::graphics::metal
