// Layout of guest textures in memory: the tiled address functions of the GPU, the packed tail of
// small mip levels, and what a texture fetch constant says about its texture's extent, levels and
// addressing.
#pragma once

#include <array>
#include <cstdint>

#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/format_info.h"

namespace orvix::graphics::xenos {

enum class DataDimension : uint32_t {
  k1D = 0,
  k2DOrStacked = 1,
  k3D = 2,
  kCube = 3,
};

enum class ClampMode : uint32_t {
  kRepeat = 0,
  kMirroredRepeat = 1,
  kClampToEdge = 2,
  kMirrorClampToEdge = 3,
  kClampToHalfway = 4,
  kMirrorClampToHalfway = 5,
  kClampToBorder = 6,
  kMirrorClampToBorder = 7,
};

}  // namespace orvix::graphics::xenos

namespace orvix::graphics::texture_util {

// Tiled surfaces are made of 32x32-block tiles (32x16x4 for 3D); pitches and heights in blocks are
// aligned up to 32.
inline constexpr uint32_t kTileWidthHeight = 32;
// Mip levels whose shorter side is at most this many texels live in the packed mip tail.
inline constexpr uint32_t kPackedMipMaxSize = 16;

// Byte offset of block (x, y) of a tiled 2D surface with pitch blocks per row and 2^b bytes per
// block, from the surface's base.
uint32_t GetTiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bytes_per_block_log2);
// Of block (x, y, z) of a tiled 3D surface of pitch x height blocks per slice.
uint32_t GetTiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height,
                          uint32_t bytes_per_block_log2);
// One past the highest byte that blocks [0, right) x [0, bottom) (x [0, back)) can occupy: the end
// of the last tile they touch, or of its 4 KiB group where smaller tiles interleave. 0 for an
// empty rectangle.
uint32_t GetTiledAddressUpperBound2D(uint32_t right, uint32_t bottom, uint32_t pitch, uint32_t bytes_per_block_log2);
uint32_t GetTiledAddressUpperBound3D(uint32_t right, uint32_t bottom, uint32_t back, uint32_t pitch,
                                     uint32_t height, uint32_t bytes_per_block_log2);

// The first mip level stored in the packed tail of a texture of the given texel size.
uint32_t GetPackedMipLevel(uint32_t width, uint32_t height);
// The block offset of mip level `mip` inside the packed tail. False (offsets 0) when the level is
// not in the tail. Depth slices of 3D tails are not offset (z stays 0).
bool GetPackedMipOffset(uint32_t width, uint32_t height, uint32_t depth, xenos::TextureFormat format, uint32_t mip,
                        uint32_t& x_blocks, uint32_t& y_blocks, uint32_t& z_blocks);

// The clamp modes of the axes the texture's dimension has; clamp to edge for the others (the
// face axis of a cube, z of 1D and 2D textures, y of 1D ones).
void GetClampModesForDimension(const xenos::vn_gpu_texture_fetch_t& fetch, xenos::ClampMode& clamp_x,
                               xenos::ClampMode& clamp_y, xenos::ClampMode& clamp_z);

// The texture's extent (sizes minus one; depth or array size, 5 for the faces of a cube), its 4 KiB
// base and mip page numbers (0 where no level is read from there) and the range of levels that
// sampling reads. Each output may be null.
void GetSubresourcesFromFetchConstant(const xenos::vn_gpu_texture_fetch_t& fetch, uint32_t* width_minus_1,
                                      uint32_t* height_minus_1, uint32_t* depth_or_array_size_minus_1,
                                      uint32_t* base_page, uint32_t* mip_page, uint32_t* mip_min_level,
                                      uint32_t* mip_max_level);

// One stored level of a guest texture, or the packed tail that holds the small levels.
struct GuestLevelLayout {
  uint32_t row_pitch_bytes = 0;
  uint32_t z_slice_stride_block_rows = 0;  // rows of blocks from one depth slice to the next
  uint32_t array_slice_stride_bytes = 0;   // from one array layer to the next (2D slices on 4 KiB pages)
  uint32_t x_extent_blocks = 0;            // what the stored rows hold: whole tiles when tiled
  uint32_t y_extent_blocks = 0;
  uint32_t z_extent = 0;
  uint32_t level_data_extent_bytes = 0;  // 0: the level is not stored
};

inline constexpr uint32_t kMaxMipLevels = 14;  // levels 0 to 13
inline constexpr uint32_t kNoPackedLevel = UINT32_MAX;

// How guest memory holds a texture's levels: the base level at its base page, and the levels from
// 1 up to max_level together at its mip page, the packed tail stored once (as the level it starts
// at). A tail that starts at level 0 is the base's; the mips then have a tail of their own, laid out
// the same way, as mips[0] at the mip page.
struct GuestTextureLayout {
  uint32_t base_level_bytes = 0;  // 0 without a base level
  uint32_t mips_total_bytes = 0;  // 0 without mip levels
  GuestLevelLayout base;
  std::array<GuestLevelLayout, kMaxMipLevels> mips{};
  std::array<uint32_t, kMaxMipLevels> mip_offsets_bytes{};  // from the mip page
  uint32_t packed_level = kNoPackedLevel;  // the first level in the packed tail
};
// pitch in 32-texel units as the fetch constant gives it; sizes are in texels (not minus one);
// depth_or_array_size is the depth of 3D textures and the layer count (6 for a cube) otherwise.
GuestTextureLayout GetGuestTextureLayout(xenos::DataDimension dimension, uint32_t pitch, uint32_t width,
                                         uint32_t height, uint32_t depth_or_array_size, bool tiled,
                                         xenos::TextureFormat format, bool packed_mips, bool has_base,
                                         uint32_t max_level);

// Sign codes of the fetch constant's components.
inline constexpr uint32_t kTextureSignUnsigned = 0;
inline constexpr uint32_t kTextureSignSigned = 1;
// The sign codes of the four destination components after the fetch constant's swizzle, two bits
// each, X lowest. A constant component (0 or 1) reads the same either way: it takes the signed code
// only when every component read from the texture is signed, so that it never asks for a second,
// signed texture of its own.
uint8_t SwizzleSigns(const xenos::vn_gpu_texture_fetch_t& fetch);
// Whether any of the four sign codes is signed.
inline bool SignsAnySigned(uint8_t swizzled_signs) {
  const uint32_t low_bits = swizzled_signs & 0x55u;
  const uint32_t high_bits = (swizzled_signs >> 1) & 0x55u;
  return (low_bits & ~high_bits) != 0;
}

}  // namespace orvix::graphics::texture_util
