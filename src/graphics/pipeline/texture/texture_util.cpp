#include "orvix/graphics/pipeline/texture/texture_util.h"

#include <algorithm>
#include <bit>

namespace orvix::graphics::texture_util {
namespace {

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
uint32_t Log2Ceil(uint32_t value) { return value <= 1 ? 0 : 32 - uint32_t(std::countl_zero(value - 1)); }
uint32_t Log2Floor(uint32_t value) { return value == 0 ? 0 : 31 - uint32_t(std::countl_zero(value)); }

// Address bits 11 and below mix the bank bit with a tile's offset bits, so that tiles smaller than
// 4 KiB interleave in groups that fill 4 KiB: a bound ends at the end of such a group.
constexpr uint32_t kTileGroupBytes = 1 << 12;

// Physical memory has 2^17 pages of 4 KiB.
constexpr uint32_t kPhysicalPageMask = 0x1FFFF;
constexpr uint64_t kPhysicalBytes = uint64_t(1) << 29;
// Rows of linear textures start every 256 bytes.
constexpr uint32_t kLinearRowAlignment = 256;

// Inserts the tile's pipe and bank bits into a byte offset that counts 2^(b + 7) bytes per
// 8-block group: offset bits 0-5 stay, the pipe goes to bits 6-7, offset bits 6-8 to 8-10, the
// bank to bit 11 and the rest from bit 12 on.
uint32_t InsertPipeAndBank(uint32_t offset, uint32_t pipe, uint32_t bank) {
  return ((offset & ~0x1FFu) << 3) | (bank << 11) | ((offset & 0x1C0u) << 2) | (pipe << 6) | (offset & 0x3Fu);
}

}  // namespace

uint32_t GetTiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bytes_per_block_log2) {
  const uint32_t b = bytes_per_block_log2;
  pitch = AlignUp(pitch, kTileWidthHeight);
  // 32x32-block tiles in rows; inside a tile, 8x8-block groups whose rows pair up in 16 bytes.
  const uint32_t tile = (x >> 5) + (y >> 5) * (pitch >> 5);
  const uint32_t micro = ((x & 7) + ((y & 0xE) << 2)) << b;
  const uint32_t offset = (tile << (b + 7)) + ((micro & ~0xFu) << 1) + (micro & 0xFu) + ((y & 1) << 4);
  const uint32_t pipe = (((y >> 3) & 1) * 2 + (x >> 3)) & 3;
  const uint32_t bank = (y >> 4) & 1;
  return InsertPipeAndBank(offset, pipe, bank);
}

uint32_t GetTiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height,
                          uint32_t bytes_per_block_log2) {
  const uint32_t b = bytes_per_block_log2;
  pitch = AlignUp(pitch, kTileWidthHeight);
  height = AlignUp(height, kTileWidthHeight);
  // 32x16x4-block tiles, in rows, then slices of four.
  const uint32_t tile = (x >> 5) + ((y >> 4) + (z >> 2) * (height >> 4)) * (pitch >> 5);
  const uint32_t micro = ((x & 7) + ((y & 6) << 2)) << b;
  const uint32_t offset = (tile << (b + 8)) + ((micro & ~0xFu) << 1) + (micro & 0xFu) + ((z & 3) << (b + 6)) +
                          ((y & 1) << 4);
  const uint32_t bank = ((y >> 3) + (z >> 2)) & 1;
  const uint32_t pipe = ((x >> 3) + (bank << 1)) & 3;
  return InsertPipeAndBank(offset, pipe, bank);
}

uint32_t GetTiledAddressUpperBound2D(uint32_t right, uint32_t bottom, uint32_t pitch, uint32_t bytes_per_block_log2) {
  if (right == 0 || bottom == 0) return 0;
  pitch = AlignUp(pitch, kTileWidthHeight);
  const uint32_t last_tile = ((right - 1) >> 5) + ((bottom - 1) >> 5) * (pitch >> 5);
  return AlignUp((last_tile + 1) << (bytes_per_block_log2 + 10), kTileGroupBytes);
}

uint32_t GetTiledAddressUpperBound3D(uint32_t right, uint32_t bottom, uint32_t back, uint32_t pitch,
                                     uint32_t height, uint32_t bytes_per_block_log2) {
  if (right == 0 || bottom == 0 || back == 0) return 0;
  pitch = AlignUp(pitch, kTileWidthHeight);
  height = AlignUp(height, kTileWidthHeight);
  const uint32_t last_tile = ((right - 1) >> 5) + (((bottom - 1) >> 4) + ((back - 1) >> 2) * (height >> 4)) *
                                                      (pitch >> 5);
  return AlignUp((last_tile + 1) << (bytes_per_block_log2 + 11), kTileGroupBytes);
}

uint32_t GetPackedMipLevel(uint32_t width, uint32_t height) {
  const uint32_t log2_size = Log2Ceil(std::min(width, height));
  const uint32_t log2_max_packed = Log2Floor(kPackedMipMaxSize);
  return log2_size > log2_max_packed ? log2_size - log2_max_packed : 0;
}

bool GetPackedMipOffset(uint32_t width, uint32_t height, uint32_t, xenos::TextureFormat format, uint32_t mip,
                        uint32_t& x_blocks, uint32_t& y_blocks, uint32_t& z_blocks) {
  x_blocks = y_blocks = z_blocks = 0;
  const uint32_t packed_level = GetPackedMipLevel(width, height);
  if (mip < packed_level) return false;
  const uint32_t log2_width = Log2Ceil(width);
  const uint32_t log2_height = Log2Ceil(height);
  const uint32_t packed_mip = mip - packed_level;
  const bool wide = log2_width > log2_height;
  // In texels inside the tail tile. The three largest packed levels step along the shorter axis,
  // at 16, 8 and 4; the smaller ones along the longer axis, halving from half its size.
  uint32_t x = 0;
  uint32_t y = 0;
  if (packed_mip < 3) {
    (wide ? y : x) = kPackedMipMaxSize >> packed_mip;
  } else {
    const uint32_t log2_long = (wide ? log2_width : log2_height) - packed_level;
    (wide ? x : y) = (1u << log2_long) >> (packed_mip - 2);
  }
  const FormatInfo* info = FormatInfo::Get(format);
  x_blocks = x / info->block_width;
  y_blocks = y / info->block_height;
  return true;
}

void GetClampModesForDimension(const xenos::vn_gpu_texture_fetch_t& fetch, xenos::ClampMode& clamp_x,
                               xenos::ClampMode& clamp_y, xenos::ClampMode& clamp_z) {
  clamp_x = xenos::ClampMode(uint32_t(fetch.dword_0.clamp_x));
  clamp_y = xenos::ClampMode(uint32_t(fetch.dword_0.clamp_y));
  clamp_z = xenos::ClampMode(uint32_t(fetch.dword_0.clamp_z));
  switch (xenos::DataDimension(uint32_t(fetch.dword_5.dimension))) {
    case xenos::DataDimension::k1D:
      clamp_y = xenos::ClampMode::kClampToEdge;
      clamp_z = xenos::ClampMode::kClampToEdge;
      break;
    case xenos::DataDimension::k2DOrStacked:
    case xenos::DataDimension::kCube:
      clamp_z = xenos::ClampMode::kClampToEdge;
      break;
    case xenos::DataDimension::k3D:
      break;
  }
}

void GetSubresourcesFromFetchConstant(const xenos::vn_gpu_texture_fetch_t& fetch, uint32_t* width_minus_1,
                                      uint32_t* height_minus_1, uint32_t* depth_or_array_size_minus_1,
                                      uint32_t* base_page, uint32_t* mip_page, uint32_t* mip_min_level,
                                      uint32_t* mip_max_level) {
  const auto& size = fetch.dword_2;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t longest = 0;  // minus one, over the axes that mips halve
  switch (xenos::DataDimension(uint32_t(fetch.dword_5.dimension))) {
    case xenos::DataDimension::k1D:
      width = size.width_1d;
      longest = width;
      break;
    case xenos::DataDimension::k2DOrStacked:
      width = size.width_2d;
      height = size.height_2d;
      depth = size.depth_stacked;
      longest = std::max(width, height);
      break;
    case xenos::DataDimension::k3D:
      width = size.width_3d;
      height = size.height_3d;
      depth = size.depth_3d;
      longest = std::max({width, height, depth});
      break;
    case xenos::DataDimension::kCube:
      width = size.width_2d;
      height = size.height_2d;
      depth = 5;
      longest = std::max(width, height);
      break;
  }
  // The last level is one texel along the longest axis.
  const uint32_t size_max_level = Log2Floor(longest + 1);
  uint32_t base = fetch.dword_1.base_page & kPhysicalPageMask;
  uint32_t mips = fetch.dword_5.mip_page & kPhysicalPageMask;
  uint32_t min_level = 0;
  uint32_t max_level = 0;
  if (fetch.dword_3.mip_filter.value() != xenos::TextureFilter::kBaseMap && mips != 0) {
    min_level = std::min(uint32_t(fetch.dword_4.mip_min_level), size_max_level);
    max_level = std::max(std::min(uint32_t(fetch.dword_4.mip_max_level), size_max_level), min_level);
  }
  if (max_level == 0) {
    mips = 0;
  } else {
    // Without a base level sampling starts at level 1; above level 0 the base is not read.
    if (base == 0) min_level = std::max(min_level, 1u);
    if (min_level != 0) base = 0;
  }
  if (width_minus_1) *width_minus_1 = width;
  if (height_minus_1) *height_minus_1 = height;
  if (depth_or_array_size_minus_1) *depth_or_array_size_minus_1 = depth;
  if (base_page) *base_page = base;
  if (mip_page) *mip_page = mips;
  if (mip_min_level) *mip_min_level = min_level;
  if (mip_max_level) *mip_max_level = max_level;
}

namespace {

// One level of w x h texels (and depth slices or layers), rows of at least pitch texels. Tiled
// levels are whole 32 x 32-block tiles (3D: slices in fours); linear rows are 256-byte aligned;
// every 2D slice starts on a 4 KiB page. A packed tail holds whole tiles either way: its levels sit
// at offsets inside one. The extent is capped at the end of physical memory.
GuestLevelLayout LevelLayout(xenos::DataDimension dimension, uint32_t pitch, uint32_t width, uint32_t height,
                             uint32_t depth_or_array_size, bool tiled, bool packed_tail, const FormatInfo& info) {
  uint64_t blocks_x = (std::max(pitch, width) + info.block_width - 1) / info.block_width;
  uint64_t blocks_y = (height + info.block_height - 1) / info.block_height;
  if (tiled || packed_tail) {
    blocks_x = AlignUp(uint32_t(blocks_x), kTileWidthHeight);
    blocks_y = AlignUp(uint32_t(blocks_y), kTileWidthHeight);
  }
  uint64_t row_bytes = (blocks_x * info.bits_per_block() + 7) / 8;
  if (!tiled) row_bytes = (row_bytes + kLinearRowAlignment - 1) & ~uint64_t(kLinearRowAlignment - 1);
  const uint64_t page_mask = kTileGroupBytes - 1;
  uint64_t bytes;
  uint64_t slice_stride = 0;
  uint32_t depth = depth_or_array_size;
  if (dimension == xenos::DataDimension::k3D) {
    const uint64_t stored_depth = tiled ? AlignUp(depth_or_array_size, 4) : depth_or_array_size;
    bytes = (row_bytes * blocks_y * stored_depth + page_mask) & ~page_mask;
  } else {
    slice_stride = (row_bytes * blocks_y + page_mask) & ~page_mask;
    bytes = slice_stride * depth_or_array_size;
    depth = 1;
  }
  GuestLevelLayout level;
  level.row_pitch_bytes = uint32_t(std::min<uint64_t>(row_bytes, kPhysicalBytes));
  level.z_slice_stride_block_rows = uint32_t(blocks_y);
  level.array_slice_stride_bytes = uint32_t(std::min<uint64_t>(slice_stride, kPhysicalBytes));
  level.x_extent_blocks = uint32_t(blocks_x);
  level.y_extent_blocks = uint32_t(blocks_y);
  level.z_extent = depth;
  level.level_data_extent_bytes = uint32_t(std::min<uint64_t>(bytes, kPhysicalBytes));
  return level;
}

uint32_t CappedToPhysical(uint64_t bytes) { return uint32_t(std::min<uint64_t>(bytes, kPhysicalBytes)); }

}  // namespace

GuestTextureLayout GetGuestTextureLayout(xenos::DataDimension dimension, uint32_t pitch, uint32_t width,
                                         uint32_t height, uint32_t depth_or_array_size, bool tiled,
                                         xenos::TextureFormat format, bool packed_mips, bool has_base,
                                         uint32_t max_level) {
  GuestTextureLayout layout;
  const FormatInfo* info = FormatInfo::Get(format);
  if (!info || width == 0 || height == 0 || depth_or_array_size == 0) return layout;
  const bool is_3d = dimension == xenos::DataDimension::k3D;
  const uint32_t packed_level = packed_mips ? GetPackedMipLevel(width, height) : kNoPackedLevel;
  layout.packed_level = packed_level;
  if (has_base) {
    layout.base = LevelLayout(dimension, pitch * kTileWidthHeight, width, height, depth_or_array_size, tiled,
                              packed_level == 0, *info);
    layout.base_level_bytes = layout.base.level_data_extent_bytes;
  }
  // Mip sizes halve from the power of two at or above the base's.
  const uint32_t width_pow2 = std::bit_ceil(width);
  const uint32_t height_pow2 = std::bit_ceil(height);
  const uint32_t depth_pow2 = std::bit_ceil(depth_or_array_size);
  auto mip_level = [&](uint32_t level) {
    const uint32_t level_width = std::max(width_pow2 >> level, 1u);
    return LevelLayout(dimension, level_width, level_width, std::max(height_pow2 >> level, 1u),
                       is_3d ? std::max(depth_pow2 >> level, 1u) : depth_or_array_size, tiled,
                       level >= packed_level, *info);
  };
  const uint32_t last_level = std::min(max_level, kMaxMipLevels - 1);
  if (last_level == 0) return layout;
  uint64_t mips = 0;
  if (packed_level == 0) {
    // Every mip is in a tail laid out as the base's.
    layout.mips[0] = mip_level(0);
    mips = layout.mips[0].level_data_extent_bytes;
  } else {
    // The tail is stored once, as the first mip level in it.
    for (uint32_t level = 1; level <= last_level && level <= packed_level; ++level) {
      layout.mip_offsets_bytes[level] = CappedToPhysical(mips);
      layout.mips[level] = mip_level(level);
      mips += layout.mips[level].level_data_extent_bytes;
    }
    for (uint32_t level = packed_level + 1; level <= last_level && packed_level != kNoPackedLevel; ++level) {
      layout.mip_offsets_bytes[level] = layout.mip_offsets_bytes[packed_level];
    }
  }
  layout.mips_total_bytes = CappedToPhysical(mips);
  return layout;
}

uint8_t SwizzleSigns(const xenos::vn_gpu_texture_fetch_t& fetch) {
  const uint32_t signs = fetch.dword_0.signs;
  const uint32_t swizzle = fetch.dword_3.swizzle;
  uint32_t result = 0;
  bool any_read = false;
  bool all_read_signed = true;
  for (uint32_t component = 0; component < 4; ++component) {
    const uint32_t selector = (swizzle >> (3 * component)) & 7;
    if (selector >= 4) continue;
    const uint32_t sign = (signs >> (2 * selector)) & 3;
    any_read = true;
    all_read_signed = all_read_signed && sign == kTextureSignSigned;
    result |= sign << (2 * component);
  }
  const uint32_t constant_sign = any_read && all_read_signed ? kTextureSignSigned : kTextureSignUnsigned;
  for (uint32_t component = 0; component < 4; ++component) {
    if (((swizzle >> (3 * component)) & 7) >= 4) result |= constant_sign << (2 * component);
  }
  return uint8_t(result);
}

}  // namespace orvix::graphics::texture_util
