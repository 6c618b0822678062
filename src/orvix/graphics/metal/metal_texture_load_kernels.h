// The texture-load kernels: one compute kernel per load-shader index (and a second variant of most
// for resolution-scaled source data) that reads guest texture bytes, untiles, byte-swaps, converts
// or decompresses them and writes linear host rows. Each kernel's text is carried for the device
// to compile; on this machine the same kernel runs as the C++ implementation registered under it,
// or as its device module where the stand-in runs kernels on the device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "orvix/metal/spirv_library.h"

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
// A texture bound here (one level and slice) takes the kernel's rows in place of buffer 1: its
// rows, at its own pitch, from its first texel.
inline constexpr uint32_t kTextureLoadDestTexture = 0;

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

// By load-shader index, seen by the kernels' implementations as constants: kind, scaled variant,
// b, log2 N, host bytes, decompressing.
inline constexpr TextureLoadKernelInfo kNoTextureLoadKernel{nullptr, false, 0, 0, 0, false};

inline constexpr std::array<TextureLoadKernelInfo, kTextureLoadKernelSlots> kTextureLoadKernels = {{
    {"8bpb", true, 0, 4, 1, false},
    {"16bpb", true, 1, 4, 2, false},
    {"32bpb", true, 2, 3, 4, false},
    {"64bpb", true, 3, 2, 8, false},
    {"128bpb", true, 4, 1, 16, false},
    {"r5g5b5a1_b5g5r5a1", true, 1, 4, 2, false},
    {"r5g6b5_b5g6r5", true, 1, 4, 2, false},
    kNoTextureLoadKernel,
    {"r5g5b6_b5g6r5_swizzle_rbga", true, 1, 4, 2, false},
    {"r4g4b4a4_b4g4r4a4", true, 1, 4, 2, false},
    {"r4g4b4a4_a4r4g4b4", true, 1, 4, 2, false},
    kNoTextureLoadKernel,
    {"gbgr8_grgb8", false, 2, 3, 4, false},
    {"gbgr8_rgb8", false, 2, 3, 8, false},
    {"bgrg8_rgbg8", false, 2, 3, 4, false},
    {"bgrg8_rgb8", false, 2, 3, 8, false},
    {"r10g11b11_rgba16", true, 2, 3, 8, false},
    {"r10g11b11_rgba16_snorm", true, 2, 3, 8, false},
    {"r11g11b10_rgba16", true, 2, 3, 8, false},
    {"r11g11b10_rgba16_snorm", true, 2, 3, 8, false},
    {"r16_unorm_float", true, 1, 4, 2, false},
    {"r16_snorm_float", true, 1, 4, 2, false},
    {"rg16_unorm_float", true, 2, 3, 4, false},
    {"rg16_snorm_float", true, 2, 3, 4, false},
    {"rgba16_unorm_float", true, 3, 2, 8, false},
    {"rgba16_snorm_float", true, 3, 2, 8, false},
    {"dxt1_rgba8", false, 3, 2, 4, true},
    {"dxt3_rgba8", false, 4, 1, 4, true},
    {"dxt5_rgba8", false, 4, 1, 4, true},
    {"dxn_rg8", false, 4, 1, 2, true},
    {"dxt3a", false, 3, 2, 1, true},
    {"dxt3aas1111_bgra4", false, 3, 2, 2, true},
    {"dxt3aas1111_argb4", false, 3, 2, 2, true},
    {"dxt5a_r8", false, 3, 2, 1, true},
    {"ctx1", false, 3, 2, 2, true},
    {"depth_unorm", true, 2, 3, 4, false},
    {"depth_float", true, 2, 3, 4, false},
}};

const TextureLoadKernelInfo& GetTextureLoadKernelInfo(uint32_t load_shader_index);

// The kernel's embedded source text ("texture_load_<kind>[_scaled]_cs_metallib"); empty when the
// index has no such kernel. Its first line names it, so that the texts, which share the entry name,
// are told apart.
const std::string& GetTextureLoadKernelSource(uint32_t load_shader_index, bool scaled);
std::string GetTextureLoadKernelName(uint32_t load_shader_index, bool scaled);
// The kernel's device module (texture_load.comp), its three buffers at set 0, bindings 0-2 (their
// Metal indices); null where the index has no such kernel. It writes the destination buffer only:
// a dispatch into a texture takes the kernel without it.
const orvix::metal::SpirvSource* GetTextureLoadKernelSpirv(uint32_t load_shader_index, bool scaled);

}  // namespace orvix::graphics::metal
