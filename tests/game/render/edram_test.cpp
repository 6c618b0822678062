// The device layer's EDRAM tiles: tile counts, allocation from the free and shared lists, the
// render-target surfaces placed there, their release, and the screen's tiling strips.
#include "game/render/edram.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/tiling_rects.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

constexpr uint32_t kColour4 = 4;   // four bytes a pixel
constexpr uint32_t kDepth20 = 20;  // the depth buffer's
constexpr uint32_t kCode4 = 0x28280186;

uint32_t W(uint32_t base, uint32_t count, uint32_t users) { return EdramRangeEntry::Make(base, count, users).word; }

class EdramTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // reset would run on a record that may not exist.
    if (HasFatalFailure()) return;
    EdramListsReset(record_);
  }
  std::vector<uint32_t> Words(const core::ShortArray& list) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < list.count; ++i) words.push_back(At<orvix::be<uint32_t>>(list.data + 4 * i));
    return words;
  }
  std::vector<uint32_t> Free() { return Words(Record().edram_free); }
  std::vector<uint32_t> Shared() { return Words(Record().edram_shared); }
  void SetList(core::ShortArray& list, std::vector<uint32_t> words) {
    list.count = 0;
    // The push takes a console address, so the list's distance from the start of the record is
    // added to record_; that holds only for a list inside Record(). Setting the count to 0 first
    // makes the pushes replace the old entries.
    for (uint32_t w : words) ASSERT_TRUE(core::ShortArrayPushWord(reinterpret_cast<uintptr_t>(&list) -
                                                                      reinterpret_cast<uintptr_t>(&Record()) + record_,
                                                                  w));
  }
  // The sample count is not an argument here: it comes from the record's multisample_request,
  // which a test sets beforehand. On failure base becomes kNoEdramTile and count 0.
  uint8_t Alloc(uint16_t& base, uint16_t& count, uint32_t w, uint32_t h, uint8_t shared,
                uint32_t region = kEdramNoRegion, uint32_t offset = 0) {
    return EdramAlloc(record_, base, count, w, h, region, offset, kColour4, shared);
  }
  // A description of the size, as the screen target's.
  uint32_t Description(uint32_t width, uint32_t height) {
    const uint32_t d = Zeroed(sizeof(RenderTargetRecord));
    At<RenderTargetRecord>(d).mode = 1;
    At<RenderTargetRecord>(d).width = width;
    At<RenderTargetRecord>(d).height = height;
    return d;
  }
  GpuResourceRecord& Surface(uint32_t record) { return At<GpuResourceRecord>(record); }
};

// Sizes round up to whole tiles of 80 x 16 pixels: 1280 x 720 is 16 x 45 = 720 tiles, and 81 x 17
// is 2 x 2 = 4. Multisample 1 doubles the count and 2 makes it four times as large. A width of
// 0x10000 + 80 is cut to 80 and gives 1.
TEST_F(EdramTest, TileCountsFollowSizeSamplesAndPixelWidth) {
  struct Case {
    uint32_t width, height, code, multisample, tiles;
  } cases[] = {
      {1280, 720, kCode4, 0, 720}, {1280, 720, kCode4, 1, 1440}, {1280, 720, kCode4, 2, 2880},
      {640, 480, kCode4, 0, 240},  {1, 1, kCode4, 0, 1},         {1280, 720, 0x1A20015A, 0, 1440},
      {81, 17, kCode4, 0, 4},      {0x10000 + 80, 16, kCode4, 0, 1},  // sizes are 16-bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " ms " << c.multisample);
    EXPECT_EQ(EdramTileCount(c.width, c.height, c.code, c.multisample), c.tiles);
  }
}

// Two screens take 1,440 of the 2,048 tiles. The 608 left are fewer than the 720 a third needs,
// and the refusal leaves the free list as it was.
TEST_F(EdramTest, TwoScreensFitAndAThirdDoesNot) {
  uint16_t base = 0, count = 0;
  ASSERT_EQ(Alloc(base, count, 1280, 720, 0), 1);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(count, 720);
  ASSERT_EQ(Alloc(base, count, 1280, 720, 0), 1);
  EXPECT_EQ(base, 720);
  EXPECT_EQ(count, 720);
  EXPECT_EQ(Alloc(base, count, 1280, 720, 0), 0);
  EXPECT_EQ(base, kNoEdramTile);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(1440, 608, 0)});
  // Four samples need more tiles than EDRAM has.
  EdramListsReset(record_);
  Record().multisample_request = 2;
  EXPECT_EQ(Alloc(base, count, 1280, 720, 0), 0);
}

// The surfaces are 736 lines high, so each takes 16 x 46 = 736 tiles rather than 720. The depth
// range is the target's own and appears in neither list.
TEST_F(EdramTest, TheScreenTargetPutsColourAfterItsOwnDepth) {
  const uint32_t d = Description(1280, 720);
  ASSERT_EQ(RenderTargetSurfacesCreate(record_, d, kColour4, kDepth20, 0, 0, 0), 1u);
  const RenderTargetRecord& t = At<RenderTargetRecord>(d);
  ASSERT_NE(t.depth_surface, 0u);
  ASSERT_NE(t.colour_surface, 0u);
  const GpuResourceRecord& depth = Surface(t.depth_surface);
  const GpuResourceRecord& colour = Surface(t.colour_surface);
  EXPECT_EQ(depth.ref_count, 1);
  EXPECT_EQ(depth.edram_base, 0);
  EXPECT_EQ(depth.edram_count, 736);
  EXPECT_EQ(depth.edram_shared, 0);
  EXPECT_EQ(colour.edram_base, 736);
  EXPECT_EQ(colour.edram_count, 736);
  EXPECT_EQ(colour.edram_shared, 1);
  EXPECT_EQ(Shared(), std::vector<uint32_t>{W(736, 736, 1)});
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(1472, 576, 0)});
  // The library surfaces sit at those tiles, 1280 x 736.
  const auto& surface = At<orvix::console::GpuSurface>(colour.surface);
  EXPECT_EQ(surface.width, 1280u);
  EXPECT_EQ(surface.height, 736u);
  EXPECT_EQ(surface.edram_offset, 736u * kEdramTileBytes);
  EXPECT_EQ(colour.byte_size, 736u * kEdramTileBytes);

  // Released, every tile is free again in one range and the memory count is back.
  GpuResourceRelease(t.colour_surface);
  // Colour has to go first for a single range to come out, as a freed range merges with one
  // neighbour only: colour meets the free range at 1472, then depth meets the result at 736. Freed
  // first, depth would touch no free range and two entries would remain.
  GpuResourceRelease(t.depth_surface);
  EXPECT_TRUE(Shared().empty());
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(0, 2048, 0)});
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

TEST_F(EdramTest, ASharedDepthRangeGrowsToHoldTheColourToo) {
  const uint32_t d = Description(1280, 720);
  // The 1 before the last argument puts the depth range in the shared list. The colour starts at
  // 736 in that same range, which takes 736 more tiles from the free list and then counts both
  // surfaces as users.
  ASSERT_EQ(RenderTargetSurfacesCreate(record_, d, kColour4, kDepth20, 0, 1, 0), 1u);
  const RenderTargetRecord& t = At<RenderTargetRecord>(d);
  EXPECT_EQ(Surface(t.colour_surface).edram_base, 736);
  EXPECT_EQ(Shared(), std::vector<uint32_t>{W(0, 1472, 2)});
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(1472, 576, 0)});
  // The colour surface starts inside the range: its release still counts one user off.
  GpuResourceRelease(t.colour_surface);
  EXPECT_EQ(Shared(), std::vector<uint32_t>{W(0, 1472, 1)});
  GpuResourceRelease(t.depth_surface);
  EXPECT_TRUE(Shared().empty());
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(0, 2048, 0)});
}

// Depth takes 1,472 tiles first, which leaves 576, too few for the colour. The call must then undo
// the depth, so that the description holds no surface and tiles and memory count are back where
// they began.
TEST_F(EdramTest, AFailedColourAllocationGivesTheDepthBack) {
  Record().multisample_request = 1;  // 1,472 tiles each
  const uint32_t d = Description(1280, 720);
  EXPECT_EQ(RenderTargetSurfacesCreate(record_, d, kColour4, kDepth20, 0, 0, 1), 0u);
  EXPECT_EQ(At<RenderTargetRecord>(d).depth_surface, 0u);
  EXPECT_EQ(At<RenderTargetRecord>(d).colour_surface, 0u);
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(0, 2048, 0)});
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

// 127 + 1 is 128, which seven bits hold as 0; the check on kMark shows that the carry does not
// disturb that bit.
TEST_F(EdramTest, SharedRangesCountTheirUsersInSevenBits) {
  struct Case {
    uint32_t users, after;
  } cases[] = {{1, 2}, {126, 127}, {127, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    SetList(Record().edram_shared, {W(0, 720, c.users)});
    SetList(Record().edram_free, {W(720, 1328, 0)});
    uint16_t base = 0, count = 0;
    ASSERT_EQ(Alloc(base, count, 1280, 720, 1), 1);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(Shared(), std::vector<uint32_t>{W(0, 720, c.after)});
    EXPECT_NE(Shared()[0] & EdramRangeEntry::kMark, 0u);
  }
}

TEST_F(EdramTest, OnlyTheFirstLongEnoughSharedRangeIsTried) {
  // Placed 720 tiles in, the first range is too short; the second would fit but is not tried, and
  // the free range after the first cannot lengthen it past the placement.
  SetList(Record().edram_shared, {W(0, 720, 1), W(1000, 720, 1)});
  SetList(Record().edram_free, {W(1800, 248, 0), W(720, 280, 0)});
  uint16_t base = 0, count = 0;
  // The placement ends at 720 + 720 = 1440, but the first range with the 280 free tiles behind it
  // ends at 1000. Neither free range holds 720 tiles, so a fresh range cannot serve either.
  EXPECT_EQ(Alloc(base, count, 1280, 720, 1, 0, 720), 0);
  EXPECT_EQ(base, kNoEdramTile);
}

TEST_F(EdramTest, AShortFreeRangeLengthensTheSharedRangeBeforeIt) {
  SetList(Record().edram_shared, {W(0, 400, 1)});
  SetList(Record().edram_free, {W(400, 400, 0)});
  uint16_t base = 0, count = 0;
  EXPECT_EQ(Alloc(base, count, 1280, 720, 1, 0, 400), 0);  // placed past its end: no
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(400, 400, 0)});
  // At offset 0 the shared range lacks 720 - 400 = 320 tiles. They come off the front of the free
  // range, which keeps 80 from tile 720 on.
  ASSERT_EQ(Alloc(base, count, 1280, 720, 1), 1);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(count, 720);
  EXPECT_EQ(Shared(), std::vector<uint32_t>{W(0, 720, 2)});
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(720, 80, 0)});
}

TEST_F(EdramTest, AFreedRangeMergesIntoTheFirstNeighbourOnly) {
  SetList(Record().edram_free, {W(0, 100, 0), W(200, 100, 0)});
  // The freed tiles 100 to 199 touch both entries. The first one grows to 200 tiles and the second
  // stays separate, although the two now adjoin.
  EXPECT_EQ(EdramRangeFree(record_, 100, 100), 1u);
  EXPECT_EQ(Free(), (std::vector<uint32_t>{W(0, 200, 0), W(200, 100, 0)}));
  SetList(Record().edram_free, {W(500, 100, 0)});
  EXPECT_EQ(EdramRangeFree(record_, 400, 100), 1u);
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(400, 200, 0)});
  // EdramRangeFree only merges: with no neighbour it returns 0 and leaves the adding of a new
  // entry to EdramRelease.
  EXPECT_EQ(EdramRangeFree(record_, 0, 100), 0u);
  EdramRelease(record_, 0, 100, 0);  // adjoins nothing: a new entry
  EXPECT_EQ(Free(), (std::vector<uint32_t>{W(400, 200, 0), W(0, 100, 0)}));
}

TEST_F(EdramTest, ASharedRangeReturnsWhenItsLastUserLeaves) {
  SetList(Record().edram_free, {W(1000, 1048, 0)});
  // Tile 100 is the first one past the range at 0, so the release must pass over that entry and
  // take the second. The third entry shows that the order survives a removal.
  SetList(Record().edram_shared, {W(0, 100, 0 + 1), W(100, 900, 2), W(5, 1, 1)});
  EdramRelease(record_, 100, 900, 1);
  EXPECT_EQ(Shared(), (std::vector<uint32_t>{W(0, 100, 1), W(100, 900, 1), W(5, 1, 1)}));
  EdramRelease(record_, 100, 900, 1);
  EXPECT_EQ(Shared(), (std::vector<uint32_t>{W(0, 100, 1), W(5, 1, 1)}));  // in their order
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(100, 1948, 0)});
  EdramRelease(record_, 3000, 1, 1);  // no such range: nothing
  EXPECT_EQ(Shared().size(), 2u);
}

TEST_F(EdramTest, SurfaceRecordReleasesDropOneReferenceEach) {
  const uint32_t d = Description(640, 480);
  ASSERT_EQ(RenderTargetSurfacesCreate(record_, d, kColour4, 0, 0, 0, 0), 1u);
  const uint32_t colour = At<RenderTargetRecord>(d).colour_surface;
  EXPECT_EQ(At<RenderTargetRecord>(d).depth_surface, 0u);
  // The screen target and a saved target hold it.
  Surface(colour).ref_count = 2;
  const uint32_t live = orvix::console::GpuLiveResourceCount();
  GpuResourceRelease(colour);
  EXPECT_EQ(Surface(colour).ref_count, 1);
  EXPECT_EQ(Shared(), std::vector<uint32_t>{W(0, 240, 1)});
  GpuResourceRelease(colour);
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live - 1);
  EXPECT_TRUE(Shared().empty());
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(0, 2048, 0)});
  EXPECT_EQ(*g_gpu_memory_count, 0u);

  // At count 0 a release wraps the count and frees nothing; a record without a surface is freed
  // without touching EDRAM or the count.
  const uint32_t held = SurfaceRecordCreate(0xDEAD0000, 0);
  ASSERT_NE(held, 0u);
  GpuResourceRelease(held);
  EXPECT_EQ(Surface(held).ref_count, 0xFFFF);
  Surface(held).ref_count = 1;
  // The made-up surface address must be gone before the count reaches 0, since the last release
  // also frees the surface the record names.
  Surface(held).surface = 0;
  GpuResourceRelease(held);
  EXPECT_EQ(Free(), std::vector<uint32_t>{W(0, 2048, 0)});
  EXPECT_EQ(SurfaceRecordCreate(0, 100), 0u);
}

TEST_F(EdramTest, TheScreenIsDrawnInStripsOf2048Tiles) {
  // The same record serves all cases without being cleared, so each call must write its own strip
  // count, down to 0 in the last.
  const uint32_t rec = Zeroed(sizeof(TilingRecord));
  struct Strip {
    uint32_t left, right;
  };
  struct Case {
    const char* name;
    uint32_t width, height, colour, depth, multisample, widest;
    std::vector<Strip> strips;
  } cases[] = {
      {"four samples: three strips", 1280, 720, kColour4, kDepth20, 2, 448, {{0, 448}, {448, 896}, {896, 1280}}},
      {"2,048 tiles: one strip", 1280, 1024, kColour4, kDepth20, 0, 1280, {{0, 1280}}},
      {"2,049 tiles: two", 240, 10928, kColour4, 0, 0, 128, {{0, 128}, {128, 240}}},
      {"too narrow: empty strips", 64, 65520, kColour4, kDepth20, 0, 64, {{0, 64}, {64, 64}, {64, 64}, {64, 64}}},
      {"more strips than the record holds", 8000, 8000, kColour4, kDepth20, 2, 0, {}},
  };
  // The expected strips are the tiles of colour and depth over 2,048, rounded up, each as wide as
  // the screen over that count, rounded up to a multiple of 64. Four samples: 5,760 tiles make 3
  // strips, 1280 / 3 = 426.7 becomes 448, and the last stops at 1280. For 64 x 65520, 8,190 tiles
  // make 4 strips and 16 becomes 64, so the first covers the whole width.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TilingRectsCompute(rec, c.width, c.height, c.colour, c.depth, c.multisample), c.widest);
    const TilingRecord& r = At<TilingRecord>(rec);
    ASSERT_EQ(r.strip_count, c.strips.size());
    for (size_t i = 0; i < c.strips.size(); ++i) {
      EXPECT_EQ(r.strips[i].left, c.strips[i].left);
      EXPECT_EQ(r.strips[i].right, c.strips[i].right);
      EXPECT_EQ(r.strips[i].top, 0u);
      EXPECT_EQ(r.strips[i].bottom, c.height);
    }
  }
  At<TilingRecord>(rec).strip_count = 9;
  // With neither format given the call returns 0 before it writes, unlike the case of too many
  // strips, which sets the count to 0.
  EXPECT_EQ(TilingRectsCompute(rec, 1280, 720, 0, 0, 0), 0u);
  EXPECT_EQ(At<TilingRecord>(rec).strip_count, 9);  // untouched
}

}  // namespace
}  // namespace tarn::render
