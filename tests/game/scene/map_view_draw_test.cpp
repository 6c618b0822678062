// The map draws' device states on the render device fixture: the map view's gate, its saved
// states, blends and tail per mode, its overlay constants; the rectangles' bracket and the
// defaults of a render target without a rectangle.
#include "game/scene/map_view_draw.h"

#include <vector>

#include "game/app/world_record.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/frame_end.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/material_set.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/render_target.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/view_record.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_rects.h"
#include "tests/support/map_effect_object.h"
#include "tests/support/scene_draw_device_fixture.h"

namespace tarn::scene::test {
namespace {

// Runs the map view, the panel rectangles and the render target rectangle on the device fixture
// and compares the state writes, shader constants and global words they leave. SetUp opens both
// gates of MapViewDraw, the scene flag and the view record, so a test that wants a gate shut has
// to close it itself. A test sets its input, clears the recorded calls where earlier ones would
// mix in, runs the draw and reads back StateSets and Shadow. The global words outlive a test,
// which is why TearDown zeroes them.
class MapViewDrawTest : public SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base set-up still
    // returns here and has to be asked about before the next step builds on it.
    if (HasFatalFailure()) return;
    StartInstantGpu();
    if (HasFatalFailure()) return;
    // One more than the index, because index kMapQuadDeclaration itself has to fit in the table.
    NewDeclarationTable(record_, kMapQuadDeclaration + 1);
    render::ObjectLightsStaticInit();
    *render::g_renderer = renderer_;
    Renderer().ambient = Zeroed(sizeof(app::WorldColourRecord));
    Renderer().scene_flags = kMapViewSceneFlag;
    view_ = Zeroed(sizeof(render::ViewRecord));
    At<render::ViewRecord>(view_).counter = 1;
    Renderer().camera_aux = view_;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
  }
  void TearDown() override {
    *render::g_renderer = 0;
    *render::g_effect_pool = 0;
    render::g_map_draw_order->count = 0;
    *render::g_frame_end_reset_word = 0;
    *render::g_lighting_off = 0;
    SceneDrawTest::TearDown();
  }
  // Builds a material set whose batch can be drawn at once: each variant key of each graph level
  // gets an entry up front, and these entries share one shader pair. Whichever of these keys a
  // draw looks up, the pair is already there. The two flag arguments are stored in the set, where
  // the blend test varies them.
  uint32_t ReadyObject(uint8_t flags_byte = 0, uint32_t flags_word = 0) {
    const uint32_t set = render::MaterialSetCreate(1);
    const uint32_t resource = render::RegisteredResourceCreate(0, 0);
    const uint32_t pair = render::BufferPairCreate();
    EXPECT_TRUE(set != 0 && resource != 0 && pair != 0);
    At<render::MaterialSet>(set).count = 1;
    At<render::MaterialSet>(set).resource = resource;
    At<render::MaterialSet>(set).flags_byte = flags_byte;
    At<render::MaterialSet>(set).flags_word = flags_word;
    // Starts at one and grows by one for each table entry below that takes the pair, so the count
    // keeps step with its holders.
    At<render::BufferPairRecord>(pair).ref_count = 1;
    At<render::BufferPairRecord>(pair).shader_b = Zeroed(sizeof(render::GpuBufferRecord));
    At<render::BufferPairRecord>(pair).shader_a = Zeroed(sizeof(render::GpuBufferRecord));
    for (uint32_t level = 0; level < render::kMaterialGraphCount; ++level) {
      const uint32_t graph = render::MaterialGraphAddress(resource, level);
      At<render::MaterialGraph>(graph).build_lock = 1;
      for (uint32_t key = 0; key < render::kTransformClasses * 16 * render::kLightingKinds; ++key) {
        const uint32_t entry = render::VariantTableFindOrAdd(render::VariantTableAddress(graph), key, graph);
        At<render::VariantEntry>(entry).pair = pair;
        At<render::BufferPairRecord>(pair).ref_count = uint16_t(At<render::BufferPairRecord>(pair).ref_count + 1);
      }
    }
    return set;
  }
  // One effect instance of one live slot drawing batch, the draw order's only entry.
  tarn::test::MapEffectObject OneObject(uint32_t batch) {
    const tarn::test::MapEffectObject o = tarn::test::NewMapEffectObject(batch, 1);
    // The order is kept under view_, the same record SetUp made the renderer's camera_aux.
    tarn::test::KeptDrawOrder(renderer_, view_, {o.instance});
    return o;
  }
  uint32_t StackDepth(uint32_t s) { return Record().save_stacks[s / 4].count; }

  uint32_t view_ = 0;
};

// Each round leaves out one condition: first the flag while the view is present, then the view
// while the flag is set. A full run resets the counter to 0, so a surviving 5 shows that the gate
// comes before the reset.
TEST_F(MapViewDrawTest, WithoutAViewOrTheSceneFlagNothingChanges) {
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    Renderer().scene_flags = flagged ? kMapViewSceneFlag : 0u;
    Renderer().camera_aux = flagged ? 0u : view_;
    *g_map_draw_counter = 5;
    StateCalls().clear();
    MapViewDraw(renderer_, 0);
    EXPECT_TRUE(StateCalls().empty());
    EXPECT_EQ(uint32_t(*g_map_draw_counter), 5u);
  }
}

TEST_F(MapViewDrawTest, EachModeEndsWithItsTailAndGivesTheSavedStatesBack) {
  for (const uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    StateCalls().clear();
    *g_map_draw_counter = 5;
    MapViewDraw(renderer_, mode);
    EXPECT_EQ(uint32_t(*g_map_draw_counter), 0u);
    for (const uint32_t s : {56u, 48u, 60u, 312u}) EXPECT_EQ(StackDepth(s), 0u) << s;
    EXPECT_EQ(StateSets(kColourWriteState), std::vector<uint32_t>{15});
    // Only mode 1 ends the stencil use (the fixture's device has a setter for 108 of them).
    EXPECT_EQ(StateSets(108), mode == 1 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
  }
  // With lighting suppressed each mode sets its colour writes and state 80 first.
  *render::g_lighting_off = 1;
  // Rows are indexed by mode. Mode 0 writes 11 and then the tail's 15, mode 1 writes 4 and 15, and
  // mode 2 has the tail's 15 alone. State 80 gets two writes in each mode, even where both are 0.
  const std::vector<uint32_t> writes[] = {{11, 15}, {4, 15}, {15}};
  const std::vector<uint32_t> state80[] = {{0, 0}, {4, 0}, {0, 0}};
  for (const uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    StateCalls().clear();
    MapViewDraw(renderer_, mode);
    EXPECT_EQ(StateSets(kColourWriteState), writes[mode]);
    EXPECT_EQ(StateSets(80), state80[mode]);
  }
}

TEST_F(MapViewDrawTest, TheBatchFlagsChooseTheBlendAndTheOverlayConstantsGo) {
  // The rows drop one flag at a time to show which wins. Byte 0x20 beats word 0x40, since together
  // they give 1 and 6 while the word alone gives 9 and 1. Adding byte 0x10 turns the pair into 6
  // and 7, and no flag at all gives 6 and 1.
  struct Case {
    uint8_t flags_byte;
    uint32_t flags_word;
    uint32_t source, dest;
  } cases[] = {
      {0x10 | 0x20, 0x40, 6, 7},  // the additive bit wins
      {0x20, 0x40, 1, 6},
      {0, 0x40, 9, 1},
      {0, 0, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags_byte));
    const tarn::test::MapEffectObject object = OneObject(ReadyObject(c.flags_byte, c.flags_word));
    render::BatchSource& s = object.Source();
    s.anchor = {1.0f, 2.0f, 3.0f, 0.0f};
    s.drag = 5.0f;  // height A
    s.height_b = 2.0f;
    s.overlay_params = {0.5f, 1.5f, 2.5f, 3.5f};
    object.Instance().matrix.m[3][0] = 10.0f;  // the anchor moves with the instance
    StateCalls().clear();
    MapViewDraw(renderer_, 0);
    // The blend, then the tail's 6 and 7.
    EXPECT_EQ(StateSets(kBlendSourceState), (std::vector<uint32_t>{c.source, 6}));
    EXPECT_EQ(StateSets(kBlendDestState), (std::vector<uint32_t>{c.dest, 7}));
    // x is the anchor's 1 plus the instance's 10, y and z keep 2 and 3 as the instance is not
    // offset there, and w is height A less height_b, 5 - 2 = 3.
    EXPECT_EQ(Shadow(10), (std::array<float, 4>{11.0f, 2.0f, 3.0f, 3.0f})) << "anchor and height difference";
    EXPECT_EQ(Shadow(11)[0], 2.0f) << "the lower height";
    EXPECT_EQ(Shadow(12), (std::array<float, 4>{0.5f, 1.5f, 2.5f, 3.5f}));
    // The word is cleared again after this check, so that the next row has to prove its own write.
    EXPECT_EQ(uint32_t(*render::g_frame_end_reset_word), 4u);
    *render::g_frame_end_reset_word = 0;
  }
}

TEST_F(MapViewDrawTest, AnEmptyRectangleListTouchesNoStateAndAFullOneBracketsItsDraws) {
  MapPanelRects(renderer_);
  EXPECT_TRUE(StateCalls().empty());
  const uint32_t set = render::MaterialSetCreate(0);  // no batches: nothing drawn
  At<render::MaterialSet>(set).count = 1;
  // The append takes the guest address of the list header, hence the renderer's address plus the
  // field's offset.
  const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, map_rect_list));
  ASSERT_NE(core::ShortArrayAppend(list, sizeof(render::PanelRectRecord)), 0u);
  At<render::PanelRectRecord>(Renderer().map_rect_list.data) = {0.1f, 0.0f, 0.2f, 1.0f, 1, {}, set};
  MapPanelRects(renderer_);
  // The set has no batch to draw, yet the state goes to 1 and back to 0: the bracket depends on
  // the list having a record, not on anything being drawn.
  EXPECT_EQ(StateSets(328), (std::vector<uint32_t>{1, 0}));
  for (const uint32_t s : {40u, 48u, 60u, 312u}) EXPECT_EQ(StackDepth(s), 0u) << s;
  // Drawing leaves the record's own coordinate as it was stored.
  EXPECT_FLOAT_EQ(float(At<render::PanelRectRecord>(Renderer().map_rect_list.data).x0), 0.1f);
}

TEST_F(MapViewDrawTest, ARenderTargetRectangleGivesItsRangeAndAnEmptyAxisKeepsTheDefault) {
  // An axis starts at its offset over offset plus size and ends at size over the same sum. In the
  // first row u runs from 1 / (1 + 3) = 0.25 to 3 / 4 = 0.75, and v from 3 / 4 down to 1 / 4.
  struct Case {
    uint16_t p, q, r, s;
    float u_min, v_min, u_max, v_max;
  } cases[] = {
      {1, 3, 3, 1, 0.25f, 0.75f, 0.75f, 0.25f},
      {0, 2, 0, 2, 0.0f, 0.5f, 1.0f, 0.5f},  // P + R = 0: u keeps its range
      {0, 0, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    const uint32_t texture = Zeroed(sizeof(render::TextureRecord));
    const uint32_t target = Zeroed(sizeof(render::RenderTargetRecord));
    At<render::TextureRecord>(texture).render_target = target;
    render::RenderTargetRecord& t = At<render::RenderTargetRecord>(target);
    t.viewport_x = c.p;
    t.viewport_y = c.q;
    t.viewport_width = c.r;
    t.viewport_height = c.s;
    // Inputs as well as outputs: an axis whose sum is zero must still hold these values after the
    // call.
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    render::RenderTextureUvRect(texture, u0, v0, u1, v1);
    EXPECT_EQ(u0, c.u_min);
    EXPECT_EQ(v0, c.v_min);
    EXPECT_EQ(u1, c.u_max);
    EXPECT_EQ(v1, c.v_max);
  }
}

}  // namespace
}  // namespace tarn::scene::test
