// The texture-load kernels: one compute kernel per load-shader index (and a second variant of most
// for resolution-scaled source data) that reads guest texture bytes, untiles, byte-swaps, converts
// or decompresses them and writes linear host rows. Each kernel's text is carried for the device
// to compile; on this machine the same kernel runs as the C++ implementation registered under it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvix::graphics::metal {

// Every kernel takes this block at buffer 0 (Metal layout: the uint3 sits on a 16-byte boundary).
struct TextureLoadConstants {
  uint32_t is_tiled_3d_endian_scale;  // TextureLoadParameterWord
  uint32_t guest_offset;              // bytes into buffer 2
  uint32_t guest_pitch_aligned;       // blocks
  uint32_t guest_z_stride_block_rows_aligned;
  uint32_t size_blocks[3];
  uint32_t size_blocks_pad;
  uint32_t host_offset;  // bytes into buffer 1
  uint32_t host_pitch;   // bytes per destination row
  uint32_t height_texels;
  uint32_t pad;
};
static_assert(sizeof(TextureLoadConstants) == 48);
static_assert(offsetof(TextureLoadConstants, size_blocks) == 16);
static_assert(offsetof(TextureLoadConstants, host_offset) == 32);
static_assert(offsetof(TextureLoadConstants, height_texels) == 40);

// Bits of TextureLoadConstants::is_tiled_3d_endian_scale.
inline constexpr uint32_t kTextureLoadTiled = 1u << 0;
inline constexpr uint32_t kTextureLoad3D = 1u << 1;
inline constexpr uint32_t kTextureLoadEndianShift = 2;
inline constexpr uint32_t kTextureLoadScaleXShift = 4;
inline constexpr uint32_t kTextureLoadScaleYShift = 7;
inline constexpr uint32_t kTextureLoadScaleMask = 7;

// Buffer indices of the kernel interface.
inline constexpr uint32_t kTextureLoadConstantsBuffer = 0;
inline constexpr uint32_t kTextureLoadDestBuffer = 1;
inline constexpr uint32_t kTextureLoadSourceBuffer = 2;

// Threads per threadgroup of every load dispatch: 4 along X, 32 rows.
inline constexpr uint32_t kTextureLoadGroupWidth = 4;
inline constexpr uint32_t kTextureLoadGroupHeight = 32;

inline constexpr uint32_t kTextureLoadKernelSlots = 37;
inline constexpr char kTextureLoadEntryName[] = "entry_vn";

// One load-shader index's kernel.
struct TextureLoadKernelInfo {
  const char* kind;  // null: the index has no kernel
  bool has_scaled;
  // log2 of the guest bytes of a source block
  uint32_t source_block_bytes_log2;
  // log2 of the blocks one thread converts along X
  uint32_t blocks_per_thread_log2;
  // Bytes written per destination unit: a source block, or a texel for the decompressors
  uint32_t host_bytes_per_block;
  bool decompresses;  // writes 4 x 4 texels per source block
};

const TextureLoadKernelInfo& GetTextureLoadKernelInfo(uint32_t load_shader_index);

// The kernel's embedded source text ("texture_load_<kind>[_scaled]_cs_metallib"); empty when the
// index has no such kernel. Its first line names it, so that the texts, which share the entry name,
// are told apart.
const std::string& GetTextureLoadKernelSource(uint32_t load_shader_index, bool scaled);
std::string GetTextureLoadKernelName(uint32_t load_shader_index, bool scaled);

}  // namespace orvix::graphics::metal
