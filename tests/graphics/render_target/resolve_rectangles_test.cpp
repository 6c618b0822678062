// Resolve areas cut into the render targets that hold them, resolve clears on the host path, host
// depth store dispatches and the interlock back end's colour bounds and keep masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "tests/graphics/render_target/render_target_test_cache.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::test {
namespace {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
using xenos::MsaaSamples;
using DumpRectangle = RenderTargetCache::ResolveCopyDumpRectangle;
using Dispatch = RenderTargetCache::ResolveCopyDispatch;

// Checks how a render-target cache turns resolve areas into per-owner rectangles and dispatches,
// how resolve clears claim tiles and collect transfers, and what constants and masks it computes
// for host depth stores and interlock colour writes. Tests first lay out EDRAM by claiming tile
// ranges, then query the cache and compare with results worked out by hand. Later claims take
// tiles from earlier ones, so the order of claims within a test decides the layout.
class ResolveRectanglesTest : public orvix::test::GuestMemoryTest {
 protected:
  // The base set-up has to come first, since the cache is built on the fixture's memory.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    regs_ = std::make_unique<RegisterFile>();
    cache_ = std::make_unique<TestRenderTargetCache>(*regs_, memory());
  }
  void TearDown() override { cache_.reset(); }

  // Creates the target before claiming. A claim alone records only the key, and tiles whose key
  // has no target give no rectangle in a dump.
  RenderTargetCache::RenderTarget* Own(RenderTargetKey key, uint32_t first, uint32_t count) {
    RenderTargetCache::RenderTarget* target = cache_->Target(key);
    cache_->ChangeOwnership(key, first, count, nullptr, nullptr);
    return target;
  }
  std::vector<DumpRectangle> Dump(uint32_t base, uint32_t row_length, uint32_t rows, uint32_t pitch) {
    // The vector starts with a junk entry, so a call that appended without clearing would fail
    // each comparison.
    std::vector<DumpRectangle> out{{nullptr, 9, 9, 9, 9}};  // emptied first
    cache_->GetResolveCopyRectanglesToDump(base, row_length, rows, pitch, out);
    return out;
  }

  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<TestRenderTargetCache> cache_;
};

TEST_F(ResolveRectanglesTest, AreasAreCutByOwnerAndRow) {
  // A rectangle reads as target, first row, row count, first column in the first row and end
  // column in the last row. Rows between those two span the full row length.
  auto* a = Own(ColorKey(0), 0, 1000);
  // 3 rows of 10 tiles at pitch 16 inside one target's range.
  EXPECT_EQ(Dump(100, 10, 3, 16), (std::vector<DumpRectangle>{{a, 0, 3, 0, 10}}));
  // Ownership changes 25 tiles into the area.
  auto* b = Own(ColorKey(125, 8), 0, 100);
  // B owns [125, 225). The area's row 1 starts at tile 116, so the change falls at column 9: A
  // ends there in its second row, and B runs from there to column 10 of row 2.
  EXPECT_EQ(Dump(100, 10, 3, 16), (std::vector<DumpRectangle>{{a, 0, 2, 0, 9}, {b, 1, 2, 9, 10}}));
  // A change between two rows starts the next owner on the next row.
  auto* c = Own(ColorKey(112, 4), 0, 100);
  // C takes [112, 212). Row 0 of the area ends at 110 and row 1 starts at 116, so the change lies
  // in the unused tiles between them. A's end is clipped to column 10 and C's start moves up to
  // column 0 of row 1.
  EXPECT_EQ(Dump(100, 10, 3, 16), (std::vector<DumpRectangle>{{a, 0, 1, 0, 10}, {c, 1, 2, 0, 10}}));
}

TEST_F(ResolveRectanglesTest, EmptyAreasAndUnownedTilesGiveNothing) {
  EXPECT_TRUE(Dump(100, 10, 3, 16).empty());  // nobody owns anything
  Own(ColorKey(0), 0, 100);
  EXPECT_TRUE(Dump(200, 10, 3, 16).empty());
  EXPECT_TRUE(Dump(0, 10, 0, 16).empty());
  EXPECT_TRUE(Dump(0, 0, 3, 16).empty());
  EXPECT_TRUE(Dump(0, 10, 3, 0).empty());  // a row is at most a pitch long
  // Tiles of a target that does not exist split the run around them and give nothing.
  auto* a = cache_->Target(ColorKey(0));
  // Claims [20, 24) for a key whose target is never created.
  cache_->ChangeOwnership(ColorKey(20, 1), 0, 4, nullptr, nullptr);
  // The first run ends at tile 20, which is row 1, column 4. The second starts at tile 24, which
  // is row 1, column 8, and ends with the area at tile 32.
  EXPECT_EQ(Dump(0, 16, 2, 16), (std::vector<DumpRectangle>{{a, 0, 2, 0, 4}, {a, 1, 1, 8, 16}}));
}

TEST_F(ResolveRectanglesTest, WrappedAreasContinueTheRowNumbers) {
  auto* a = Own(ColorKey(0), 0, 2048);
  // Base 2040: [2040, 2048) and then [0, 18) as rows 0 and 1 of the area.
  EXPECT_EQ(Dump(2040, 10, 2, 16), (std::vector<DumpRectangle>{{a, 0, 1, 0, 8}, {a, 0, 2, 8, 10}}));
  // An area longer than EDRAM reads every tile once.
  const std::vector<DumpRectangle> all = Dump(1000, 100, 30, 100);
  ASSERT_EQ(all.size(), 2u);
  // The 3000 tiles asked for are limited to 2048. The part up to the end of EDRAM is [1000, 2048),
  // 1048 tiles, or ten rows of 100 and 48 tiles of an eleventh.
  EXPECT_EQ(all[0], (DumpRectangle{a, 0, 11, 0, 48}));
  // The wrapped part [0, 1000) goes on at offset 1048, in row 10 at column 48, and stops at offset
  // 2048, in row 20 at column 48. That touches 11 rows, and row 10 is shared with the first part.
  EXPECT_EQ(all[1], (DumpRectangle{a, 10, 11, 48, 48}));
}

TEST_F(ResolveRectanglesTest, DispatchesCoverPartialAndWholeRows) {
  Own(ColorKey(0), 0, 1000);
  Own(ColorKey(125, 8), 0, 100);
  std::vector<DumpRectangle> rectangles;
  std::vector<Dispatch> dispatches{{7, 7, 7, 7}};
  cache_->GetResolveCopyDispatchesToDump(100, 10, 3, 16, rectangles, dispatches);
  ASSERT_EQ(rectangles.size(), 2u);
  // A dispatch reads as rectangle index, tile offset from the area's start, width and height in
  // tiles. Offsets count whole pitches: row 1 starts at 16, B's first tile is at 16 + 9 = 25, and
  // row 2 starts at 32. Partial rows can't be joined with full ones, so each gets its own
  // dispatch.
  EXPECT_EQ(dispatches, (std::vector<Dispatch>{{0, 0, 10, 1}, {0, 16, 9, 1}, {1, 25, 1, 1}, {1, 32, 10, 1}}));
  // One row: one dispatch.
  cache_->GetResolveCopyDispatchesToDump(103, 5, 1, 16, rectangles, dispatches);
  EXPECT_EQ(dispatches, (std::vector<Dispatch>{{0, 0, 5, 1}}));
  // Whole rows: one dispatch of them all.
  cache_->GetResolveCopyDispatchesToDump(300, 16, 4, 16, rectangles, dispatches);
  EXPECT_EQ(dispatches, (std::vector<Dispatch>{{0, 0, 16, 4}}));
}

// A resolve clear of a rectangle at the drawn bases, 1x and 16 tiles of pitch unless set.
draw_util::ResolveInfo ClearInfo(bool depth, bool color, uint32_t width, uint32_t height, uint32_t depth_base = 0,
                                 uint32_t color_base = 0, uint32_t pitch_tiles = 16,
                                 ColorRenderTargetFormat color_format = ColorRenderTargetFormat::k_8_8_8_8) {
  draw_util::ResolveInfo info{};
  info.rb_copy_control.value = 0;
  info.rb_copy_control.depth_clear_enable = depth;
  info.rb_copy_control.color_clear_enable = color;
  info.depth_edram_info.value = 0;
  info.color_edram_info.value = 0;
  // The depth fields stay zero without a depth clear, while the colour fields are filled in either
  // way. For colour, only the enable bit tells whether a clear is wanted.
  if (depth) {
    info.depth_edram_info.pitch_tiles = pitch_tiles;
    info.depth_edram_info.is_depth = true;
    info.depth_edram_info.base_tiles = depth_base;
    info.depth_edram_info.format = uint32_t(DepthRenderTargetFormat::kD24FS8);
    // The original base equals the resolve base here, so the cleared rectangle starts at pixel (0,
    // 0). A test that wants an offset changes base_tiles afterwards.
    info.depth_original_base = depth_base;
  }
  const bool is_64bpp = xenos::IsColorRenderTargetFormat64bpp(color_format);
  // This pitch counts tiles of EDRAM, and a 64-bit row takes twice as many: 16 becomes 32. The
  // target's key keeps 16.
  info.color_edram_info.pitch_tiles = pitch_tiles << (is_64bpp ? 1 : 0);
  info.color_edram_info.base_tiles = color_base;
  info.color_edram_info.format = uint32_t(color_format);
  info.color_edram_info.format_is_64bpp = is_64bpp;
  info.color_original_base = color_base;
  info.coordinate_info.value = 0;
  // Sizes are stored in units of 8 pixels, so a width or height that isn't a multiple of 8 is
  // rounded down.
  info.coordinate_info.width_div_8 = width / 8;
  info.height_div_8 = height / 8;
  return info;
}

// A key of 0 means that no target took part, either because the clear was refused or because that
// half had no target.
struct ClearResult {
  bool cleared = false;
  Rectangle rectangle{};
  uint32_t depth_key = 0, color_key = 0;
  std::vector<Transfer> depth_transfers, color_transfers;
};

ClearResult Clear(TestRenderTargetCache& cache, const draw_util::ResolveInfo& info) {
  ClearResult result;
  RenderTargetCache::RenderTarget* depth = nullptr;
  RenderTargetCache::RenderTarget* color = nullptr;
  result.cleared = cache.PrepareHostRenderTargetsResolveClear(info, result.rectangle, depth, result.depth_transfers,
                                                              color, result.color_transfers);
  if (result.cleared) {
    result.depth_key = depth ? depth->key().key : 0;
    result.color_key = color ? color->key().key : 0;
  }
  return result;
}

TEST_F(ResolveRectanglesTest, ResolveClearsClaimTheirTiles) {
  const RenderTargetKey depth = DepthKey(0, DepthRenderTargetFormat::kD24FS8);
  const ClearResult result = Clear(*cache_, ClearInfo(true, false, 1280, 720));
  ASSERT_TRUE(result.cleared);
  EXPECT_EQ(result.rectangle, (Rectangle{0, 0, 1280, 720}));
  EXPECT_EQ(result.depth_key, depth.key);
  EXPECT_EQ(result.color_key, 0u);
  // At 1x a tile is 80x16 pixels, so 1280x720 takes 45 rows of 16 tiles, 720 in all. The float24
  // depth target is also recorded as the last float24 owner, and there is no unorm24 one.
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 720, depth.key, 0, depth.key}));

  // A colour clear over a part of the depth target's tiles needs no transfer where it clears.
  const RenderTargetKey color = ColorKey(0);
  // The depth target already owns these tiles, so the claim has contents to take over below the
  // cleared rows.
  const ClearResult color_result = Clear(*cache_, ClearInfo(false, true, 1280, 360));
  ASSERT_TRUE(color_result.cleared);
  EXPECT_EQ(color_result.color_key, color.key);
  // 23 tile rows reach 368 pixels: the last 8 rows of them come from depth.
  ASSERT_EQ(color_result.color_transfers.size(), 1u);
  EXPECT_EQ(color_result.color_transfers[0].first_tile, 0u);
  // The transfer names the whole claimed range. The cleared rectangle limits the pixels copied,
  // and would remove the transfer only if it left none.
  EXPECT_EQ(color_result.color_transfers[0].end_tile, 368u);
  EXPECT_EQ(color_result.color_transfers[0].source->key().key, depth.key);
}

TEST_F(ResolveRectanglesTest, ResolveClearRectanglesFollowTheOffsets) {
  // The resolve area starts 20 tiles (one row and 4 tiles) after the drawn base, 16 pixels further right.
  draw_util::ResolveInfo info = ClearInfo(true, false, 160, 16, 100);
  info.depth_edram_info.base_tiles = 120;
  info.coordinate_info.edram_offset_x_div_8 = 2;
  info.coordinate_info.edram_offset_y_div_8 = 1;
  const ClearResult result = Clear(*cache_, info);
  ASSERT_TRUE(result.cleared);
  // 120 - 100 = 20 tiles is one row and 4 tiles, or (320, 16) in pixels. The offsets add 16 and 8
  // pixels, which gives (336, 24).
  EXPECT_EQ(result.rectangle, (Rectangle{336, 24, 160, 16}));
  // Tiles of rows 1 and 2, columns 4 to 6, relative to base 100.
  EXPECT_EQ(Ranges(*cache_)[1].start, 120u);
  // The area ends at pixel (496, 40), inside column 6 and row 2. The claim is a single run from
  // 100 + 16 + 4 = 120 to 100 + 32 + 7 = 139, so it also takes the tiles between the two row
  // parts.
  EXPECT_EQ(Ranges(*cache_)[1].end, 139u);
}

TEST_F(ResolveRectanglesTest, DepthAndColourClearsStayApart) {
  struct Case {
    const char* name;
    uint32_t depth_base, color_base;
    ColorRenderTargetFormat format;
    bool cleared;
    uint32_t depth_end, color_start, color_end;  // absolute claimed tiles, 0 for none
  } cases[] = {
      {"same first tile", 0, 0, ColorRenderTargetFormat::k_8_8_8_8, false, 0, 0, 0},
      {"colour after depth", 0, 300, ColorRenderTargetFormat::k_8_8_8_8, true, 300, 300, 1020},
      {"depth after colour", 400, 0, ColorRenderTargetFormat::k_8_8_8_8, true, 1120, 0, 400},
      // 64 bits per sample: the pitch is halved and the tiles doubled.
      {"64-bit colour", 0, 1000, ColorRenderTargetFormat::k_16_16_16_16, true, 720, 1000, 2048},
  };
  // Each clear asks for 720 tiles, or 1440 with 64-bit colour, and a claim that would run into the
  // other target's first tile is cut there. Depth at 0 thus ends at 300 when colour starts at 300.
  // The 64-bit claim from 1000 would reach 2440, but stops at 2048, where it would wrap onto
  // depth's tile 0.
  for (const Case& c : cases) {
    // A new cache for each case, so that no ownership carries over from the one before.
    TestRenderTargetCache cache(*regs_, memory());
    const ClearResult result =
        Clear(cache, ClearInfo(true, true, 1280, 720, c.depth_base, c.color_base, 16, c.format));
    EXPECT_EQ(result.cleared, c.cleared) << c.name;
    if (!c.cleared) {
      // With a shared first tile neither target can have any tiles, and the refusal must come
      // before any claim.
      EXPECT_EQ(Ranges(cache), (std::vector<Range>{{0, 2048, 0, 0, 0}})) << c.name;
      continue;
    }
    const RenderTargetKey depth = DepthKey(c.depth_base, DepthRenderTargetFormat::kD24FS8);
    const RenderTargetKey color = ColorKey(c.color_base, 16, uint32_t(c.format));
    EXPECT_EQ(result.depth_key, depth.key) << c.name;
    EXPECT_EQ(result.color_key, color.key) << c.name;
    for (const auto& [start, range] : cache.ownership_ranges()) {
      const bool in_depth = start >= c.depth_base && start < c.depth_end;
      const bool in_color = start >= c.color_start && start < c.color_end;
      const uint32_t expected = in_depth ? depth.key : in_color ? color.key : 0;
      EXPECT_EQ(range.owner.key, expected) << c.name << " at " << start;
    }
  }
}

TEST_F(ResolveRectanglesTest, ResolveClearsThatCannotBeDone) {
  orvix::test::LogCapture log;
  EXPECT_FALSE(Clear(*cache_, ClearInfo(false, false, 1280, 720)).cleared);  // nothing to clear
  // A pitch of zero tiles, and then a width of zero, leave no area to clear.
  EXPECT_FALSE(Clear(*cache_, ClearInfo(true, false, 1280, 720, 0, 0, 0)).cleared);
  EXPECT_FALSE(Clear(*cache_, ClearInfo(true, false, 0, 720)).cleared);
  // 104 tiles of 80 pixels are 8320 pixels, over the guest's 8192.
  EXPECT_FALSE(Clear(*cache_, ClearInfo(true, false, 1280, 720, 0, 0, 104)).cleared);
  // The colour clear of a depth copy clears nothing.
  draw_util::ResolveInfo depth_copy = ClearInfo(false, true, 1280, 720);
  depth_copy.rb_copy_control.copy_src_select = xenos::kCopySourceDepth;
  EXPECT_FALSE(Clear(*cache_, depth_copy).cleared);
  // Narrower than the 16 * 80 = 1280 pixels that the surface needs, so the same clear now fails on
  // the host's limit.
  cache_->max_width = 1200;
  EXPECT_FALSE(Clear(*cache_, ClearInfo(true, false, 1280, 720)).cleared);
  const std::vector<std::string> lines = log.lines();
  auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Surface pitch in 80-sample groups 104 at 1x MSAA larger than the maximum texture width 8192 "
                     "specified by the guest in a resolve"));
  EXPECT_TRUE(logged("Surface pitch aligned to EDRAM tiles and resolution-scaled 1280 larger than the maximum host "
                     "render target width 1200 in a resolve"));
  // None of the refused clears may have claimed a tile.
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
  // 4x allows twice the tiles; a target that cannot be made drops its half of the clear.
  cache_->max_width = 16384;
  // At 4x a tile is 40 pixels wide, so the limit is 16384 / 80 = 204.8 tiles. That is rounded up,
  // and 205 still passes.
  draw_util::ResolveInfo wide = ClearInfo(true, true, 1280, 720, 0, 1000, 205);
  wide.depth_edram_info.msaa_samples = MsaaSamples::k4X;
  wide.color_edram_info.msaa_samples = MsaaSamples::k4X;
  // The key must match the requested one in every field, including format 1 for kD24FS8, or the
  // creation would succeed.
  cache_->failing_keys.insert(MakeKey(0, 205, MsaaSamples::k4X, true, 1).key);
  const ClearResult result = Clear(*cache_, wide);
  // The clear still succeeds because the colour target could be made. The caller has to check each
  // target for null.
  EXPECT_TRUE(result.cleared);
  EXPECT_EQ(result.depth_key, 0u);
  EXPECT_EQ(result.color_key, MakeKey(1000, 205, MsaaSamples::k4X, false, 0).key);
}

TEST_F(ResolveRectanglesTest, HostDepthStoresRunEightByEightGroups) {
  struct Case {
    Rectangle rectangle;
    MsaaSamples msaa;
    uint32_t scale;
    uint32_t constant, groups_x, groups_y;
  } cases[] = {
      {{0, 0, 1280, 720}, MsaaSamples::k1X, 1, (159u << 20), 20, 90},
      {{8, 16, 64, 8}, MsaaSamples::k4X, 1, 1 | (2 << 10) | (7u << 20), 2, 2},
      {{0, 0, 72, 8}, MsaaSamples::k2X, 2, (8u << 20), 3, 4},
  };
  // The constant holds x / 8, y / 8 from bit 10 and width / 8 - 1 from bit 20, in pixels before
  // MSAA and resolution scaling. Group counts do include both, with a group covering 64 samples
  // across and 8 down, rounded up. For 72x8 at 2x MSAA and scale 2 that is 144 / 64, so 3 groups,
  // by 8 * 2 * 2 / 8 = 4.
  for (const Case& c : cases) {
    TestRenderTargetCache cache(*regs_, memory(), c.scale, c.scale);
    RenderTargetCache::HostDepthStoreRectangleConstant constant;
    uint32_t groups_x = 0, groups_y = 0;
    cache.GetHostDepthStoreRectangleInfo(c.rectangle, c.msaa, constant, groups_x, groups_y);
    EXPECT_EQ(constant.constant, c.constant);
    EXPECT_EQ(groups_x, c.groups_x);
    EXPECT_EQ(groups_y, c.groups_y);
  }
}

TEST(PSIColorFormatInfo, BoundsAndKeepMasksPerFormat) {
  using F = ColorRenderTargetFormat;
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  const float nan = std::bit_cast<float>(0x7FC00000u);
  // Write mask bits 0 to 3 are red, green, blue and alpha, and a set keep bit marks a stored bit
  // that must survive the write. Writing green and alpha of a 2_10_10_10 format keeps red's bits 0
  // to 9 and blue's bits 20 to 29: 0x3FF003FF. The high mask covers the second 32 bits of 64-bit
  // formats. For 32-bit ones it is 0 when a stored channel is written and all ones when none is.
  struct Case {
    F format;
    uint32_t write_mask;
    float rgb_low, alpha_low, rgb_high, alpha_high;
    uint32_t keep_low, keep_high;
  } cases[] = {
      {F::k_16_16, 0b1100, -32.0f, -32.0f, 32.0f, 32.0f, kAll, kAll},  // neither channel written
      {F::k_16_16, 0b0001, -32.0f, -32.0f, 32.0f, 32.0f, 0xFFFF0000, 0},
      {F::k_8_8_8_8_GAMMA, 0b0111, 0.0f, 0.0f, 1.0f, 1.0f, 0xFF000000, 0},
      {F::k_8_8_8_8, 0, 0.0f, 0.0f, 1.0f, 1.0f, kAll, kAll},
      {F::k_2_10_10_10_AS_10_10_10_10, 0b1010, 0.0f, 0.0f, 1.0f, 1.0f, 0x3FF003FF, 0},
      {F::k_2_10_10_10_FLOAT, 0b0111, 0.0f, 0.0f, 31.875f, 1.0f, 0xC0000000, 0},
      {F::k_16_16_16_16, 0b0011, -32.0f, -32.0f, 32.0f, 32.0f, 0, kAll},
      {F::k_16_16_16_16_FLOAT, 0b1001, -65504.0f, -65504.0f, 65504.0f, 65504.0f, 0xFFFF0000, 0xFFFF},
      {F::k_16_16_FLOAT, 0b0010, -65504.0f, -65504.0f, 65504.0f, 65504.0f, 0xFFFF, 0},
      {F::k_32_FLOAT, 0b1110, nan, nan, nan, nan, kAll, kAll},
      {F::k_32_FLOAT, 0b0001, nan, nan, nan, nan, 0, 0},
      {F::k_32_32_FLOAT, 0b0001, nan, nan, nan, nan, 0, kAll},
      {F::k_32_32_FLOAT, 0b1100, nan, nan, nan, nan, kAll, kAll},
  };
  for (const Case& c : cases) {
    // The starting values differ from every expected result, so an output that is never set shows
    // up as a mismatch.
    float rgb_low = 7, alpha_low = 7, rgb_high = 7, alpha_high = 7;
    uint32_t keep_low = 7, keep_high = 7;
    RenderTargetCache::GetPSIColorFormatInfo(c.format, c.write_mask, rgb_low, alpha_low, rgb_high, alpha_high,
                                             keep_low, keep_high);
    const std::string name = std::string(xenos::GetColorRenderTargetFormatName(c.format)) + " mask " +
                             std::to_string(c.write_mask);
    // Compares bit patterns because the 32-bit float formats expect NaN bounds, and NaN never
    // equals itself.
    auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    EXPECT_TRUE(same(rgb_low, c.rgb_low) && same(alpha_low, c.alpha_low) && same(rgb_high, c.rgb_high) &&
                same(alpha_high, c.alpha_high))
        << name;
    EXPECT_EQ(keep_low, c.keep_low) << name;
    EXPECT_EQ(keep_high, c.keep_high) << name;
  }
  // A number that names no format keeps everything and leaves the bounds alone.
  float rgb_low = 7, alpha_low = 7, rgb_high = 7, alpha_high = 7;
  // The masks start at 0 here, so all ones can only come from the call.
  uint32_t keep_low = 0, keep_high = 0;
  RenderTargetCache::GetPSIColorFormatInfo(F(9), 0xF, rgb_low, alpha_low, rgb_high, alpha_high, keep_low, keep_high);
  EXPECT_EQ(keep_low, kAll);
  EXPECT_EQ(keep_high, kAll);
  EXPECT_EQ(rgb_low, 7.0f);
}

}  // namespace
}  // namespace orvix::graphics::test
