// The tactical map's draws on the Metal plug-in: the indexed quad draws of the map view as the
// recording Metal stand-in receives them (6q indices per entry in the space reserved for them,
// the frame's quad budget, hostile counts), and the user-data quads of the rectangles, overlay
// quads and noise overlay where the GPU fetches them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/world_record.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/frame_end.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_noise_overlay.h"
#include "game/scene/map_overlay_quad.h"
#include "game/scene/map_rects.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/sprite_quad.h"
#include "game/scene/scene_renderer.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/map_effect_object.h"
#include "tests/support/played_effect_tree.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;

constexpr uint32_t kBudget = 48000;

class MapViewDrawMetalTest : public render::test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    if (HasFatalFailure()) return;
    NewDeclarationTable(*render::g_device_record_pointer, kMapQuadDeclaration + 1);
    render::ObjectLightsStaticInit();
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    Renderer().scene_flags = kMapViewSceneFlag;
    view_ = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view_).counter = 1;  // the map layers drawn
    Renderer().camera_aux = view_;
    *render::g_renderer = renderer_;
    pool_ = Zeroed(sizeof(render::EffectRecordPool));
    *render::g_effect_pool = pool_;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    batch_ = ReadyExportingObject(1);
  }
  void TearDown() override {
    *render::g_renderer = 0;
    *render::g_effect_pool = 0;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    SceneDrawMetalTest::TearDown();
  }
  render::EffectRecordPool& Pool() { return At<render::EffectRecordPool>(pool_); }

  // An effect instance of q live slots (overlay quads) on layer 1, drawing batch_, at entry i of
  // the draw order.
  uint32_t MapObjectAt(uint32_t i, uint32_t q, uint32_t source_flags = 0) {
    const tarn::test::MapEffectObject o = tarn::test::NewMapEffectObject(batch_, int32_t(q));
    o.Source().flags = source_flags;
    render::g_map_draw_order->entries[i].object = o.instance;
    return o.instance;
  }
  void EffectBatchAt(uint32_t i, uint32_t start, uint32_t end) {
    Pool().batches[i] = {start, end, batch_};
  }
  // A draw order of n entries that its build keeps (from as many bindings, or objects).
  void Order(uint32_t n, uint16_t objects = 0) {
    tarn::test::KeptDrawOrder(renderer_, view_, {}, objects != 0 ? objects : int32_t(n));
    render::g_map_draw_order->count = n;
  }
  // n live effect records of batch_ as their owner, and the one batch that the pool's batch build
  // makes of them: whichever builds the table, the map view sees the same.
  void LiveEffects(uint32_t n) {
    render::EffectRecordPool& p = Pool();
    for (auto& w : p.live_mask) w = 0;
    for (uint32_t k = 0; k < n; ++k) {
      p.owners[k] = batch_;
      p.live_mask[k / 32] = uint32_t(p.live_mask[k / 32]) | (1u << (k % 32));
    }
    p.live_count = n;
    p.batch_count = n != 0 ? 1 : 0;
    EffectBatchAt(0, 0, 4 * n);
  }

  // The indices of every indexed draw of the map view in the given mode, as the GPU reads them.
  std::vector<std::vector<uint16_t>> Draw(uint32_t mode) {
    return render::test::IndexedDrawIndices(Recorded([&] { MapViewDraw(renderer_, mode); }));
  }
  // Each quad of a draw indexes its own four vertices or, left out by its emitter, vertex 0.
  static void ExpectQuadIndices(const std::vector<uint16_t>& indices, uint32_t quads) {
    ASSERT_EQ(indices.size(), 6u * quads);
    for (uint32_t i = 0; i < quads; ++i) {
      const std::vector<uint16_t> quad(indices.begin() + 6 * i, indices.begin() + 6 * i + 6);
      const uint16_t b = uint16_t(4 * i);
      const std::vector<uint16_t> written = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                             uint16_t(b + 3)};
      EXPECT_TRUE(quad == written || quad == std::vector<uint16_t>(6, 0)) << "quad " << i;
    }
  }

  uint32_t view_ = 0, pool_ = 0, batch_ = 0;
};

TEST_F(MapViewDrawMetalTest, ObjectAndEffectQuadsStayWithinTheFrameBudget) {
  struct Case {
    const char* name;
    bool effect;
    uint32_t quads;
    bool drawn;
  } cases[] = {
      {"object of one quad at 47,996", false, 1, true},
      {"object of two quads at 47,996", false, 2, false},
      {"effect entry of one quad at 47,996", true, 1, true},
      {"effect entry of two quads at 47,996", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Order(c.effect ? 0 : 1);
    LiveEffects(c.effect ? c.quads : 0);
    if (!c.effect) {
      MapObjectAt(0, c.quads);
    }
    *render::g_frame_end_reset_word = kBudget - 4;
    const auto draws = Draw(0);
    ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
    if (c.drawn) ExpectQuadIndices(draws[0], c.quads);
    EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), c.drawn ? kBudget : kBudget - 4);
  }
}

TEST_F(MapViewDrawMetalTest, EveryQuadReservedIsIndexedEvenWhenTheEmitterWritesNone) {
  Order(2);
  MapObjectAt(0, 3);
  MapObjectAt(1, 0);  // no quads: not drawn at all
  LiveEffects(5);
  const auto draws = Draw(0);
  ASSERT_EQ(draws.size(), 2u);
  ExpectQuadIndices(draws[0], 3);
  ExpectQuadIndices(draws[1], 5);
  EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), 4u * (3 + 5));
}

TEST_F(MapViewDrawMetalTest, HostileCountsDrawNothingPastWhatIsReserved) {
  // 4q and 6q wrap to 4 and 6 in 32 bits, which the library would take, and the index fill of the
  // quads left out would run far past them; an end before its start gives a huge q.
  Order(render::kMapDrawOrderLength, 3000);  // 3,000 objects give the table's 2047 entries
  for (uint32_t i = 0; i < render::kMapDrawOrderLength; ++i) render::g_map_draw_order->entries[i].object = 0;
  MapObjectAt(0, 0x80000001);
  MapObjectAt(render::kMapDrawOrderLength - 1, 1);
  Pool().batch_count = 100000;  // read as the table's 256
  for (auto& b : Pool().batches) b = {};
  EffectBatchAt(0, 8, 4);
  EffectBatchAt(render::kEffectBatchCount - 1, 0, 8);
  const auto draws = Draw(0);
  // The object at the table's last entry; of the effect table only its 256th entry, unless the
  // pool's batch build (which makes no such table of no live records) replaced it.
  ASSERT_GE(draws.size(), 1u);
  ASSERT_LE(draws.size(), 2u);
  ExpectQuadIndices(draws[0], 1);
  if (draws.size() == 2) ExpectQuadIndices(draws[1], 2);
  EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), 4u + 8u * (draws.size() - 1));
}

TEST_F(MapViewDrawMetalTest, TheGridModeDrawsOnlyObjectsThatAskForItAndNoEffects) {
  Order(2);
  MapObjectAt(0, 1);
  MapObjectAt(1, 2, render::kSourceMapGridDraw);
  LiveEffects(1);
  const auto draws = Draw(2);
  ASSERT_EQ(draws.size(), 1u);
  ExpectQuadIndices(draws[0], 2);
  // Other layers than the view's are not drawn in any mode.
  At<render::ViewRecord>(view_).counter = 2;
  *render::g_frame_end_reset_word = 0;
  LiveEffects(0);
  EXPECT_TRUE(Draw(0).empty());
}

TEST_F(MapViewDrawMetalTest, ARectangleIsAStripInTheMapPlaneScaledOncePerCall) {
  const uint32_t set = render::MaterialSetCreate(2);  // two batches: two quads
  At<render::MaterialSet>(set).count = 1;
  const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, map_rect_list));
  ASSERT_TRUE(core::ShortArrayAppend(list, sizeof(render::PanelRectRecord)) != 0);
  render::PanelRectRecord& e = At<render::PanelRectRecord>(Renderer().map_rect_list.data);
  e = {0.1f, 0.5f, 0.2f, 0.25f, 1, {}, set};
  Renderer().aspect = 16.0f / 9.0f;
  Submit([&] { MapPanelRects(renderer_); });
  const std::vector<float> v = Fetched(4, sizeof(MapRectVertex));
  ASSERT_EQ(v.size(), 36u);
  const float x = 0.1f * (16.0f / 9.0f), w = 0.2f * (16.0f / 9.0f);
  const float expected[4][3] = {{x, 1, 0.5f}, {x, 1, 0.75f}, {x + w, 1, 0.5f}, {x + w, 1, 0.75f}};
  for (uint32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[9 * c + i], expected[c][i]);
    // No stages: every stage (0, 0) to (1, 1), v high at the low z edge.
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(v[9 * c + 3 + 2 * k], c >= 2 ? 1.0f : 0.0f);
      EXPECT_EQ(v[9 * c + 4 + 2 * k], (c & 1) == 0 ? 1.0f : 0.0f);
    }
  }
  EXPECT_FLOAT_EQ(float(e.x0), 0.1f) << "the list keeps what the panel appended";
  EXPECT_FLOAT_EQ(float(e.x1), 0.2f);
}

TEST_F(MapViewDrawMetalTest, AnOverlayQuadTakesItsCornersInStripOrder) {
  const uint32_t quad = Zeroed(sizeof(MapOverlayQuad));
  MapOverlayQuad& q = At<MapOverlayQuad>(quad);
  q.material = batch_;
  q.x0 = 1.0f;
  q.z0 = 2.0f;
  q.x1 = 3.0f;
  q.z1 = 4.0f;
  for (uint32_t i = 0; i < 4; ++i) q.colour[i] = 0.25f * float(i + 1);
  for (uint32_t c = 0; c < 4; ++c) {
    q.uv[c][0] = float(10 + c);
    q.uv[c][1] = float(20 + c);
  }
  for (const uint8_t scaled : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(scaled));
    q.aspect_scale = scaled;
    Renderer().aspect = 2.0f;
    Renderer().projection_mode = 7;
    Submit([&] { MapOverlayQuadDraw(quad); });
    EXPECT_EQ(Renderer().projection_mode, 7u);
    const std::vector<float> v = Fetched(4, sizeof(MapQuadVertex));
    ASSERT_EQ(v.size(), 56u);
    const float s = scaled != 0 ? 2.0f : 1.0f;
    // Strip (x0, z0), (x0, z1), (x1, z0), (x1, z1); corners in record order 0, 3, 1, 2.
    const float xz[4][2] = {{s * 1, 2}, {s * 1, 4}, {s * 3, 2}, {s * 3, 4}};
    const uint32_t corner[4] = {0, 3, 1, 2};
    for (uint32_t c = 0; c < 4; ++c) {
      SCOPED_TRACE(c);
      const float* f = &v[14 * c];
      EXPECT_EQ(f[0], xz[c][0]);
      EXPECT_EQ(f[2], xz[c][1]);
      EXPECT_EQ(f[1], 1.0f);
      EXPECT_EQ(f[5], 1.0f);
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f[6 + i], 0.25f * float(i + 1));
      EXPECT_EQ(f[10], float(10 + corner[c]));
      EXPECT_EQ(f[11], float(20 + corner[c]));
      EXPECT_EQ(f[12], 0.0f);
      EXPECT_EQ(f[13], 0.0f);
    }
  }
}

TEST_F(MapViewDrawMetalTest, AnOverlayQuadBlendsByItsMaterialAndWithoutAResourceDrawsNothing) {
  const uint32_t quad = Zeroed(sizeof(MapOverlayQuad));
  At<MapOverlayQuad>(quad).material = batch_;
  render::MaterialSet& m = At<render::MaterialSet>(batch_);
  struct Case {
    uint8_t flags_byte;
    uint32_t flags_word;
    uint32_t source, dest;
  } cases[] = {
      {0x30, 0x40, 6, 7},  // 0x10 before 0x20 and the word's 0x40
      {0x20, 0x40, 1, 6},
      {0x00, 0x40, 9, 1},
      {0x00, 0x00, 6, 1},
  };
  const uint8_t byte = m.flags_byte;
  const uint32_t word = m.flags_word;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags_byte));
    m.flags_byte = uint8_t((byte & ~0x30) | c.flags_byte);
    m.flags_word = (word & ~0x40u) | c.flags_word;
    const std::vector<render::test::PrimitiveDraw> draws =
        render::test::PrimitiveDrawsOf(Recorded([&] { MapOverlayQuadDraw(quad); }));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, kQuadCorners);
    EXPECT_EQ(render::DeviceStateGet(device_, kBlendSourceState), c.source);
    EXPECT_EQ(render::DeviceStateGet(device_, kBlendDestState), c.dest);
  }

  // No resource of its own and no default: the set-up and the restores run, nothing is drawn.
  m.flags_byte = byte;
  m.flags_word = word;
  const uint32_t resource = m.resource;
  const uint8_t default_switch = *render::g_default_resource_switch;
  m.resource = 0;
  *render::g_default_resource_switch = 0;
  render::DeviceStateSet(device_, 48, 5);
  Renderer().projection_mode = 3;
  EXPECT_TRUE(render::test::PrimitiveDrawsOf(Recorded([&] { MapOverlayQuadDraw(quad); })).empty());
  EXPECT_EQ(render::DeviceStateGet(device_, 48), 5u) << "the saved state is back";
  EXPECT_EQ(Renderer().projection_mode, 3u);
  m.resource = resource;
  *render::g_default_resource_switch = default_switch;
}

TEST_F(MapViewDrawMetalTest, TheNoiseOverlayTakesTwentyRandomNumbersPerDraw) {
  *render::g_default_material_set = batch_;
  render::ViewRecord& view = At<render::ViewRecord>(view_);
  view.overlay_level = 0.75f;
  view.width = 0;
  view.height = 0;
  Renderer().projection_mode = 0;
  *render::g_lighting_off = 1;
  auto draw = [&](uint32_t seed) {
    console::GuestSrand(seed);
    Submit([&] { MapNoiseOverlayDraw(renderer_); });
    return Fetched(4, sizeof(MapQuadVertex));
  };
  draw(1);  // the first draw fills the noise textures, from the same generator
  EXPECT_NE(At<render::DeviceRecord>(*render::g_device_record_pointer).noise_textures_filled, 0);
  const std::vector<float> first = draw(7);
  ASSERT_EQ(first.size(), 56u);
  const int32_t next = console::GuestRand();
  console::GuestSrand(7);
  for (uint32_t i = 0; i < kNoiseRandomDraws; ++i) console::GuestRand();
  EXPECT_EQ(console::GuestRand(), next) << "twenty numbers, no more";
  EXPECT_EQ(draw(7), first) << "the same seed, the same quad";
  EXPECT_NE(draw(8), first);
  for (uint32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(first[14 * c + 6], 0.75f) << "the view's overlay level";
    EXPECT_EQ(first[14 * c + 1], 1.0f);
  }
  // A view without size: the layers have no span, so the vertices differ by their jitters only,
  // which are far smaller than one texel of a layer.
  for (uint32_t c = 1; c < 4; ++c) {
    for (uint32_t k = 10; k < 14; ++k) EXPECT_NEAR(first[14 * c + k], first[k], 1.0f / 256.0f);
  }
  EXPECT_EQ(Renderer().projection_mode, 0u) << "the field-of-view projection again";
  EXPECT_EQ(*render::g_lighting_off, 1u);
  *render::g_lighting_off = 0;
  *render::g_default_material_set = 0;
}

// Records spawned by kind and advanced by the pool's step reach the GPU: one written quad per live
// record, none for the records a step released.
TEST_F(MapViewDrawMetalTest, SpawnedRecordsDrawOneQuadPerLiveRecord) {
  render::EffectTitleConstantsStaticInit();
  At<orvix::be<float>>(0x8209B484) = 1.0f;  // kind 6 lives 1.5 s, past every step below
  for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) core::g_random_float_table->entries[i] = 0.5f;
  render::EffectRecordPoolReset(pool_);
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  for (int k = 0; k < 4; ++k) At<math::Matrix44>(matrix).m[k][k] = 1.0f;
  render::EffectSpawnByKind(pool_, 1, 1, batch_, matrix, 0, 0);  // 90 records of one tick
  render::EffectSpawnByKind(pool_, 4, 2, batch_, matrix, 0, 0);
  render::EffectSpawnByKind(pool_, 6, 3, batch_, matrix, 0, 0);
  render::EffectSpawnByKind(pool_, 0, 2, batch_, matrix, 0, 0);  // ten ticks
  ASSERT_EQ(Pool().live_count, 97u);
  Order(0);
  struct Frame {
    uint32_t steps;
    uint32_t live;
  };
  // The first step keeps the one-tick records, the second releases them; the eleventh releases
  // the ten-tick ones.
  const Frame frames[] = {{1, 97}, {1, 7}, {8, 7}, {1, 5}};
  uint32_t tick = 0;
  for (const Frame& f : frames) {
    for (uint32_t s = 0; s < f.steps; ++s) render::EffectPoolStep(pool_, float(++tick) / 60.0f);
    SCOPED_TRACE(tick);
    ASSERT_EQ(Pool().live_count, f.live);
    *render::g_frame_end_reset_word = 0;
    const auto draws = Draw(0);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].size(), 6u * f.live);
    for (uint32_t q = 0; q < f.live; ++q) {
      const uint16_t b = uint16_t(4 * q);
      const std::vector<uint16_t> quad(draws[0].begin() + 6 * q, draws[0].begin() + 6 * q + 6);
      EXPECT_EQ(quad, (std::vector<uint16_t>{b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                             uint16_t(b + 3)}))
          << "quad " << q << " written by its record";
    }
  }
}


// An effect tree played and queued as the game does reaches the GPU through the map view: the
// queued binding, on the map's list, gives the draw order its entry, and that entry's quads are the
// sprites of the instance's live slots, where stream 0 fetches them.
TEST_F(MapViewDrawMetalTest, AQueuedEffectTreeDrawsItsLiveSlotsSpritesThroughTheMapView) {
  constexpr int32_t kLive = 3;
  constexpr uint32_t kVertices = kLive * kSpriteQuadVertices;
  tarn::test::EffectTreeGlobalsInit();
  const uint32_t binding = tarn::test::SpriteTreeBinding(batch_);
  ASSERT_NE(binding, 0u);
  const uint32_t instance = At<BatchBinding>(binding).instance;
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  for (int k = 0; k < 4; ++k) At<math::Matrix44>(matrix).m[k][k] = 1.0f;
  At<math::Matrix44>(matrix).m[3][0] = 2.0f;  // off the origin
  tarn::test::PlayBurst(instance, matrix, kLive);
  ASSERT_EQ(int32_t(At<render::BatchInstance>(instance).live_count), kLive);
  ASSERT_EQ(At<render::BatchInstance>(instance).visible, 1);

  render::BatchInstanceQueueDraw(instance);
  ASSERT_EQ(uint32_t(Renderer().pointer_list_a.count), 1u);
  ASSERT_EQ(uint32_t(At<orvix::be<uint32_t>>(Renderer().pointer_list_a.data)), binding);
  // The map's own list holds bindings as the queue's does: the queued binding is handed on to it.
  ASSERT_TRUE(core::ShortArrayPushWord(renderer_ + uint32_t(offsetof(render::SceneRenderer, pointer_list_b)), binding));
  render::g_map_draw_order->settings = 0;  // nothing built for this view yet
  const auto draws = Draw(0);
  ASSERT_EQ(render::g_map_draw_order->count, 1u);
  EXPECT_EQ(render::g_map_draw_order->entries[0].object, instance) << "the queued binding's instance";
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].size(), 6u * kLive);
  for (uint32_t q = 0; q < uint32_t(kLive); ++q) {
    const uint16_t b = uint16_t(4 * q);
    const std::vector<uint16_t> quad(draws[0].begin() + 6 * q, draws[0].begin() + 6 * q + 6);
    EXPECT_EQ(quad, (std::vector<uint16_t>{b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                           uint16_t(b + 3)}))
        << "quad " << q << " written by its slot";
  }
  EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), kVertices);

  // The same instance's vertices written apart, under the matrices the draw left.
  const uint32_t reference = Zeroed(kVertices * sizeof(SpriteVertex));
  ASSERT_EQ(render::BatchInstanceBuildVertices(instance, reference, kVertices), kVertices);
  const std::vector<float> fetched = Fetched(kVertices, sizeof(MapQuadVertex));
  ASSERT_EQ(fetched.size(), kVertices * sizeof(SpriteVertex) / 4);
  for (uint32_t w = 0; w < fetched.size(); ++w) {
    ASSERT_EQ(fetched[w], float(At<orvix::be<float>>(reference + 4 * w))) << "vertex " << w / 14 << " word " << w % 14;
  }
  for (uint32_t v = 0; v < kVertices; ++v) {
    EXPECT_EQ(float(At<SpriteVertex>(reference + v * uint32_t(sizeof(SpriteVertex))).colour[0]), 1.0f) << "white";
  }
  // Real sprites: unit quads placed with the instance.
  EXPECT_NE(fetched[0], fetched[3 * 14]);
  EXPECT_NEAR(fetched[0], 2.0f, 1.0f);

  for (core::ShortArray* list : {&Renderer().pointer_list_a, &Renderer().pointer_list_b}) {
    core::HeapFreeLocked(list->data);
    *list = {};
  }
  BatchBindingDelete(binding);
}

}  // namespace
}  // namespace tarn::scene
