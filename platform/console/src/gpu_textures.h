// How the library lays a texture's levels out in physical memory: as the GPU's texture fetch reads
// them (the base level at the base page, levels 1 and up one after another from the mip page, no
// packed tail), tiled or linear as the format code says.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "orvix/console/gpu_resources.h"
#include "orvix/memory/byte_order.h"

namespace orvix::console {

inline constexpr uint32_t kGpuMaxTextureLevels = 14;

// The format code's fields.
struct FormatCode {
  uint32_t value;
  uint32_t format() const { return value & 0x3F; }
  uint32_t endian() const { return (value >> 6) & 3; }
  bool tiled() const { return (value >> 8) & 1; }
  uint32_t signs() const { return (value >> 9) & 0xFF; }
  uint32_t swizzle() const { return (value >> 18) & 0xFFF; }
};

struct TextureLevel {
  uint32_t offset = 0;      // bytes from the texture's block
  uint32_t row_bytes = 0;   // from one row of blocks to the next
  uint32_t width = 0;       // texels
  uint32_t height = 0;
  uint32_t depth = 0;       // slices of a volume, layers of a cube
  uint32_t bytes = 0;
};

struct TextureLayout {
  uint32_t pitch_texels = 0;  // the base level's, a multiple of 32
  uint32_t block_width = 1, block_height = 1, bits_per_block = 0;
  uint32_t levels = 0;
  uint32_t base_bytes = 0;    // the mip page follows the base level
  uint64_t total_bytes = 0;
  std::array<TextureLevel, kGpuMaxTextureLevels> level{};
};

// False when the format has no size or the extent is none.
bool LayTextureOut(uint32_t kind, uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                   TextureLayout* layout);

class ConsoleState;

// A live texture as the library's routines use it: a library texture, or a texture header whose
// fields and attached memory still describe a texture. view is the texture's record (a copy built
// from the header for one); the locked levels are kept where the texture keeps them.
struct TextureAccess {
  GpuTexture view;
  be<uint32_t>* texture_locks = nullptr;
  be<uint16_t>* header_locks = nullptr;
  TextureLayout layout;

  uint32_t locked() const;
  void set_locked(uint32_t levels);
};
std::optional<TextureAccess> AccessTexture(ConsoleState* state, uint32_t texture);

}  // namespace orvix::console
