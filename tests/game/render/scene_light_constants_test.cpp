// The scene's light and cascade pixel constants: the light registers by colour, range mode, scene
// flag, caller flags, scaled view and the scene's range source; the scene light register through
// the constant shadow; the cascade a level selects with its quadrant offset, and a level past 3.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/scene/particles/particle_globals.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

using F4 = std::array<float, 4>;
using scene::LightingRecord;
using scene::LightingRecordFlags;

// Filled into the pixel registers before a call, so a register that still reads -7 in all four
// components was not written. Zero could not serve, because several cases expect written zeros.
constexpr float kSentinel = -7.0f;
constexpr uint32_t kColour = 0x80FF8040;
// These values keep the outcomes apart: range 10 gives 100 when squared and 0.5 * 10 = 5 when
// linear, and an intensity of 2 shows whether the colour was multiplied by it.
constexpr float kIntensity = 2.0f, kRange = 10.0f, kParam = 3.0f, kScale = 0.5f;
// Squared, these give 5929 and 400, so the fourth component of the colour register tells which
// range source was taken.
constexpr float kOverride = 77.0f, kLayerRange = 20.0f;
constexpr uint32_t kCascadeBase = 40, kSceneLightRegister = 20;

// Builds a scene, a layer record and a light in zeroed memory and points the renderer globals at
// the scene. Each test then changes flags or links in those records, makes the call and reads the
// device's pixel constants back with Pixel().
class SceneLightConstantsTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // records would be built on a device that is not there.
    if (HasFatalFailure()) return;
    scene_ = Zeroed(sizeof(SceneRenderer));
    *g_renderer = scene_;
    *g_scaled_view_flag = 0;
    *scene::g_view_scale_factor = kScale;
    *scene::g_range_override = kOverride;
    *g_cascade_constant_register = kCascadeBase;
    *scene::g_scene_light_register = kSceneLightRegister;
    // The layer record is not linked to the scene here; only the table test attaches it, so
    // elsewhere the scene has no range source of its own.
    layer_ = Zeroed(sizeof(SceneLayerMaskRecord));
    At<SceneLayerMaskRecord>(layer_).default_range = kLayerRange;
    light_ = Zeroed(sizeof(LightingRecord));
    LightingRecord& l = At<LightingRecord>(light_);
    l.colour = kColour;
    l.intensity = kIntensity;
    l.range = kRange;
    l.light_param = kParam;
    FillSentinels();
  }
  void TearDown() override {
    *g_renderer = 0;
    *g_scaled_view_flag = 0;
    RenderDeviceTest::TearDown();
  }
  SceneRenderer& Scene() { return At<SceneRenderer>(scene_); }
  // Must run again before each measured call, or the values of the previous call could pass for
  // new ones. Clearing the dirty word also makes a later check see only the groups marked since.
  void FillSentinels() {
    for (uint32_t r = 0; r < 64; ++r) {
      for (auto& v : Device().constants[orvix::console::kGpuPixelConstantFirst + r]) v = std::bit_cast<uint32_t>(kSentinel);
    }
    Device().constant_dirty[1] = 0;
  }
  // The device keeps constants as 32-bit words, so the bits are reinterpreted and not converted.
  // The value comes back exactly, which lets the tests compare whole registers with EXPECT_EQ.
  F4 Pixel(uint32_t r) {
    F4 v{};
    for (int i = 0; i < 4; ++i) {
      v[i] = std::bit_cast<float>(uint32_t(Device().constants[orvix::console::kGpuPixelConstantFirst + r][i]));
    }
    return v;
  }
  static constexpr F4 Untouched() { return {kSentinel, kSentinel, kSentinel, kSentinel}; }

  uint32_t scene_ = 0, layer_ = 0, light_ = 0;
};

// The colour terms the record gives: each byte scaled, times the intensity.
constexpr float kRed = float(0xFF) * scene::kColourByteScale * kIntensity;
// With the intensity of 2, red is 510 times the byte scale, green 256 times and blue 128 times, so
// swapped channels would show.
constexpr float kGreen = float(0x80) * scene::kColourByteScale * kIntensity;
constexpr float kBlue = float(0x40) * scene::kColourByteScale * kIntensity;

TEST_F(SceneLightConstantsTest, TheLightRegistersFollowColourRangeModeFlagsAndTheScaledView) {
  // kOwnRange attaches the layer with mode 0, so its default range of 20 applies. kOverrideMode
  // attaches the same layer but sets its mode, and the global override of 77 is expected instead.
  enum Layer { kNoLayer, kOwnRange, kOverrideMode };
  struct Case {
    const char* name;
    bool colour;
    uint8_t mode_bits;
    bool suppress;
    uint8_t flags;
    bool scaled;
    Layer layer;
    uint8_t result;
    F4 r30, r31;
  };
  const float d = scene::kSceneDefaultRange;
  const F4 param{kParam, scene::kLightParamY, 0, 0};
  // The fourth component is 5 in mode 1 and 100 otherwise, until the scaled view replaces it with
  // the square of the scene's range. The colour goes to zero for the scene flag or for caller bits
  // 0x01 and 0x08 together. In the scaled view it is {0, 1, 1}, unless the scene flag zeroes it.
  const Case cases[] = {
      {"no colour: nothing", false, 0, false, 0, false, kNoLayer, 0, Untouched(), Untouched()},
      {"no colour, scaled view: the default range", false, 0, false, 0, true, kNoLayer, 1, {0, 0, 0, 0},
       {0, 1, 1, d * d}},
      {"no colour, scaled view, the layer's range", false, 0, false, 0, true, kOwnRange, 1, {0, 0, 0, 0},
       {0, 1, 1, kLayerRange * kLayerRange}},
      {"colour: squared range", true, 0, false, 0, false, kOwnRange, 1, param, {kRed, kGreen, kBlue, kRange * kRange}},
      {"mode 1: linear range", true, 1, false, 0, false, kNoLayer, 1, param, {kRed, kGreen, kBlue, kScale * kRange}},
      {"mode 2: squared range", true, 2, false, 0, false, kNoLayer, 1, param, {kRed, kGreen, kBlue, kRange * kRange}},
      {"scene flag 0x08: no colour, the range kept", true, 1, true, 0, false, kNoLayer, 1, param,
       {0, 0, 0, kScale * kRange}},
      {"caller flags 0x09: no colour", true, 0, false, 0x09, false, kNoLayer, 1, param, {0, 0, 0, kRange * kRange}},
      {"caller flag 0x01 alone: colour", true, 0, false, 0x01, false, kNoLayer, 1, param,
       {kRed, kGreen, kBlue, kRange * kRange}},
      {"caller flag 0x08 alone: colour", true, 0, false, 0x08, false, kNoLayer, 1, param,
       {kRed, kGreen, kBlue, kRange * kRange}},
      {"scaled view: D squared even in mode 1", true, 1, false, 0, true, kOwnRange, 1, param,
       {0, 1, 1, kLayerRange * kLayerRange}},
      {"scene flag and scaled view: the override range", true, 1, true, 0, true, kOverrideMode, 1, param,
       {0, 0, 0, kOverride * kOverride}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillSentinels();
    LightingRecord& l = At<LightingRecord>(light_);
    l.flags = uint8_t((c.colour ? LightingRecordFlags::kHasColour : 0) | c.mode_bits);
    // The whole flag word is assigned, not ORed, so nothing carries over from the case before.
    Scene().render_flags = c.suppress ? SceneFlags::kNoLightColour : 0;
    *g_scaled_view_flag = c.scaled ? 1 : 0;
    Scene().layer_mask_record = c.layer == kNoLayer ? 0 : layer_;
    At<SceneLayerMaskRecord>(layer_).mode = c.layer == kOverrideMode ? scene::kRangeOverrideMode : 0;
    EXPECT_EQ(scene::ScenePassSetPsConstants(light_, c.flags), c.result);
    EXPECT_EQ(Pixel(scene::kLightParamRegister), c.r30);
    EXPECT_EQ(Pixel(scene::kLightColourRegister), c.r31);
  }
}

TEST_F(SceneLightConstantsTest, NoRecordOrNoSceneSetsNothing) {
  // The light has a colour, so the zero results below come from the missing record or scene and
  // not from a colourless light.
  At<LightingRecord>(light_).flags = LightingRecordFlags::kHasColour;
  EXPECT_EQ(scene::ScenePassSetPsConstants(0, 0), 0u);
  *g_renderer = 0;
  EXPECT_EQ(scene::ScenePassSetPsConstants(light_, 0), 0u);
  // Level 1 would write three registers if there were a scene; with the renderer global at 0 the
  // sentinels must survive.
  scene::ShadowCascadeSelect(0, 1);
  EXPECT_EQ(Pixel(scene::kLightColourRegister), Untouched());
  EXPECT_EQ(Pixel(kCascadeBase + scene::kSelectedCascadeRegister), Untouched());
}

TEST_F(SceneLightConstantsTest, TheSceneLightGoesThroughTheShadowAndMarksItsGroup) {
  At<LightingRecord>(light_).flags = 0;
  // The call returns 0 with and without a colour, so only the register and the dirty word tell the
  // two apart.
  EXPECT_EQ(scene::SceneLightConstantSet(light_), 0u);
  EXPECT_EQ(Pixel(kSceneLightRegister), Untouched()) << "no colour";
  EXPECT_EQ(uint64_t(Device().constant_dirty[1]), 0u);

  At<LightingRecord>(light_).flags = LightingRecordFlags::kHasColour;
  EXPECT_EQ(scene::SceneLightConstantSet(light_), 0u);
  const float k = scene::kColourByteScale;
  // Unlike the pass constants, this register takes the colour without the intensity; the fourth
  // component is again the squared range, 100.
  EXPECT_EQ(Pixel(kSceneLightRegister), (F4{0xFF * k, 0x80 * k, 0x40 * k, kRange * kRange}));
  // One dirty bit stands for four registers, counted from the top bit down: register 20 is in
  // group 20 / 4 = 5, which is bit 58.
  EXPECT_EQ(uint64_t(Device().constant_dirty[1]), uint64_t(1) << (63 - kSceneLightRegister / 4));

  const uint32_t out = Zeroed(16);
  scene::ColourToFloat4(out, kColour);
  EXPECT_EQ(float(At<orvix::be<float>>(out + 12)), 0x80 * k) << "alpha";
}

TEST_F(SceneLightConstantsTest, ALevelSelectsOneCascadeWithItsQuadrantOffset) {
  // Each component names its origin: row 7 holds 70, 71, 72, 73, so a row copied from the wrong
  // cascade is seen at once.
  for (uint32_t r = 0; r < kCascadeConstantCount; ++r) {
    for (uint32_t c = 0; c < 4; ++c) Scene().cascade_constants[r].v[c] = float(10 * r + c);
  }
  // Gives the expected copy of row r, with add_w going to the last component only: reg(3, o) is
  // {30, 31, 32, 33 + o}.
  auto reg = [](uint32_t r, float add_w) { return F4{10.0f * r, 10.0f * r + 1, 10.0f * r + 2, 10.0f * r + 3 + add_w}; };
  const float o = scene::kCascadeQuadrantOffset;
  struct Case {
    uint8_t level;
    F4 r0, r1, r2;
  };
  // A cascade takes three rows. Levels 1 to 3 start at row 3 * (level - 1), so level 3 starts at
  // row 6, while level 0 takes the last cascade at row 9.
  const Case cases[] = {
      {0, reg(9, 0), reg(10, 0), reg(11, 0)},  // cascade 3, as the full upload leaves it
      {1, reg(0, 0), reg(1, 0), reg(2, 0)},    // cascade 0
      {2, reg(3, o), reg(4, 0), reg(5, 0)},    // cascade 1, right half: x translation
      {3, reg(6, 0), reg(7, o), reg(8, 0)},    // cascade 2, bottom half: y translation
  };
  const uint32_t first = kCascadeBase + scene::kSelectedCascadeRegister;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    FillSentinels();
    scene::ShadowCascadeSelect(0xDEAD, c.level);
    EXPECT_EQ(uint32_t(Scene().cascade_level), c.level);
    EXPECT_EQ(Pixel(first), c.r0);
    EXPECT_EQ(Pixel(first + 1), c.r1);
    EXPECT_EQ(Pixel(first + 2), c.r2);
  }
  // Level 2 adds the offset to row 3, whose last component is 10 * 3 + 3 = 33, so the sum may
  // exist only in the uploaded copy. Otherwise repeated selections would add it up.
  EXPECT_EQ(Scene().cascade_constants[3].v[3], 33.0f) << "the scene's matrices keep no offset";

  FillSentinels();
  scene::ShadowCascadeSelect(0, 4);
  // The 3 is left by the last case of the loop above, so this check depends on the order of the
  // cases.
  EXPECT_EQ(uint32_t(Scene().cascade_level), 3u) << "a level past 3 changes nothing";
  EXPECT_EQ(Pixel(first), Untouched());
}

}  // namespace
}  // namespace tarn::render::test
