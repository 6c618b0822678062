// Running one texture-load kernel of a set-up cache on the stand-in's device, and laying out guest
// texture data for it the way guest memory holds it: blocks placed by the texture utilities' tiling
// functions (which share no code with the kernels) and stored in one of the endian modes.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "orvix/graphics/metal/metal_texture_load_kernels.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {

// Endian modes are involutions: storing in a mode is reading in it.
inline uint32_t ToGuestOrder(uint32_t word, uint32_t mode) {
  const uint32_t swapped16 = ((word & 0x00FF00FFu) << 8) | ((word & 0xFF00FF00u) >> 8);
  switch (mode) {
    case 1: return swapped16;
    case 2: return (swapped16 << 16) | (swapped16 >> 16);
    case 3: return (word << 16) | (word >> 16);
    default: return word;
  }
}

// A guest surface of w x h (x d) blocks of 2^b bytes with the given pitch and slice rows.
struct GuestSurface {
  uint32_t b;
  uint32_t width_blocks, height_blocks, depth;
  uint32_t pitch_blocks;  // a multiple of 32 when tiled
  uint32_t slice_rows;    // a multiple of 32 when tiled (16 suffices for 3D)
  bool tiled;
  bool is_3d;
  uint32_t endian;

  uint32_t BlockOffset(uint32_t x, uint32_t y, uint32_t z) const {
    if (!tiled) return ((z * slice_rows + y) * pitch_blocks + x) << b;
    if (is_3d) return texture_util::GetTiledOffset3D(x, y, z, pitch_blocks, slice_rows, b);
    return texture_util::GetTiledOffset2D(x, y, pitch_blocks, b) + z * ((pitch_blocks * slice_rows) << b);
  }
  // One past the last byte any block takes.
  size_t Bytes() const {
    size_t end = 0;
    for (uint32_t z = 0; z < depth; ++z) {
      for (uint32_t y = 0; y < height_blocks; ++y) {
        for (uint32_t x = 0; x < width_blocks; ++x) end = std::max<size_t>(end, BlockOffset(x, y, z) + (1u << b));
      }
    }
    return end;
  }

  // Places the blocks (host order, row after row) into guest memory order.
  std::vector<uint8_t> Store(const std::vector<uint8_t>& blocks) const {
    std::vector<uint8_t> guest(Bytes() + 256, 0);
    const size_t block_bytes = size_t(1) << b;
    for (uint32_t z = 0; z < depth; ++z) {
      for (uint32_t y = 0; y < height_blocks; ++y) {
        for (uint32_t x = 0; x < width_blocks; ++x) {
          const uint8_t* from = blocks.data() + ((size_t(z) * height_blocks + y) * width_blocks + x) * block_bytes;
          uint8_t* to = guest.data() + BlockOffset(x, y, z);
          if (b == 0) {
            *to = *from;
            continue;
          }
          for (size_t w = 0; w < block_bytes; w += 4) {
            uint32_t word = 0;
            std::memcpy(&word, from + w, std::min<size_t>(4, block_bytes));
            // 16-bit blocks go through mode 1 only.
            const uint32_t mode = b == 1 ? (endian == 1 ? 1 : 0) : endian;
            word = ToGuestOrder(word, mode);
            std::memcpy(to + w, &word, std::min<size_t>(4, block_bytes));
          }
        }
      }
    }
    return guest;
  }
};

inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

class TextureLoadKernelTest : public MetalTextureCacheTest {
 protected:
  struct Dispatch {
    TextureLoadConstants constants{};
    uint32_t groups_x = 0, groups_y = 0, groups_z = 1;
  };

  // The constants and grid that convert a whole surface into rows of host_pitch bytes.
  static Dispatch For(const GuestSurface& s, uint32_t index, uint32_t host_pitch, uint32_t height_texels = 0) {
    const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(index);
    Dispatch d;
    d.constants.is_tiled_3d_endian_scale = (s.tiled ? kTextureLoadTiled : 0) | (s.is_3d ? kTextureLoad3D : 0) |
                                           (s.endian << kTextureLoadEndianShift) | (1u << kTextureLoadScaleXShift) |
                                           (1u << kTextureLoadScaleYShift);
    d.constants.guest_pitch_aligned = s.pitch_blocks;
    d.constants.guest_z_stride_block_rows_aligned = s.slice_rows;
    d.constants.size_blocks[0] = s.width_blocks;
    d.constants.size_blocks[1] = s.height_blocks;
    d.constants.size_blocks[2] = s.depth;
    d.constants.host_pitch = host_pitch;
    d.constants.height_texels = height_texels;
    const uint32_t t = info.blocks_per_thread_log2;
    d.groups_x = (s.width_blocks + (1u << (t + 2)) - 1) >> (t + 2);
    d.groups_y = (s.height_blocks + 31) >> 5;
    d.groups_z = s.depth;
    return d;
  }

  // Runs the kernel over source into a destination of dest_bytes filled with fill.
  std::vector<uint8_t> Run(uint32_t index, bool scaled, const Dispatch& d, const std::vector<uint8_t>& source,
                           size_t dest_bytes, uint8_t fill = 0xCD) {
    MTL::ComputePipelineState* pipeline = cache_->GetLoadPipeline(index, scaled);
    EXPECT_NE(pipeline, nullptr) << index;
    if (!pipeline) return {};
    return RunPipeline(pipeline, d, source, dest_bytes, fill);
  }
  std::vector<uint8_t> RunPipeline(MTL::ComputePipelineState* pipeline, const Dispatch& d,
                                   const std::vector<uint8_t>& source, size_t dest_bytes, uint8_t fill = 0xCD) {
    auto source_buffer =
        Ref<MTL::Buffer>::Adopt(device_->newBuffer(source.data(), source.size(), MTL::ResourceStorageModeShared));
    auto dest_buffer = Ref<MTL::Buffer>::Adopt(device_->newBuffer(dest_bytes, MTL::ResourceStorageModeShared));
    std::memset(dest_buffer->contents(), fill, dest_bytes);
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBytes(&d.constants, sizeof(d.constants), kTextureLoadConstantsBuffer);
    encoder->setBuffer(dest_buffer.get(), 0, kTextureLoadDestBuffer);
    encoder->setBuffer(source_buffer.get(), 0, kTextureLoadSourceBuffer);
    encoder->dispatchThreadgroups(MTL::Size{d.groups_x, d.groups_y, d.groups_z},
                                  MTL::Size{kTextureLoadGroupWidth, kTextureLoadGroupHeight, 1});
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    const auto* bytes = static_cast<const uint8_t*>(dest_buffer->contents());
    return std::vector<uint8_t>(bytes, bytes + dest_bytes);
  }

  void SetUp() override {
    MetalTextureCacheTest::SetUp();
    Initialized();
  }
};

}  // namespace orvix::graphics::metal::test
