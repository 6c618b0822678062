/*
 * Follows sampler state from guest fetch-constant registers to Metal sampler descriptors. A table
 * row writes its fetch constant into the register file, and GetSamplerParameters combines that
 * with a shader binding into one packed word. GetOrCreateSampler turns the word into a sampler,
 * whose descriptor is read back for comparison. The register write has to come first, because the
 * parameters call is handed nothing but the binding. The last test makes creation fail once, then
 * repeats it with the same parameters under an environment switch.
 */
#include <cstdlib>
#include <limits>

#include "orvix/metal/inspect.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::test::TextureFetchBuilder;
using xenos::AnisoFilter;
using xenos::ClampMode;
using xenos::TextureFilter;
using Parameters = MetalTextureCache::SamplerParameters;

SpirvShader::SamplerBinding Binding(uint32_t fetch_constant, TextureFilter mag, TextureFilter min, TextureFilter mip,
                                    uint32_t aniso) {
  SpirvShader::SamplerBinding binding;
  // Zeroed before the fields are filled in, so that no part of the binding is left indeterminate.
  binding.value = 0;
  binding.fetch_constant = fetch_constant;
  binding.mag_filter = mag;
  binding.min_filter = min;
  binding.mip_filter = mip;
  // The raw number is cast so that rows can state the field's value directly: 4 ends up as a
  // maximum anisotropy of 8 in the descriptor test below.
  binding.aniso_filter = AnisoFilter(aniso);
  return binding;
}

// A 2D texture with mips, so that its lowest level counts.
TextureFetchBuilder MippedFetch() {
  TextureFetchBuilder fetch;
  fetch.mip_page = 0x200;
  fetch.mip_max_level = 6;
  return fetch;
}

TEST_F(MetalTextureCacheTest, SamplerParametersPackTheEffectiveGuestState) {
  MetalTextureCache& cache = Initialized();
  constexpr auto kPoint = TextureFilter::kPoint;
  constexpr auto kLinear = TextureFilter::kLinear;
  constexpr auto kBaseMap = TextureFilter::kBaseMap;
  constexpr auto kFetch = TextureFilter::kUseFetchConst;
  // In the binding, 7 hands the choice to the fetch constant. The fetch constant's own field can
  // also hold 7, which is an out-of-range level there: 6 and 7 both come out as 5.
  constexpr uint32_t kAnisoFromFetch = 7;
  struct Case {
    const char* name;
    SpirvShader::SamplerBinding binding;
    TextureFetchBuilder fetch;
    bool mag_linear, min_linear, mip_linear, base_map;
    uint32_t aniso, mip_min_level;
    ClampMode clamp_x, clamp_y;
    uint32_t border;
  };
  // Starts from a new MippedFetch on every call and returns it by value, so one row's change
  // cannot leak into another.
  auto fetch_with = [](auto change) {
    TextureFetchBuilder fetch = MippedFetch();
    change(fetch);
    return fetch;
  };
  const Case cases[] = {
      {"point", Binding(0, kPoint, kPoint, kPoint, 0), MippedFetch(), false, false, false, false, 0, 0,
       ClampMode::kRepeat, ClampMode::kRepeat, 0},
      {"filters from the fetch constant", Binding(0, kFetch, kFetch, kFetch, 0),
       fetch_with([](auto& f) { f.mag = f.min = f.mip = TextureFilter::kLinear; }), true, true, true, false, 0, 0,
       ClampMode::kRepeat, ClampMode::kRepeat, 0},
      {"anisotropy 6 from the fetch constant", Binding(0, kPoint, kPoint, kPoint, kAnisoFromFetch),
       fetch_with([](auto& f) { f.aniso = 6; }), true, true, true, false, 5, 0, ClampMode::kRepeat,
       ClampMode::kRepeat, 0},
      {"anisotropy 7 from the fetch constant", Binding(0, kPoint, kPoint, kPoint, kAnisoFromFetch),
       fetch_with([](auto& f) { f.aniso = 7; }), true, true, true, false, 5, 0, ClampMode::kRepeat,
       ClampMode::kRepeat, 0},
      {"base map from level 2", Binding(0, kPoint, kPoint, kBaseMap, 0), fetch_with([](auto& f) { f.mip_min_level = 2; }),
       false, false, false, true, 0, 2, ClampMode::kRepeat, ClampMode::kRepeat, 0},
      {"linear mips are no base map", Binding(0, kLinear, kLinear, kLinear, 0), MippedFetch(), true, true, true, false,
       0, 0, ClampMode::kRepeat, ClampMode::kRepeat, 0},
      {"clamp 7 and 4 normalised, no border", Binding(0, kPoint, kPoint, kPoint, 0),
       fetch_with([](auto& f) {
         // Raw clamp values are normalised: 7 becomes kMirrorClampToEdge and 4 becomes
         // kClampToEdge. Neither samples a border, so border colour 1 is dropped and the row
         // expects 0.
         f.clamp_x = 7;
         f.clamp_y = 4;
         f.border_color = 1;
       }),
       false, false, false, false, 0, 0, ClampMode::kMirrorClampToEdge, ClampMode::kClampToEdge, 0},
      {"border colour of a border axis", Binding(0, kPoint, kPoint, kPoint, 0),
       fetch_with([](auto& f) {
         // One border axis is enough to keep the colour: y is 6, which is kClampToBorder, x still
         // repeats, and colour 2 survives.
         f.clamp_y = 6;
         f.border_color = 2;
       }),
       false, false, false, false, 0, 0, ClampMode::kRepeat, ClampMode::kClampToBorder, 2},
  };
  for (const Case& c : cases) {
    c.fetch.WriteTo(*registers_, 0);
    const Parameters p = cache.GetSamplerParameters(c.binding);
    EXPECT_EQ(bool(p.mag_linear), c.mag_linear) << c.name;
    EXPECT_EQ(bool(p.min_linear), c.min_linear) << c.name;
    EXPECT_EQ(bool(p.mip_linear), c.mip_linear) << c.name;
    EXPECT_EQ(bool(p.mip_base_map), c.base_map) << c.name;
    EXPECT_EQ(uint32_t(p.aniso_filter), c.aniso) << c.name;
    EXPECT_EQ(uint32_t(p.mip_min_level), c.mip_min_level) << c.name;
    EXPECT_EQ(p.clamp_x.value(), c.clamp_x) << c.name;
    EXPECT_EQ(p.clamp_y.value(), c.clamp_y) << c.name;
    EXPECT_EQ(uint32_t(p.border_color), c.border) << c.name;
    // The fields end at bit 21. Stray higher bits would make equal states differ, since the next
    // test compares the word as a whole.
    EXPECT_EQ(p.value >> 22, 0u) << c.name;
  }
}

TEST_F(MetalTextureCacheTest, SamplerStatesFollowTheirParametersAndAreShared) {
  MetalTextureCache& cache = Initialized();
  constexpr float kMaxLod = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    SpirvShader::SamplerBinding binding;
    TextureFetchBuilder fetch;
    // The expected filters are listed min first, while Binding takes mag first. The last row shows
    // it: a linear mag and a point min are expected as Nearest, Linear.
    MTL::SamplerMinMagFilter min, mag;
    MTL::SamplerMipFilter mip;
    NS::UInteger anisotropy;
    // A base map pins the level range to the minimum level instead of leaving it open up to
    // kMaxLod. From level 2, point sampling expects 2.0 to 2.25, and the anisotropic row, whose
    // mip filter is linear, expects 2.0 to 2.0.
    float lod_min, lod_max;
    MTL::SamplerAddressMode s, t;
    MTL::SamplerBorderColor border;
  };
  TextureFetchBuilder level_2 = MippedFetch();
  level_2.mip_min_level = 2;
  TextureFetchBuilder clamped = MippedFetch();
  clamped.clamp_x = 7;
  clamped.clamp_y = 6;
  clamped.border_color = 1;
  const Case cases[] = {
      {"point", Binding(0, TextureFilter::kPoint, TextureFilter::kPoint, TextureFilter::kPoint, 0), MippedFetch(),
       MTL::SamplerMinMagFilterNearest, MTL::SamplerMinMagFilterNearest, MTL::SamplerMipFilterNearest, 1, 0, kMaxLod,
       MTL::SamplerAddressModeRepeat, MTL::SamplerAddressModeRepeat, MTL::SamplerBorderColorTransparentBlack},
      {"point base map from level 2", Binding(0, TextureFilter::kPoint, TextureFilter::kPoint, TextureFilter::kBaseMap, 0),
       level_2, MTL::SamplerMinMagFilterNearest, MTL::SamplerMinMagFilterNearest, MTL::SamplerMipFilterNearest, 1,
       2.0f, 2.25f, MTL::SamplerAddressModeRepeat, MTL::SamplerAddressModeRepeat,
       MTL::SamplerBorderColorTransparentBlack},
      {"anisotropic base map", Binding(0, TextureFilter::kPoint, TextureFilter::kPoint, TextureFilter::kBaseMap, 4),
       level_2, MTL::SamplerMinMagFilterLinear, MTL::SamplerMinMagFilterLinear, MTL::SamplerMipFilterLinear, 8, 2.0f,
       2.0f, MTL::SamplerAddressModeRepeat, MTL::SamplerAddressModeRepeat, MTL::SamplerBorderColorTransparentBlack},
      {"mirror clamp and border", Binding(0, TextureFilter::kLinear, TextureFilter::kPoint, TextureFilter::kLinear, 0),
       clamped, MTL::SamplerMinMagFilterNearest, MTL::SamplerMinMagFilterLinear, MTL::SamplerMipFilterLinear, 1, 0,
       kMaxLod, MTL::SamplerAddressModeMirrorClampToEdge, MTL::SamplerAddressModeClampToBorderColor,
       MTL::SamplerBorderColorOpaqueWhite},
  };
  for (const Case& c : cases) {
    c.fetch.WriteTo(*registers_, 0);
    MTL::SamplerState* sampler = cache.GetOrCreateSampler(cache.GetSamplerParameters(c.binding));
    // Fatal, because the descriptor is read through this pointer next.
    ASSERT_NE(sampler, nullptr) << c.name;
    const MTL::SamplerDescriptor& d = orvix::metal::DescriptorOf(sampler);
    EXPECT_EQ(d.minFilter(), c.min) << c.name;
    EXPECT_EQ(d.magFilter(), c.mag) << c.name;
    EXPECT_EQ(d.mipFilter(), c.mip) << c.name;
    EXPECT_EQ(d.maxAnisotropy(), c.anisotropy) << c.name;
    EXPECT_EQ(d.lodMinClamp(), c.lod_min) << c.name;
    EXPECT_EQ(d.lodMaxClamp(), c.lod_max) << c.name;
    EXPECT_EQ(d.sAddressMode(), c.s) << c.name;
    EXPECT_EQ(d.tAddressMode(), c.t) << c.name;
    EXPECT_EQ(d.borderColor(), c.border) << c.name;
    EXPECT_FALSE(d.lodAverage()) << c.name;
    EXPECT_TRUE(d.supportArgumentBuffers()) << c.name;
  }

  // Two slots with the same state share one sampler; the border colour without a border axis does
  // not tell them apart.
  TextureFetchBuilder red_border = MippedFetch();
  red_border.border_color = 3;
  MippedFetch().WriteTo(*registers_, 1);
  red_border.WriteTo(*registers_, 2);
  const auto point = [](uint32_t slot) {
    return Binding(slot, TextureFilter::kPoint, TextureFilter::kPoint, TextureFilter::kPoint, 0);
  };
  // Compared before the samplers, so that a failure here points at the packing and a failure of
  // the next check alone points at the lookup.
  EXPECT_EQ(cache.GetSamplerParameters(point(1)).value, cache.GetSamplerParameters(point(2)).value);
  EXPECT_EQ(cache.GetOrCreateSampler(cache.GetSamplerParameters(point(1))),
            cache.GetOrCreateSampler(cache.GetSamplerParameters(point(2))));
}

TEST_F(MetalTextureCacheTest, FailedSamplersAreNotCachedAndTheBaseMipSwitchClampsToLevelZero) {
  MetalTextureCache& cache = Initialized();
  Parameters parameters;
  // A level other than zero, so that the clamp to level zero further down can be seen.
  parameters.mip_min_level = 3;
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kSamplerState; });
  EXPECT_EQ(cache.GetOrCreateSampler(parameters), nullptr);
  EXPECT_TRUE(Logged("Failed to create Metal sampler state"));
  // The retry uses the same parameters. Had the null result been cached, it would come back even
  // though creation works again.
  orvix::metal::SetAllocationFilter(nullptr);

  ASSERT_EQ(setenv("QDXN_METAL_BASE_MIP_TEST", "", 1), 0);
  MTL::SamplerState* sampler = cache.GetOrCreateSampler(parameters);
  // Unset before the fatal check, so that a failure there cannot leave the switch on for later
  // tests.
  unsetenv("QDXN_METAL_BASE_MIP_TEST");
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(orvix::metal::DescriptorOf(sampler).lodMinClamp(), 0.0f);
  EXPECT_EQ(orvix::metal::DescriptorOf(sampler).lodMaxClamp(), 0.0f);
  EXPECT_TRUE(Logged("MetalMipBase: sampler LOD clamped to zero"));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
