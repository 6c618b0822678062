// A material pass's render-state bindings and texture stages on the device, and its animated
// texture transforms: the stage's texture (override or resolved), the addressing call sets, the
// option bit that keeps the stages away; the transform's start, scale, rotation and translation.
#include "game/render/batches/render_bindings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "game/render/batches/batch_constants.h"
#include "game/render/batches/texture_transform.h"
#include "game/render/material_record.h"
#include "game/render/resources/texture.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

using orvix::console::sampler_state::kAddressU;
using orvix::console::sampler_state::kAddressV;
using orvix::console::sampler_state::kMagFilter;
using orvix::console::sampler_state::kMaxMipLevel;
using orvix::console::sampler_state::kMinFilter;
using orvix::console::sampler_state::kMipFilter;

// Kept at namespace scope because the hook is a free function with no access to the fixture.
std::vector<std::pair<uint32_t, uint32_t>> g_bound;  // (sampler, texture) of each GpuSetTexture

// The hook receives raw 64-bit registers; sampler and texture are their low 32 bits, and the first
// register is not used.
void RecordSetTexture(orvix::ppc::Register&, orvix::ppc::Register& sampler, orvix::ppc::Register& texture) {
  g_bound.emplace_back(uint32_t(sampler.u64), uint32_t(texture.u64));
}

// Holds one zeroed material pass and its environment, with a hook that records texture binds. A
// test fills in bindings and stages, calls Apply, then compares the recorded state calls and
// binds.
class MaterialPassDeviceTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    g_bound.clear();
    orvix::console::GpuProbeHooks hooks;
    hooks.draw_set_texture = RecordSetTexture;
    orvix::console::GpuSetProbeHooks(hooks);
    pass_ = Zeroed(sizeof(MaterialRecord));
    // The first word of this block holds the option bits, so a zeroed environment leaves the
    // texture stages on.
    environment_ = Zeroed(20);
  }
  void TearDown() override {
    // The hooks are replaced with empty ones first, so binds made by the base TearDown or by later
    // tests do not reach the recorder.
    orvix::console::GpuSetProbeHooks({});
    RenderDeviceTest::TearDown();
  }
  MaterialRecord& Pass() { return At<MaterialRecord>(pass_); }
  // Each binding takes 8 bytes, a state and its value. The count is stored in 8 bits, so a list
  // may hold at most 255.
  void Bindings(const std::vector<std::pair<uint32_t, uint32_t>>& states) {
    Pass().bindings = Zeroed(8 * uint32_t(states.size()));
    Pass().binding_count = uint8_t(states.size());
    for (uint32_t i = 0; i < states.size(); ++i) {
      RenderStateBinding& b = At<RenderStateBinding>(MaterialBindingAddress(Pass().bindings, i));
      b.state = states[i].first;
      b.value = states[i].second;
    }
  }
  MaterialStage& Stages(uint8_t n) {
    Pass().stages = Zeroed(n * uint32_t(sizeof(MaterialStage)));
    Pass().stage_count = n;
    return Stage(0);
  }
  MaterialStage& Stage(uint32_t i) { return At<MaterialStage>(MaterialStageAddress(Pass().stages, i)); }
  // A texture record whose console texture word is object.
  uint32_t Texture(uint32_t object) {
    const uint32_t t = Zeroed(sizeof(TextureRecord));
    At<TextureRecord>(t).texture = object;
    return t;
  }
  uint8_t Apply() {
    // Both logs are emptied first, so what a test reads afterwards comes from this one call.
    StateCalls().clear();
    g_bound.clear();
    return BatchApplyBindings(pass_, 0, environment_, 0.0f);
  }

  uint32_t pass_ = 0, environment_ = 0;
};

TEST_F(MaterialPassDeviceTest, APassWithoutBindingsOrStagesCallsNothing) {
  EXPECT_EQ(Apply(), 1u);
  EXPECT_TRUE(StateCalls().empty());
  EXPECT_TRUE(g_bound.empty());
}

TEST_F(MaterialPassDeviceTest, RenderStatesGoInOrderAndTheOptionBitKeepsTheStagesAway) {
  // Four bindings go in and three calls come out, 60, 40 and 44 in that order; the sampler state
  // between them is dropped without ending the loop.
  Bindings({{60, 1}, {40, 0}, {kAddressU, 3}, {44, 7}});  // a sampler state is no render state
  MaterialStage& s = Stages(1);
  s.sampler = 2;
  s.addressing = 3;
  s.slot.fallback = Texture(0x1000);
  At<orvix::be<uint32_t>>(environment_) = kNoTextureStages;
  EXPECT_EQ(Apply(), 1u);
  EXPECT_EQ(StateCalls(), (std::vector<StateCall>{{device_, 60, kNoSampler, 1}, {device_, 40, kNoSampler, 0},
                                                  {device_, 44, kNoSampler, 7}}));
  EXPECT_TRUE(g_bound.empty());

  // The same pass with the bit cleared binds 0x1000 to sampler 2, which shows that the stage was
  // valid and only the bit held it back.
  At<orvix::be<uint32_t>>(environment_) = 0;
  Apply();
  EXPECT_EQ(g_bound, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0x1000}}));
}

TEST_F(MaterialPassDeviceTest, EachAddressingByteHasItsCallSet) {
  struct Case {
    uint8_t addressing, extra;
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // (state, value) after the two filter entries
  };
  // Only addressing byte 4 turns the extra byte into calls: 5 carries the same 0x70 and, like 3,
  // makes none beyond the two common entries.
  const Case cases[] = {
      {0, 0, {{kMipFilter, 1}, {kMinFilter, 0}, {kMagFilter, 0}}},
      {1, 0, {{kMipFilter, 1}, {kMinFilter, 1}, {kMagFilter, 1}}},
      {2, 0, {{kMipFilter, 1}, {kMinFilter, 1}, {kMagFilter, 1}}},
      {3, 0, {}},
      {4, 0x70, {{kMaxMipLevel, 8}, {kMipFilter, 1}, {kMinFilter, 4}, {kMagFilter, 1}}},
      {5, 0x70, {}},
  };
  MaterialStage& s = Stages(1);
  s.sampler = 5;
  // 0xB5 is 1011 0101 in binary, so both three-bit fields are 101.
  s.filter = 0xB5;  // bits 5-7: 5, bits 2-4: 5
  s.slot.fallback = Texture(0);
  for (const Case& c : cases) {
    Stage(0).addressing = c.addressing;
    Stage(0).extra = c.extra;
    Apply();
    // The third member is the sampler and the last the value; both happen to be 5, one from the
    // stage and one from the filter byte.
    std::vector<StateCall> expected{{device_, kAddressU, 5, 5}, {device_, kAddressV, 5, 5}};
    for (const auto& [state, value] : c.calls) expected.push_back({device_, state, 5, value});
    EXPECT_EQ(StateCalls(), expected) << "addressing byte " << int(c.addressing);
  }
}

TEST_F(MaterialPassDeviceTest, TheOverrideTextureIsBoundWithoutResolvingTheSlot) {
  MaterialStage& s0 = Stages(2);
  s0.sampler = 0;
  s0.addressing = 3;
  const uint32_t resolved = Texture(0x2000);
  // This slot has a fallback and a resolved texture, and the fallback must win: 0x1000 is bound
  // and 0x2000 is not.
  s0.slot.fallback = Texture(0x1000);
  s0.slot.resolved = resolved;
  MaterialStage& s1 = Stage(1);
  s1.sampler = 1;
  s1.addressing = 3;
  s1.slot.resolved = Texture(0x3000);  // no residency: the slot keeps what it resolved to
  Apply();
  EXPECT_EQ(g_bound, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x1000}, {1, 0x3000}}));
  EXPECT_EQ(uint32_t(Stage(0).slot.resolved), resolved) << "the override's slot is not resolved";

  // The bind is still made with texture 0, so the sampler does not keep the one bound before.
  Stage(1).slot.resolved = 0;
  Apply();
  EXPECT_EQ(g_bound.back(), (std::pair<uint32_t, uint32_t>{1, 0})) << "nothing resolved binds null";
}

// --- texture transforms ---------------------------------------------------------------------

class TextureTransformTest : public MaterialPassDeviceTest {
 protected:
  static constexpr uint32_t kRegister = 40;

  void SetUp() override {
    MaterialPassDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Pass().channels = Zeroed(2 * uint32_t(sizeof(scene::MaterialChannel)));
    // The channel count sits above the low four bits, so this declares two channels, numbers 0 and
    // 1.
    Pass().channel_info = 2 << 4;
  }
  scene::MaterialChannel& Channel(uint32_t i) {
    return At<scene::MaterialChannel>(MaterialChannelAddress(Pass().channels, i));
  }
  // A constant curve keeps its value in the data word itself, as the bits of a float, so no key
  // data is needed.
  void SetCurve(uint32_t channel, uint32_t curve, float value) {
    math::CurveRecord& c = Channel(channel).curves[curve];
    c.kind = uint8_t(math::CurveKind::kConstant);
    c.data = std::bit_cast<uint32_t>(value);
  }
  // Turns the four raw words of a constant register back into floats.
  std::array<float, 4> Register(uint32_t r) {
    std::array<float, 4> v;
    for (int i = 0; i < 4; ++i) v[i] = std::bit_cast<float>(uint32_t(Device().constants[r][i]));
    return v;
  }
  using Row = std::array<float, 4>;
};

TEST_F(TextureTransformTest, TheChannelsGroupsBuildTheMatrix) {
  // The pivot is added before the scale and the bias at the very end, so a scale of 2 gives the
  // offset 2p + b while the bias stays unscaled.
  constexpr float p = kTexTransformPivot, b = kTexTransformBias;
  struct Case {
    const char* name;
    uint8_t groups;
    Row u, v;
  };
  const Case cases[] = {
      {"no groups", 0, {kMatrixUnit, kMatrixZero, kMatrixZero, p + b}, {kMatrixZero, kMatrixUnit, kMatrixZero, p + b}},
      {"scale only", scene::MaterialChannelGroups::kPairB, {2, 0, 0, 2 * p + b}, {0, 4, 0, 4 * p + b}},
      {"translation only", scene::MaterialChannelGroups::kPairA, {1, 0, 0, p + 0.25f + b}, {0, 1, 0, p - 3 + b}},
      {"scale and translation", scene::MaterialChannelGroups::kPairA | scene::MaterialChannelGroups::kPairB,
       {2, 0, 0, 2 * p + 0.25f + b}, {0, 4, 0, 4 * p - 3 + b}},
  };
  // All four curves are set once for every case; the groups byte alone decides which count. The
  // translation follows the scale, so with both the u offset is 2p + 0.25 + b and the 0.25 is not
  // doubled.
  SetCurve(1, scene::kChannelPairACurve, 0.25f);
  SetCurve(1, scene::kChannelPairACurve + 1, -3.0f);
  SetCurve(1, scene::kChannelPairBCurve, 2.0f);
  SetCurve(1, scene::kChannelPairBCurve + 1, 4.0f);
  for (const Case& c : cases) {
    Channel(1).groups = c.groups;
    TextureTransformUpload(pass_, 1, kRegister, 123.0f);  // constant curves: the time does not count
    EXPECT_EQ(Register(kRegister), c.u) << c.name;
    EXPECT_EQ(Register(kRegister + 1), c.v) << c.name;
  }
}

TEST_F(TextureTransformTest, RotationTurnsAboutThePivotAfterTheScale) {
  Channel(0).groups = scene::MaterialChannelGroups::kSingle | scene::MaterialChannelGroups::kPairB;
  SetCurve(0, scene::kChannelSingleCurve, 0.25f);  // a quarter turn
  // Unequal scales reveal the order: the 2 must end up in the second row, because the scaled u
  // becomes the new v after the quarter turn.
  SetCurve(0, scene::kChannelPairBCurve, 2.0f);
  SetCurve(0, scene::kChannelPairBCurve + 1, 1.0f);
  TextureTransformUpload(pass_, 0, kRegister, 0.0f);
  // (u, v) -> ((u + p)·2, v + p) turned by 90 degrees: (-(v + p), 2(u + p)), then + b.
  const Row u = Register(kRegister), v = Register(kRegister + 1);
  const Row eu{0, -1, 0, -kTexTransformPivot + kTexTransformBias};
  const Row ev{2, 0, 0, 2 * kTexTransformPivot + kTexTransformBias};
  // The sine and cosine of a quarter turn are not exact in float, so these rows get a tolerance
  // where the cases without rotation compare exactly.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(u[i], eu[i], 1e-6f) << i;
    EXPECT_NEAR(v[i], ev[i], 1e-6f) << i;
  }
}

TEST_F(TextureTransformTest, AChannelTheMaterialDoesNotHoldWritesNothing) {
  // With a count of 1 the only channel is 0, so channel 1 is the first one out of range, although
  // its memory exists.
  Pass().channel_info = 1 << 4;
  // A marker that must survive, since a write of any matrix row would replace it.
  Device().constants[kRegister][0] = 0x12345678u;
  TextureTransformUpload(pass_, 1, kRegister, 0.0f);
  EXPECT_EQ(uint32_t(Device().constants[kRegister][0]), 0x12345678u);
}

}  // namespace
}  // namespace tarn::render::test
