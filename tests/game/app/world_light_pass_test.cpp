// The frame's light pass as the kind-list job runs it: the lights of the refilled lights list get
// a slot, their falloffs and their colour at the renderer clock, which then moves on by the frame's
// scaled step, so a frame's lights see the clock as the frame before left it. An object of the
// list that has dropped its light, and a light that left the active list, are passed over.
#include "game/app/world_light_pass.h"

#include <gtest/gtest.h>

#include "game/app/engine_frame_jobs.h"
#include "game/core/game_clock.h"
#include "game/math/curves/curve_resource.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "tests/game/app/world_list_fixture.h"

namespace tarn::app {
namespace {

using render::LoadedRecord;
using test::Bits;

constexpr float kFrameDelta = 1.0f / 32.0f;
constexpr float kTimeScale = 2.0f;

class WorldLightPassTest : public test::WorldListTest {
 protected:
  void SetUp() override {
    WorldListTest::SetUp();
    *render::g_record_slot_table = {};
    *render::g_record_matrix_table = {};
    *render::g_record_slot_free_list = {};
    renderer_ = NewZeroed(sizeof(render::SceneRenderer));
    *render::g_renderer = renderer_;
    clock_ = NewZeroed(sizeof(core::GameClock));
    core::GameClock& c = At<core::GameClock>(clock_);
    core::GameClockFrameDeltaStore(c, kFrameDelta);
    c.time_scale = kTimeScale;
    *core::g_game_clock = clock_;
  }
  void TearDown() override {
    *core::g_game_clock = 0;
    *render::g_renderer = 0;
    WorldListTest::TearDown();
  }
  // An object carrying a sphere light whose intensity follows a sine wave of the renderer clock.
  uint32_t NewLightObject() {
    const uint32_t object = NewObject(Bits::kLoadedRecord | Bits::kExtension);
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    LoadedRecord& l = At<LoadedRecord>(light);
    l.type = render::LightType::kSphere;
    l.slot = render::kNoRecordSlot;
    l.near_range = 1.0f;
    l.far_range = 3.0f;
    l.colour = {1.0f, 0.5f, 0.25f, 0.75f};
    const uint32_t wave = NewZeroed(sizeof(math::CurveWave));
    At<math::CurveWave>(wave) = {uint32_t(math::WaveShape::kSine), 0.0f, 1.0f, 0.25f, 1.0f};
    curve_ = NewZeroed(sizeof(math::CurveResource));
    At<math::CurveResource>(curve_).curve = {uint8_t(math::CurveKind::kWave), 0, 0, 0, wave};
    l.intensity_curve = curve_;
    Holder(object).loaded_record = light;
    return object;
  }
  LoadedRecord& Light(uint32_t object) { return At<LoadedRecord>(Holder(object).loaded_record); }
  float Clock() { return At<render::SceneRenderer>(renderer_).batch_draw_param; }
  float Wave(float t) { return math::CurveEvaluate(curve_ + offsetof(math::CurveResource, curve), t); }

  uint32_t renderer_ = 0;
  uint32_t clock_ = 0;
  uint32_t curve_ = 0;
};

TEST_F(WorldLightPassTest, TheRefilledLightsGetASlotAndTheirColourAtTheClockTheFrameBeforeLeft) {
  const uint32_t lit = NewLightObject();
  PushPair(Active(), lit, Obj(lit).type);
  const float step = kFrameDelta * kTimeScale;
  ASSERT_NE(Wave(0.0f), Wave(step)) << "the curve shows the clock";

  WorldRoutineJobA(0);
  const LoadedRecord& l = Light(lit);
  ASSERT_NE(l.slot, render::kNoRecordSlot);
  const uint16_t slot = l.slot;
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(render::g_record_slot_table->data + 4 * slot)),
            uint32_t(Holder(lit).loaded_record));
  EXPECT_NE(float(l.quadratic_falloff.a), 0.0f) << "the falloffs of its ranges";
  EXPECT_EQ(float(l.intensity_factor), Wave(0.0f));
  EXPECT_EQ(float(l.current_colour.g), Wave(0.0f) * 0.5f);
  EXPECT_EQ(Clock(), step) << "the clock moves on after the pass";

  WorldRoutineJobA(0);
  EXPECT_EQ(l.slot, slot) << "a light keeps its slot";
  EXPECT_EQ(float(l.intensity_factor), Wave(step));
  EXPECT_EQ(float(l.current_colour.r), Wave(step));
  EXPECT_EQ(Clock(), 2 * step);
}

TEST_F(WorldLightPassTest, ObjectsWithoutTheirLightAndLightsOutOfTheActiveListAreLeftAsTheyAre) {
  const uint32_t dropped = NewLightObject();
  PushPair(Active(), dropped, Obj(dropped).type);
  Obj(dropped).type = Bits::kExtension;  // the light went after the list took its type word
  const uint32_t away = NewLightObject();
  PushTagged(Active(), away, Obj(away).type);
  const uint32_t never = NewLightObject();  // placed, not active

  WorldRoutineJobA(0);
  for (const uint32_t object : {dropped, away, never}) {
    SCOPED_TRACE(object);
    EXPECT_EQ(Light(object).slot, render::kNoRecordSlot);
    EXPECT_EQ(float(Light(object).current_colour.r), 0.0f);
  }
  EXPECT_EQ(Clock(), kFrameDelta * kTimeScale) << "the clock moves on all the same";

  // Without a world nothing is lit, and without a renderer the clock has nowhere to go.
  *kCurrentWorld = 0;
  *render::g_renderer = 0;
  WorldRoutineJobA(0);
  *render::g_renderer = renderer_;
  EXPECT_EQ(Clock(), kFrameDelta * kTimeScale);
}

}  // namespace
}  // namespace tarn::app
