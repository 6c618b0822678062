// Tiled render textures and render-texture resolves: the EDRAM sizes of a tiling mode, the tiled
// set-up and its rebuild when the mode changes, the binding of a tiled pass, the ends of a pass,
// quarter resolves and viewport coordinates.
#include "game/render/resources/tiled_render_texture.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/render/device_record.h"
#include "game/render/engine_services.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_system.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/render/query_boxes.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;

// The fixture clears the current and the requested tiling mode before each test, so a test starts
// in mode 0 whatever ran before it. Records are built in guest memory by the helpers and handled
// by address, as the functions under test take them.
class TiledRenderTextureTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    *g_tiling_mode = 0;
    *g_requested_tiling_mode = 0;
  }
  // A zeroed 76-byte record with its description, as the set-up finds one.
  uint32_t TiledRecord() {
    // The block has the size of the larger tiled record, but its start is also read as a plain
    // `TextureRecord`. The reference count stays 0 here, so a test has to set it before it
    // releases or drops the record.
    const uint32_t record = Zeroed(sizeof(TiledRenderTexture));
    At<TextureRecord>(record).render_target = Zeroed(sizeof(RenderTargetRecord));
    return record;
  }
  // `HeapSummary` writes to a guest address, so the summary lives in a guest stack frame. The
  // value is read while that frame is still open. Tests take it before and after their work to see
  // whether every heap block came back.
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<core::HeapSummaryRecord>();
    core::HeapSummary(summary.address());
    return summary->used_bytes;
  }
  TiledRenderTexture& T(uint32_t record) { return At<TiledRenderTexture>(record); }
  const console::GpuSurface& Surface(uint32_t surface) { return At<console::GpuSurface>(surface); }
  // Builds a tiling table entry whose `tile_count` follows from the list: two rectangles give 2,
  // an empty list gives 0. Rectangles are left, top, right, bottom, and unused slots stay zero.
  uint32_t Entry(std::initializer_list<TileRect> tiles) {
    const uint32_t entry = Zeroed(sizeof(TilingTableEntry));
    TilingTableEntry& e = At<TilingTableEntry>(entry);
    uint32_t i = 0;
    for (const TileRect& r : tiles) e.tiles[i++] = r;
    e.tile_count = i;
    return entry;
  }
};

TEST_F(TiledRenderTextureTest, TheLargestTileSetsTheEdramSurfacesBySampleCount) {
  struct Case {
    const char* name;
    std::initializer_list<TileRect> tiles;
    uint32_t max_width, max_height;
    // Each expected size is a multiple of 32. The odd tile measures 1220 - 10 = 1210 by 320 - 20 =
    // 300. It needs 1280 by 320 for types 0 and 1, but only 1248 by 320 for type 2. Type 3 gives 0
    // by 0 for any of these tiles.
    uint32_t sizes[4][2];  // multisample types 0 to 3
  } cases[] = {
      {"two strips", {{0, 0, 1280, 368}, {0, 368, 1280, 720}}, 1280, 368,
       {{1280, 384}, {1280, 384}, {1280, 384}, {0, 0}}},
      {"an odd tile", {{10, 20, 1220, 320}}, 1210, 300, {{1280, 320}, {1280, 320}, {1248, 320}, {0, 0}}},
      {"no tiles", {}, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start value 7 appears in no expected result, so the entry without tiles passes only if
    // both maxima are really written as 0.
    uint32_t max[2] = {7, 7};
    TileRectsMaxSize(Entry(c.tiles), max);
    EXPECT_EQ(max[0], c.max_width);
    EXPECT_EQ(max[1], c.max_height);
    for (uint32_t type = 0; type < 4; ++type) {
      // Starting at 1 serves the same end: the zero sizes of type 3 must be written, not left
      // over.
      uint32_t width = 1, height = 1;
      TiledSurfaceSize(type, max, width, height);
      EXPECT_EQ(width, c.sizes[type][0]) << "type " << type;
      EXPECT_EQ(height, c.sizes[type][1]) << "type " << type;
    }
  }
}

TEST_F(TiledRenderTextureTest, TheSetUpMakesTheModesTextureSurfacesAndExtraTexture) {
  struct Case {
    uint8_t mode;
    // The surfaces are sized for a tile and not for the whole picture. Mode 0 needs a height of
    // 736 for the 720 lines, mode 1 needs 384 and mode 2 needs 256, with the multisample type
    // rising alongside.
    uint32_t surface_width, surface_height, multisample;
  } cases[] = {{0, 1280, 736, 0}, {1, 1280, 384, 1}, {2, 1280, 256, 2}};
  {
    // The heap's first growth is not the test's to count.
    const uint32_t warm = TiledRecord();
    TiledRenderTextureSetup(warm, 0, 0, 5, 20, 0, 0);
    // The set-up does not touch the count, which is still 0 from the zeroed record. It has to be 1
    // for the next release to be the last one.
    At<TextureRecord>(warm).ref_count = 1;
    TextureRecordRelease(warm);
  }
  // The three figures are taken after the warm-up and compared once after the loop, so a leak in
  // any of the three modes shows.
  const uint32_t used = UsedBytes();
  const uint32_t gpu_memory = *g_gpu_memory_count;
  const uint32_t live = console::GpuLiveResourceCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    *g_tiling_mode = c.mode;
    const uint32_t record = TiledRecord();
    // A count of 3 can be told apart from a set-up that writes 0 or 1 of its own.
    At<TextureRecord>(record).ref_count = 3;
    // The size 64 by 64 is passed on purpose: the checks below expect 1280 by 720, so the
    // arguments do not decide the size of a tiled texture. The final 9 comes back in `setup_byte`.
    TiledRenderTextureSetup(record, 64, 64, 5, 20, 0, 9);
    const TiledRenderTexture& t = T(record);
    EXPECT_EQ(t.base.flags, TextureFlags::kTiled | TextureFlags::kRenderTexture);
    EXPECT_EQ(t.base.ref_count, 3) << "the holders' count stays";
    EXPECT_EQ(t.base.width, 1280);
    EXPECT_EQ(t.base.height, 720);
    EXPECT_EQ(t.base.requested_width, 1280);
    EXPECT_NE(t.base.texture, 0u);
    EXPECT_EQ(t.tiling_mode, c.mode);
    EXPECT_EQ(t.colour_format, 5u);
    EXPECT_EQ(t.depth_format, 20u);
    EXPECT_EQ(t.base.depth_format, 20);
    EXPECT_EQ(t.set_up, 1);
    EXPECT_EQ(t.setup_byte, 9);
    ASSERT_NE(t.colour_surface, 0u);
    ASSERT_NE(t.depth_surface, 0u);
    const console::GpuSurface& colour = Surface(t.colour_surface);
    const console::GpuSurface& depth = Surface(t.depth_surface);
    EXPECT_EQ(colour.width, c.surface_width);
    EXPECT_EQ(colour.height, c.surface_height);
    EXPECT_EQ(colour.multisample, c.multisample);
    EXPECT_EQ(colour.format, kTiledColourSurfaceCode);
    EXPECT_EQ(depth.format, kTiledDepthSurfaceCode);
    EXPECT_EQ(colour.edram_offset, 0u);
    // The colour surface starts at offset 0 and the depth surface begins right after its last
    // tile, so the two do not overlap in EDRAM. The next check keeps their sum within the memory
    // there is.
    EXPECT_EQ(depth.edram_offset, colour.edram_tiles * console::kEdramTileBytes) << "depth follows colour";
    EXPECT_LE(colour.edram_tiles + depth.edram_tiles, console::kEdramTiles);
    // The extra texture takes the depth format 20 and holds one reference of its own. It must go
    // when the tiled record goes, or the live count after the loop would be too high.
    // `depth_texture` stays 0 beside it.
    ASSERT_NE(t.base.extra_texture, 0u);
    const TextureRecord& extra = At<TextureRecord>(t.base.extra_texture);
    EXPECT_EQ(extra.format, 20);
    EXPECT_EQ(extra.flags, TextureFlags::kSubTexture);
    EXPECT_EQ(extra.ref_count, 1);
    EXPECT_EQ(t.base.depth_texture, 0u);
    // The description carries the full 1280 by 720 viewport but no colour surface. The surfaces
    // are kept in the tiled record itself.
    const RenderTargetRecord& d = At<RenderTargetRecord>(t.base.render_target);
    EXPECT_EQ(d.colour_surface, 0u);
    EXPECT_EQ(d.viewport_width, 1280);
    EXPECT_EQ(d.viewport_height, 720);
    // The count goes from 3 to 1 so that a single release frees the record, and the next mode
    // starts from the same heap state.
    At<TextureRecord>(record).ref_count = 1;
    TextureRecordRelease(record);
  }
  EXPECT_EQ(*g_gpu_memory_count, gpu_memory) << "the last release gives everything back";
  EXPECT_EQ(console::GpuLiveResourceCount(), live) << "EDRAM surfaces included";
  EXPECT_EQ(UsedBytes(), used) << "the heap is back where it started";
}

TEST_F(TiledRenderTextureTest, TheLastDropRefOfATiledTextureGivesBackItsSurfacesAndRecords) {
  {
    const uint32_t warm = TiledRecord();  // the heap's first growth is not the test's to count
    TiledRenderTextureSetup(warm, 0, 0, 5, 20, 0, 0);
    At<TextureRecord>(warm).ref_count = 1;
    // This test goes through `TextureDropRef` where the one above uses `TextureRecordRelease`.
    // Both have to free the surfaces at the last reference.
    TextureDropRef(warm);
  }
  const uint32_t used = UsedBytes();
  const uint32_t gpu_memory = *g_gpu_memory_count;
  const uint32_t live = console::GpuLiveResourceCount();
  const uint32_t record = TiledRecord();
  TiledRenderTextureSetup(record, 64, 64, 5, 20, 0, 0);
  ASSERT_NE(T(record).colour_surface, 0u);
  // With two references the first drop must leave everything in place, which is why the record may
  // still be read after it. After the second drop only the counters are looked at.
  At<TextureRecord>(record).ref_count = 2;
  TextureDropRef(record);
  EXPECT_NE(T(record).colour_surface, 0u) << "held elsewhere: its surfaces stay";
  TextureDropRef(record);
  EXPECT_EQ(*g_gpu_memory_count, gpu_memory);
  EXPECT_EQ(console::GpuLiveResourceCount(), live) << "EDRAM surfaces included";
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(TiledRenderTextureTest, BindingAppliesTheRequestedModeAndStartsTiling) {
  const uint32_t record = TiledRecord();
  TiledRenderTextureSetup(record, 0, 0, 5, 20, 0, 0);
  At<ChannelTableRecord>(g_channel_table_record.address()).table = Zeroed(16);
  // The log is given the address of this local vector. It is therefore taken out again with a null
  // pointer before the vector goes out of scope.
  std::vector<core::StepOrderEntry> calls;
  core::StepOrderLogInstall(&calls);

  // Mode 0: no tiling, the tile count left alone (the binding itself shows on the plug-in).
  orvix::test::LogCapture log;  // this device has no ring to bind through
  // 77 is no tile count of these modes, so finding it again after the binding proves that mode 0
  // wrote nothing here.
  Record().word576 = 77;
  SetupRenderTarget(record, 0);
  EXPECT_EQ(Record().word576, 77u);
  EXPECT_EQ(StateCalls().back(), (test::StateCall{device_, kTiledBindState, test::kNoSampler, 1}));

  // A requested mode rebuilds the surfaces (the map's channels and the interface's set with them).
  calls.clear();
  *g_interface_surface_set = {};  // a set with no boxes: the rebuild gives it its first ones
  *g_requested_tiling_mode = 1;
  // The requested mode 1 differs from the current mode 0, so this binding first makes the change
  // and then starts the tiled pass with the mode's two tiles.
  SetupRenderTarget(record, 0);
  core::StepOrderLogInstall(nullptr);
  EXPECT_EQ(*g_tiling_mode, 1);
  EXPECT_EQ(T(record).tiling_mode, 1u);
  // The surface address is read again from the record because the rebuild replaces the surfaces.
  // The height drops from 736 to 384.
  EXPECT_EQ(Surface(T(record).colour_surface).height, 384u);
  EXPECT_EQ(Record().word576, 2u) << "the mode's tiles";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].step, "SetupRenderTarget");
  const QueryBoxSet& boxes = *g_interface_surface_set;
  EXPECT_NE(uint32_t(boxes.vertex_buffer), 0u) << "the interface's box buffers made again";
  EXPECT_NE(uint32_t(boxes.index_buffer), 0u);
  uint32_t queries = 0;
  // The first queries are spread over the pools of the set, so only their sum is compared.
  for (const core::U32Vector& pool : boxes.queries) queries += uint32_t(int32_t(pool.count));
  EXPECT_EQ(queries, kQuerySetFirstQueries);

  // The resolve closes the pass that the binding opened, and the tile count returns to 0.
  TiledTextureResolve(record, 0, 0, 0);
  EXPECT_EQ(Record().word576, 0u) << "the pass ends";
  At<TextureRecord>(record).ref_count = 1;
  TextureRecordRelease(record);
}

TEST_F(TiledRenderTextureTest, RecordsWithoutTheTiledExtensionAreNotReadAsOne) {
  // The layer table marks its screen-sized 52-byte records at +33: they bind their description.
  const uint32_t layer = TextureRecordCreate(0, 0);
  // The mark alone must not make this a tiled record. It is 52 bytes long and a tiled one 76, so
  // reading the tiled fields would run past its end.
  At<TextureRecord>(layer).cube = 1;
  orvix::test::LogCapture log;
  SetupRenderTarget(layer, 0);
  TiledTextureResolve(layer, 0, 0, 0);
  // Both calls write to the same log, and one message from either of them satisfies the check.
  EXPECT_TRUE((log.Count("is no tiled render texture") > 0));
  At<TextureRecord>(layer).ref_count = 1;
  TextureRecordRelease(layer);
}

TEST_F(TiledRenderTextureTest, QuartersAndViewportCoordinates) {
  const uint32_t record = TextureRecordCreate(0, 0);
  TextureRecord& t = At<TextureRecord>(record);
  t.width = 512;
  t.height = 256;
  orvix::test::LogCapture log;
  // Quarters are numbered 0 to 3, so 4 is the first number out of range. It is reported, and the
  // record is used further below.
  RenderTextureResolveQuadrant(record, 4);
  EXPECT_TRUE((log.Count("quarter 4") > 0));

  RenderTargetRecord& d = At<RenderTargetRecord>(t.render_target);
  struct Case {
    uint16_t x, y, w, h;
    // The coordinates are fractions of the viewport's far edge, not of the 512 by 256 texture. For
    // x 100 and width 300 the edge is 400, so u is 100 / 400 = 0.25 and su is 300 / 400 = 0.75.
    // With y 0 and height 50, v is 0 and sv is 1.
    float u, v, su, sv;
  } cases[] = {{0, 0, 640, 360, 0, 0, 1, 1},
               {320, 180, 320, 180, 0.5f, 0.5f, 0.5f, 0.5f},
               {100, 0, 300, 50, 0.25f, 0, 0.75f, 1}};
  for (const Case& c : cases) {
    d.viewport_x = c.x;
    d.viewport_y = c.y;
    d.viewport_width = c.w;
    d.viewport_height = c.h;
    // No expected value is negative, so an output left unwritten would show as -1.
    float u = -1, v = -1, su = -1, sv = -1;
    TextureViewportUv(record, u, v, su, sv);
    EXPECT_FLOAT_EQ(u, c.u);
    EXPECT_FLOAT_EQ(v, c.v);
    EXPECT_FLOAT_EQ(su, c.su);
    EXPECT_FLOAT_EQ(sv, c.sv);
  }
  t.ref_count = 1;
  TextureRecordRelease(record);
}

}  // namespace
}  // namespace tarn::render
