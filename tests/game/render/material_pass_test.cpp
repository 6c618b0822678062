// A material pass set up on the device: the key and the variants it picks (no lights, a pixel
// table miss, no vertex side, a device that asks for no pixel shader), the lights spread over the
// two variants' slots and the light sum, the special light at three distances, the texture
// transform of channel flags 0x04 alone and the light id caches.
#include "game/render/batches/material_pass.h"

#include "game/render/batches/batch_constants.h"
#include "tests/game/render/material_pass_fixture.h"

namespace tarn::render::test {
namespace {

using scene::kDirectionalLightKind;
using scene::kPointLightKind;
using scene::kSpecialLightFlags;

constexpr uint32_t kPs = 256;  // pixel register n of the shadow
constexpr uint32_t kSum = 180, kPsA = 100, kPsB = 120, kPsC = 140, kPsD = 160;
constexpr uint32_t kVsA = 100, kVsB = 120, kVsC = 140, kVsD = 160;

F4 SumVector(uint32_t i) {
  const float v = float(i + 1);
  return {v, v, v, v};
}

TEST_F(MaterialPassTest, WithoutLightsTheKeyHasNoLightBitsAndTheSumGoesAsItIs) {
  Material().options = 0x800000 | 0x4000;  // the lit option needs lights
  AddEntry(kPixelShaderTable, 0x4000, 0);
  AddEntry(kVertexShaderTable, 0x4000, 0);
  ASSERT_EQ(Setup(), 1u);
  EXPECT_EQ(Ps(kPixelParamRegister), (F4{1, 2, 3, 4}));
  EXPECT_TRUE(Dirty(kPs + kPixelParamRegister));
  EXPECT_EQ(Vs(kVertexParamRegister), (F4{7.5f, kMatrixZero, kMatrixZero, kMatrixZero}));
  EXPECT_TRUE(Dirty(kVertexParamRegister));
  for (uint32_t i = 0; i < kLightSumRegisters; ++i) EXPECT_EQ(Vs(kSum + i), SumVector(i)) << i;
  EXPECT_EQ(StateCalls(), (std::vector<StateCall>{{device_, kBoundState, kNoSampler, 1}}));
}

TEST_F(MaterialPassTest, EachMissingShaderEndsThePassWhereItIs) {
  struct Case {
    const char* name;
    bool pixel_table, pixel_shader, vertex_shader;
    bool pixel_constants;  // the pixel side was done
  };
  const Case cases[] = {
      {"no pixel table", false, true, true, false},
      {"a pixel entry without a shader (a failed compile)", true, false, true, false},
      {"a vertex entry without a shader", true, true, false, true},
  };
  for (const Case& c : cases) {
    Restart();
    AddEntry(kPixelShaderTable, 0, 0);
    AddEntry(kVertexShaderTable, 0, 0);
    ClearShadow();
    const auto drop_shader = [this](uint32_t kind) {
      ShaderKeyTable& t = At<ShaderKeyTable>(*g_batch_tables[kind]);
      At<orvix::be<uint32_t>>(ShaderKeyTableValue(t, 0)) = 0;
    };
    if (!c.pixel_shader) drop_shader(kPixelShaderTable);
    if (!c.vertex_shader) drop_shader(kVertexShaderTable);
    if (!c.pixel_table) *g_batch_tables[kPixelShaderTable] = 0;
    EXPECT_EQ(Setup(), 0u) << c.name;
    EXPECT_EQ(Dirty(kPs + kPixelParamRegister), c.pixel_constants) << c.name;
    EXPECT_FALSE(Dirty(kVertexParamRegister)) << c.name;
    EXPECT_FALSE(Dirty(kSum)) << c.name;
    EXPECT_TRUE(StateCalls().empty()) << c.name << ": no bindings";
  }
}

TEST_F(MaterialPassTest, WithoutTheVertexSideOnlyThePixelSideTransformsLightsAndBindingsAreDone) {
  Env().options_b = DrawOptionBitsB::kNoVertexSide;
  Env().options_a = 1 << 5;  // Q = 1
  AddLight(kPointLightKind, 2);
  AddEntry(kPixelShaderTable, 0x22, DrawOptionBitsB::kNoVertexSide | PassKeyBits::kPerPixelLights);
  Material().flags = MaterialRecordFlags::kChannel0;
  Material().channel_info = 1 << 4;
  Material().channels = Zeroed(sizeof(scene::MaterialChannel));
  ASSERT_EQ(Setup(), 1u);
  EXPECT_FALSE(Dirty(kVertexParamRegister)) << "no vertex shader or constants";
  EXPECT_FALSE(Dirty(kSum));
  EXPECT_EQ(Vs(186), (F4{kMatrixUnit, kMatrixZero, kMatrixZero, kTexTransformPivot + kTexTransformBias}));
  EXPECT_EQ(Ps(kPsA), BlockAt(2, kLightBlockPosition));
  EXPECT_EQ(Ps(kPsC), ShaderColour(2));
  EXPECT_EQ(StateCalls().size(), 1u);
}

TEST_F(MaterialPassTest, ADeviceThatAnswersZeroGetsNoPixelShader) {
  Env().query_flags = kDrawQueryDevice;
  StateValues()[kPixelShaderQueryState / 4] = 0;
  AddEntry(kVertexShaderTable, 0, 0);
  ASSERT_EQ(Setup(), 1u) << "the pixel table is not asked";
  EXPECT_FALSE(Dirty(kPs + kPixelParamRegister));
  EXPECT_TRUE(Dirty(kVertexParamRegister));

  StateValues()[kPixelShaderQueryState / 4] = 1;
  *g_batch_tables[kPixelShaderTable] = 0;
  EXPECT_EQ(Setup(), 0u) << "a non-zero answer takes the pixel side, whose table is missing";
}

TEST_F(MaterialPassTest, FourPointLightsGoToPixelSlot0VertexSlots0And1AndTheLightSum) {
  g_device_shader_tables->light_count_limit = 1;
  *g_vertex_shader_count_limit = 2;
  Env().options_a = 4 << 5;  // Q = 4
  for (uint16_t id = 0; id < 4; ++id) AddLight(kPointLightKind, id);
  AddEntry(kPixelShaderTable, 0x82, PassKeyBits::kPerPixelLights);   // limited to Q = 1
  AddEntry(kVertexShaderTable, 0x62, PassKeyBits::kPerPixelLights);  // Q = 3, limited to 2
  ASSERT_EQ(Setup(), 1u);
  EXPECT_EQ(Ps(kPsA), BlockAt(0, kLightBlockPosition));
  EXPECT_EQ(Ps(kPsC), ShaderColour(0));
  EXPECT_EQ(Ps(kPsD)[1], 1.0f) << "the falloff register: distance bias";
  EXPECT_EQ(Ps(kPsA + 1), (F4{0, 0, 0, 0})) << "one pixel slot";
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(Vs(kVsA + t), BlockAt(uint16_t(t + 1), kLightBlockPosition)) << t;
    EXPECT_EQ(Vs(kVsC + t), ShaderColour(uint16_t(t + 1))) << t;
    EXPECT_TRUE(Dirty(kVsD + t)) << t;
  }
  EXPECT_EQ(Vs(kVsA + 2), (F4{0, 0, 0, 0})) << "two vertex slots";
  // Light 3, at x = 1 of the object, travels towards -x: vector 1 gains its colour.
  EXPECT_EQ(Vs(kSum + 1), (F4{2.5f, 2.5f, 2.5f, 2.0f}));
  EXPECT_EQ(Vs(kSum + 0), SumVector(0));

  // The same lights in the same slots upload nothing again; the light sum always goes.
  ClearShadow();
  ASSERT_EQ(Setup(), 1u);
  EXPECT_FALSE(Dirty(kPs + kPsA));
  EXPECT_FALSE(Dirty(kVsA));
  EXPECT_FALSE(Dirty(kVsC + 1));
  EXPECT_TRUE(Dirty(kSum));
  LightIdCachesReset();
  ASSERT_EQ(Setup(), 1u);
  EXPECT_TRUE(Dirty(kPs + kPsA)) << "a reset cache uploads again";
}

// A light's block is its slot's entry of the record matrix table: a slot past the table (a light
// without a slot is 0xFFFF) has none, and its registers keep what they held; the next light in
// the same register slot still uploads.
TEST_F(MaterialPassTest, ALightWhoseSlotLiesPastTheMatrixTableUploadsNothing) {
  Env().options_a = 1 << 5;  // Q = 1
  AddLight(kPointLightKind, uint16_t(kLightCapacity));
  AddEntry(kPixelShaderTable, 0x22, PassKeyBits::kPerPixelLights);
  AddEntry(kVertexShaderTable, 0x02, PassKeyBits::kPerPixelLights);
  ASSERT_EQ(Setup(), 1u);
  EXPECT_FALSE(Dirty(kPs + kPsA));
  EXPECT_FALSE(Dirty(kPs + kPsC));
  At<LoadedRecord>(At<orvix::be<uint32_t>>(Env().lights)).slot = 1;
  ASSERT_EQ(Setup(), 1u);
  EXPECT_EQ(Ps(kPsA), BlockAt(1, kLightBlockPosition)) << "the slot's cache was left free";
}

TEST_F(MaterialPassTest, TheSpecialLightMovesFromThePixelToTheVertexVariantWithDistance) {
  struct Case {
    const char* name;
    float distance;
    F4 pixel_colour;   // pixel slot 0, register C
    F4 vertex_colour;  // vertex slot 0, register C (0: not set)
  };
  const F4 full = ShaderColour(3), none{0, 0, 0, 0};
  const Case cases[] = {
      {"nearer than the fade start: a full pixel light", 100.0f, full, none},
      {"between: split with weight 0.5", 650.0f, ShaderColour(3, 0.5f), ShaderColour(3, 0.5f)},
      {"beyond the fade end: a vertex light only", 1000.0f, none, full},
  };
  for (const Case& c : cases) {
    Restart();
    Env().options_a = DrawOptionBitsA::kSpecialLight | 1 << 8;  // R = 1
    Env().options_b = DrawOptionBitsB::kSpecialLight;
    AddLight(kDirectionalLightKind, 3, kSpecialLightFlags);
    // Near and between: the pixel variant takes R = 1 (exact counts kept by bit 31).
    AddEntry(kPixelShaderTable, 0x80000102, 0x2);
    AddEntry(kVertexShaderTable, 0x80000002, 0x2);
    AddEntry(kVertexShaderTable, 0x80000102, 0x2);
    // Beyond: the pixel key loses bit 31 and one of R; the vertex key keeps the light.
    AddEntry(kPixelShaderTable, 0x2, 0x2);
    AddEntry(kVertexShaderTable, 0x102, 0x2);
    ASSERT_EQ(Setup(c.distance), 1u) << c.name;
    EXPECT_EQ(Ps(kPsC), c.pixel_colour) << c.name;
    EXPECT_EQ(Vs(kVsC), c.vertex_colour) << c.name;
    if (c.pixel_colour != none) {
      EXPECT_EQ(Ps(kPsB), BlockAt(3, kLightBlockDirection)) << c.name;
    }
    if (c.vertex_colour != none) {
      EXPECT_EQ(Vs(kVsB), BlockAt(3, kLightBlockDirection)) << c.name;
    }
    const bool split = c.distance == 650.0f;
    EXPECT_EQ(uint16_t((*g_ps_light_id_cache)[0]), split ? kNoCachedLight : c.pixel_colour != none ? 3 : kNoCachedLight)
        << c.name;
    if (split) {
      EXPECT_EQ(uint16_t((*g_vs_light_id_cache)[0]), kNoCachedLight) << c.name;
    }
    EXPECT_EQ(Vs(kSum + 2), SumVector(2)) << c.name << ": every light has a slot";
  }
}

TEST_F(MaterialPassTest, ChannelFlag0x04AloneUploadsChannel0IntoTheSecondTransform) {
  AddEntry(kPixelShaderTable, 0, 0);
  AddEntry(kVertexShaderTable, 0, 0);
  Material().flags = MaterialRecordFlags::kChannel1;
  Material().channel_info = 1 << 4;
  Material().channels = Zeroed(sizeof(scene::MaterialChannel));
  ClearShadow();
  ASSERT_EQ(Setup(), 1u);
  EXPECT_EQ(Vs(186), (F4{0, 0, 0, 0}));
  EXPECT_EQ(Vs(188), (F4{kMatrixUnit, kMatrixZero, kMatrixZero, kTexTransformPivot + kTexTransformBias}));
  EXPECT_EQ(Vs(189), (F4{kMatrixZero, kMatrixUnit, kMatrixZero, kTexTransformPivot + kTexTransformBias}));
}

}  // namespace
}  // namespace tarn::render::test
