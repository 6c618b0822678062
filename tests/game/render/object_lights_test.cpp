// An object's lights: the group limits (17 vertex and 8 pixel point lights, 10 spot lights each),
// the split of a light by its pixel share, spot lights per vertex and per pixel, directional
// lights with and without the shadow ramp, the nearest renderer light, the switches that stage
// nothing, and the upload into the device's constant registers.
#include <gtest/gtest.h>

#include <bit>

#include "game/core/guest_ref.h"
#include "tests/game/render/object_lighting_fixture.h"

namespace tarn::render::test {
namespace {

// Runs the gather, which stages one object's lights in g_light_staging, then the upload, which
// sends the staged groups to the device's constant registers, and checks both. Point lights go to
// group a (per vertex) or b (per pixel), spot lights to c or d in the same way. The gather also
// writes counts into the shader key: pixel spot lights in bits 8 to 15, pixel point lights in bits
// 16 to 23, and the nearest-light result in bits 24 to 31. The set, object and key must be filled
// before the gather, and the gather must run before the upload.
constexpr Float4 kFullColour = {2.0f, 1.0f, 0.5f, 0.75f};  // colour × intensity, alpha kept
// A ramp over the squared distance, made from NewLight's ranges 2 and 4: the slope is 1 / (16 - 4)
// and the offset -4 / 12, so a squared distance of 4 gives 0 and 16 gives 1. The last two floats
// are the squared fall-off, the first with its sign turned.
constexpr Float4 kAttenuation = {1.0f / 12.0f, -4.0f / 12.0f, 0.5f, 0.4f};

// The translation row of slot matrix i. The fourth float is 0 for a point light and the ramp's
// slope for a spot light.
Float4 Position(uint32_t i, float w) { return {float(i), float(2 * i), float(3 * i), w}; }

using ObjectLightsTest = ObjectLightingTest;

TEST_F(ObjectLightsTest, SeventeenVertexPointLightsFitAndTheEighteenthIsDropped) {
  std::vector<uint32_t> lights;
  // Slots start at 1 because slot 0 lies on the origin, where a staged position would look like an
  // entry never written.
  for (uint16_t i = 1; i <= 18; ++i) lights.push_back(NewLight(kPointLight, i));
  SetPassLights(lights);
  const uint64_t gathered = LightsGathered();
  Gather();
  EXPECT_EQ(LightsGathered() - gathered, 17u) << "the frame summary counts the lights staged";
  EXPECT_EQ(Staging().count_a, 17u);
  EXPECT_EQ(Staging().count_b, 0u);
  for (uint32_t n = 0; n < 17; ++n) {
    EXPECT_EQ(Get(Staging().point_pos_a[n]), Position(n + 1, 0.0f)) << n;
    EXPECT_EQ(Get(Staging().point_colour_a[n]), kFullColour) << n;
    EXPECT_EQ(Get(Staging().point_atten_a[n]), kAttenuation) << n;
  }
  EXPECT_EQ((Key() >> 16) & 0xFF, 0u);

  // Each block has one register for each of the 17 entries: positions from 10, attenuations from
  // 27, colours from 44 to 60. Register 61 already belongs to the per-vertex spot lights.
  ObjectLightsUpload();
  EXPECT_EQ(Vertex(10), Position(1, 0.0f));
  EXPECT_EQ(Vertex(26), Position(17, 0.0f));
  EXPECT_EQ(Vertex(27), kAttenuation) << "the attenuation follows the 17 positions";
  EXPECT_EQ(Vertex(60), kFullColour) << "the 17th colour";
  EXPECT_EQ(Vertex(61), (Float4{})) << "nothing of an 18th light";
}

TEST_F(ObjectLightsTest, EightPixelPointLightsFitAndTheNinthIsDropped) {
  std::vector<uint32_t> lights;
  for (uint16_t i = 1; i <= 9; ++i) lights.push_back(NewLight(kPointLight, i, LightLightingBits::kPerPixel));
  SetPassLights(lights);
  const uint64_t gathered = LightsGathered();
  Gather();
  EXPECT_EQ(LightsGathered() - gathered, 8u) << "the ninth, dropped, is not counted";
  EXPECT_EQ(Staging().count_a, 0u);
  EXPECT_EQ(Staging().count_b, 8u);
  EXPECT_EQ((Key() >> 16) & 0xFF, 8u) << "the pixel-point field";
  // The pixel blocks are eight registers long: positions 36 to 43, attenuations 44 to 51, colours
  // 52 to 59.
  ObjectLightsUpload();
  EXPECT_EQ(Pixel(36), Position(1, 0.0f));
  EXPECT_EQ(Pixel(43), Position(8, 0.0f));
  EXPECT_EQ(Pixel(44), kAttenuation);
  EXPECT_EQ(Pixel(59), kFullColour);
  EXPECT_EQ(Pixel(60), (Float4{})) << "no spot light in group 4";
}

// The share 0.25 divides the full colour (2, 1, 0.5): red is 2 × 0.25 = 0.5 in the pixel entry and
// 2 × 0.75 = 1.5 in the vertex entry, so the two add up to the unsplit light.
TEST_F(ObjectLightsTest, ASplitLightSharesItsColourBetweenTheVertexAndThePixelGroup) {
  constexpr uint16_t kShared = LightLightingBits::kPerPixel | LightLightingBits::kShareSet;
  SetPassLights({NewLight(kPointLight, 3, kShared, 0.25f)});
  Gather();
  ASSERT_EQ(Staging().count_a, 1u);
  ASSERT_EQ(Staging().count_b, 1u);
  EXPECT_EQ(Get(Staging().point_colour_a[0]), (Float4{1.5f, 0.75f, 0.375f, 0.0f})) << "alpha left as it was";
  EXPECT_EQ(Get(Staging().point_colour_b[0]), (Float4{0.5f, 0.25f, 0.125f, 0.0f}));
  EXPECT_EQ(Get(Staging().point_pos_b[0]), Get(Staging().point_pos_a[0]));
  EXPECT_EQ(Get(Staging().point_atten_b[0]), kAttenuation);
  EXPECT_EQ((Key() >> 16) & 0xFF, 1u);
}

TEST_F(ObjectLightsTest, ASplitLightWithThePixelGroupFullKeepsAColourlessVertexEntry) {
  constexpr uint16_t kShared = LightLightingBits::kPerPixel | LightLightingBits::kShareSet;
  std::vector<uint32_t> lights;
  for (uint16_t i = 1; i <= 8; ++i) lights.push_back(NewLight(kPointLight, i, LightLightingBits::kPerPixel));
  // Must come last: the groups fill in list order, so the eight lights before it leave no pixel
  // entry free.
  lights.push_back(NewLight(kPointLight, 9, kShared, 0.5f));
  // What the entry held before: its fourth float stays.
  g_light_staging->point_colour_a[0] = {{9.0f, 9.0f, 9.0f, 9.0f}};
  SetPassLights(lights);
  Gather();
  EXPECT_EQ(Staging().count_b, 8u);
  ASSERT_EQ(Staging().count_a, 1u);
  // The colour becomes 0, not the vertex half of the split, yet the entry still counts and gets
  // its position.
  EXPECT_EQ(Get(Staging().point_colour_a[0]), (Float4{0.0f, 0.0f, 0.0f, 9.0f}));
  EXPECT_EQ(Get(Staging().point_pos_a[0]), Position(9, 0.0f));
}

TEST_F(ObjectLightsTest, ShareSettingsChooseTheGroups) {
  constexpr uint16_t kPixel = LightLightingBits::kPerPixel;
  constexpr uint16_t kShare = LightLightingBits::kShareSet;
  constexpr uint16_t kSpotShare = LightLightingBits::kSpotShare;
  struct Case {
    const char* name;
    uint8_t kind;
    uint16_t flags;
    float share;
    uint8_t lighting_flags;
    uint32_t a, b, c, d, pixel_spots;
  };
  // The counts stand in the order a, b, c, d, then the key's pixel-spot field. The share bit alone
  // splits a point light, but a spot light needs kSpotShare as well, or it goes whole to the pixel
  // group.
  const Case cases[] = {
      {"point per vertex", kPointLight, 0, 0.0f, 0, 1, 0, 0, 0, 0},
      {"point, share bit, share 1: vertex", kPointLight, kPixel | kShare, 1.0f, 0, 1, 0, 0, 0, 0},
      {"point per pixel, restricted: vertex", kPointLight, kPixel, 0.0f, kRestrictedLighting, 1, 0, 0, 0, 0},
      {"spot per vertex", kSpotLight, 0, 0.0f, 0, 0, 0, 1, 0, 0},
      {"spot per pixel", kSpotLight, kPixel, 0.0f, 0, 0, 0, 0, 1, 1},
      {"spot, share bit: all pixel", kSpotLight, kPixel | kShare, 0.5f, 0, 0, 0, 0, 1, 1},
      {"spot, share taken: split", kSpotLight, kPixel | kShare | kSpotShare, 0.5f, 0, 0, 0, 1, 1, 1},
      {"spot, restricted: none", kSpotLight, kPixel, 0.0f, kRestrictedLighting, 0, 0, 0, 0, 0},
      {"kind 4: none", 4, kPixel, 0.0f, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPassLights({NewLight(c.kind, 5, c.flags, c.share)});
    Set().lighting_flags = c.lighting_flags;
    // Writing the key anew keeps the pixel-spot count of the case before from passing for this
    // one's. A restricted case carries the restriction in both the set and the key.
    SetKey(c.lighting_flags != 0 ? ShaderKeyBits::kRestricted : 0);
    Gather();
    EXPECT_EQ(Staging().count_a, c.a);
    EXPECT_EQ(Staging().count_b, c.b);
    EXPECT_EQ(Staging().count_c, c.c);
    EXPECT_EQ(Staging().count_d, c.d);
    EXPECT_EQ((Key() >> 8) & 0xFF, c.pixel_spots);
  }
}

// Each light is split and so takes an entry in both c and d, and the eleventh finds both full. A
// spot light has no attenuation entry of its own: the slope 1/12 sits in the position's fourth
// float and the offset -4/12 in the axis's. Both colours keep the alpha 0.75, unlike those of a
// split point light.
TEST_F(ObjectLightsTest, SpotEntriesHoldPositionAxisConeAndTheSharedColour) {
  constexpr uint16_t kSplit = LightLightingBits::kPerPixel | LightLightingBits::kShareSet | LightLightingBits::kSpotShare;
  std::vector<uint32_t> lights;
  for (uint16_t i = 1; i <= 11; ++i) lights.push_back(NewLight(kSpotLight, i, kSplit, 0.25f));
  SetPassLights(lights);
  Gather();
  EXPECT_EQ(Staging().count_c, 10u);
  EXPECT_EQ(Staging().count_d, 10u);
  EXPECT_EQ((Key() >> 8) & 0xFF, 10u);
  EXPECT_EQ(Get(Staging().spot_pos_c[0]), Position(1, 1.0f / 12.0f));
  EXPECT_EQ(Get(Staging().spot_axis_c[0]), (Float4{0.0f, 0.0f, 1.0f, -4.0f / 12.0f}));
  EXPECT_EQ(Get(Staging().spot_cone_c[0]), (Float4{0.1f, 0.2f, 0.5f, 0.4f}));
  EXPECT_EQ(Get(Staging().spot_colour_c[0]), (Float4{1.5f, 0.75f, 0.375f, 0.75f}));
  EXPECT_EQ(Get(Staging().spot_colour_d[0]), (Float4{0.5f, 0.25f, 0.125f, 0.75f}));
  // Blocks are ten registers long: per vertex, positions fill 61 to 70 and colours start at 91;
  // per pixel, positions start at 60 and colours fill 90 to 99. The twenty registers between hold
  // axes and cones.
  ObjectLightsUpload();
  EXPECT_EQ(Vertex(61), Position(1, 1.0f / 12.0f));
  EXPECT_EQ(Vertex(70), Position(10, 1.0f / 12.0f));
  EXPECT_EQ(Vertex(91), (Float4{1.5f, 0.75f, 0.375f, 0.75f}));
  EXPECT_EQ(Pixel(60), Position(1, 1.0f / 12.0f));
  EXPECT_EQ(Pixel(90), (Float4{0.5f, 0.25f, 0.125f, 0.75f}));
  EXPECT_EQ(Pixel(99), (Float4{0.5f, 0.25f, 0.125f, 0.75f}));
}

// The object's box is centred on (1, 1, 1) and the centre matrix moves it by (10, 0, 0); the
// light's axis is (0, 0, 1).
TEST_F(ObjectLightsTest, ADirectionalLightIsPlacedAgainstItsAxisWithTheShadowRamp) {
  SetBox({0, 0, 0}, {2, 2, 2});
  At<math::Matrix44>(centre_).m[3][0] = 10.0f;
  // Rows 0 and 1 differ so that the shadow origin checked below shows how much of each went into
  // it.
  math::Matrix44& reference = At<PassReferenceRecord>(reference_).matrix;
  for (int i = 0; i < 4; ++i) {
    reference.m[0][i] = 1.0f;
    reference.m[1][i] = 2.0f;
  }
  const uint32_t light = NewLight(kDirectionalLight, 4, LightLightingBits::kCastsShadow);
  // Its own matrix stands where the slot's does, with the axis (0, 1, 0): the shadow vector.
  const uint32_t own = Zeroed(sizeof(math::Matrix44));
  // Copying the whole matrix first leaves the axis as the one difference, so a mix-up of the two
  // matrices shows in register 11 or in the shadow origin.
  At<math::Matrix44>(own) = At<math::Matrix44>(Light(light).matrix);
  At<math::Matrix44>(own).m[1][1] = 1.0f;
  At<math::Matrix44>(own).m[1][2] = 0.0f;
  Light(light).matrix = own;
  SetPassLights({light});
  struct Case {
    const char* name;
    bool shadows;
    float distance;
    Float4 colour, pair_colour;
  };
  // shadowFar 2500 and shadowNear 1600: at 2275 the ramp f is 0.25.
  const Case cases[] = {
      {"no shadows", false, 0.0f, {1.0f, 0.5f, 0.25f, 0.75f}, {}},
      {"near", true, 1600.0f, {0.0f, 0.0f, 0.0f, 0.75f}, {1.0f, 0.5f, 0.25f, 0.75f}},
      {"on the ramp", true, 2275.0f, {0.75f, 0.375f, 0.1875f, 0.75f}, {0.25f, 0.125f, 0.0625f, 0.75f}},
      {"far", true, 2500.0f, {1.0f, 0.5f, 0.25f, 0.75f}, {}},
  };
  // The squared view distance divides the colour: (2500 - 2275) / (2500 - 1600) = 0.25 goes to the
  // shadow pair and 0.75 stays in the vertex entry. At 1600 the pair takes everything, at 2500
  // nothing. The intensity factor 2 is not applied here, so unshadowed red stays 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier object's pair: a set that allows shadows sends its own, of no colour without one.
    for (auto& word : Device().constants[orvix::console::kGpuPixelConstantFirst + 12]) word = std::bit_cast<uint32_t>(9.0f);
    // The ramp case leaves its colour here, and the far case after it expects none.
    g_light_staging->shadow_pair[1] = {};
    Set().shadow_word = c.shadows ? kShadowAllowed : 0;
    // Set in each case, so the shadow word alone decides whether shadows are allowed.
    Set().second_word = PassSecondBits::kShadows;
    Object().view_distance_squared = c.distance;
    g_light_staging->point_colour_a[0].v[3] = 0.75f;
    Gather();
    ASSERT_EQ(Staging().count_a, 1u);
    EXPECT_EQ(Get(Staging().point_colour_a[0]), c.colour);
    // The object's centre is (1, 1, 1) + (10, 0, 0) = (11, 1, 1), and the light stands 1.0e5 back
    // along its axis. The slot's own position (4, 8, 12) plays no part.
    EXPECT_EQ(Get(Staging().point_pos_a[0]), (Float4{11.0f, 1.0f, 1.0f - 1.0e5f, 0.0f}));
    EXPECT_EQ(Get(Staging().point_atten_a[0]), (Float4{float(-1.0 / 1.0e8), 0.0f, -1.0f, 0.0f}));
    // In the far case shadows are allowed, but the pair gets no colour and no shadow light is
    // recorded.
    const bool shadowing = c.pair_colour != Float4{};
    EXPECT_EQ(*g_shadow_light, shadowing ? light : 0u);
    EXPECT_EQ(Pixel(12), c.shadows ? c.pair_colour : (Float4{9.0f, 9.0f, 9.0f, 9.0f})) << "the pair is sent by the gather";
    if (shadowing) {
      EXPECT_EQ(Pixel(11), (Float4{0.0f, 0.0f, 1.0f, 0.0f}));
      // row 0 + 10 × row 1 + 50 × the shadow vector.
      EXPECT_EQ(Get(*g_shadow_origin), (Float4{21.0f, 71.0f, 21.0f, 1.0f}));
    }
  }
}

TEST_F(ObjectLightsTest, TheNearestRendererLightGoesToTheViewRenderer) {
  // Lights at (i, 2i, 3i): index 1 is 3.74 from the origin, index 2 is 7.48 from it.
  const uint32_t near = NewLight(kPointLight, 1);
  const uint32_t twin = NewLight(kPointLight, 1);
  const uint32_t no_group = NewLight(kPointLight, 0);
  // Slot 0 puts this light on the box's centre, as near as a light can be, so its state of 0 is
  // what rules it out.
  Light(no_group).state = 0;
  const uint32_t directional = NewLight(kDirectionalLight, 2);
  struct Case {
    const char* name;
    std::vector<uint32_t> lights;
    uint8_t flag;
    uint32_t expected, field;
  };
  // The key field is 2 when a light is found, 1 when none is but the renderer's light flag is set,
  // and 0 otherwise. The tie case sets the flag too, and the found light wins.
  const Case cases[] = {
      {"a group byte of 0 never matches", {no_group}, 0, 0, 0},
      {"a tie goes to the later light", {near, twin}, 1, twin, 2},
      {"directional: its reach is 0 and the box diagonal 3.46 is short of it", {directional}, 0, 0, 0},
      {"none, with the light flag", {}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    SetRendererLights(c.lights);
    Renderer().light_flag = c.flag;
    SetKey(0);
    Gather();
    EXPECT_EQ(Key() >> 24, c.field);
    if (c.expected == 0) {
      EXPECT_EQ(Calls("NearestLightNone").size(), 1u);
      EXPECT_TRUE(Calls("NearestLightShade").empty());
    } else {
      ASSERT_EQ(Calls("NearestLightShade").size(), 1u);
      EXPECT_EQ(Calls("NearestLightShade")[0].words[1], c.expected);
      // (4² − 14) × 0.5 = 1.
      EXPECT_EQ(std::bit_cast<float>(Calls("NearestLightShade")[0].words[2]), 1.0f);
    }
  }
  // This box's diagonal is 13.86, past the light's distance of 7.48. Half the diagonal, 6.93,
  // would still fall short.
  SetBox({-4, -4, -4}, {4, 4, 4});
  SetRendererLights({directional});
  calls_.clear();
  Gather();
  ASSERT_EQ(Calls("NearestLightShade").size(), 1u) << "the box's sphere reaches it";
  // (16 − 56) × 0.5 is below 0: the second fallback.
  EXPECT_EQ(std::bit_cast<float>(Calls("NearestLightShade")[0].words[2]), 0.0f);
}

// The set holds one light for group a and one for group d, so counts of 0 come from the switch or
// the missing box, not from an empty set.
TEST_F(ObjectLightsTest, LightingOffAndAMissingBoxStageNothing) {
  SetPassLights({NewLight(kPointLight, 1), NewLight(kSpotLight, 2, LightLightingBits::kPerPixel)});
  *g_lighting_off = 1;
  SetKey(0xFFFFFF0A);
  Gather();
  EXPECT_EQ(Key(), 0x0000000Au) << "the three fields are 0, the request bits kept";
  EXPECT_EQ(Staging().count_a + Staging().count_c + Staging().count_d, 0u);
  *g_lighting_off = 0;

  Object().bounds = 0;
  SetKey(0xAB12340A);
  Gather();
  EXPECT_EQ(Key(), 0xAB00340Au) << "only the pixel-point field is written";
  EXPECT_EQ(Staging().count_a, 0u);
  SetKey(0xAB12340A);
  Gather(0);
  EXPECT_EQ(Key(), 0xAB00340Au) << "no object: as without a box";
  // The log is not cleared in this test, so this covers all three gathers: none reached the
  // nearest-light search.
  EXPECT_TRUE(Calls("NearestLightShade").empty() && Calls("NearestLightNone").empty());
}

// Only the generated programs' own registers go out: the counts, all zero, and the view's
// translation (the rows the object draw leaves out).
TEST_F(ObjectLightsTest, EmptyGroupsSendNoRegistersButTheCountsAndTheViewsTranslation) {
  Gather();
  // The bits of 1.0f, so that the zeros found afterwards must have been written by the upload.
  for (auto& word : Device().constants[9]) word = 0x3F800000u;
  for (int i = 0; i < 4; ++i) Renderer().view_matrix.m[3][i] = float(i + 2);
  ObjectLightsUpload();
  // One dirty bit covers four registers, counted from the highest bit: register 9 is in block 2,
  // bit 61, and register 19 in block 4, bit 59. A further bit would mean that an empty group was
  // sent.
  EXPECT_EQ(uint64_t(Device().constant_dirty[0]), (uint64_t(1) << (63 - 9 / 4)) | (uint64_t(1) << (63 - 19 / 4)));
  EXPECT_EQ(uint64_t(Device().constant_dirty[1]), 0u);
  for (const auto& word : Device().constants[9]) EXPECT_EQ(uint32_t(word), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<float>(uint32_t(Device().constants[19][i])), float(i + 2));
}

}  // namespace
}  // namespace tarn::render::test
