// The render layer table: ByteArray growth, acquiring, reusing, recycling and ending layers, and
// the depth-surface switch.
#include "game/render/render_layer_table.h"
#include "game/render/resources/tiled_render_texture.h"

#include <gtest/gtest.h>

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/gpu_resource.h"
#include "game/core/step_order_log.h"
#include "game/render/present_parameters.h"
#include "game/render/renderer.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/sound/ptr_vector.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// The growth rule and the array itself need only the game heap, so these tests run without a
// device or threads.
class ByteArrayEnsureTest : public tarn::test::GameHeapTest {};

// The capacity is one byte, which sets the upper limit. From 4 with 9 wanted it goes 4, 8, 16.
// From 100 with 150 wanted the doubling gives 200, which is past 128, so the result is 255. Zero
// cannot be doubled, so an empty array takes exactly the size asked for.
TEST_F(ByteArrayEnsureTest, GrowsByTheDoublingRule) {
  struct Case {
    const char* name;
    uint8_t capacity;
    uint8_t n;
    uint8_t expected;
  } cases[] = {
      {"an empty array grows to exactly n", 0, 5, 5},
      {"doubles until it holds n", 4, 9, 16},
      {"a doubling past 128 gives 255", 100, 150, 255},
      {"a doubling to 128 stays", 64, 100, 128},
      {"a doubling that reaches 256 gives 255", 128, 129, 255},
      {"from past 128", 200, 250, 255},
      {"from empty: exactly n, even past 128", 0, 200, 200},
      {"from 1 to the most it can hold", 1, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ByteArrayGrownCapacity(c.capacity, c.n), c.expected);
  }
}

TEST_F(ByteArrayEnsureTest, KeepsTheElementsAndTheCount) {
  const uint32_t array = core::NewLocked(sizeof(core::ByteArray));
  core::ByteArray& a = At<core::ByteArray>(array);
  // The allocation is not a zeroed one, so the array is cleared before ByteArrayEnsure reads its
  // data, capacity and count.
  a = {};
  ASSERT_TRUE(ByteArrayEnsure(array, 3));
  EXPECT_EQ(a.capacity, 3);
  for (uint32_t i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(a.data + 4 * i) = 0xA0 + i;
  a.count = 3;
  const uint32_t before = a.data;
  ASSERT_TRUE(ByteArrayEnsure(array, 2));
  EXPECT_EQ(a.data, before) << "room enough: nothing moves";
  // Room for 4 is asked of a capacity of 3, which doubles to 6. The elements may now be in another
  // block, so they are read through a.data again and not through the address saved before.
  ASSERT_TRUE(ByteArrayEnsure(array, 4));
  EXPECT_EQ(a.capacity, 6);
  EXPECT_EQ(a.count, 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(a.data + 4 * i), 0xA0 + i);
  // The elements are 4 bytes each. A block sized by the count alone would be overrun by the writes
  // above, and this check of the heap would show it.
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

class RenderLayerTableTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    table_ = Zeroed(sizeof(RenderLayerTable));
    *g_layer_table = table_;
    // The screen size comes from these parameters. A request is compared with 1280 by 720, and one
    // for the back buffer's size is given these numbers.
    const uint32_t parameters = Zeroed(sizeof(PresentParameters));
    At<PresentParameters>(parameters).back_buffer_width = 1280;
    At<PresentParameters>(parameters).back_buffer_height = 720;
    Record().present_parameters = parameters;
  }
  RenderLayerTable& T() { return At<RenderLayerTable>(table_); }
  uint8_t Acquire(uint16_t width, uint16_t height, uint8_t format, uint8_t depth_format = 0, uint8_t transient = 0) {
    return RenderLayerTableResize(table_, width, height, format, depth_format, 0, transient, 0, 0);
  }
  // The layer list holds 4-byte guest addresses, so the record of index 3 is found at data + 12.
  // The list is read on each call because its data may move when it grows.
  uint32_t LayerRecord(uint8_t index) { return At<orvix::be<uint32_t>>(T().layers.data + 4u * index); }
  TextureRecord& L(uint8_t index) { return At<TextureRecord>(LayerRecord(index)); }
  // A script's hand-back: the index pushed on the free list.
  void HandBack(uint8_t index) {
    // The push takes the address of the element and not its value, so the index is first written
    // to guest memory.
    const uint32_t byte = Zeroed(4);
    At<uint8_t>(byte) = index;
    ASSERT_TRUE(sound::PtrVectorPush(table_ + uint32_t(offsetof(RenderLayerTable, free_layers)), byte));
  }
  std::vector<uint8_t> Bytes(const core::ByteArray& list) {
    std::vector<uint8_t> out;
    for (uint8_t i = 0; i < list.count; ++i) out.push_back(At<uint8_t>(list.data + i));
    return out;
  }
  uint32_t table_ = 0;
};

TEST_F(RenderLayerTableTest, ScreenSizedLayersOfTheScreenFormatsGetTheScreenRecord) {
  // Both the size and the format must fit. Format 4 at full screen size gets a plain record, and
  // so does format 33 at 1280 by 719, one line short.
  struct Case {
    uint16_t width, height;
    uint8_t format, mode;
  } cases[] = {{1280, 720, 30, 1}, {1280, 720, 32, 1}, {1280, 720, 33, 1}, {1280, 720, 37, 1},
               {1280, 720, 4, 0},  {640, 480, 30, 0},  {1280, 719, 33, 0}};
  uint8_t next = 0;
  for (const Case& c : cases) {
    const uint8_t index = Acquire(c.width, c.height, c.format);
    // Nothing is handed back in this test, so each request opens the next slot. The counter moves
    // on once per case and is 7 for the request after the loop.
    ASSERT_EQ(index, next++) << "a new slot each time";
    EXPECT_EQ(L(index).cube, c.mode) << c.width << "x" << c.height << " format " << int(c.format);
    EXPECT_EQ(L(index).ref_count, 1);
    EXPECT_NE(L(index).flags & LayerFlagBits::kSetUp, 0);
    EXPECT_EQ(L(index).flags & LayerFlagBits::kTransient, 0);
    EXPECT_EQ(At<RenderTargetRecord>(L(index).render_target).viewport_width, c.width);
    // A screen record is a tiled render texture with EDRAM surfaces of its own for the mode.
    EXPECT_EQ((L(index).flags & TextureFlags::kTiled) != 0, c.mode == 1);
    if (c.mode != 1) continue;
    const TiledRenderTexture& t = At<TiledRenderTexture>(LayerRecord(index));
    EXPECT_EQ(t.set_up, 1);
    EXPECT_EQ(t.tiling_mode, uint32_t(*g_tiling_mode));
    EXPECT_EQ(t.colour_format, c.format);
    EXPECT_NE(t.colour_surface, 0u);
    EXPECT_NE(t.depth_surface, 0u);
    EXPECT_NE(t.base.extra_texture, 0u);
  }
  EXPECT_EQ(Acquire(kBackBufferSize, kBackBufferSize, 4), next) << "the back buffer's size";
  EXPECT_EQ(L(next).width, 1280);
  EXPECT_EQ(L(next).height, 720);
}

TEST_F(RenderLayerTableTest, AHandedBackLayerOfFormat32ServesRequestsOf30Only) {
  // The record stores format 30 while a later request still carries 32, and the two are compared
  // as they are. The layer therefore stays on the free list until a request for 30 comes.
  const uint8_t layer = Acquire(256, 128, 32);
  ASSERT_NE(layer, kNoLayer);
  ASSERT_NE(L(layer).texture, 0u);
  ASSERT_EQ(L(layer).format, 30) << "the set-up makes 32 as 30";
  HandBack(layer);
  const uint8_t other = Acquire(256, 128, 32);
  EXPECT_NE(other, layer) << "32 counts as 30: a request of 32 never matches it";
  EXPECT_EQ(Bytes(T().free_layers), std::vector<uint8_t>{layer});
  EXPECT_EQ(Acquire(256, 128, 30, 0, 1), layer) << "reused for 30";
  EXPECT_TRUE(T().free_layers.count == 0) << "taken off the free list";
  EXPECT_NE(L(layer).flags & LayerFlagBits::kTransient, 0) << "its transient bit follows the request";
}

TEST_F(RenderLayerTableTest, ARequestWithoutDepthNeverReusesALayerWithADepthSurface) {
  const uint8_t layer = Acquire(64, 64, 4);
  const uint32_t depth = Zeroed(sizeof(GpuResourceRecord));
  // The surface is put straight into the layer's target. The next request has the same size and
  // format, so the surface is the only thing that can prevent the reuse.
  At<RenderTargetRecord>(L(layer).render_target).depth_surface = depth;
  HandBack(layer);
  EXPECT_NE(Acquire(64, 64, 4), layer);
  At<RenderTargetRecord>(L(layer).render_target).depth_surface = 0;
  // The layer is still on the free list from the one hand-back, because the refused match did not
  // take it off.
  EXPECT_EQ(Acquire(64, 64, 4), layer) << "without its depth surface it matches";
}

TEST_F(RenderLayerTableTest, RecycledTransientLayersAreReinitialisedBeforeNewSlots) {
  const uint8_t kept = Acquire(64, 64, 4);
  const uint8_t transient = Acquire(128, 64, 4, 0, 1);
  // The transient layer is pushed first, so taking it out must close the gap in front of the layer
  // that stays.
  HandBack(transient);
  HandBack(kept);
  RenderLayerRecycle(table_);
  EXPECT_EQ(Bytes(T().free_layers), std::vector<uint8_t>{kept}) << "the transient layer left the free list";
  EXPECT_EQ(Bytes(T().recycled), std::vector<uint8_t>{transient});
  EXPECT_EQ(L(transient).flags & LayerFlagBits::kTransient, 0);
  EXPECT_EQ(L(transient).texture, 0u) << "its GPU storage went";
  const uint32_t record = LayerRecord(transient);
  // The size differs from both earlier layers, so nothing on the free list matches. A recycled
  // slot is set up anew and needs no matching size, and using it keeps the layer count at 2.
  EXPECT_EQ(Acquire(32, 32, 4), transient) << "the recycled slot first";
  EXPECT_EQ(LayerRecord(transient), record) << "its record set up again in place";
  EXPECT_NE(L(transient).texture, 0u);
  EXPECT_EQ(T().layers.count, 2);
  EXPECT_EQ(Acquire(16, 16, 4), 2);
}

TEST_F(RenderLayerTableTest, AFullTableAndAnEmptyActiveStackAreRefused) {
  // The list really gets room for 255 entries before the count is forced. Otherwise a search over
  // the slots would read past its data.
  ASSERT_TRUE(ByteArrayEnsure(table_ + uint32_t(offsetof(RenderLayerTable, layers)), 255));
  T().layers.count = 255;  // all slots taken (empty ones are never reused by a new size)
  EXPECT_EQ(Acquire(64, 64, 4), kNoLayer);
  EXPECT_EQ(T().layers.count, 255) << "no 256th slot";
  // The count is a single byte, so taking one from an empty stack would wrap to 255.
  RenderLayerEnd(table_);
  EXPECT_EQ(T().active.count, 0) << "nothing to end";
}

TEST_F(RenderLayerTableTest, TheDepthSwitchOfALayerWithItselfDoesNothing) {
  // Equal indices succeed before any layer is looked up: there is no layer 3 yet, and the next
  // call fails for that very reason.
  EXPECT_EQ(RenderTargetSwitch(3, 3), 1);
  EXPECT_EQ(RenderTargetSwitch(kNoLayer, 3), 0) << "no layer 3";
  const uint8_t layer = Acquire(64, 64, 4);
  EXPECT_EQ(RenderTargetSwitch(kNoLayer, layer), 0) << "the current target has no depth surface";
}

TEST_F(RenderLayerTableTest, EndingALayerResolvesItAndRestoresTheTargetBelow) {
  std::vector<core::StepOrderEntry> calls;
  // The log is installed before the layer is acquired, so it may hold earlier steps, and only the
  // last entry is compared. It points at a local vector and must be uninstalled before that goes
  // out of scope.
  core::StepOrderLogInstall(&calls);
  const uint8_t layer = Acquire(64, 64, 4);
  // Two targets are bound and only the lower one is filled in. Ending the layer drops the count to
  // 1 and makes target 0 current again.
  Record().render_target_count = 2;
  RenderTargetRecord& below = Record().render_targets[0];
  below.viewport_width = 1280;
  below.viewport_height = 720;
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  ASSERT_TRUE(ByteArrayEnsure(table_ + uint32_t(offsetof(RenderLayerTable, active)), 1));
  // The active stack holds record addresses, unlike the free list, which holds one-byte indices.
  At<orvix::be<uint32_t>>(T().active.data) = LayerRecord(layer);
  T().active.count = 1;
  RenderLayerEnd(table_);
  core::StepOrderLogInstall(nullptr);
  EXPECT_EQ(T().active.count, 0);
  EXPECT_EQ(Record().render_target_count, 1u);
  EXPECT_EQ(calls.back(), (core::StepOrderEntry{"RenderTextureResolve", {LayerRecord(layer), 1, 0}}));
  const RendererRect& r = At<SceneRenderer>(*g_renderer).pixel_rect;
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.height, 720) << "the renderer draws into the restored target's viewport";
}

}  // namespace
}  // namespace tarn::render
