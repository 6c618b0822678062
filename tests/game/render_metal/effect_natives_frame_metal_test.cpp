// Effects that a script asks for reach the GPU in the next frame: an object with an effect tree
// spawns records at once and queues more through the effect natives, sets its root's burst and
// updates its tree; the frame flushes the queue, steps the pool and the tree, queues the tree's
// draw, and the map view draws one quad per live record and per live slot on the Metal plug-in.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/natives/effect_natives.h"
#include "game/natives/effect_node_natives.h"
#include "game/natives/effect_tree_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_services.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/frame_end.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/object_lights.h"
#include "game/render/view_record.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/native_fixture.h"
#include "tests/support/played_effect_tree.h"

namespace tarn::scene {
namespace {

using natives::NativeIsEffectTreeIdle;
using natives::NativeQueueEffectSpawn;
using natives::NativeSetEffectNodeEmitCount;
using natives::NativeSpawnEffectNow;
using natives::NativeUpdateEffectTree;
using objects::ObjectTypeBits;

constexpr float kStep = 1.0f / 60.0f;

// Holds one scripted object with an effect tree, a pool of effect records and the clock that steps
// both. The tests act through the natives as a script would, then NextFrame carries the result to
// the recorded draws.
class EffectNativesFrameMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    // One more than the index of the map quad's declaration, so that index lies inside the table.
    NewDeclarationTable(*render::g_device_record_pointer, kMapQuadDeclaration + 1);
    render::ObjectLightsStaticInit();
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    Renderer().scene_flags = kMapViewSceneFlag;
    view_ = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view_).counter = 1;  // the map layers drawn
    Renderer().camera_aux = view_;
    *render::g_renderer = renderer_;
    tarn::test::EffectTreeGlobalsInit();
    pool_ = Zeroed(sizeof(render::EffectRecordPool));
    *render::g_effect_pool = pool_;
    render::EffectRecordPoolReset(pool_);
    *render::kEffectSpawnQueueCount = 0;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    // One render object serves both the spawned records and the tree's sprites.
    batch_ = ReadyExportingObject(1);

    clock_ = Zeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock_).frame_delta = kStep;
    *core::g_game_clock = clock_;
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);

    // The scripted object: a full transform off the origin and an effect tree of unit sprites.
    object_ = Zeroed(sizeof(objects::GameObject));
    // Applying the type word is what gives the object its transform, as the assertion below
    // confirms. The tree bit is set directly further down, so the extension and the binding are
    // supplied by hand there.
    objects::GameObjectApplyTypeWord(object_, ObjectTypeBits::kPlaced | ObjectTypeBits::kFullTransform);
    objects::GameObject& o = At<objects::GameObject>(object_);
    ASSERT_NE(o.transform, 0u);
    math::Matrix44& m = At<math::Matrix44>(o.transform);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0f : 0.0f;
    // Translation lies in the fourth row, so this moves the object 2 units along x.
    m.m[3][0] = 2.0f;
    o.type = o.type | ObjectTypeBits::kEffectTree;
    if (o.ext == 0) o.ext = Zeroed(sizeof(objects::ObjectExtension));
    binding_ = tarn::test::SpriteTreeBinding(batch_);
    ASSERT_NE(binding_, 0u);
    At<objects::ObjectExtension>(o.ext).batch_binding = binding_;
    vm_ = Zeroed(sizeof(script::ScriptVm));
    *script::kGameSingleton = vm_;
    // The tree natives are called without an object argument; they act on the target object of the
    // script machine.
    At<script::ScriptVm>(vm_).target_object = object_;
  }
  // The globals are cleared before the base class tears down, so none is left pointing at this
  // test's objects when the next test starts.
  void TearDown() override {
    *script::kGameSingleton = 0;
    *script::g_handle_index_table = 0;
    *core::g_game_clock = 0;
    *render::g_renderer = 0;
    *render::g_effect_pool = 0;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    SceneDrawMetalTest::TearDown();
  }

  render::EffectRecordPool& Pool() { return At<render::EffectRecordPool>(pool_); }
  // Read through the binding on each call, so the tests and the frame look at the same instance
  // that the object's update works on.
  uint32_t Instance() { return At<BatchBinding>(binding_).instance; }
  uint32_t RootPath() { return script::ScriptArrayCreate(1, 8, 0, 0); }  // no bytes: the root

  // The frame after the script ran: the queue flushed, the clock, the pool and the tree stepped,
  // the tree's draw queued and handed to the map's list, then the map view drawn.
  std::vector<std::vector<uint16_t>> NextFrame() {
    // The flush comes before the pool step and the draw, so records queued by the script are live
    // in this same frame.
    render::EffectSpawnQueueFlush(0);
    core::GameClock& c = At<core::GameClock>(clock_);
    // The clock is advanced by hand, by the same step as its frame delta, and the pool is then
    // stepped to the new time.
    c.accumulated_seconds = double(c.accumulated_seconds) + double(kStep);
    render::EffectPoolStep(pool_, float(double(c.accumulated_seconds)));
    objects::ObjectBatchBindingUpdate(object_);
    // Both lists start empty, so the count read below covers this frame's tree alone and the map's
    // list holds nothing from an earlier frame.
    Renderer().pointer_list_a = {};
    Renderer().pointer_list_b = {};
    render::BatchInstanceQueueDraw(Instance());
    // An idle tree queues nothing that draws; a live one leaves its binding here. The loop copies
    // the list word by word, four bytes an item, into the list that the map view takes its objects
    // from.
    const uint32_t queued = Renderer().pointer_list_a.count;
    for (uint32_t i = 0; i < queued; ++i) {
      core::ShortArrayPushWord(renderer_ + uint32_t(offsetof(render::SceneRenderer, pointer_list_b)),
                               At<orvix::be<uint32_t>>(Renderer().pointer_list_a.data + 4 * i));
    }
    render::g_map_draw_order->settings = 0;  // the order is built anew from the map's list
    *render::g_frame_end_reset_word = 0;
    return render::test::IndexedDrawIndices(Recorded([&] { MapViewDraw(renderer_, 0); }));
  }
  // Counts quads over all draws, however they are batched: 30 indices are 5 quads whether they
  // come in one draw or in several. The remainder is checked because the division would hide it,
  // with 20 indices passing as 3 quads.
  static uint32_t QuadCount(const std::vector<std::vector<uint16_t>>& draws) {
    uint32_t indices = 0;
    for (const auto& d : draws) indices += uint32_t(d.size());
    EXPECT_EQ(indices % 6, 0u);
    return indices / 6;
  }

  uint32_t view_ = 0, pool_ = 0, batch_ = 0, clock_ = 0, object_ = 0, binding_ = 0, vm_ = 0;
};

TEST_F(EffectNativesFrameMetalTest, RecordsSpawnedAtOnceAndQueuedDrawInTheNextFrame) {
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  for (int k = 0; k < 4; ++k) At<math::Matrix44>(matrix).m[k][k] = 1.0f;
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeSpawnEffectNow), {0u, 3u, batch_, matrix, 0u, 0u});
  EXPECT_EQ(uint32_t(Pool().live_count), 3u) << "spawned at once";
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeQueueEffectSpawn), {0u, 2u, batch_, 0u, 0u});
  // The queue counts requests, not records: this single entry stands for two records, which the
  // flush adds to the three live ones to make five.
  EXPECT_EQ(uint32_t(*render::kEffectSpawnQueueCount), 1u);
  EXPECT_EQ(uint32_t(Pool().live_count), 3u) << "queued: nothing before the frame";

  const auto draws = NextFrame();
  EXPECT_EQ(uint32_t(*render::kEffectSpawnQueueCount), 0u);
  EXPECT_EQ(uint32_t(Pool().live_count), 5u);
  EXPECT_EQ(QuadCount(draws), 5u) << "one quad per live record; the idle tree draws none";
}

TEST_F(EffectNativesFrameMetalTest, ATreeUpdatedByTheScriptDrawsItsLiveSlotsInTheNextFrame) {
  const uint32_t root = RootPath();
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitCount), {root, 3u, 3u});
  // Setting the counts emits nothing by itself, so the tree is still idle here; the update that
  // follows starts the burst.
  EXPECT_EQ(tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeIsEffectTreeIdle), {}), 1u);
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeUpdateEffectTree), {});
  EXPECT_EQ(int32_t(At<render::BatchInstance>(Instance()).live_count), 3);
  EXPECT_EQ(tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeIsEffectTreeIdle), {}), 0u);
  // The burst is the script's, once: the frame's own update emits no more.
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitCount), {root, 0u, 0u});

  const auto draws = NextFrame();
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(uint32_t(render::g_map_draw_order->count), 1u);
  EXPECT_EQ(render::g_map_draw_order->entries[0].object, Instance()) << "the object's tree is what the map draws";
  EXPECT_EQ(QuadCount(draws), 3u) << "one sprite quad per live slot";
  // NextFrame zeroes this word just before the map view is drawn, so it holds the vertices of this
  // one pass: three sprites of kSpriteQuadVertices each.
  EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), 3u * kSpriteQuadVertices);
  // The queued tree made both lists allocate storage, which the fixture does not free. Clearing
  // them afterwards leaves no pointer to the freed blocks.
  for (core::ShortArray* list : {&Renderer().pointer_list_a, &Renderer().pointer_list_b}) {
    core::HeapFreeLocked(list->data);
    *list = {};
  }
}

TEST_F(EffectNativesFrameMetalTest, AnObjectWithoutTransformUpdatesNothingAndTheFrameDrawsNothing) {
  // The burst is requested first, as in the test above where it gives three live slots, so a count
  // of zero here comes from the missing transform and not from a tree with nothing to emit.
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitCount), {RootPath(), 3u, 3u});
  At<objects::GameObject>(object_).transform = 0;
  tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeUpdateEffectTree), {});
  EXPECT_EQ(int32_t(At<render::BatchInstance>(Instance()).live_count), 0);
  EXPECT_EQ(tarn::test::CallNative(TARN_GUEST_ADDRESS(NativeIsEffectTreeIdle), {}), 1u);
  // Nothing was queued, so the flush must leave the pool as empty as SetUp made it.
  render::EffectSpawnQueueFlush(0);
  EXPECT_EQ(uint32_t(Pool().live_count), 0u);
}

}  // namespace
}  // namespace tarn::scene
