// The frame through RenderScene on the render device fixture: the flag words of the main loop and
// the panels, the clear flags, the depth states the view pass ends with, the switches and device
// save stacks as they were, and the pixel environment with its defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/core/heap.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_state.h"
#include "game/render/device_record.h"
#include "game/render/effect_lists.h"
#include "game/render/lights/light_slots.h"
#include "game/render/loaded_record.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/pass_registers.h"
#include "game/render/frame_hooks.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/resources/engine_container.h"
#include "game/render/resources/texture.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/pixel_environment.h"
#include "game/scene/scene_frame.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "game/scene/shadows/scene_passes.h"
#include "game/scene/vertex_registers.h"
#include "game/types/instance_layer.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "tests/support/scene_draw_device_fixture.h"
#include "tests/support/scene_frame_fixture.h"

namespace tarn::scene {
namespace {

using render::SceneRenderer;
using test::FrameScene;
using test::FrameSceneBuilder;

constexpr uint32_t kPixel = orvix::console::kGpuPixelConstantFirst;
constexpr uint32_t kArgbFormat = 0x18280086;  // linear 8-bit ARGB

struct TextureSet {
  uint32_t sampler, texture;
  bool operator==(const TextureSet&) const = default;
};
std::vector<TextureSet> g_texture_sets;
bool g_binds_change_switches = false;  // each texture bind inside the frame sets both switches to 9

class SceneFrameTest : public test::SceneDrawTest {
 protected:
  void SetUp() override {
    SceneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    *render::g_renderer = renderer_;
    scene_ = FrameSceneBuilder::Build(renderer_);
    *render::g_lighting_off = 0;
    draw_steps_.clear();
    g_texture_sets.clear();
    orvix::console::GpuProbeHooks hooks;
    hooks.draw_set_texture = [](orvix::console::Register&, orvix::console::Register& sampler,
                                orvix::console::Register& texture) {
      g_texture_sets.push_back({uint32_t(sampler.u64), uint32_t(texture.u64)});
      if (g_binds_change_switches) {
        *g_occlusion_queries_off = 9;
        *g_occlusion_results_ignored = 9;
      }
    };
    orvix::console::GpuSetProbeHooks(hooks);
  }
  void TearDown() override {
    orvix::console::GpuSetProbeHooks({});
    g_binds_change_switches = false;
    *render::g_renderer = 0;
    *g_query_set = 0;
    SceneDrawTest::TearDown();
  }
  std::vector<uint32_t> SaveStackDepths() {
    std::vector<uint32_t> out;
    for (const auto& s : Record().save_stacks) out.push_back(s.count);
    return out;
  }
  // The summary record is made once, so that reading the summary changes nothing.
  std::array<uint8_t, sizeof(core::HeapSummaryRecord)> Heap() {
    if (summary_ == 0) summary_ = Zeroed(sizeof(core::HeapSummaryRecord));
    const uint32_t record = summary_;
    core::HeapSummary(record);
    std::array<uint8_t, sizeof(core::HeapSummaryRecord)> out;
    std::memcpy(out.data(), &At<uint8_t>(record), out.size());
    return out;
  }
  std::vector<core::StepOrderEntry> CallsOf(std::string_view routine) const {
    std::vector<core::StepOrderEntry> out;
    for (const auto& c : draw_steps_) {
      if (c.step == routine) out.push_back(c);
    }
    return out;
  }
  uint32_t StateValue(uint32_t s) { return render::test::RenderDeviceTest::StateValues()[s / 4]; }

  FrameScene scene_;
  uint32_t summary_ = 0;
};

// The main loop's two flag words: only 0x7F runs the projected passes, between state 60 = 0 and 1.
TEST_F(SceneFrameTest, TheMainLoopFlagsRunTheProjectedPassesOnlyWithTheScenePassBit) {
  Renderer().render_objects.count = 0;  // the frame's own states, without the objects' draws
  for (const uint32_t flags : {kMainLoopSceneFlags, kUnlitSceneFlags}) {
    SCOPED_TRACE(flags);
    StateCalls().clear();
    RenderScene(0x1234, 0, flags);
    // The view pass's 0; with 0x10, 0 and 1 around the projected passes; each even effect list's
    // 1 and the value its restore gives back; the map rectangle's 1 and the value it gives back
    // (no odd list: object list 4 is empty); the end's 0.
    const std::vector<uint32_t> expected = flags == kMainLoopSceneFlags
                                               ? std::vector<uint32_t>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}
                                               : std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(StateSets(60), expected);
    EXPECT_EQ(uint32_t(Renderer().scene_flags), flags);
    EXPECT_EQ(uint32_t(Renderer().render_flags) & (RenderFlags::kInFrame | RenderFlags::kProjected), 0u);
    EXPECT_NE(uint32_t(Renderer().render_flags) & RenderFlags::kListsPrepared, 0u);
  }
}

// The lighting switch drops the projected passes even with the scene-pass bit.
TEST_F(SceneFrameTest, SuppressedLightingSkipsTheProjectedPasses) {
  Renderer().render_objects.count = 0;
  *render::g_lighting_off = 1;
  RenderScene(0, 0, kMainLoopSceneFlags);
  *render::g_lighting_off = 0;
  // As without 0x10, with the map view's 1, 0, 0 (the objects pass draws it while lights are off)
  // after the view pass's 0.
  EXPECT_EQ(StateSets(60), (std::vector<uint32_t>{0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}));
}

// The frame's pass records come from the lights that hold a slot: each frame (the frame entry
// empties the list) the lights a pass may render join it once, those of other kinds or flags do
// not, the frame's render objects become the visible objects and, with a box, the casters of the
// lights that own their lists; the cascaded light is the final pass, whose cascades are set up
// and drawn into the shadow texture every frame.
TEST_F(SceneFrameTest, TheSlottedShadowLightsBecomeEachFramesPassRecords) {
  using render::PassRecordFlags;
  FrameSceneBuilder::ProjectedOn(renderer_, scene_);
  Renderer().projector_list.count = 0;  // the frame's list is the lights' alone
  const uint32_t box = Zeroed(sizeof(render::SceneBox));
  math::Store(At<render::SceneBox>(box).min, {-1, -1, -1});
  math::Store(At<render::SceneBox>(box).max, {1, 1, 1});
  At<SceneEntry>(scene_.rigid).bounds = box;
  // The rigid entry casts: on the scene's layer, large enough for every cascade, near the viewer.
  const uint32_t layer = Zeroed(sizeof(render::SceneLayerMaskRecord));
  At<render::SceneLayerMaskRecord>(layer).layer_mask = 1;
  Renderer().layer_mask_record = layer;
  At<SceneEntry>(scene_.rigid).light_mask = uint16_t(At<SceneEntry>(scene_.rigid).light_mask | 1);
  At<SceneEntry>(scene_.rigid).size_measure = 10;
  const uint32_t shadow = render::TextureRecordCreate(0, 0);
  ASSERT_NE(shadow, 0u);
  render::TextureRecordSetup(shadow, test::kFrameSlotSize, test::kFrameSlotSize, test::kFrameSlotColourId,
                             test::kFrameSlotDepthId, 0, 0, 0, 0, 0);
  Renderer().large_target = shadow;
  const uint32_t level = *render::g_pixel_shader_profile_id;
  *render::g_pixel_shader_profile_id = render::kSlotPathLevelLimit + 1;  // the cascaded final pass
  const core::ShortArray slots = *render::g_record_slot_table, matrices = *render::g_record_matrix_table;
  *render::g_record_slot_table = {}, *render::g_record_matrix_table = {};

  struct Light {
    uint8_t type;
    uint16_t flags;
    bool passes, casters;
  };
  const Light lights[] = {
      {render::LightType::kNoRange, PassRecordFlags::kFinalPass, true, true},  // the cascaded light
      {render::kPassKindCamera, PassRecordFlags::kKind2Enabled, true, false},   // a slot pass, lists not its own
      {render::LightType::kSphere, 0, false, false},
      {render::LightType::kNoRange, PassRecordFlags::kNotPrepared, false, false},  // cascades without a final pass
  };
  // Each light shines straight down (its matrix's second row).
  const uint32_t down = Zeroed(sizeof(math::Matrix44));
  At<math::Matrix44>(down).m[1][2] = -1.0f;
  std::vector<uint32_t> records;
  for (const Light& l : lights) {
    const uint32_t r = render::LoadedRecordCreate();
    ASSERT_NE(r, 0u);
    At<render::LoadedRecord>(r).type = l.type;
    At<render::LoadedRecord>(r).matrix = down;
    render::LoadedRecordSetFlags(r, uint16_t(At<render::LoadedRecord>(r).flags | l.flags));
    render::LoadedRecordAcquireSlot(r);
    records.push_back(r);
  }
  for (uint32_t frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    for (render::CascadeRecord& c : Renderer().cascades) c = {};
    *render::g_shadow_distance_sq = -1.0f;
    const uint64_t drawn = ShadowCastersDrawn();
    RenderScene(0, 0, kMainLoopSceneFlags);
    EXPECT_GT(ShadowCastersDrawn() - drawn, 0u) << "the caster drawn into the cascades";
    const core::ShortArray& list = Renderer().projector_list;
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < list.count; ++i) listed.push_back(At<orvix::be<uint32_t>>(list.data + 4 * i));
    for (size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(std::count(listed.begin(), listed.end(), records[k]), lights[k].passes ? 1 : 0);
      const core::ShortArray& casters = At<render::LoadedRecord>(records[k]).first_list;
      EXPECT_EQ(uint32_t(casters.count), lights[k].casters ? 1u : 0u);
      if (lights[k].casters && casters.count == 1) {
        EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(casters.data)), scene_.rigid);
      }
    }
    EXPECT_EQ(uint32_t(Renderer().visible_objects.count), uint32_t(Renderer().render_objects.count));
    EXPECT_GE(*render::g_shadow_distance_sq, 0.0f) << "the cascades were set up";
    for (const render::CascadeRecord& c : Renderer().cascades)
      EXPECT_NE(float(c.projection.m[3][3]) + float(c.projection.m[0][0]), 0.0f) << "each cascade's projection";
    render::FrameEntry(renderer_);
    EXPECT_EQ(uint32_t(Renderer().projector_list.count), 0u);
    for (uint32_t e : scene_.Entries())
      ASSERT_TRUE(core::ShortArrayPushWord(renderer_ + offsetof(SceneRenderer, render_objects), e));
  }
  for (uint32_t r : records) render::LoadedRecordFree(r);
  render::SlotTablesFree();
  *render::g_record_slot_table = slots, *render::g_record_matrix_table = matrices;
  *render::g_pixel_shader_profile_id = level;
  Renderer().large_target = 0;
  Renderer().layer_mask_record = 0;
  FrameSceneBuilder::Release();
}

TEST(SceneClearFlags, TheClearBitsMapToTheLibraryFlags) {
  const struct {
    uint32_t scene_flags, clear;
  } cases[] = {{0x0, 0}, {0x78, 0}, {0x1, 0x0F}, {0x2, 0x10}, {0x4, 0x20}, {0x7, 0x3F}, {0x7F, 0x3F}, {0x6F, 0x3F}};
  for (const auto& c : cases) EXPECT_EQ(SceneClearFlags(c.scene_flags), c.clear) << std::hex << c.scene_flags;
}

// States 40 and 48 as the view pass leaves them.
TEST_F(SceneFrameTest, TheViewPassEndsWithTheDepthStatesItsFlagsAsk) {
  const struct {
    uint32_t scene_flags, render_flags, state40, state48;
  } cases[] = {
      {0x7F, 0, 1, 0},                         // occlusion pass: 48 off
      {0x5F, 0, 1, 1},                         // no occlusion queries asked
      {0x7F, RenderFlags::kNoOcclusion, 1, 1},  // none for this renderer
      {0x77, 0, 0, 0},                         // without 0x8 both end at 0
      {0x57, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene_flags);
    Renderer().render_flags = c.render_flags;
    Renderer().scene_flags = c.scene_flags;
    SceneViewPass(renderer_, 0, c.scene_flags);
    EXPECT_EQ(StateValue(40), c.state40);
    EXPECT_EQ(StateValue(48), c.state48);
    EXPECT_EQ(uint32_t(Renderer().render_flags) & (RenderFlags::kInFrame | RenderFlags::kListsPrepared),
              RenderFlags::kInFrame | RenderFlags::kListsPrepared);
    SceneRenderEnd(renderer_);
  }
}

// Without the scene passes the main light is forgotten before the objects are gathered; the mode
// byte of the preparations is 0.
TEST_F(SceneFrameTest, WithoutScenePassesTheMainLightIsDroppedAndTheListsPrepared) {
  Renderer().main_light = scene_.lights[0];
  Renderer().render_flags = RenderFlags::kMainLight;
  // Stale work words from an earlier frame: the preparation gives each entry of the last list a 0.
  const uint32_t work = render::g_shared_work_array.address();
  ASSERT_TRUE(core::ShortArrayGrow(work, 4, sizeof(uint32_t)));
  render::g_shared_work_array->count = 4;
  std::memset(&At<uint8_t>(render::g_shared_work_array->data), 0xAA, 4 * sizeof(uint32_t));
  SceneViewPass(renderer_, 0, 0x6F);
  EXPECT_EQ(uint32_t(Renderer().main_light), 0u);
  EXPECT_EQ(uint32_t(Renderer().render_flags) & RenderFlags::kMainLight, 0u);
  const core::ShortArray& prepared = *render::g_shared_work_array;
  ASSERT_EQ(uint32_t(prepared.count), uint32_t(Renderer().render_object_lists[3].count));
  for (uint32_t i = 0; i < prepared.count; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(prepared.data + 4 * i), 0u) << i;
  // Draw parameters: the full weight over the far distance, pending at its register.
  EXPECT_FLOAT_EQ(float(Renderer().blend_weights[6]), kFullWeight / test::kFrameFarDistance);
  EXPECT_TRUE(ShadowPending(kVsRegDrawParams));
  EXPECT_FLOAT_EQ(Shadow(kVsRegDrawParams)[2], kFullWeight / test::kFrameFarDistance);
  SceneRenderEnd(renderer_);
}

// The view rectangle is computed only for a view and with bit 0x100.
TEST_F(SceneFrameTest, TheViewRectangleNeedsAViewAndItsFlag) {
  const struct {
    bool view;
    uint32_t flags;
    bool computed;
  } cases[] = {{true, 0x16F, true}, {false, 0x16F, false}, {true, 0x6F, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Renderer().camera_aux = c.view ? scene_.map_view : 0;
    Renderer().pixel_rect = {1, 2, 3, 4};
    SceneViewPass(renderer_, 0, c.flags);
    const render::RendererRect& r = Renderer().pixel_rect;
    const bool untouched = r.x == 1 && r.y == 2 && r.width == 3 && r.height == 4;
    EXPECT_EQ(!untouched, c.computed);
    SceneRenderEnd(renderer_);
  }
}

// Every save is given back within the frame, the switches come back as they were and the heap
// holds what it held.
TEST_F(SceneFrameTest, TheFrameLeavesTheSaveStacksSwitchesAndHeapAsItFoundThem) {
  *g_occlusion_queries_off = 3;
  *g_occlusion_results_ignored = 5;
  Renderer().overlay_request = 2;
  // The lists grow once and keep their storage; the first frames compile the pass's shaders and
  // settle the heap's fast lists, with and without the binds' switch changes.
  Heap();  // the summary's own record
  RenderScene(0, 0xFF102030, kMainLoopSceneFlags);
  g_binds_change_switches = true;
  RenderScene(0, 0xFF102030, kMainLoopSceneFlags);
  g_binds_change_switches = false;
  ASSERT_EQ(*g_occlusion_queries_off, 3);
  const auto depths = SaveStackDepths();
  const auto heap = Heap();
  g_binds_change_switches = true;  // as a pass of the frame might
  RenderScene(0, 0xFF102030, kMainLoopSceneFlags);
  g_binds_change_switches = false;
  ASSERT_FALSE(g_texture_sets.empty()) << "the frame binds textures: the switches were changed";
  EXPECT_EQ(SaveStackDepths(), depths);
  EXPECT_EQ(Heap(), heap);
  EXPECT_EQ(*g_occlusion_queries_off, 3);
  EXPECT_EQ(*g_occlusion_results_ignored, 5);
  EXPECT_EQ(Renderer().overlay_request, 2) << "only a request of 1 is drawn and cleared";
  *g_occlusion_queries_off = 0;
  *g_occlusion_results_ignored = 0;
}

// The even lists from 4 (6 and 4) draw their items with flag 0 under the effect states; an empty list
// touches nothing.
TEST_F(SceneFrameTest, InlineEffectListsDrawTheirItemsAndAnEmptyOneTouchesNothing) {
  Renderer().render_objects.count = 0;
  RenderScene(0, 0, kUnlitSceneFlags);
  EXPECT_EQ(CallsOf("BatchTransformUpdate"),
            (std::vector<core::StepOrderEntry>{{"BatchTransformUpdate", {scene_.effects[6], 0}},
                                              {"BatchTransformUpdate", {scene_.effects[4], 0}}}));
  // Lists 2, 6, 0 and 4 in that order, then the map rectangle's.
  EXPECT_EQ(StateSets(76), (std::vector<uint32_t>{7, 7, 1, 1, 7}));
  draw_steps_.clear();
  StateCalls().clear();
  Renderer().effect_lists[6].count = 0;
  render::EffectGroupDraw(renderer_, 6);
  EXPECT_TRUE(draw_steps_.empty());
  EXPECT_TRUE(StateCalls().empty());
}

// The end forgets both light-slot caches as far as their counts go and leaves 60 at 0.
// The scene's lighting record gives the scene light register its colour and squared range once a
// frame; a scene without a record, or a record without a colour, leaves the register alone.
TEST_F(SceneFrameTest, TheFrameWritesTheScenesLightColour) {
  constexpr uint32_t kRegister = 20;
  *g_scene_light_register = kRegister;
  const uint32_t light = Zeroed(sizeof(LightingRecord));
  LightingRecordReset(light);
  LightingRecord& l = At<LightingRecord>(light);
  l.colour = 0xFF804020;
  l.range = 3.0f;
  struct Case {
    const char* name;
    uint32_t record;
    uint8_t flags;
    bool written;
  };
  for (const Case& c : {Case{"no record", 0, LightingRecordFlags::kHasColour, false},
                        Case{"no colour", light, 0, false},
                        Case{"a colour", light, LightingRecordFlags::kHasColour, true}}) {
    SCOPED_TRACE(c.name);
    for (auto& v : Device().constants[kPixel + kRegister]) v = 0;
    Renderer().lighting = c.record;
    l.flags = c.flags;
    RenderScene(0, 0, kMainLoopSceneFlags);
    const float k = kColourByteScale;
    const std::array<float, 4> want = c.written ? std::array<float, 4>{0x80 * k, 0x40 * k, 0x20 * k, 9.0f}
                                                : std::array<float, 4>{0, 0, 0, 0};
    EXPECT_EQ(Shadow(kPixel + kRegister), want);
  }
  Renderer().lighting = 0;
}

TEST_F(SceneFrameTest, TheEndForgetsTheLightSlots) {
  Renderer().sampler_cache_a.entries[0] = 3;
  Renderer().sampler_cache_a.entries[1] = 4;
  Renderer().sampler_cache_a.count = 1;
  Renderer().sampler_cache_b.entries[0] = 5;
  Renderer().sampler_cache_b.count = 0xFFFFFFFF;  // negative: left alone
  Renderer().render_flags = RenderFlags::kInFrame | RenderFlags::kListsPrepared;
  SceneRenderEnd(renderer_);
  EXPECT_EQ(uint16_t(Renderer().sampler_cache_a.entries[0]), render::kUncachedSampler);
  EXPECT_EQ(uint16_t(Renderer().sampler_cache_a.entries[1]), 4);
  EXPECT_EQ(uint16_t(Renderer().sampler_cache_b.entries[0]), 5);
  EXPECT_EQ(uint32_t(Renderer().render_flags), RenderFlags::kListsPrepared);
  EXPECT_EQ(StateSets(60), (std::vector<uint32_t>{0}));
  // Exactly samplers 0 to 15, whatever the device counts.
  std::vector<TextureSet> unbinds;
  for (uint32_t i = 0; i < kFrameSamplerCount; ++i) unbinds.push_back({i, 0});
  EXPECT_EQ(g_texture_sets, unbinds);
}

// The scene frame draws the cell grids once, against the renderer's camera: the frame's source
// entries are consumed and the visible cells gathered anew (a source out of the viewer's reach
// gives none).
TEST_F(SceneFrameTest, TheFrameGathersTheCellGridsOnceAndConsumesTheirSources) {
  ASSERT_NE(render::CellDrawManagerCreate(), 0u);
  const uint32_t manager = *render::g_cell_draw_manager;
  const uint32_t box = Zeroed(24);
  for (int k = 0; k < 6; ++k) At<orvix::be<float>>(box + 4 * k) = 10000.0f;
  const uint32_t object = Zeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(object).bounds = box;
  At<render::RenderObject>(object).transform = Zeroed(12);
  const uint32_t layer = Zeroed(sizeof(types::InstanceLayer));
  At<types::InstanceLayer>(layer).value = 10.0f;
  const auto frame = [&] {
    render::CellDrawManager& m = At<render::CellDrawManager>(manager);
    const uint32_t at = core::ShortArrayAppend(manager + uint32_t(offsetof(render::CellDrawManager, sources)),
                                               sizeof(render::CellSourceEntry));
    ASSERT_NE(at, 0u);
    At<render::CellSourceEntry>(at) = {object, layer};
    // A cell left in the visible list by an earlier frame.
    ASSERT_NE(core::ShortArrayAppend(manager + uint32_t(offsetof(render::CellDrawManager, visible)),
                                     sizeof(render::CellVisibleEntry)), 0u);
    EXPECT_EQ(m.visible.count, 1u);
    RenderScene(0, 0, kUnlitSceneFlags);
  };
  frame();
  EXPECT_EQ(At<render::CellDrawManager>(manager).sources.count, 0u) << "the sources register again next frame";
  EXPECT_EQ(At<render::CellDrawManager>(manager).visible.count, 0u) << "gathered anew: nothing in reach";
  *render::g_cell_draw_manager = 0;
  frame();  // without a manager nothing reads the lists
  EXPECT_EQ(At<render::CellDrawManager>(manager).sources.count, 1u);
  EXPECT_EQ(At<render::CellDrawManager>(manager).visible.count, 1u);
}

class PixelEnvironmentTest : public SceneFrameTest {};

// Batch mode off: only the rotation columns and sampler 6; registers 4 and 10 keep their contents.
TEST_F(PixelEnvironmentTest, WithoutBatchModeOnlyTheRotationChanges) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Renderer().camera_to_world.m[r][c] = float(10 * r + c);
  const auto reg4 = Shadow(kPixel + kPsRegLightPosition);
  const auto reg10 = Shadow(kPixel + kPsRegPixelParams);
  PixelEnvironmentSetup(renderer_);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(Shadow(kPixel + kPsRegCameraRotation + c),
              (std::array<float, 4>{float(c), float(10 + c), float(20 + c), float(30 + c)}))
        << "column " << c;
  }
  EXPECT_EQ(Shadow(kPixel + kPsRegLightPosition), reg4);
  EXPECT_EQ(Shadow(kPixel + kPsRegPixelParams), reg10);
  EXPECT_EQ(g_texture_sets, (std::vector<TextureSet>{{kSamplerEnvironment, 0}})) << "no texture: unbound";
}

// Sampler 6 takes the renderer's texture only while renderMode is 0.
TEST_F(PixelEnvironmentTest, TheEnvironmentTextureIsBoundOnlyInRenderModeZero) {
  const uint32_t texture = Zeroed(sizeof(render::TextureRecord));
  const uint32_t console_texture = orvix::console::GpuCreateTexture(4, 4, 1, 1, 0, kArgbFormat, 0, orvix::console::kGpuTexture2D);
  ASSERT_NE(console_texture, 0u);
  At<render::TextureRecord>(texture).texture = console_texture;
  Renderer().texture = texture;
  for (const uint32_t mode : {0u, 1u}) {
    g_texture_sets.clear();
    Renderer().render_mode = mode;
    PixelEnvironmentSetup(renderer_);
    EXPECT_EQ(g_texture_sets, (std::vector<TextureSet>{{kSamplerEnvironment, mode == 0 ? console_texture : 0}})) << mode;
  }
}

// A loaded light without a root: its frame flag cleared and its level taken, nothing uploaded.
// No loaded light at all skips the light steps.
TEST_F(PixelEnvironmentTest, BatchModeTakesTheLoadedLightsLevelAndSkipsAMissingOne) {
  const uint32_t light = scene_.lights[0];
  auto& l = At<render::LoadedRecord>(light);
  render::LoadedRecordSetFlags(light, uint16_t(l.flags | kLoadedLightFrameFlag));
  Renderer().batch_mode = 1;
  Renderer().loaded_records[0] = light;
  for (auto& p : Renderer().pixel_params) p = 7.0f;
  const auto reg10 = Shadow(kPixel + kPsRegPixelParams);
  PixelEnvironmentSetup(renderer_);
  EXPECT_EQ(uint16_t(l.flags) & kLoadedLightFrameFlag, 0);
  EXPECT_FLOAT_EQ(float(l.third_pair_factor), kFullWeight);
  EXPECT_FLOAT_EQ(float(Renderer().pixel_params[0]), kFullWeight);
  EXPECT_FLOAT_EQ(float(Renderer().pixel_params[1]), kDepthClearValue);
  EXPECT_FLOAT_EQ(float(Renderer().pixel_params[2]), 7.0f);
  EXPECT_EQ(Shadow(kPixel + kPsRegPixelParams), reg10) << "no root: not uploaded";
  EXPECT_EQ(g_texture_sets.front(), (TextureSet{kSamplerLoadedLightAux, 0})) << "9 unbound, 8 left as it was";

  Renderer().loaded_records[0] = 0;
  Renderer().pixel_params[0] = 7.0f;
  PixelEnvironmentSetup(renderer_);
  EXPECT_FLOAT_EQ(float(Renderer().pixel_params[0]), 7.0f);
}

// The defaults: components 0 and 1 back to 1 and 0, 2 and 3 as the frame left them, register 10
// written either way; the loaded byte follows the switch.
TEST_F(PixelEnvironmentTest, DefaultParametersKeepTheFramesLastTwoComponents) {
  const struct {
    uint32_t param_switch;
    uint8_t loaded_after;
  } cases[] = {{0, 0}, {1, 1}};
  for (const auto& c : cases) {
    Renderer().pixel_param_switch = c.param_switch;
    Renderer().pixel_param_loaded = 0;
    for (uint32_t i = 0; i < 4; ++i) Renderer().pixel_params[i] = float(5 + i);
    PixelParamsDefault();
    EXPECT_EQ(Renderer().pixel_param_loaded, c.loaded_after);
    EXPECT_EQ(Shadow(kPixel + kPsRegPixelParams), (std::array<float, 4>{1.0f, 0.0f, 7.0f, 8.0f}));
    EXPECT_TRUE(ShadowPending(kPixel + kPsRegPixelParams));
  }
}

}  // namespace
}  // namespace tarn::scene
