// Texture fetches translated and run on the software Vulkan device: tiny 2D, stacked, 3D and cube
// textures with known texels, sampled by pixel shaders whose pixel i fetches case i's coordinates
// (a float constant addressed by the pixel's x). Also the bindings a translation declares, and the
// fetch operations that read no texture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/packed_float_reference.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/texture_fetch_builder.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::DisassembleSpirv;
using orvix::test::IsValidSpirv;
using orvix::test::TextureFetchBuilder;
using orvix::test::VulkanHarness;
using Modification = SpirvShaderTranslator::Modification;
using Vec = std::array<float, 4>;
using HostTexture = VulkanHarness::Resources::Texture;
using xenos::FetchOpDimension;
using xenos::TextureFilter;

// r0: the pixel position; r1: the case's coordinates; r2: the fetch's result; r3: scratch.
constexpr uint32_t kPositionRegister = 0;
constexpr uint32_t kCoordinatesRegister = 1;
constexpr uint32_t kResultRegister = 2;
constexpr uint32_t kScratchRegister = 3;
// The cases' coordinates are the float constants from here.
constexpr uint32_t kCoordinatesConstant = 0;

// Fetch fields every case starts from: point filters everywhere, fetch constant 0.
TextureFetchFields PointFetch(FetchOpDimension dimension, FetchOpcode opcode = FetchOpcode::kTextureFetch) {
  // The fields not assigned here keep the defaults of TextureFetchFields, and the tests change
  // copies of the result, so a case differs from this baseline by just the fields it names.
  // Results land in r2, which is the register both program builders export.
  TextureFetchFields f;
  f.opcode = opcode;
  f.dest = kResultRegister;
  f.src = kCoordinatesRegister;
  f.dimension = dimension;
  // The filters are written out instead of being left to the fetch constant because that choice
  // becomes part of the sampler's identity: the bindings test sees vn_sampler0_ppp_a0 for these
  // settings but vn_sampler3_fff when everything is taken from the fetch constant.
  f.mag_filter = f.min_filter = f.mip_filter = TextureFilter::kPoint;
  f.vol_mag_filter = f.vol_min_filter = TextureFilter::kPoint;
  f.aniso_filter = xenos::AnisoFilter::kDisabled;
  return f;
}

// a0 = pixel x; r1 = c[a0]; the fetches; colour 0 = r2.
std::vector<uint32_t> CaseProgram(const std::vector<TextureFetchFields>& fetches) {
  // The scalar slot loads a0 with the pixel's x, and its ordinary result goes to r3, where it
  // disturbs neither the coordinates nor the fetched value. The vector slot then copies the
  // constant, since the maximum of a value and itself is that value. The order matters: the
  // relative read needs a0 to be set.
  std::vector<Slot> slots = {
      ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(kScratchRegister, 0), Reg(kPositionRegister, "xx")),
      ConstantsRelativeToA0(VectorAlu(AluVectorOpcode::kMax, RegDest(kCoordinatesRegister),
                                      {Const(kCoordinatesConstant).Rel(), Const(kCoordinatesConstant).Rel()}))};
  // Every fetch reads r1 and targets r2, so with several of them the last one to write decides the
  // colour. Operations that set state, such as the gradient setters, have to precede the fetch
  // that uses it.
  for (const TextureFetchFields& fetch : fetches) slots.push_back(TextureFetch(fetch));
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(kResultRegister), Reg(kResultRegister)}));
  MicrocodeBuilder program;
  // Everything goes into one exec, which has room for six slots. The two set-up slots and the
  // export leave space for three fetches, and the register gradient test uses exactly that many: 2
  // + 3 + 1 = 6. Longer lists need FetchProgram, which splits them.
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

// Parameter generation delivers the pixel position in r0, without which CaseProgram could not tell
// one case from another. The default of four registers covers r0 to r3, so a program that uses a
// higher register must pass a larger count.
uint64_t PixelModification(uint32_t registers = 4) {
  Modification modification;
  modification.pixel.param_gen_enable = true;
  modification.pixel.param_gen_interpolator = kPositionRegister;
  modification.pixel.addressable_register_count = registers;
  return modification.value;
}

// The key of a draw whose fetch constants have no signed component.
uint64_t UnsignedOnlyPixelModification() {
  // Rebuilding the key from the packed value of the ordinary one keeps the two identical except
  // for this flag, so any difference between their translations comes from the flag alone.
  Modification modification(PixelModification());
  modification.pixel.textures_unsigned_only = true;
  return modification.value;
}

// What a draw binds: host textures by (fetch constant, view, signed), the fetch constants, the
// swizzled signs and swizzles of the system constants.
struct Scene {
  // The dimension is that of the declared view and not that of the fetch: 1D and stacked textures
  // are both found under k2D, while k3DOrStacked holds real 3D ones. The last member of the key is
  // true for the signed view.
  std::map<std::tuple<uint32_t, FetchOpDimension, bool>, HostTexture> textures;
  std::map<uint32_t, TextureFetchBuilder> fetch_constants;
  // Two bits per result component, x in the lowest: 00 unsigned, 01 signed, 10 biased, 11 gamma.
  // So 0b11'10'01'00 gives x, y, z and w one of each in that order.
  std::map<uint32_t, uint8_t> swizzled_signs;
  // Three bits per result component, x in the lowest: 0 to 3 pick x, y, z or w of the texel, 4
  // gives zero and 5 gives one.
  std::map<uint32_t, uint32_t> swizzles;  // 12 bits, for translations without host view swizzles
  bool linear_samplers = false;
  // Applied to both axes when translating. It says nothing about which textures are scaled; that
  // is the mask below, where bit 3 stands for fetch constant 3.
  uint32_t draw_resolution_scale = 1;
  uint32_t textures_resolution_scaled = 0;  // by fetch constant
};

// Holds its own copies of what the translation produced, so tests can inspect it after Translate
// has returned and its local shader and translator are out of reach.
struct Translated {
  std::vector<uint8_t> binary;
  std::vector<SpirvShader::TextureBinding> texture_bindings;
  std::vector<SpirvShader::SamplerBinding> sampler_bindings;
  std::vector<Shader::Error> errors;
  bool valid = false;
};

Translated Translate(xenos::ShaderType type, const std::vector<uint32_t>& words, uint64_t modification,
                     const SpirvShaderTranslator::Features& features, uint32_t resolution_scale = 1) {
  auto shader = MakeAnalyzedShader<SpirvShader>(type, words);
  SpirvShaderTranslator translator(features, false, false, false, resolution_scale, resolution_scale);
  Shader::Translation& translation = *shader->GetOrCreateTranslation(modification);
  Translated out;
  // The outcome is stored and not asserted, because the test of unsupported fetches expects a
  // failed translation and still reads its errors. The bindings below are taken from the shader
  // after this call, as their accessors' names require.
  out.valid = translator.TranslateAnalyzedShader(translation);
  out.binary = translation.translated_binary();
  out.errors = translation.errors();
  out.texture_bindings = shader->GetTextureBindingsAfterTranslation();
  out.sampler_bindings = shader->GetSamplerBindingsAfterTranslation();
  return out;
}

SpirvShaderTranslator::Features HarnessFeatures(bool view_format_swizzle = true) {
  VulkanHarness* harness = VulkanHarness::Get();
  // With a device, the module has to be built for what that device supports, or it could not be
  // run there. Without one, a default feature set still lets the translation and validation checks
  // run.
  SpirvShaderTranslator::Features features = harness ? harness->features() : SpirvShaderTranslator::Features(false);
  // Overrides the device's own answer in both cases, so the caller decides whether swizzling is
  // left to the host view or done by the translated code.
  features.view_format_swizzle = view_format_swizzle;
  return features;
}

// Colour 0 of each case's pixel; empty when there is no device (the module is still validated).
std::vector<Vec> RunFetches(const std::vector<TextureFetchFields>& fetches, const std::vector<Vec>& coordinates,
                     const Scene& scene, bool view_format_swizzle = true,
                     uint64_t modification = PixelModification()) {
  // Runs the whole path for one row of cases: translate, validate, fill the constants, bind a
  // texture or sampler for each declared binding, draw, and read the pixels back. The result has
  // one entry per coordinate, or none if nothing was drawn.
  Translated t = Translate(xenos::ShaderType::kPixel, CaseProgram(fetches), modification,
                           HarnessFeatures(view_format_swizzle), scene.draw_resolution_scale);
  // These are EXPECT checks because GoogleTest's ASSERT macros return without a value and cannot
  // be used in a function that returns a vector.
  EXPECT_TRUE(t.valid);
  EXPECT_TRUE(IsValidSpirv(t.binary));
  VulkanHarness* harness = VulkanHarness::Get();
  if (!harness) {
    // A machine with no Vulkan device passes quietly with an empty result, but a harness that is
    // missing for another reason fails the test, so a broken set-up is not mistaken for an absent
    // device.
    if (!VulkanHarness::has_no_device()) ADD_FAILURE() << VulkanHarness::unavailable_reason();
    return {};
  }
  VulkanHarness::Resources resources;
  // Room for 256 constants of four floats, which limits a draw to 256 cases. The gamma test fills
  // it completely: its last case, 255, ends at index 255 * 4 + 3 = 1023. Constants past the last
  // case stay zero, and a neighbouring pixel used for derivatives may read them.
  resources.float_constants_pixel.assign(256 * 4, 0.0f);
  for (size_t i = 0; i < coordinates.size(); ++i) {
    for (uint32_t c = 0; c < 4; ++c) resources.float_constants_pixel[(kCoordinatesConstant + i) * 4 + c] = coordinates[i][c];
  }
  // 192 dwords make 32 fetch constants of six dwords each. Fetch constant 3, for example, occupies
  // dwords 18 to 23. Those the scene does not mention stay zero.
  resources.fetch_constants.assign(192, 0);
  for (const auto& [slot, fetch] : scene.fetch_constants) {
    const xenos::vn_gpu_texture_fetch_t words = fetch.Build();
    const uint32_t values[6] = {words.dword_0.value, words.dword_1.value, words.dword_2.value,
                                words.dword_3.value, words.dword_4.value, words.dword_5.value};
    for (uint32_t w = 0; w < 6; ++w) resources.fetch_constants[slot * 6 + w] = values[w];
  }
  auto& system = resources.system_constants;
  system.textures_resolution_scaled = scene.textures_resolution_scaled;
  // Four fetch constants share a word, one byte each: the signs of fetch constant 1 go to bits 8
  // to 15 of word 0, and those of fetch constant 4 would start word 1.
  for (const auto& [slot, signs] : scene.swizzled_signs) system.texture_swizzled_signs[slot >> 2] |= uint32_t(signs) << (8 * (slot & 3));
  // Two fetch constants share a word: fetch constant 1 uses bits 12 to 23 of word 0. The value is
  // not masked, so a swizzle wider than 12 bits would spill into its neighbour.
  for (const auto& [slot, swizzle] : scene.swizzles) system.texture_swizzles[slot >> 1] |= swizzle << (12 * (slot & 1));
  // The walk goes over what the translation declared, not over what the scene offers. A fetch
  // declares signed and unsigned views, and a 3D one also a 2D array view, so bindings usually
  // outnumber the scene's textures and each still needs something bound.
  for (size_t i = 0; i < t.texture_bindings.size(); ++i) {
    const SpirvShader::TextureBinding& binding = t.texture_bindings[i];
    auto found = scene.textures.find({binding.fetch_constant, binding.dimension, binding.is_signed});
    HostTexture texture;
    if (found != scene.textures.end()) {
      texture = found->second;
    } else {
      // A view the case does not read: one black texel of the right kind.
      texture.view = binding.dimension == FetchOpDimension::k3DOrStacked ? HostTexture::View::k3D
                     : binding.dimension == FetchOpDimension::kCube      ? HostTexture::View::kCube
                                                                          : HostTexture::View::k2DArray;
      texture.layers = texture.view == HostTexture::View::kCube ? 6 : 1;
      texture.texels.assign(texture.layers * 4, 0.0f);
    }
    // A texture's index in the translated list is also its binding number. This is set on the
    // local copy, so the scene can be used for another draw whose bindings are numbered
    // differently.
    texture.binding = uint32_t(i);
    resources.pixel_textures.push_back(texture);
  }
  for (size_t i = 0; i < t.sampler_bindings.size(); ++i) {
    // Sampler bindings continue where the textures end: with two textures, the first sampler is
    // binding 2.
    resources.pixel_samplers.push_back({uint32_t(t.texture_bindings.size() + i), scene.linear_samplers});
  }
  std::vector<float> pixels;
  std::string error;
  // The target is one pixel high and as wide as the number of cases. Horizontal derivatives
  // therefore compare neighbouring cases, while vertical ones are zero because the case depends on
  // x alone.
  if (!harness->Draw(orvix::test::PassThroughVertexShader(), t.binary, 3, resources, uint32_t(coordinates.size()), 1,
                     pixels, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<Vec> row(coordinates.size());
  for (size_t i = 0; i < row.size(); ++i) row[i] = {pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3]};
  return row;
}

// A host texture whose texel (x, y) of layer l is texel(x, y, l).
HostTexture MakeTexture(HostTexture::View view, uint32_t width, uint32_t height, uint32_t layers,
                        const std::function<Vec(uint32_t, uint32_t, uint32_t)>& texel) {
  HostTexture texture;
  texture.view = view;
  texture.width = width;
  texture.height = height;
  texture.layers = layers;
  // Texels are stored with x running fastest, then y, then the layer, which is the order
  // IndexTexel numbers them in. For a 3D view the layers are depth slices, and for a cube they are
  // the faces.
  for (uint32_t l = 0; l < layers; ++l) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        Vec v = texel(x, y, l);
        texture.texels.insert(texture.texels.end(), v.begin(), v.end());
      }
    }
  }
  return texture;
}

// Distinct texels: (x, y, layer, 100 + the texel's index).
Vec IndexTexel(uint32_t x, uint32_t y, uint32_t layer, uint32_t width, uint32_t height) {
  // The fourth component alone identifies a texel: in a 2 x 2 texture, (1, 0) of layer 2 gives 100
  // + 1 + 2 * (0 + 2 * 2) = 109. The first three make a failure readable. All are small whole
  // numbers that a float holds exactly, so point-sampled cases can be compared with no tolerance.
  return {float(x), float(y), float(layer), float(100 + x + width * (y + height * layer))};
}

// Describes the texture only as the guest's fetch constant does. The host texture is sized
// separately in the scene, so the caller keeps the two in agreement, or lets them differ on
// purpose as the level of detail tests do with the signed view.
TextureFetchBuilder FetchConstant(xenos::DataDimension dimension, uint32_t width, uint32_t height, uint32_t depth) {
  TextureFetchBuilder fetch;
  fetch.format = xenos::TextureFormat::k_32_32_32_32_FLOAT;
  fetch.dimension = dimension;
  fetch.width = width;
  fetch.height = height;
  fetch.depth = depth;
  return fetch;
}

std::string Describe(const Vec& v) { return fmt::format("({}, {}, {}, {})", v[0], v[1], v[2], v[3]); }

void ExpectRow(const std::vector<Vec>& row, const std::vector<Vec>& expected, float tolerance = 0.0f) {
  // An empty row means that nothing was drawn, and RunFetches has already reported a failure if
  // there was a reason to. Returning here lets the tests pass without a device.
  if (row.empty()) return;
  // Guards the indexing below. It leaves just this function, so the calling test goes on to its
  // next comparison.
  ASSERT_EQ(row.size(), expected.size());
  for (size_t i = 0; i < row.size(); ++i) {
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(row[i][c], expected[i][c], tolerance)
          << "case " << i << " component " << c << ": " << Describe(row[i]) << " for " << Describe(expected[i]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sampling

TEST(SpirvTextureFetchTest, TwoDimensionalTexelsAtNormalizedAndUnnormalizedCoordinatesAndOffsets) {
  constexpr uint32_t kSize = 4;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kSize, kSize, 1);
  scene.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, kSize, kSize, 1,
                  [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); });
  std::vector<Vec> normalized, unnormalized, expected, expected_offset;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // Adding a half aims at texel centres: x = 2 becomes 2.5 / 4 = 0.625, far enough from both
      // borders that rounding cannot choose a neighbour.
      normalized.push_back({(float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize, 0.0f, 0.0f});
      unnormalized.push_back({float(x) + 0.5f, float(y) + 0.5f, 0.0f, 0.0f});
      expected.push_back(IndexTexel(x, y, 0, kSize, kSize));
      // One texel right and one down, clamped at the edge.
      expected_offset.push_back(IndexTexel(std::min(x + 1, kSize - 1), std::min(y + 1, kSize - 1), 0, kSize, kSize));
    }
  }
  TextureFetchFields fetch = PointFetch(FetchOpDimension::k2D);
  ExpectRow(RunFetches({fetch}, normalized, scene), expected);
  TextureFetchFields unnormalized_fetch = fetch;
  unnormalized_fetch.unnormalized = true;
  ExpectRow(RunFetches({unnormalized_fetch}, unnormalized, scene), expected);
  TextureFetchFields offset_fetch = fetch;
  offset_fetch.offset_x = offset_fetch.offset_y = 2;  // in halves
  ExpectRow(RunFetches({offset_fetch}, normalized, scene), expected_offset);
  // The added 1.5/1024 texel: a point just left of a texel boundary samples the next texel.
  const float just_left = (2.0f - 1.0f / 1024.0f) / kSize;
  // In texels the x here is 2 - 1/1024, which by itself lies in texel 1. With 1.5/1024 added it is
  // 2 + 0.5/1024, so texel 2 is expected. This is the case that would notice the adjustment being
  // dropped, since the centres above do not depend on it.
  ExpectRow(RunFetches({fetch}, {{just_left, 0.5f / kSize, 0.0f, 0.0f}}, scene), {IndexTexel(2, 0, 0, kSize, kSize)});
}

TEST(SpirvTextureFetchTest, OneDimensionalFetchesReadTheFirstRow) {
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k1D, 8, 1, 1);
  // A 1D fetch has no host view of its own: it is bound as a 2D array one row high and one layer
  // deep, hence the k2D key.
  scene.textures[{0, FetchOpDimension::k2D, false}] = MakeTexture(
      HostTexture::View::k2DArray, 8, 1, 1, [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, 8, 1); });
  std::vector<Vec> coordinates, expected;
  for (uint32_t x = 0; x < 8; ++x) {
    // y and z of the source are not read.
    coordinates.push_back({(float(x) + 0.5f) / 8.0f, 0.9f, 0.7f, 0.0f});
    expected.push_back(IndexTexel(x, 0, 0, 8, 1));
  }
  ExpectRow(RunFetches({PointFetch(FetchOpDimension::k1D)}, coordinates, scene), expected);
}

TEST(SpirvTextureFetchTest, StackedTexturesSampleLayersAndFilterBetweenThem) {
  constexpr uint32_t kSize = 2, kLayers = 3;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kSize, kSize, kLayers);
  // The k3DOrStacked fetch declares a 2D array view and a 3D view, and the fetch constant's
  // dimension selects between them at run time. The texels are given under k2D only; the 3D view
  // receives a black texel, so reading the wrong one would show up as zeros.
  scene.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, kSize, kSize, kLayers,
                  [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); });
  std::vector<Vec> coordinates, expected;
  for (uint32_t l = 0; l < kLayers; ++l) {
    // Layer 1, for example, gets z = 1.5 / 3 = 0.5, the middle of its third of the range. The x
    // and y used pick texel (0, 1) of each layer.
    coordinates.push_back({0.25f, 0.75f, (float(l) + 0.5f) / kLayers, 0.0f});
    expected.push_back(IndexTexel(0, 1, l, kSize, kSize));
  }
  // A layer index past the last clamps to it.
  coordinates.push_back({0.75f, 0.25f, 1.5f, 0.0f});
  // z = 1.5 scales to layer coordinate 4.5, beyond the last layer, 2.
  expected.push_back(IndexTexel(1, 0, kLayers - 1, kSize, kSize));
  TextureFetchFields fetch = PointFetch(FetchOpDimension::k3DOrStacked);
  // Neighbouring pixels hold unrelated cases, and their jumps in z would count as minification of
  // the layers. Without a computed level of detail the magnification filter applies, which is the
  // one varied below.
  fetch.use_computed_lod = false;
  ExpectRow(RunFetches({fetch}, coordinates, scene), expected);

  // Linear between layers: at z = 1/3 the layer coordinate is 1 + 1.5/1024, so layers 0 and 1
  // blend by 0.5 + 1.5/1024.
  TextureFetchFields linear = fetch;
  linear.vol_mag_filter = TextureFilter::kLinear;
  // Layer centres lie at halves, so coordinate 1 + 1.5/1024 is 0.50146 of the way from layer 0 to
  // layer 1. In the fourth component that blends 100 and 104 into about 102.006.
  const float blend = 0.5f + 1.5f / 1024.0f;
  const Vec layer_0 = IndexTexel(0, 0, 0, kSize, kSize), layer_1 = IndexTexel(0, 0, 1, kSize, kSize);
  Vec blended;
  for (uint32_t c = 0; c < 4; ++c) blended[c] = layer_0[c] + (layer_1[c] - layer_0[c]) * blend;
  ExpectRow(RunFetches({linear}, {{0.25f, 0.25f, 1.0f / 3.0f, 0.0f}}, scene), {blended}, 1e-5f);
  // The fetch constant decides: its volume filter bit off is point, on is linear.
  TextureFetchFields from_constant = fetch;
  from_constant.vol_mag_filter = TextureFilter::kUseFetchConst;
  // Point filtering truncates the layer coordinate 1.00146 to layer 1. The linear case differs
  // from it clearly, so the two settings of the bit cannot be confused.
  ExpectRow(RunFetches({from_constant}, {{0.25f, 0.25f, 1.0f / 3.0f, 0.0f}}, scene), {IndexTexel(0, 0, 1, kSize, kSize)});
  scene.fetch_constants[0].vol_mag_linear = true;
  ExpectRow(RunFetches({from_constant}, {{0.25f, 0.25f, 1.0f / 3.0f, 0.0f}}, scene), {blended}, 1e-5f);
}

TEST(SpirvTextureFetchTest, RegisterGradientsDecideTheStackedLayerFilterFromTheFetchConstant) {
  constexpr uint32_t kSize = 2, kLayers = 3;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kSize, kSize, kLayers);
  scene.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, kSize, kSize, kLayers,
                  [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); });
  // The gradients are the coordinates themselves: z changes by a whole layer (1/3 x 3) per pixel,
  // so the layers are minified and the fetch constant's minification bit decides.
  TextureFetchFields set_h = PointFetch(FetchOpDimension::k3DOrStacked, FetchOpcode::kSetGradientH);
  TextureFetchFields set_v = PointFetch(FetchOpDimension::k3DOrStacked, FetchOpcode::kSetGradientV);
  TextureFetchFields fetch = PointFetch(FetchOpDimension::k3DOrStacked);
  // The fetch takes its gradients from what the two setters stored, so they run before it in the
  // list. All three read r1, which is why the coordinates serve as gradients too.
  fetch.use_register_gradients = true;
  fetch.vol_mag_filter = TextureFilter::kLinear;
  fetch.vol_min_filter = TextureFilter::kUseFetchConst;
  const Vec coordinates = {0.25f, 0.25f, 1.0f / 3.0f, 0.0f};
  // The magnification filter is linear, so a point-sampled layer 1 can only come from the
  // minification path and the clear bit of the fetch constant. Setting that bit next must produce
  // the blend.
  ExpectRow(RunFetches({set_h, set_v, fetch}, {coordinates}, scene), {IndexTexel(0, 0, 1, kSize, kSize)});
  scene.fetch_constants[0].vol_min_linear = true;
  const float blend = 0.5f + 1.5f / 1024.0f;
  const Vec layer_0 = IndexTexel(0, 0, 0, kSize, kSize), layer_1 = IndexTexel(0, 0, 1, kSize, kSize);
  Vec blended;
  for (uint32_t c = 0; c < 4; ++c) blended[c] = layer_0[c] + (layer_1[c] - layer_0[c]) * blend;
  ExpectRow(RunFetches({set_h, set_v, fetch}, {coordinates}, scene), {blended}, 1e-5f);
}

TEST(SpirvTextureFetchTest, RealThreeDimensionalTexturesSampleTheirDepth) {
  constexpr uint32_t kSize = 2;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k3D, kSize, kSize, kSize);
  // Here the fetch constant says 3D, so the texels go under the k3DOrStacked key and the 2D array
  // view is the one left with a black texel.
  scene.textures[{0, FetchOpDimension::k3DOrStacked, false}] =
      MakeTexture(HostTexture::View::k3D, kSize, kSize, kSize,
                  [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); });
  std::vector<Vec> coordinates, unnormalized, expected;
  for (uint32_t z = 0; z < kSize; ++z) {
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        coordinates.push_back({(float(x) + 0.5f) / kSize, (float(y) + 0.5f) / kSize, (float(z) + 0.5f) / kSize, 0.0f});
        unnormalized.push_back({float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f, 0.0f});
        expected.push_back(IndexTexel(x, y, z, kSize, kSize));
      }
    }
  }
  TextureFetchFields fetch = PointFetch(FetchOpDimension::k3DOrStacked);
  ExpectRow(RunFetches({fetch}, coordinates, scene), expected);
  // In this mode z is given in slices as x and y are in texels, so slice 1 is reached with 1.5
  // instead of 0.75.
  fetch.unnormalized = true;
  ExpectRow(RunFetches({fetch}, unnormalized, scene), expected);
}

TEST(SpirvTextureFetchTest, CubeFaceCoordinatesAndFaceIndicesSampleEachFace) {
  constexpr uint32_t kSize = 2;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::kCube, kSize, kSize, 6);
  scene.textures[{0, FetchOpDimension::kCube, false}] =
      MakeTexture(HostTexture::View::kCube, kSize, kSize, 6,
                  [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); });
  std::vector<Vec> coordinates, expected;
  for (uint32_t face = 0; face < 6; ++face) {
    for (uint32_t t = 0; t < kSize; ++t) {
      // With two texels per face the coordinates are 1.25 and 1.75, the centres of the two halves.
      // The host layer number is the face number, so the third component of the expected texel
      // names the face.
      for (uint32_t s = 0; s < kSize; ++s) {
        // Face coordinates run from 1 to 2 across the face.
        coordinates.push_back({1.0f + (float(s) + 0.5f) / kSize, 1.0f + (float(t) + 0.5f) / kSize, float(face), 0.0f});
        expected.push_back(IndexTexel(s, t, face, kSize, kSize));
      }
    }
  }
  // Face indices truncate, and clamp to 0 and 5.
  const std::pair<float, uint32_t> faces[] = {{4.6f, 4}, {7.0f, 5}, {-3.0f, 0}};
  // 4.6 separates truncation from rounding, as rounding would give face 5. The other two lie
  // outside the range on either side. All three look at texel (0, 1).
  for (const auto& [index, face] : faces) {
    coordinates.push_back({1.25f, 1.75f, index, 0.0f});
    expected.push_back(IndexTexel(0, 1, face, kSize, kSize));
  }
  ExpectRow(RunFetches({PointFetch(FetchOpDimension::kCube)}, coordinates, scene), expected);
}

// ---------------------------------------------------------------------------------------------
// Signs, gamma, swizzles and the exponent bias

TEST(SpirvTextureFetchTest, EachComponentReadsItsSignedness) {
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, 1, 1, 1);
  scene.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, 1, 1, 1, [](uint32_t, uint32_t, uint32_t) {
        return Vec{0.25f, 0.25f, 1.0f, 0.0f};
      });
  scene.textures[{0, FetchOpDimension::k2D, true}] =
      MakeTexture(HostTexture::View::k2DArray, 1, 1, 1, [](uint32_t, uint32_t, uint32_t) {
        return Vec{-0.75f, -0.5f, -0.25f, 0.5f};
      });
  // x unsigned, y signed, z biased, w gamma.
  scene.swizzled_signs[0] = 0b11'10'01'00;
  // z is 2 * 1.0 - 1 = 1 and w is the gamma value of 0, which is 0. Both come from the unsigned
  // view: the signed one would have given -0.25 and 0.5.
  ExpectRow(RunFetches({PointFetch(FetchOpDimension::k2D)}, {{0.5f, 0.5f, 0.0f, 0.0f}}, scene),
            {{0.25f, -0.5f, 1.0f, 0.0f}});
  // Biased 0.25 reads as -0.5; gamma 1.0 as 1.0.
  scene.swizzled_signs[0] = 0b11'11'10'10;
  // The bias maps 0.25 to 2 * 0.25 - 1 = -0.5. Components x and y are biased here, z and w gamma.
  ExpectRow(RunFetches({PointFetch(FetchOpDimension::k2D)}, {{0.5f, 0.5f, 0.0f, 0.0f}}, scene),
            {{-0.5f, -0.5f, 1.0f, 0.0f}});
}

TEST(SpirvTextureFetchTest, EveryGammaCodeReadsAsLinear) {
  constexpr uint32_t kCodes = 256;
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kCodes, 1, 1);
  scene.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, kCodes, 1, 1, [](uint32_t x, uint32_t, uint32_t) {
        float gamma = float(x) / 255.0f;
        return Vec{gamma, gamma, gamma, gamma};
      });
  scene.swizzled_signs[0] = 0b11'00'11'11;  // z stays gamma-encoded
  std::vector<Vec> coordinates, expected;
  for (uint32_t code = 0; code < kCodes; ++code) {
    coordinates.push_back({(float(code) + 0.5f) / kCodes, 0.5f, 0.0f, 0.0f});
    // The stored value of a code is code / 255, while its texel centre is (code + 0.5) / 256. The
    // two divisors differ because one scales the value and the other the position.
    float gamma = float(code) / 255.0f, linear = orvix::test::ReferenceGammaToLinear(gamma);
    expected.push_back({linear, linear, gamma, linear});
  }
  std::vector<Vec> row = RunFetches({PointFetch(FetchOpDimension::k2D)}, coordinates, scene);
  // The loop below indexes the row directly and does not go through ExpectRow, so it needs its own
  // check for a draw that did not happen.
  if (row.empty()) return;
  for (uint32_t code = 0; code < kCodes; ++code) {
    for (uint32_t c = 0; c < 4; ++c) {
      // Comparing bit patterns demands the exact float of the reference, without a tolerance that
      // could hide a small error in one segment of the curve.
      EXPECT_EQ(std::bit_cast<uint32_t>(row[code][c]), std::bit_cast<uint32_t>(expected[code][c]))
          << "code " << code << " component " << c;
    }
  }
}

TEST(SpirvTextureFetchTest, SwizzlesTheHostViewLacksAndTheExponentBiasApplyInTheShader) {
  Scene scene;
  TextureFetchBuilder constant = FetchConstant(xenos::DataDimension::k2DOrStacked, 1, 1, 1);
  scene.textures[{1, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, 1, 1, 1, [](uint32_t, uint32_t, uint32_t) {
        return Vec{0.125f, 0.25f, 0.5f, 0.75f};
      });
  scene.textures[{1, FetchOpDimension::k2D, true}] =
      MakeTexture(HostTexture::View::k2DArray, 1, 1, 1, [](uint32_t, uint32_t, uint32_t) {
        return Vec{-1.0f, -2.0f, -3.0f, -4.0f};
      });
  // Odd fetch constant: the upper 12 bits of its swizzle word. x <- w, y <- 1, z <- signed y, w <- 0.
  scene.swizzles[1] = 0b100'001'101'011;
  // Signs are indexed by result component, after the swizzle. Bits 4 and 5 make z signed, and z
  // selects y, so it reads -2 from the signed view while x reads 0.75 from the unsigned one.
  scene.swizzled_signs[1] = 0b00'01'00'00;
  const struct {
    int32_t exp_adjust;
    Vec expected;
  } cases[] = {{0, {0.75f, 1.0f, -2.0f, 0.0f}}, {-1, {0.375f, 0.5f, -1.0f, 0.0f}}, {2, {3.0f, 4.0f, -8.0f, 0.0f}}};
  // The exponent scales the swizzled result by a power of two, including the constant one: with -1
  // the values 0.75, 1, -2 become 0.375, 0.5, -1, and with 2 they become 3, 4, -8.
  for (const auto& c : cases) {
    TextureFetchFields fetch = PointFetch(FetchOpDimension::k2D);
    fetch.const_index = 1;
    scene.fetch_constants[1] = constant;
    scene.fetch_constants[1].exp_adjust = c.exp_adjust;
    // The final argument turns off swizzling in the host view, which leaves it to the translated
    // code to read the system constants' swizzle. With it on, the swizzle set above would not be
    // exercised.
    ExpectRow(RunFetches({fetch}, {{0.5f, 0.5f, 0.0f, 0.0f}}, scene, false), {c.expected});
  }
}

// Without signed components the key's lean translation reads what the full one reads: the
// unsigned, biased and gamma codes of every kind of fetch, from the unsigned view alone (the
// signed views hold other texels, and are still declared, as the shader's bindings are shared).
TEST(SpirvTextureFetchTest, AKeyWithoutSignedTexturesReadsTheUnsignedCodesAsTheFullKeyDoes) {
  constexpr uint32_t kSize = 2, kLayers = 3;
  auto texel = [](uint32_t x, uint32_t y, uint32_t l) { return IndexTexel(x, y, l, kSize, kSize); };
  // The largest index used, in the cube's last face, is 100 + 1 + 2 * (1 + 2 * 5) = 123, so
  // dividing by 128 keeps every component below 1.
  auto scaled = [&](uint32_t x, uint32_t y, uint32_t l) {
    Vec v = texel(x, y, l);
    for (float& c : v) c /= 128.0f;  // within the gamma curve's range
    return v;
  };
  // A biased reading of a texel in [0, 1) cannot go below -1, so the values -2, -3 and -4 give
  // away a read of the signed view.
  auto negative = [](uint32_t, uint32_t, uint32_t) { return Vec{-1.0f, -2.0f, -3.0f, -4.0f}; };
  Scene flat;
  flat.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kSize, kSize, 1);
  flat.textures[{0, FetchOpDimension::k2D, false}] = MakeTexture(HostTexture::View::k2DArray, kSize, kSize, 1, scaled);
  flat.textures[{0, FetchOpDimension::k2D, true}] = MakeTexture(HostTexture::View::k2DArray, kSize, kSize, 1, negative);
  flat.swizzled_signs[0] = 0b11'10'00'00;  // x, y unsigned, z biased, w gamma
  // The scenes from here on start as copies of the flat one, so its signs must be set before. They
  // inherit the biased z and gamma w, and also its 2D textures: in the 3D and cube scenes those
  // remain bound where a 2D view is declared, and the fetch must not pick them.
  Scene swizzled = flat;
  swizzled.swizzles[0] = 0b000'001'101'011;  // x <- w, y <- 1, z <- y, w <- x
  Scene stacked = flat;
  stacked.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, kSize, kSize, kLayers);
  stacked.fetch_constants[0].vol_mag_linear = true;
  stacked.textures[{0, FetchOpDimension::k2D, false}] =
      MakeTexture(HostTexture::View::k2DArray, kSize, kSize, kLayers, scaled);
  stacked.textures[{0, FetchOpDimension::k2D, true}] =
      MakeTexture(HostTexture::View::k2DArray, kSize, kSize, kLayers, negative);
  Scene real_3d = flat;
  real_3d.fetch_constants[0] = FetchConstant(xenos::DataDimension::k3D, kSize, kSize, kSize);
  real_3d.textures[{0, FetchOpDimension::k3DOrStacked, false}] =
      MakeTexture(HostTexture::View::k3D, kSize, kSize, kSize, scaled);
  real_3d.textures[{0, FetchOpDimension::k3DOrStacked, true}] =
      MakeTexture(HostTexture::View::k3D, kSize, kSize, kSize, negative);
  Scene cube = flat;
  cube.fetch_constants[0] = FetchConstant(xenos::DataDimension::kCube, kSize, kSize, 6);
  cube.textures[{0, FetchOpDimension::kCube, false}] = MakeTexture(HostTexture::View::kCube, kSize, kSize, 6, scaled);
  cube.textures[{0, FetchOpDimension::kCube, true}] = MakeTexture(HostTexture::View::kCube, kSize, kSize, 6, negative);
  Scene lod = flat;
  lod.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, 8, 8, 1);
  // The two views differ in width so that a query of the wrong one is visible. The row advances a
  // quarter of the texture per pixel, which is two texels of eight, or one texel of four.
  lod.textures[{0, FetchOpDimension::k2D, false}] = MakeTexture(HostTexture::View::k2DArray, 8, 8, 1, scaled);
  lod.textures[{0, FetchOpDimension::k2D, true}] = MakeTexture(HostTexture::View::k2DArray, 4, 4, 1, negative);

  TextureFetchFields stacked_linear = PointFetch(FetchOpDimension::k3DOrStacked);
  // This keeps the choice on the magnification filter, which the stacked scene's fetch constant
  // sets to linear.
  stacked_linear.use_computed_lod = false;
  stacked_linear.vol_mag_filter = TextureFilter::kUseFetchConst;
  std::vector<Vec> plane, volume, faces, row;
  for (uint32_t i = 0; i < 4; ++i) {
    // The four cases visit the four texels of a 2 x 2 image: i = 2 gives s = 0.25 and t = 0.75,
    // texel (0, 1). In the volume z goes through 0.125, 0.375, 0.625 and 0.875, and the cube cases
    // use faces 1 to 4.
    const float s = (float(i % kSize) + 0.5f) / kSize, t = (float(i / kSize) + 0.5f) / kSize;
    plane.push_back({s, t, 0.0f, 0.0f});
    volume.push_back({s, t, (float(i) + 0.5f) / 4.0f, 0.0f});
    faces.push_back({1.0f + s, 1.0f + t, float(i + 1), 0.0f});
    row.push_back({float(i) / 4.0f, 0.5f, 0.0f, 0.0f});
  }
  const struct {
    const char* name;
    TextureFetchFields fetch;
    // Held by reference, so the scenes above must outlive this table and later changes to them
    // would be seen by the cases.
    const Scene& scene;
    std::vector<Vec> coordinates;
    bool view_format_swizzle;
  } cases[] = {
      {"2D", PointFetch(FetchOpDimension::k2D), flat, plane, true},
      {"2D, swizzled in the shader", PointFetch(FetchOpDimension::k2D), swizzled, plane, false},
      {"stacked, linear between layers", stacked_linear, stacked, volume, true},
      {"real 3D", PointFetch(FetchOpDimension::k3DOrStacked), real_3d, volume, true},
      {"cube", PointFetch(FetchOpDimension::kCube), cube, faces, true},
      {"level of detail", PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetCompTexLOD), lod, row, true},
  };
  // Matches a load of a view whose name ends in _s, such as vn_texture0_2d_s. Looking for the name
  // alone would not do, because the lean module declares the signed views too.
  const std::regex signed_view_load("OpLoad %\\S+ %vn_texture\\d+_\\w+_s\\b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> program = CaseProgram({c.fetch});
    const SpirvShaderTranslator::Features features = HarnessFeatures(c.view_format_swizzle);
    Translated full = Translate(xenos::ShaderType::kPixel, program, PixelModification(), features);
    Translated lean = Translate(xenos::ShaderType::kPixel, program, UnsignedOnlyPixelModification(), features);
    ASSERT_TRUE(lean.valid);
    EXPECT_TRUE(IsValidSpirv(lean.binary));
    // The full module must contain such a load. This also proves that the pattern matches real
    // disassembly, without which its absence from the lean module would mean nothing.
    EXPECT_TRUE(std::regex_search(DisassembleSpirv(full.binary), signed_view_load));
    EXPECT_FALSE(std::regex_search(DisassembleSpirv(lean.binary), signed_view_load));
    // The number, order and packed value of the bindings must agree, since a layout made for one
    // translation of the shader has to fit the other.
    ASSERT_EQ(lean.texture_bindings.size(), full.texture_bindings.size());
    for (size_t i = 0; i < full.texture_bindings.size(); ++i) {
      EXPECT_EQ(lean.texture_bindings[i].value, full.texture_bindings[i].value) << "binding " << i;
    }
    const std::vector<Vec> full_row = RunFetches({c.fetch}, c.coordinates, c.scene, c.view_format_swizzle);
    const std::vector<Vec> lean_row =
        RunFetches({c.fetch}, c.coordinates, c.scene, c.view_format_swizzle, UnsignedOnlyPixelModification());
    // Without a device both rows are empty, so this holds and the loops do nothing; the checks on
    // the modules above have run by then.
    ASSERT_EQ(lean_row.size(), full_row.size());
    for (size_t i = 0; i < full_row.size(); ++i) {
      for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(std::bit_cast<uint32_t>(lean_row[i][k]), std::bit_cast<uint32_t>(full_row[i][k]))
            << "case " << i << " component " << k << ": " << Describe(lean_row[i]) << " for " << Describe(full_row[i]);
      }
      // Nothing of the signed views' negative texels: biased and gamma codes of [0, 1) texels.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_GE(full_row[i][k], -1.0f) << "case " << i << " component " << k;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Fetches that read no texture, or only its level of detail

TEST(SpirvTextureFetchTest, WeightsAreTheFractionalTexelPositionPerAxis) {
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, 4, 4, 1);
  scene.fetch_constants[1] = FetchConstant(xenos::DataDimension::k1D, 8, 1, 1);
  // The mip weight is 0; 2D has no z weight.
  TextureFetchFields weights_2d = PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetWeights);
  weights_2d.mip_filter = TextureFilter::kLinear;
  // On a width of 4, 0.5 is texel position 2, and 2 + 1.5/1024 - 0.5 has the fraction 0.50146. In
  // the second case y = 0 gives -0.49854, and the expected 0.50146 shows that the fraction is
  // measured from the next lower whole number, so it is never negative.
  ExpectRow(RunFetches({weights_2d}, {{0.5f, 0.5f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f, 0.0f}}, scene),
            {{0.50146484375f, 0.50146484375f, 0.0f, 0.0f},
             {std::fmod(1.2f + 1.5f / 1024.0f - 0.5f, 1.0f), 0.50146484375f, 0.0f, 0.0f}},
            1e-6f);
  TextureFetchFields weights_1d = PointFetch(FetchOpDimension::k1D, FetchOpcode::kGetWeights);
  weights_1d.const_index = 1;
  // The source has 0.5 in all four components, but a 1D fetch reports a weight for x alone: 0.5 *
  // 8 = 4, with the same fraction as before.
  ExpectRow(RunFetches({weights_1d}, {{0.5f, 0.5f, 0.5f, 0.5f}}, scene), {{0.50146484375f, 0.0f, 0.0f, 0.0f}}, 1e-6f);
  TextureFetchFields unnormalized = weights_2d;
  unnormalized.unnormalized = true;
  // Already in texels, so no size is applied: 2.25 gives 0.75146 and 3.75 gives 0.25146.
  ExpectRow(RunFetches({unnormalized}, {{2.25f, 3.75f, 0.0f, 0.0f}}, scene),
            {{std::fmod(2.25f + 1.5f / 1024.0f - 0.5f, 1.0f), std::fmod(3.75f + 1.5f / 1024.0f - 0.5f, 1.0f), 0.0f,
              0.0f}},
            1e-6f);
}

TEST(SpirvTextureFetchTest, WeightsOfResolutionScaledTexturesCountHostTexels) {
  // One case per draw: a scaled draw's pixel 0 still reads case 0.
  Scene scene;
  scene.draw_resolution_scale = 2;
  scene.fetch_constants[3] = FetchConstant(xenos::DataDimension::k2DOrStacked, 4, 4, 1);
  TextureFetchFields weights = PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetWeights);
  weights.const_index = 3;
  weights.unnormalized = true;
  TextureFetchFields normalized = weights;
  normalized.unnormalized = false;
  const float bias = 1.5f / 1024.0f - 0.5f;
  // The first case marks fetch constant 2 as scaled while fetching from 3, so its weights must
  // ignore the draw's scale. When 3 is marked, 1.25 texels become 2.5 host texels with the
  // fraction 0.00146, and a normalized 0.3 is multiplied by 4 * 2 = 8 to 2.4, with the fraction
  // 0.90146.
  const struct {
    const char* name;
    uint32_t scaled_bits;
    TextureFetchFields fetch;
    Vec coordinates;
    Vec expected;
  } cases[] = {
      {"unscaled texture", 1u << 2, weights, {1.25f, 0.75f, 0, 0}, {std::fmod(1.25f + bias, 1.0f), 0.75f + bias, 0, 0}},
      {"scaled, unnormalized", 1u << 3, weights, {1.25f, 0.75f, 0, 0}, {std::fmod(2.5f + bias, 1.0f),
                                                                         std::fmod(1.5f + bias, 1.0f), 0, 0}},
      {"scaled, normalized", 1u << 3, normalized, {0.3f, 0.55f, 0, 0}, {std::fmod(0.3f * 8.0f + bias, 1.0f),
                                                                          std::fmod(0.55f * 8.0f + bias, 1.0f), 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene.textures_resolution_scaled = c.scaled_bits;
    ExpectRow(RunFetches({c.fetch}, {c.coordinates}, scene), {c.expected}, 1e-5f);
  }
}

TEST(SpirvTextureFetchTest, GradientsAreTheCoordinatesScreenDerivatives) {
  // r1 = c[x] holds (2x, 0.5x, ...): x changes by 2 and y by 0.5 per pixel, nothing per row.
  std::vector<Vec> coordinates;
  for (uint32_t i = 0; i < 4; ++i) coordinates.push_back({2.0f * float(i), 0.5f * float(i), 0.0f, 0.0f});
  // The result interleaves the axes: x per column, x per row, y per column, y per row. The scene
  // is empty because the operation needs neither a texture nor a fetch constant.
  ExpectRow(RunFetches({PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetGradients)}, coordinates, Scene{}),
            std::vector<Vec>(4, Vec{2.0f, 0.0f, 0.5f, 0.0f}));
}

TEST(SpirvTextureFetchTest, ComputedLevelOfDetailComesFromTheViewTheSignsChoose) {
  // Two texels per pixel on the 8-wide unsigned view: level 1; on the 4-wide signed view: level 0.
  Scene scene;
  scene.fetch_constants[0] = FetchConstant(xenos::DataDimension::k2DOrStacked, 8, 8, 1);
  auto black = [](uint32_t, uint32_t, uint32_t) { return Vec{}; };
  scene.textures[{0, FetchOpDimension::k2D, false}] = MakeTexture(HostTexture::View::k2DArray, 8, 8, 1, black);
  scene.textures[{0, FetchOpDimension::k2D, true}] = MakeTexture(HostTexture::View::k2DArray, 4, 4, 1, black);
  std::vector<Vec> coordinates;
  for (uint32_t i = 0; i < 4; ++i) coordinates.push_back({float(i) / 4.0f, 0.5f, 0.0f, 0.0f});
  TextureFetchFields query = PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetCompTexLOD);
  // The step is 0.25 * 8 = 2 texels and log2(2) = 1. Only x carries the level. The tolerance
  // allows for the limited precision with which a device computes it.
  ExpectRow(RunFetches({query}, coordinates, scene), std::vector<Vec>(4, Vec{1.0f, 0.0f, 0.0f, 0.0f}), 1.0f / 64.0f);
  // 0x55 is 01 four times, making every component signed. On the 4-wide view the same step is one
  // texel, which is level 0.
  scene.swizzled_signs[0] = 0x55;
  ExpectRow(RunFetches({query}, coordinates, scene), std::vector<Vec>(4, Vec{0.0f, 0.0f, 0.0f, 0.0f}), 1.0f / 64.0f);
}

// ---------------------------------------------------------------------------------------------
// Bindings and translation

// Set and binding of every decorated resource, by name.
std::map<std::string, std::pair<int, int>> ResourceDecorations(const std::vector<uint8_t>& module) {
  std::map<std::string, std::pair<int, int>> decorations;
  // Kept in a named variable because the matches refer to this string while the loop runs.
  std::string text = DisassembleSpirv(module);
  std::regex decoration("OpDecorate %(\\w+) (DescriptorSet|Binding) (\\d+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), decoration); it != std::sregex_iterator(); ++it) {
    // The two decorations of a resource arrive as separate instructions in either order. The first
    // one creates the entry with both numbers at -1, and each fills in its own. A resource that
    // lacks one keeps the -1, which cannot equal an expected number.
    auto& entry = decorations.try_emplace((*it)[1].str(), -1, -1).first->second;
    ((*it)[2].str() == "Binding" ? entry.second : entry.first) = std::stoi((*it)[3].str());
  }
  return decorations;
}

// The fetches in execs of up to six slots, then colour 0 = r2.
std::vector<uint32_t> FetchProgram(const std::vector<TextureFetchFields>& fetches) {
  // Unlike CaseProgram, this never loads r1, so the result suits tests that inspect the
  // translation and not tests that compare fetched values.
  constexpr size_t kSlotsPerExec = 6;
  std::vector<Slot> slots;
  for (const TextureFetchFields& fetch : fetches) slots.push_back(TextureFetch(fetch));
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(kResultRegister), Reg(kResultRegister)}));
  MicrocodeBuilder program;
  for (size_t first = 0; first < slots.size(); first += kSlotsPerExec) {
    size_t end = std::min(first + kSlotsPerExec, slots.size());
    // The exec that reaches the end of the list carries the end opcode, including when it is
    // exactly full. The export guarantees at least one slot, so there is always such an exec.
    // Seven fetches make eight slots, in execs of six and two.
    program.Exec({slots.begin() + std::ptrdiff_t(first), slots.begin() + std::ptrdiff_t(end)},
                 {.opcode = end == slots.size() ? ControlFlowOpcode::kExecEnd : ControlFlowOpcode::kExec});
  }
  return program.Build();
}

TEST(SpirvTextureBindingsTest, DistinctViewsAndFilterSetsGetOneResourceEach) {
  auto fetch = [](uint32_t constant, FetchOpDimension dimension) {
    TextureFetchFields f = PointFetch(dimension);
    f.const_index = constant;
    return f;
  };
  TextureFetchFields one_d = fetch(0, FetchOpDimension::k1D), two_d = fetch(0, FetchOpDimension::k2D);
  TextureFetchFields three_d = fetch(1, FetchOpDimension::k3DOrStacked);
  // Two anisotropy codes on the same fetch constant: 16:1 and the raw code 6. The expected list
  // has a single sampler for fetch constant 2, so both must end up as the same one.
  TextureFetchFields aniso_5 = fetch(2, FetchOpDimension::kCube), aniso_6 = aniso_5;
  aniso_5.mag_filter = aniso_5.min_filter = aniso_6.mag_filter = aniso_6.min_filter = TextureFilter::kLinear;
  aniso_5.aniso_filter = xenos::AnisoFilter::kMax_16_1;
  aniso_6.aniso_filter = xenos::AnisoFilter(6);
  TextureFetchFields from_constant = fetch(3, FetchOpDimension::k2D);
  from_constant.mag_filter = from_constant.min_filter = from_constant.mip_filter = TextureFilter::kUseFetchConst;
  from_constant.aniso_filter = xenos::AnisoFilter::kUseFetchConst;
  TextureFetchFields base_map = fetch(3, FetchOpDimension::k2D);
  base_map.mip_filter = TextureFilter::kBaseMap;
  base_map.aniso_filter = xenos::AnisoFilter::kMax_2_1;

  for (xenos::ShaderType type : {xenos::ShaderType::kPixel, xenos::ShaderType::kVertex}) {
    SCOPED_TRACE(type == xenos::ShaderType::kPixel ? "pixel" : "vertex");
    bool pixel = type == xenos::ShaderType::kPixel;
    SpirvShaderTranslator translator(HarnessFeatures(), false, false, false, 1, 1);
    // The translator made here serves to produce the default vertex key; Translate builds its own
    // for the actual work.
    uint64_t modification = pixel ? PixelModification() : translator.GetDefaultVertexShaderModification(4, {});
    Translated t = Translate(type, FetchProgram({one_d, two_d, three_d, aniso_5, aniso_6, from_constant, base_map}),
                             modification, HarnessFeatures());
    ASSERT_TRUE(t.valid);
    EXPECT_TRUE(IsValidSpirv(t.binary));
    const int set = pixel ? 3 : 2;
    // Textures from binding 0, then the samplers; anisotropy only applies with a computed LOD,
    // which vertex shaders have only with register gradients.
    std::map<std::string, std::pair<int, int>> expected = {
        {"vn_texture0_2d_u", {set, 0}},   {"vn_texture0_2d_s", {set, 1}},   {"vn_texture1_2d_u", {set, 2}},
        {"vn_texture1_2d_s", {set, 3}},   {"vn_texture1_3d_u", {set, 4}},   {"vn_texture1_3d_s", {set, 5}},
        {"vn_texture2_cube_u", {set, 6}}, {"vn_texture2_cube_s", {set, 7}}, {"vn_texture3_2d_u", {set, 8}},
        {"vn_texture3_2d_s", {set, 9}},   {"vn_sampler0_ppp_a0", {set, 10}}, {"vn_sampler1_ppp_a0", {set, 11}},
    };
    // The letters follow the magnification, minification and mip filters: p point, l linear, b
    // base map, f from the fetch constant. Without a computed level of detail the anisotropy
    // becomes a0 for all of them, but the filters still keep the two samplers of fetch constant 3
    // apart.
    if (pixel) {
      expected["vn_sampler2_llp_a16"] = {set, 12};
      expected["vn_sampler3_fff"] = {set, 13};
      expected["vn_sampler3_ppb_a2"] = {set, 14};
    } else {
      expected["vn_sampler2_llp_a0"] = {set, 12};
      expected["vn_sampler3_fff_a0"] = {set, 13};
      expected["vn_sampler3_ppb_a0"] = {set, 14};
    }
    std::map<std::string, std::pair<int, int>> decorations = ResourceDecorations(t.binary);
    std::map<std::string, std::pair<int, int>> resources;
    // The module decorates other resources as well, so the names are filtered first. Comparing
    // whole maps then catches a surplus texture or sampler as well as a missing one.
    for (const auto& [name, decoration] : decorations) {
      if (name.rfind("vn_texture", 0) == 0 || name.rfind("vn_sampler", 0) == 0) resources[name] = decoration;
    }
    EXPECT_EQ(resources, expected);

    // The shader keeps them packed in binding order.
    ASSERT_EQ(t.texture_bindings.size(), 10u);
    // Five distinct views, each unsigned then signed, make the ten bindings. The 3D fetch of fetch
    // constant 1 accounts for two of the views, its 2D array at 2 and 3 and its 3D view at 4 and
    // 5, and the 1D and 2D fetches of 0 share one.
    EXPECT_EQ(t.texture_bindings[4].fetch_constant, 1u);
    EXPECT_EQ(t.texture_bindings[4].dimension.value(), FetchOpDimension::k3DOrStacked);
    EXPECT_FALSE(t.texture_bindings[4].is_signed);
    EXPECT_TRUE(t.texture_bindings[5].is_signed);
    EXPECT_EQ(t.texture_bindings[0].dimension.value(), FetchOpDimension::k2D);
    ASSERT_EQ(t.sampler_bindings.size(), 5u);
    EXPECT_EQ(t.sampler_bindings[2].aniso_filter.value(),
              pixel ? xenos::AnisoFilter::kMax_16_1 : xenos::AnisoFilter::kDisabled);
    EXPECT_EQ(t.sampler_bindings[3].mip_filter.value(), TextureFilter::kUseFetchConst);
  }
}

TEST(SpirvTextureFetchTranslationTest, EveryKindOfFetchTranslatesToValidModules) {
  // Each fetch kind in each stage, with register LOD and gradients, resolution scaling and
  // translations whose host views do not swizzle.
  std::vector<TextureFetchFields> fetches;
  for (FetchOpDimension dimension : {FetchOpDimension::k1D, FetchOpDimension::k2D, FetchOpDimension::k3DOrStacked,
                                     FetchOpDimension::kCube}) {
    for (FetchOpcode opcode : {FetchOpcode::kTextureFetch, FetchOpcode::kGetCompTexLOD, FetchOpcode::kGetGradients,
                               FetchOpcode::kGetWeights}) {
      TextureFetchFields f = PointFetch(dimension, opcode);
      // The changes to f accumulate, so each push adds to the variant before it: offsets, then
      // unnormalized with volume filters, then the register level of detail with a bias, then
      // register gradients. Four dimensions, four opcodes and four variants make 64 fetches.
      f.offset_x = 1;
      f.offset_y = -3;
      f.offset_z = 2;
      fetches.push_back(f);
      f.unnormalized = true;
      f.mip_filter = TextureFilter::kLinear;
      f.vol_mag_filter = TextureFilter::kLinear;
      f.vol_min_filter = TextureFilter::kUseFetchConst;
      fetches.push_back(f);
      f.use_register_lod = true;
      f.use_computed_lod = false;
      f.lod_bias = -8;
      fetches.push_back(f);
      f.use_computed_lod = true;
      f.use_register_gradients = true;
      fetches.push_back(f);
    }
  }
  TextureFetchFields set_lod = PointFetch(FetchOpDimension::k2D, FetchOpcode::kSetTexLOD);
  TextureFetchFields set_h = PointFetch(FetchOpDimension::k2D, FetchOpcode::kSetGradientH);
  TextureFetchFields set_v = PointFetch(FetchOpDimension::k2D, FetchOpcode::kSetGradientV);
  // The setters go to the front so that the level of detail and the gradients are stored before
  // the fetches that take them from registers. Inserting three brings the list to 67 fetches,
  // which with the export fill twelve execs.
  fetches.insert(fetches.begin(), {set_lod, set_h, set_v});
  for (xenos::ShaderType type : {xenos::ShaderType::kPixel, xenos::ShaderType::kVertex}) {
    for (bool view_format_swizzle : {true, false}) {
      for (auto [scale, unsigned_only] : {std::pair{1u, false}, {3u, false}, {1u, true}, {3u, true}}) {
        SCOPED_TRACE(fmt::format("{} shader, view swizzle {}, scale {}, unsigned textures only {}",
                                 type == xenos::ShaderType::kPixel ? "pixel" : "vertex", view_format_swizzle, scale,
                                 unsigned_only));
        SpirvShaderTranslator translator(HarnessFeatures(), false, false, false, 1, 1);
        Modification key(type == xenos::ShaderType::kPixel ? PixelModification()
                                                            : translator.GetDefaultVertexShaderModification(4, {}));
        if (type == xenos::ShaderType::kPixel) {
          key.pixel.textures_unsigned_only = unsigned_only;
        } else {
          key.vertex.textures_unsigned_only = unsigned_only;
        }
        const uint64_t modification = key.value;
        Translated t = Translate(type, FetchProgram(fetches), modification, HarnessFeatures(view_format_swizzle), scale);
        EXPECT_TRUE(t.valid);
        EXPECT_TRUE(IsValidSpirv(t.binary));
        std::string text = DisassembleSpirv(t.binary);
        // Derivatives and implicit levels of detail only in pixel shaders.
        const bool pixel = type == xenos::ShaderType::kPixel;
        // Comparing with the stage checks both directions: a pixel shader must contain these
        // instructions and a vertex shader must not. Implicit derivatives exist only where
        // neighbouring pixels are shaded together.
        EXPECT_EQ(text.find("OpDPdxCoarse") != std::string::npos, pixel);
        EXPECT_EQ(text.find("ImplicitLod") != std::string::npos, pixel);
        EXPECT_EQ(text.find("OpImageQueryLod") != std::string::npos, pixel);
        // Both strings must occur when the scale is above 1, and at least one must be missing at
        // scale 1. The member's name alone does not prove that the code reads it, so the access is
        // looked for too.
        EXPECT_EQ(text.find("textures_resolution_scaled") != std::string::npos &&
                      text.find("OpAccessChain %_ptr_Uniform_uint %vn_uniform_system_constants %int_16") !=
                          std::string::npos,
                  scale > 1);
      }
    }
  }
}

TEST(SpirvTextureFetchTranslationTest, UnsupportedFetchesWriteZerosAndReportErrors) {
  TextureFetchFields bcf = PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetBCF);
  TextureFetchFields unknown = PointFetch(FetchOpDimension::k2D, FetchOpcode(20));
  TextureFetchFields lod_without_computed_lod = PointFetch(FetchOpDimension::k2D, FetchOpcode::kGetCompTexLOD);
  lod_without_computed_lod.use_computed_lod = false;
  const struct {
    const char* name;
    TextureFetchFields fetch;
    const char* message;
    bool fatal;
  } cases[] = {
      {"getBCF", bcf, "getBCF is unimplemented", false},
      {"unknown", unknown, "Unknown texture fetch operation", true},
      {"getCompTexLOD", lod_without_computed_lod, "getCompTexLOD used with explicit LOD or gradients - contradicts MSDN",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program holds a single fetch, so the one error expected below can be matched exactly,
    // and an empty list of bindings shows that a rejected fetch declares no texture.
    Translated t = Translate(xenos::ShaderType::kPixel, FetchProgram({c.fetch}), PixelModification(), HarnessFeatures());
    EXPECT_EQ(t.valid, !c.fatal);
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_EQ(t.errors[0].message, c.message);
    EXPECT_EQ(t.errors[0].is_fatal, c.fatal);
    EXPECT_TRUE(t.texture_bindings.empty());
    // A fatal error means that the translation failed, so its binary is not expected to be a valid
    // module. The other errors must still yield one.
    if (!c.fatal) {
      EXPECT_TRUE(IsValidSpirv(t.binary));
    }
  }
  // The zeros reach the register: r2 is set to 1 first, and the colour shows the fetch's zeros.
  if (!VulkanHarness::Get()) return;
  // Every constant is 1, so c0 puts ones into r2. If the unsupported fetch wrote nothing, the
  // exported colour would be 1 and not 0, which a register that started at zero could not reveal.
  std::vector<Slot> slots = {
      VectorAlu(AluVectorOpcode::kMax, RegDest(kResultRegister), {Const(0), Const(0)}), TextureFetch(bcf),
      VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(kResultRegister), Reg(kResultRegister)})};
  MicrocodeBuilder program;
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  VulkanHarness::Resources resources;
  resources.float_constants_pixel.assign(256 * 4, 1.0f);
  std::string error;
  std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(program.Build(), PixelModification(),
                                                                   HarnessFeatures(), resources, 1, error);
  // The row has to be present before it is indexed, and a failed draw prints its reason here.
  ASSERT_EQ(row.size(), 1u) << error;
  EXPECT_EQ(row[0], (Vec{0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace orvix::graphics
