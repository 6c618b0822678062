// The light blend binding on the device fixture: the weights, the blend-active flag's handover by
// the factor, the constant shadow's registers, and a light whose chain is broken.
#include "game/render/materials/light_blend_bind.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/renderer.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render {
namespace {

using F4 = std::array<float, 4>;
// The flag under test, renamed for these cases: set on a light, it means that light carries the
// blend.
constexpr uint16_t kActive = LightFlags::kBeyondThirdPair;

// The fixture installs a zeroed scene renderer and the slot tables on top of the device fixture.
// Each test prepares lights and renderer fields, calls LightBlendBind, then reads the result in
// three places: the lights' flags and factors, the renderer's fields, and the device's constant
// shadow with its dirty bits.
class LightBlendBindTest : public test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // The tables must exist before Light() can acquire a slot from them.
    SlotTablesInit();
    renderer_ = Zeroed(sizeof(SceneRenderer));
    *g_renderer = renderer_;
  }
  void TearDown() override {
    *g_renderer = 0;
    SlotTablesFree();
    RenderDeviceTest::TearDown();
  }
  // Goes through renderer_ and not the global, so it still reaches the block after a test has
  // zeroed g_renderer.
  SceneRenderer& R() { return At<SceneRenderer>(renderer_); }
  LoadedRecord& L(uint32_t light) { return At<LoadedRecord>(light); }
  // A slotted light at (x, 0, 0) with a render set of its own.
  uint32_t Light(float x) {
    const uint32_t light = LoadedRecordCreate();
    EXPECT_NE(light, 0u);
    LoadedRecordAcquireSlot(light);
    // The matrix belongs to the slot, so the slot must be acquired first. The x written to the
    // translation row comes back as the first component of a position constant.
    At<math::Matrix44>(RecordSlotMatrix(L(light).slot)).m[3][0] = x;
    L(light).render_set = RenderSetCreate();
    return light;
  }
  // The shadow holds raw words, so each one is converted to a host integer and its bits are then
  // read as a float.
  F4 Shadow(uint32_t reg) {
    F4 v;
    for (uint32_t c = 0; c < 4; ++c) v[c] = std::bit_cast<float>(uint32_t(Device().constants[reg][c]));
    return v;
  }
  // One dirty bit covers four registers, counted down from the top bit. Register 9 of a bank is in
  // group 9 >> 2 = 2, which is bit 61. Registers of one group cannot be told apart here.
  bool Dirty(uint32_t reg) {
    const uint32_t bank = reg / orvix::console::kGpuPixelConstantFirst;
    const uint32_t group = (reg % orvix::console::kGpuPixelConstantFirst) >> 2;
    return (uint64_t(Device().constant_dirty[bank]) & (uint64_t(1) << 63 >> group)) != 0;
  }
  uint32_t renderer_ = 0;
};

TEST_F(LightBlendBindTest, TheFactorDecidesWhichLightCarriesTheBlendFlag) {
  const struct {
    bool with_previous;
    float t;
    bool previous_active, light_active;
  } cases[] = {
      {true, 0.0f, true, false},    // at zero the flag goes back to the previous light
      {true, -0.5f, true, false},
      {true, 0.25f, false, true},   // above zero it is the new light's
      {false, 0.0f, false, false},  // without a previous light only the light changes
      {false, 0.75f, false, true},
  };
  for (const auto& c : cases) {
    const uint32_t previous = Light(1.0f);
    const uint32_t light = Light(2.0f);
    // Each flag starts as the opposite of the expected result, so a call that changes nothing
    // fails. Without a previous light, this one starts with the flag set and must keep it.
    L(previous).flags = uint16_t(L(previous).flags | (c.previous_active ? 0 : kActive));
    L(light).flags = uint16_t(L(light).flags | (c.light_active ? 0 : kActive));
    L(previous).third_pair_factor = 9.0f;
    R().previous_light = c.with_previous ? previous : 0;
    R().sampler_base = 1;
    LightBlendBind(0, light, c.t);
    EXPECT_EQ((L(light).flags & kActive) != 0, c.light_active) << c.t;
    // The factor is not clamped: t = 0.25 gives 0.75, and t = -0.5 gives 1.5 here and -0.5 on the
    // previous light.
    EXPECT_EQ(float(L(light).third_pair_factor), kBlendOne - c.t);
    if (c.with_previous) {
      EXPECT_EQ((L(previous).flags & kActive) != 0, c.previous_active) << c.t;
      EXPECT_EQ(float(L(previous).third_pair_factor), c.t);
    } else {
      EXPECT_EQ(L(previous).flags & kActive, kActive) << "a light that is not the previous one is left alone";
      EXPECT_EQ(float(L(previous).third_pair_factor), 9.0f);
    }
    EXPECT_EQ(Shadow(kBlendBlockRegister)[0], c.t);
    EXPECT_EQ(Shadow(kBlendBlockRegister)[1], kBlendOne - c.t);
    // The position is that of the new light at x = 2, not of the previous one at x = 1.
    EXPECT_EQ(Shadow(kProjectorPositionRegister + 1)[0], 2.0f);
    EXPECT_EQ(uint32_t(R().active_light), light);
  }
  // Checked once after the loop, because no case clears the dirty bits.
  EXPECT_TRUE(Dirty(kBlendBlockRegister) && Dirty(kProjectorPositionRegister + 1));
}

TEST_F(LightBlendBindTest, ABrokenChainStillBlendsButBindsNothing) {
  const uint32_t active = Light(5.0f);
  // The active light and the byte below start nonzero, so that one being kept and the other being
  // cleared are both visible.
  R().active_light = active;
  R().blend_bind_byte = 1;
  const uint32_t light = Light(3.0f);
  // A link to an object that holds no light: the chain has no root.
  const uint32_t object = Zeroed(sizeof(objects::GameObject));
  L(light).link_object = object;
  // Makes sure the chain really is broken; with a root found, the checks below would test the
  // ordinary path.
  ASSERT_EQ(ResolveChainRoot(light), 0u);
  LightBlendBind(0, light, 0.5f);
  EXPECT_EQ(float(L(light).third_pair_factor), 0.5f);
  EXPECT_EQ(L(light).flags & kActive, kActive);
  EXPECT_EQ(Shadow(kBlendBlockRegister)[0], 0.5f);
  EXPECT_FALSE(Dirty(kProjectorPositionRegister)) << "no position constant";
  EXPECT_EQ(uint32_t(R().active_light), active) << "the light does not become the active one";
  EXPECT_EQ(R().blend_bind_byte, 0);
  L(light).link_object = 0;
}

TEST_F(LightBlendBindTest, ALightWithoutASlotBindsNoPosition) {
  // Created directly, because Light() would acquire a slot.
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  L(light).render_set = RenderSetCreate();
  LightBlendBind(0, light, 0.5f);
  // Unlike a light with a broken chain, a light without a slot does become the active one. Only
  // its position is left out.
  EXPECT_EQ(uint32_t(R().active_light), light);
  EXPECT_FALSE(Dirty(kProjectorPositionRegister)) << "the slot is not read past the table";
  EXPECT_TRUE(Dirty(kBlendBlockRegister));
}

TEST_F(LightBlendBindTest, NothingWithoutARendererOrALight) {
  LightBlendBind(0, 0, 0.5f);
  EXPECT_FALSE(Dirty(kBlendBlockRegister));
  const uint32_t light = Light(1.0f);
  // Read before the call, since a bind that went ahead would overwrite the factor.
  const float before = L(light).third_pair_factor;
  *g_renderer = 0;
  LightBlendBind(0, light, 0.5f);
  EXPECT_FALSE(Dirty(kBlendBlockRegister));
  EXPECT_EQ(float(L(light).third_pair_factor), before);
}

}  // namespace
}  // namespace tarn::render
