/*
 * Checks texture arithmetic against tables of expected numbers and exhaustive walks over small
 * surfaces. Tiled offsets and tail positions count in blocks, addresses in a fetch constant in 4
 * KiB pages, and the pitch of a layout in units of 32 texels. Fetch constants are decoded into
 * extents, pages and levels, while the layout tests pass such values in directly and check the
 * bytes that result. The tests share no state, only the Fetch builder that both FetchConstantTest
 * cases use.
 */
#include "orvix/graphics/pipeline/texture/texture_util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvix::graphics {
namespace {

using xenos::TextureFormat;

// Get(f) has to describe format f itself, so a row out of place fails at its own number. The table
// follows bytes per block = block width x block height x bits per pixel / 8: DXT1 gives 4 x 4 x 4
// / 8 = 8.
TEST(FormatInfoTest, DescribesEveryFormatByItsNumber) {
  for (uint32_t f = 0; f < xenos::kTextureFormatCount; ++f) {
    const FormatInfo* info = FormatInfo::Get(f);
    ASSERT_NE(info, nullptr) << f;
    EXPECT_EQ(uint32_t(info->format), f);
    EXPECT_NE(std::string(info->name), "");
    // Compressed means that a block holds more than one texel, so the 2 x 1 and 4 x 1 formats
    // count as well as the 4 x 4 ones.
    EXPECT_EQ(info->type == FormatType::kCompressed, info->block_width * info->block_height > 1) << info->name;
  }
  EXPECT_EQ(FormatInfo::Get(64), nullptr);
  struct Case {
    TextureFormat format;
    const char* name;
    uint32_t block_width, block_height, bits_per_pixel, bytes_per_block;
  } cases[] = {
      {TextureFormat::k_8_8_8_8, "8_8_8_8", 1, 1, 32, 4},
      {TextureFormat::k_DXT1, "DXT1", 4, 4, 4, 8},
      {TextureFormat::k_DXT4_5, "DXT4_5", 4, 4, 8, 16},
      {TextureFormat::k_DXN, "DXN", 4, 4, 8, 16},
      {TextureFormat::k_24_8_FLOAT, "24_8_FLOAT", 1, 1, 32, 4},
      {TextureFormat::k_32_32_32_32_FLOAT, "32_32_32_32_FLOAT", 1, 1, 128, 16},
      {TextureFormat::k_32_32_32_FLOAT, "32_32_32_FLOAT", 1, 1, 96, 12},
      {TextureFormat::k_Y1_Cr_Y0_Cb_REP, "Y1_Cr_Y0_Cb_REP", 2, 1, 16, 4},
      {TextureFormat::k_32_AS_8, "32_AS_8", 4, 1, 8, 4},
  };
  for (const Case& c : cases) {
    const FormatInfo* info = FormatInfo::Get(c.format);
    EXPECT_STREQ(info->name, c.name);
    EXPECT_EQ(info->block_width, c.block_width) << c.name;
    EXPECT_EQ(info->block_height, c.block_height) << c.name;
    EXPECT_EQ(info->bits_per_pixel, c.bits_per_pixel) << c.name;
    EXPECT_EQ(info->bytes_per_block(), c.bytes_per_block) << c.name;
  }
}

TEST(TiledOffsetTest, KnownOffsetsOf2DTiles) {
  struct Case {
    // x, y and pitch count blocks, b is the base-2 logarithm of a block's bytes, and offset is in
    // bytes. With b = 2 a tile of 32 x 32 blocks takes 4096 bytes, so a pitch of 64 holds two
    // tiles and row 32 starts at 8192. A pitch of 40 is rounded up to 64 and gives the same; a
    // single tile per row would give 4096.
    uint32_t x, y, pitch, b, offset;
  } cases[] = {
      {0, 0, 64, 2, 0},        // the first block
      {1, 0, 64, 2, 4},        // its neighbour in the row
      {0, 1, 64, 2, 16},       // rows pair up in 16 bytes
      {4, 0, 64, 2, 32},
      {8, 0, 64, 2, 64},       // the next 8-block group goes to the next pipe
      {0, 16, 64, 2, 2048},    // the lower half of the tile is the other bank
      {32, 0, 64, 2, 4096},    // the next tile in the row
      {0, 32, 64, 2, 8192},    // the next row of tiles
      {0, 32, 40, 2, 8192},    // pitches align up to 32
      {0, 0, 64, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texture_util::GetTiledOffset2D(c.x, c.y, c.pitch, c.b), c.offset) << c.x << "," << c.y << " b" << c.b;
  }
}

// Every block of a surface gets its own aligned place, and the upper bound of any rectangle from
// the origin covers every block in it.
TEST(TiledOffsetTest, TwoDAndThreeDLayoutsAreOneToOneAndBounded) {
  for (uint32_t b = 0; b <= 4; ++b) {
    SCOPED_TRACE(b);
    const uint32_t pitch = 64, height = 64;
    std::set<uint32_t> seen;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < pitch; ++x) {
        const uint32_t offset = texture_util::GetTiledOffset2D(x, y, pitch, b);
        EXPECT_EQ(offset % (1u << b), 0u);
        // The bound is exclusive and takes a width and height, hence x + 1 and y + 1. In a tiled
        // layout the highest address in a rectangle need not belong to its last block.
        EXPECT_LT(offset, texture_util::GetTiledAddressUpperBound2D(x + 1, y + 1, pitch, b));
        EXPECT_TRUE(seen.insert(offset).second) << x << "," << y;
      }
    }
    // Whole tiles leave no gap: 64 x 64 blocks with b = 2 end at exactly 4096 << 2 = 16384 bytes.
    EXPECT_EQ(texture_util::GetTiledAddressUpperBound2D(pitch, height, pitch, b), (pitch * height) << b);
    EXPECT_EQ(texture_util::GetTiledAddressUpperBound2D(0, height, pitch, b), 0u);

    seen.clear();
    const uint32_t depth = 8;
    for (uint32_t z = 0; z < depth; ++z) {
      for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
          const uint32_t offset = texture_util::GetTiledOffset3D(x, y, z, 32, 32, b);
          EXPECT_EQ(offset % (1u << b), 0u);
          EXPECT_LT(offset, texture_util::GetTiledAddressUpperBound3D(x + 1, y + 1, z + 1, 32, 32, b));
          EXPECT_TRUE(seen.insert(offset).second) << x << "," << y << "," << z;
        }
      }
    }
    // The bound is exact because 8 is a multiple of the four slices in which tiled 3D storage
    // grows: 8192 blocks, or 32768 bytes with b = 2.
    EXPECT_EQ(texture_util::GetTiledAddressUpperBound3D(32, 32, depth, 32, 32, b), (32u * 32 * depth) << b);
  }
}

TEST(PackedMipTest, SmallLevelsShareOneTileWithoutOverlapping) {
  struct Shape {
    uint32_t width, height;
    TextureFormat format;
  } shapes[] = {
      {16, 16, TextureFormat::k_8_8_8_8}, {64, 16, TextureFormat::k_8_8_8_8}, {16, 64, TextureFormat::k_8_8_8_8},
      {256, 256, TextureFormat::k_8_8_8_8}, {128, 8, TextureFormat::k_8_8_8_8}, {64, 64, TextureFormat::k_DXT1},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const FormatInfo* info = FormatInfo::Get(s.format);
    // The first level whose shorter side is at most 16 texels: 4 for 256 x 256, but 0 for 128 x 8,
    // which is in the tail at full size.
    const uint32_t packed = texture_util::GetPackedMipLevel(s.width, s.height);
    std::set<std::pair<uint32_t, uint32_t>> used;  // blocks of the tail
    // Runs until both sides have shifted to zero. 64 x 16 reaches level 6, where the height is
    // already 0, so the sizes below are clamped to 1.
    for (uint32_t level = 0; (s.width >> level) || (s.height >> level); ++level) {
      uint32_t x, y, z;
      const bool in_tail = texture_util::GetPackedMipOffset(s.width, s.height, 1, s.format, level, x, y, z);
      EXPECT_EQ(in_tail, level >= packed) << level;
      if (!in_tail) continue;
      EXPECT_LE(std::min(std::max(s.width >> level, 1u), std::max(s.height >> level, 1u)),
                texture_util::kPackedMipMaxSize);
      // Rounds up, since a level smaller than a block still takes one: 2 texels of DXT1 give (2 +
      // 3) / 4 = 1.
      const uint32_t w = (std::max(s.width >> level, 1u) + info->block_width - 1) / info->block_width;
      const uint32_t h = (std::max(s.height >> level, 1u) + info->block_height - 1) / info->block_height;
      for (uint32_t by = y; by < y + h; ++by) {
        // The set outlives the level loop, so a block claimed by two levels fails the insert.
        for (uint32_t bx = x; bx < x + w; ++bx) EXPECT_TRUE(used.insert({bx, by}).second) << level;
      }
    }
  }
  uint32_t x, y, z;
  // A square tail: 16 at (16, 0), 8 at (8, 0), 4 at (4, 0), then 2 at (0, 8) and 1 at (0, 4).
  const uint32_t expected[5][2] = {{16, 0}, {8, 0}, {4, 0}, {0, 8}, {0, 4}};
  for (uint32_t level = 0; level < 5; ++level) {
    ASSERT_TRUE(texture_util::GetPackedMipOffset(16, 16, 1, TextureFormat::k_8_8_8_8, level, x, y, z));
    EXPECT_EQ(x, expected[level][0]) << level;
    EXPECT_EQ(y, expected[level][1]) << level;
    EXPECT_EQ(z, 0u);
  }
  EXPECT_FALSE(texture_util::GetPackedMipOffset(64, 64, 1, TextureFormat::k_8_8_8_8, 1, x, y, z));
  EXPECT_EQ(texture_util::GetPackedMipLevel(64, 64), 2u);
}

// Builds the constant mostly from raw words, so the tests also pin bit positions. Pages are
// shifted by 12 into addresses: page 0x100 is 0x100000. The caller packs size_word, because its
// fields depend on the dimension.
xenos::vn_gpu_texture_fetch_t Fetch(uint32_t dimension, uint32_t size_word, uint32_t base_page, uint32_t mip_page,
                                    uint32_t min_level, uint32_t max_level,
                                    xenos::TextureFilter mip_filter = xenos::TextureFilter::kLinear) {
  xenos::vn_gpu_texture_fetch_t fetch{};
  fetch.dword_0.value = 2 | (0u << 10) | (1u << 13) | (6u << 16);  // clamp x repeat, y mirror, z border
  fetch.dword_1.value = base_page << 12 | uint32_t(TextureFormat::k_8_8_8_8);
  fetch.dword_2.value = size_word;
  fetch.dword_3.mip_filter = mip_filter;
  fetch.dword_4.mip_min_level = min_level;
  fetch.dword_4.mip_max_level = max_level;
  fetch.dword_5.value = dimension << 9 | mip_page << 12;
  return fetch;
}

TEST(FetchConstantTest, SubresourcesGiveExtentPagesAndLevels) {
  // Sides are stored minus one, the height from bit 13. Stacked 2D adds its layers at bit 26,
  // while 3D puts height at bit 11 and depth at bit 22.
  const uint32_t k2D_256x128 = 255 | 127u << 13;
  struct Case {
    const char* name;
    xenos::vn_gpu_texture_fetch_t fetch;
    // Extents stay minus one, and base and mips are page numbers with 0 for none. The longest side
    // caps the last level: 256 gives 8, and the 3D row gives 6 from its depth of 64. A cube
    // reports depth 5, its six faces less one, though its size word holds none.
    uint32_t width, height, depth, base, mips, min_level, max_level;
  } cases[] = {
      {"2D with mips", Fetch(1, k2D_256x128, 0x100, 0x200, 0, 15), 255, 127, 0, 0x100, 0x200, 0, 8},
      {"2D without a mip page", Fetch(1, k2D_256x128, 0x100, 0, 0, 15), 255, 127, 0, 0x100, 0, 0, 0},
      {"2D with a base-map mip filter", Fetch(1, k2D_256x128, 0x100, 0x200, 0, 15, xenos::TextureFilter::kBaseMap),
       255, 127, 0, 0x100, 0x200 * 0, 0, 0},
      {"2D from level 2", Fetch(1, k2D_256x128, 0x100, 0x200, 2, 4), 255, 127, 0, 0, 0x200, 2, 4},
      {"2D without a base", Fetch(1, k2D_256x128, 0, 0x200, 0, 3), 255, 127, 0, 0, 0x200, 1, 3},
      {"min above max", Fetch(1, k2D_256x128, 0x100, 0x200, 5, 3), 255, 127, 0, 0, 0x200, 5, 5},
      {"stacked 2D", Fetch(1, 63 | 63u << 13 | 9u << 26, 0x100, 0, 0, 0), 63, 63, 9, 0x100, 0, 0, 0},
      {"3D", Fetch(2, 31 | 15u << 11 | 63u << 22, 0x100, 0x300, 0, 15), 31, 15, 63, 0x100, 0x300, 0, 6},
      {"cube", Fetch(3, 127 | 127u << 13, 0x100, 0x300, 0, 15), 127, 127, 5, 0x100, 0x300, 0, 7},
      {"1D", Fetch(0, 1023, 0x100, 0x300, 0, 15), 1023, 0, 0, 0x100, 0x300, 0, 10},
      {"page beyond physical memory", Fetch(1, k2D_256x128, 0x20100, 0, 0, 0), 255, 127, 0, 0x100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t width, height, depth, base, mips, min_level, max_level;
    // A base page that the level range skips comes back as 0. Without a base the range starts at
    // level 1, and a minimum above the maximum pulls the maximum up to it. Page 0x20100 wraps to
    // 0x100, as physical memory has 0x20000 pages.
    texture_util::GetSubresourcesFromFetchConstant(c.fetch, &width, &height, &depth, &base, &mips, &min_level,
                                                   &max_level);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    EXPECT_EQ(depth, c.depth) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(mips, c.mips) << c.name;
    EXPECT_EQ(min_level, c.min_level) << c.name;
    EXPECT_EQ(max_level, c.max_level) << c.name;
  }
  // Each output may be null, so a caller can ask for just the values it needs.
  texture_util::GetSubresourcesFromFetchConstant(cases[0].fetch, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

// Fetch stores the same three modes for every dimension, so the differences come from the
// dimension alone. Missing axes, and z of a cube, read as clamp to edge; the stored border mode
// shows only for 3D.
TEST(FetchConstantTest, ClampModesOfTheAxesTheDimensionHas) {
  using xenos::ClampMode;
  struct Case {
    uint32_t dimension;
    ClampMode x, y, z;
  } cases[] = {
      {0, ClampMode::kRepeat, ClampMode::kClampToEdge, ClampMode::kClampToEdge},
      {1, ClampMode::kRepeat, ClampMode::kMirroredRepeat, ClampMode::kClampToEdge},
      {2, ClampMode::kRepeat, ClampMode::kMirroredRepeat, ClampMode::kClampToBorder},
      {3, ClampMode::kRepeat, ClampMode::kMirroredRepeat, ClampMode::kClampToEdge},
  };
  for (const Case& c : cases) {
    ClampMode x, y, z;
    texture_util::GetClampModesForDimension(Fetch(c.dimension, 0, 1, 0, 0, 0), x, y, z);
    EXPECT_EQ(x, c.x) << c.dimension;
    EXPECT_EQ(y, c.y) << c.dimension;
    EXPECT_EQ(z, c.z) << c.dimension;
  }
}

}  // namespace
}  // namespace orvix::graphics

namespace orvix::graphics {
namespace {

TEST(TextureLayoutTest, BaseAndMipBytesOfEachLayout) {
  using xenos::DataDimension;
  using xenos::TextureFormat;
  struct Case {
    const char* name;
    DataDimension dimension;
    // The pitch counts 32 texels: 2 means 64 texels, or 256 bytes a row at 4 bytes each.
    uint32_t pitch, width, height, depth;
    bool tiled;
    TextureFormat format;
    bool packed, has_base;
    uint32_t max_level;
    // mips_bytes excludes level 0. In the row larger than memory, 511 x 32 texels of 16 bytes make
    // 261632 bytes a row, and 8192 rows almost 2 GiB for one layer; 64 layers would overflow 32
    // bits, so the result stops at 512 MiB.
    uint32_t base_bytes, mips_bytes;
  } cases[] = {
      // 64 texels of 4 bytes in 256-byte rows, 64 rows.
      {"linear 2D", DataDimension::k2DOrStacked, 2, 64, 64, 1, false, TextureFormat::k_8_8_8_8, false, true, 0,
       0x4000, 0},
      // Rows padded to 256 bytes, levels 1 (32 rows) and 2 (16 rows), each slice a whole page.
      {"linear 2D with two mips", DataDimension::k2DOrStacked, 2, 64, 64, 1, false, TextureFormat::k_8_8_8_8, false,
       true, 2, 0x4000, 0x2000 + 0x1000},
      // A 32 x 32-block tile is the least a tiled level takes.
      {"tiled 16 x 16", DataDimension::k2DOrStacked, 1, 16, 16, 1, true, TextureFormat::k_8_8_8_8, false, true, 0,
       0x1000, 0},
      {"tiled DXT1 128 x 128", DataDimension::k2DOrStacked, 4, 128, 128, 1, true, TextureFormat::k_DXT1, false, true,
       0, 32 * 32 * 8, 0},
      {"three layers", DataDimension::k2DOrStacked, 1, 16, 16, 3, false, TextureFormat::k_8_8_8_8, false, true, 0,
       3 * 0x1000, 0},
      // Slices of tiled 3D textures come in fours.
      {"tiled 3D", DataDimension::k3D, 1, 32, 32, 2, true, TextureFormat::k_8, false, true, 0, 0x1000, 0},
      // Level 1 (32 x 32) and the tail from level 2 (16 x 16 and smaller), one tile each.
      {"packed mips", DataDimension::k2DOrStacked, 2, 64, 64, 1, true, TextureFormat::k_8_8_8_8, true, true, 6,
       0x4000, 0x1000 + 0x1000},
      {"mips without a base", DataDimension::k2DOrStacked, 2, 64, 64, 1, true, TextureFormat::k_8_8_8_8, false, false,
       1, 0, 0x1000},
      // 64 bits a row, padded to 256 bytes.
      {"1-bit texels", DataDimension::k2DOrStacked, 2, 64, 64, 1, false, TextureFormat::k_1, false, true, 0, 0x4000,
       0},
      // Capped at the end of physical memory instead of wrapping.
      {"larger than memory", DataDimension::k2DOrStacked, 511, 8192, 8192, 64, false,
       TextureFormat::k_32_32_32_32_FLOAT, false, true, 0, 0x20000000, 0},
  };
  for (const Case& c : cases) {
    const texture_util::GuestTextureLayout layout = texture_util::GetGuestTextureLayout(
        c.dimension, c.pitch, c.width, c.height, c.depth, c.tiled, c.format, c.packed, c.has_base, c.max_level);
    EXPECT_EQ(layout.base_level_bytes, c.base_bytes) << c.name;
    EXPECT_EQ(layout.mips_total_bytes, c.mips_bytes) << c.name;
  }
}

TEST(TextureLayoutTest, StoredLevelsGiveTheirPitchExtentAndOffset) {
  using xenos::DataDimension;
  using xenos::TextureFormat;
  // 8_8_8_8, 128 x 128 with every mip packed from level 4 (16 x 16): levels 1 to 3 one after the
  // other at the mip page, the tail once at the offset of level 4.
  const texture_util::GuestTextureLayout tiled = texture_util::GetGuestTextureLayout(
      DataDimension::k2DOrStacked, 4, 128, 128, 1, true, TextureFormat::k_8_8_8_8, true, true, 7);
  // 128 >> 3 = 16 is the first size that fits, so index 3 stands for the whole tail.
  EXPECT_EQ(tiled.packed_level, 3u);
  EXPECT_EQ(tiled.base.row_pitch_bytes, 128u * 4);
  EXPECT_EQ(tiled.mips[1].row_pitch_bytes, 64u * 4);
  EXPECT_EQ(tiled.mips[1].x_extent_blocks, 64u);
  EXPECT_EQ(tiled.mip_offsets_bytes[2], tiled.mips[1].level_data_extent_bytes);
  EXPECT_EQ(tiled.mip_offsets_bytes[7], tiled.mip_offsets_bytes[3]) << "levels in the tail start where it does";
  EXPECT_EQ(tiled.mips[3].x_extent_blocks, 32u);
  // The tail comes last and counts once: 0x4000 for level 1, 0x1000 for level 2 and 0x1000 for the
  // tail.
  EXPECT_EQ(tiled.mips_total_bytes, tiled.mip_offsets_bytes[3] + tiled.mips[3].level_data_extent_bytes);

  // A tail from level 0: the mips' own tail is as wide as the base, so that the offsets of the
  // small levels (level 3 of 256 x 16 sits 128 texels in) lie inside it.
  const texture_util::GuestTextureLayout wide = texture_util::GetGuestTextureLayout(
      DataDimension::k2DOrStacked, 8, 256, 16, 1, true, TextureFormat::k_8_8_8_8, true, true, 8);
  // The height of 16 puts level 0 in the tail, so mips[0] describes the mips' tail, not the base.
  EXPECT_EQ(wide.packed_level, 0u);
  EXPECT_EQ(wide.mips[0].x_extent_blocks, 256u);
  EXPECT_EQ(wide.mips[0].y_extent_blocks, 32u);
  EXPECT_EQ(wide.mips_total_bytes, 256u * 32 * 4);
  uint32_t x = 0, y = 0, z = 0;
  ASSERT_TRUE(texture_util::GetPackedMipOffset(256, 16, 1, TextureFormat::k_8_8_8_8, 3, x, y, z));
  // Level 3 is 32 texels wide and ends at 128 + 32 = 160, which a tail one tile wide would not
  // reach.
  EXPECT_LE(x + (256u >> 3), wide.mips[0].x_extent_blocks);

  // Linear tails hold whole tiles too, in 256-byte rows; linear array layers start on 4 KiB pages.
  const texture_util::GuestTextureLayout linear = texture_util::GetGuestTextureLayout(
      DataDimension::k2DOrStacked, 1, 16, 16, 3, false, TextureFormat::k_8_8_8_8, true, true, 0);
  EXPECT_EQ(linear.base.x_extent_blocks, 32u);
  EXPECT_EQ(linear.base.row_pitch_bytes, 256u);
  // 256 x 32 = 8192 bytes are already two pages, so page alignment adds nothing.
  EXPECT_EQ(linear.base.array_slice_stride_bytes, 256u * 32);
  EXPECT_EQ(linear.base_level_bytes, 3u * 256 * 32);
}

// Signs take two bits a component and the swizzle three, X lowest in both. Selectors 0 to 3 pick X
// to W, 4 is constant 0, and 5 and 7 are constant 1. 0x053 selects 3, 2, 1, 0 and so reverses the
// pairs.
TEST(TextureLayoutTest, SignsFollowTheSwizzle) {
  struct Case {
    const char* name;
    uint32_t signs, swizzle;
    uint8_t swizzled;
  } cases[] = {
      {"identity", 0b11'10'01'00, 0x688, 0b11'10'01'00},
      {"reversed", 0b11'10'01'00, 0x053, 0b00'01'10'11},  // W, Z, Y, X
      // Constants read as signed only when every read component is.
      {"signed X with constants", 0b01, 0xF60, 0x55},   // X, 0, 1, 1 (7 is 1)
      {"mixed with constants", 0b00'01, 0xB08, 0b01},   // X, Y, 0, 1 with Y unsigned
      {"constants only", 0x55, 0xB2C, 0x00},           // 0, 1, 0, 1
  };
  for (const Case& c : cases) {
    xenos::vn_gpu_texture_fetch_t fetch{};
    fetch.dword_0.signs = c.signs;
    fetch.dword_3.swizzle = c.swizzle;
    // Where X is the only component read, the constants take its 01 and the result is 0x55. An
    // unsigned Y beside it leaves the constants at 00. With constants alone there is no component
    // to follow, so the result is 0.
    EXPECT_EQ(texture_util::SwizzleSigns(fetch), c.swizzled) << c.name;
  }
  // Only the pair 01 counts as signed: Z has it here, and no component does in the next value.
  EXPECT_TRUE(texture_util::SignsAnySigned(0b10'01'11'00));
  EXPECT_FALSE(texture_util::SignsAnySigned(0b10'11'00'10));
}

}  // namespace
}  // namespace orvix::graphics
