// The presenter's programs: their texts as the device takes them, the compilation functions and
// their failures, and the per-texel arithmetic of the shaders.
#include "orvix/ui/metal/presenter_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;

using MetalPresenterShaderTest = PresenterTest;

// Checks the presenter's shader programs from three sides: the embedded texts compile and expose
// their entry points, the creation functions return null and log by name when they fail, and the
// C++ versions of the per-texel arithmetic give known values. The device tests run on the shared
// fixture and provoke failures with broken source, an unsuitable format or an allocation filter,
// then look for the message in the captured log. The arithmetic tests need no device and use plain
// TEST. Many compare floats exactly, so a reordered expression in the tested functions can fail
// them.
Ref<MTL::Library> LibraryOf(MTL::Device* device, const char* text) {
  NS::Error* error = nullptr;
  auto library =
      Ref<MTL::Library>::Adopt(device->newLibrary(NS::String::string(text, NS::UTF8StringEncoding), nullptr, &error));
  // The compiler's message is added only on failure. The null library is still returned, so
  // callers must check it before use.
  EXPECT_TRUE(library) << (error ? error->localizedDescription()->utf8String() : "");
  return library;
}

TEST_F(MetalPresenterShaderTest, EveryEmbeddedTextCompilesAndRunsHere) {
  struct Case {
    const EmbeddedShader& shader;
    const char* entry;
    MTL::FunctionType type;
    bool host;
  };
  // The conversion text is listed twice because it holds two entry points, one for 2D textures and
  // one for 2D arrays.
  const Case cases[] = {
      {GuestOutputVertexShader(), kShaderEntryName, MTL::FunctionTypeVertex, false},
      {GuestOutputBilinearShader(), kShaderEntryName, MTL::FunctionTypeFragment, true},
      {GuestOutputBilinearDitherShader(), kShaderEntryName, MTL::FunctionTypeFragment, true},
      {ApplyGammaTableShader(), kShaderEntryName, MTL::FunctionTypeKernel, true},
      {ApplyGammaPwlShader(), kShaderEntryName, MTL::FunctionTypeKernel, true},
      {CopyTextureConvertShader(), kCopyTextureConvert2dEntryName, MTL::FunctionTypeKernel, true},
      {CopyTextureConvertShader(), kCopyTextureConvert2dArrayEntryName, MTL::FunctionTypeKernel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shader.name);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the text must open with a comment line naming the shader.
    EXPECT_EQ(std::string(c.shader.text).rfind(std::string("// ") + c.shader.name + "\n", 0), 0u);
    // The stored size includes the terminating null, as sizeof does for the char arrays passed to
    // CreateGuestOutputFunction below.
    EXPECT_EQ(c.shader.size, std::strlen(c.shader.text) + 1);
    Ref<MTL::Library> library = LibraryOf(device(), c.shader.text);
    ASSERT_TRUE(library);
    auto function =
        Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(c.entry, NS::UTF8StringEncoding)));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->functionType(), c.type);
    // The paint quad's vertex stage is done by the fragment implementations.
    EXPECT_EQ(orvix::metal::HasHostImplementation(function.get()), c.host);
  }
}

TEST_F(MetalPresenterShaderTest, TheDitherTextCarriesTheNoiseTile) {
  const std::string text = GuestOutputBilinearDitherShader().text;
  EXPECT_NE(text.find("constant float vn_dither_8bpc_noise[256]"), std::string::npos);
  // Together with the next check this pins both ends of the tile, so a truncated or shifted table
  // shows up.
  EXPECT_NE(text.find("  VN_DITHER_ENTRY(62), VN_DITHER_ENTRY(185),"), std::string::npos);
  EXPECT_NE(text.find("VN_DITHER_ENTRY(248), VN_DITHER_ENTRY(158),\n};"), std::string::npos);
}

TEST_F(MetalPresenterShaderTest, FunctionCompilationReportsSyntaxErrorsAndMissingEntries) {
  const char broken[] = "fragment float4 entry_vn( {";
  EXPECT_EQ(MetalPresenter::CreateGuestOutputFunction(device(), broken, sizeof(broken), "broken_ps"), nullptr);
  EXPECT_EQ(CountLogged("Metal presenter: failed to create guest output library broken_ps: program_source:"), 1u);

  // Valid source whose function has another name: the library compiles, and the failure comes only
  // at the entry point lookup.
  const char other_entry[] = "fragment float4 main_ps() { return float4(0.0); }";
  EXPECT_EQ(MetalPresenter::CreateGuestOutputFunction(device(), other_entry, sizeof(other_entry), "other_ps"), nullptr);
  EXPECT_EQ(CountLogged("Metal presenter: missing guest output entrypoint for other_ps"), 1u);

  // Taken before the null calls, so that a message from either one changes the count.
  const size_t lines = log_.lines().size();
  EXPECT_EQ(MetalPresenter::CreateGuestOutputFunction(nullptr, other_entry, sizeof(other_entry), "x"), nullptr);
  EXPECT_EQ(MetalPresenter::CreateGuestOutputFunction(device(), nullptr, 0, "x"), nullptr);
  EXPECT_EQ(log_.lines().size(), lines) << "no device or no text: no message";
}

TEST_F(MetalPresenterShaderTest, APipelineThatCannotBeMadeIsReportedByName) {
  const EmbeddedShader& vs = GuestOutputVertexShader();
  const EmbeddedShader& ps = GuestOutputBilinearShader();
  auto vertex =
      Ref<MTL::Function>::Adopt(MetalPresenter::CreateGuestOutputFunction(device(), vs.text, vs.size, vs.name));
  auto fragment =
      Ref<MTL::Function>::Adopt(MetalPresenter::CreateGuestOutputFunction(device(), ps.text, ps.size, ps.name));
  ASSERT_TRUE(vertex && fragment);
  auto made = Ref<MTL::RenderPipelineState>::Adopt(MetalPresenter::CreateGuestOutputPipeline(
      device(), vertex.get(), fragment.get(), MTL::PixelFormatBGRA8Unorm, "guest_output_bilinear"));
  ASSERT_TRUE(made);
  // Read back from the finished pipeline: painting uses no depth attachment and a single sample.
  const MTL::RenderPipelineDescriptor& descriptor = orvix::metal::DescriptorOf(made.get());
  EXPECT_EQ(descriptor.depthAttachmentPixelFormat(), MTL::PixelFormatInvalid);
  EXPECT_EQ(descriptor.sampleCount(), 1u);

  // The same two functions succeeded above, so only the colour format can cause this failure. The
  // 252 in the message is the numeric value of Depth32Float.
  EXPECT_EQ(MetalPresenter::CreateGuestOutputPipeline(device(), vertex.get(), fragment.get(),
                                                      MTL::PixelFormatDepth32Float, "guest_output_bilinear"),
            nullptr);
  EXPECT_EQ(CountLogged("Metal presenter: failed to create guest_output_bilinear pipeline: colour attachment 0 has "
                        "format 252, which is not a colour format"),
            1u);
  EXPECT_EQ(
      MetalPresenter::CreateGuestOutputPipeline(nullptr, vertex.get(), fragment.get(), MTL::PixelFormatBGRA8Unorm, "x"),
      nullptr);
}

TEST_F(MetalPresenterShaderTest, ConversionPipelinesAreMadeBothOrNeither) {
  auto presenter = NewPresenter();
  int pipelines = 0;
  orvix::metal::SetAllocationFilter(
      [&](const AllocationRequest& r) { return r.kind == Allocation::kComputePipelineState && ++pipelines == 2; });
  EXPECT_FALSE(presenter->EnsureCopyTextureConvertPipelines());
  EXPECT_TRUE(
      Logged("MetalPresenter::EnsureCopyTextureConvertPipelines: Failed to create compute pipeline (2d array): "
             "out of pipeline memory"));
  // Failing at the library now shows that the failed attempt above left no library that the next
  // call would reuse.
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kLibrary; });
  EXPECT_FALSE(presenter->EnsureCopyTextureConvertPipelines());
  EXPECT_TRUE(
      Logged("MetalPresenter::EnsureCopyTextureConvertPipelines: Failed to compile library: out of compiler memory"));
  orvix::metal::SetAllocationFilter(nullptr);
  // Earlier failures must not stick: once allocation works again, the same presenter can make both
  // pipelines.
  EXPECT_TRUE(presenter->EnsureCopyTextureConvertPipelines());
}

TEST(MetalPresenterPaintArithmeticTest, TheQuadBlocksPlaceTheOutputRectangle) {
  struct Case {
    uint32_t target_width, target_height;
    int32_t x, y;
    uint32_t width, height;
    std::array<float, 2> offset, size;
  };
  // Offsets map pixels to clip space, where y points up, hence the negative heights. In the second
  // case x = 240 gives 240 / 1920 * 2 - 1 = -0.75 and width 1440 gives 1.5. In the third y = 152
  // gives 1 - 152 / 1024 * 2 = 0.703125.
  for (const Case& c : {Case{1920, 1080, 0, 0, 1920, 1080, {-1.0f, 1.0f}, {2.0f, -2.0f}},
                        Case{1920, 1080, 240, 0, 1440, 1080, {-0.75f, 1.0f}, {1.5f, -2.0f}},
                        Case{1280, 1024, 0, 152, 1280, 720, {-1.0f, 0.703125f}, {2.0f, -1.40625f}}}) {
    const GuestOutputPaintConstants constants =
        MakeGuestOutputPaintConstants(c.target_width, c.target_height, c.x, c.y, c.width, c.height);
    EXPECT_EQ(constants.vertex.rect_offset, c.offset);
    EXPECT_EQ(constants.vertex.rect_size, c.size);
    EXPECT_EQ(constants.vertex.output_offset, (std::array<int32_t, 2>{c.x, c.y}));
    EXPECT_EQ(constants.vertex.output_size_inv, (std::array<float, 2>{1.0f / float(c.width), 1.0f / float(c.height)}));
    EXPECT_EQ(constants.fragment.output_offset, constants.vertex.output_offset);
    EXPECT_EQ(constants.fragment.output_size_inv, constants.vertex.output_size_inv);
    // The strip's four corners.
    EXPECT_EQ(GuestOutputVertexPosition(0, constants.vertex), c.offset);
    // Vertex 3 is the corner diagonally opposite vertex 0, so offset plus size must land on it.
    EXPECT_EQ(GuestOutputVertexPosition(3, constants.vertex),
              (std::array<float, 2>{c.offset[0] + c.size[0], c.offset[1] + c.size[1]}));
  }
}

TEST(MetalPresenterPaintArithmeticTest, TheDitherTileIsAPermutationWithinHalfAStep) {
  std::array<uint8_t, 256> sorted = DitherNoise8bpc();
  std::sort(sorted.begin(), sorted.end());
  std::array<uint8_t, 256> all{};
  std::iota(all.begin(), all.end(), 0);
  // Sorted, the tile equals 0 to 255, so each value occurs exactly once and no threshold is
  // favoured.
  EXPECT_EQ(sorted, all);
  // A tile value n becomes ((n + 0.5) / 256 - 0.5) / 255. For n = 62 that is about -0.001, a
  // quarter of an 8-bit step downwards.
  EXPECT_EQ(DitherOffset8bpc(0, 0), ((62.0f + 0.5f) / 256.0f - 0.5f) / 255.0f);
  EXPECT_EQ(DitherOffset8bpc(15, 15), ((158.0f + 0.5f) / 256.0f - 0.5f) / 255.0f);
  EXPECT_EQ(DitherOffset8bpc(1, 2), ((42.0f + 0.5f) / 256.0f - 0.5f) / 255.0f);
  EXPECT_EQ(DitherOffset8bpc(17, 18), DitherOffset8bpc(1, 2)) << "the tile repeats every 16 pixels";
  for (uint32_t y = 0; y < 16; ++y) {
    // The extremes, n = 0 and n = 255, reach 0.498 of a step either way. Being under half, the
    // offset cannot push an exact 8-bit level to its neighbour.
    for (uint32_t x = 0; x < 16; ++x) EXPECT_LT(std::fabs(DitherOffset8bpc(x, y)), 0.5f / 255.0f);
  }
}

TEST(MetalPresenterConversionTest, HalfPrecisionRoundsToNearestEven) {
  struct Case {
    float value, half;
  };
  for (const Case& c :
       {Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{-2.5f, -2.5f}, Case{1.0f / 3.0f, 0.333251953125f},
        Case{1.0f + 1.0f / 4096.0f, 1.0f}, Case{1.0f + 3.0f / 4096.0f, 1.0f + 1.0f / 1024.0f}, Case{65504.0f, 65504.0f},
        Case{65519.0f, 65504.0f}, Case{65520.0f, INFINITY}, Case{std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)},
        Case{std::ldexp(1.0f, -25), 0.0f}, Case{std::ldexp(3.0f, -25), std::ldexp(1.0f, -23)}}) {
    EXPECT_EQ(RoundToHalf(c.value), c.half) << c.value;
  }
  // NaN never equals itself, so it cannot go through the table's EXPECT_EQ.
  EXPECT_TRUE(std::isnan(RoundToHalf(NAN)));
}

TEST(MetalPresenterConversionTest, TheConversionKernelSwapsThenDecodesThenEncodes) {
  const Float4 texel{0.2f, 0.4f, 0.9f, 0.5f};
  EXPECT_EQ(ConvertCopyTexel(texel, 0), texel);
  EXPECT_EQ(ConvertCopyTexel(texel, kCopyFlagSwapRB), (Float4{0.9f, 0.4f, 0.2f, 0.5f}));
  const Float4 decoded = ConvertCopyTexel(texel, kCopyFlagSwapRB | kCopyFlagDecodeSRGB);
  // After the swap red holds the source's blue, 0.9, and that is the value decoded.
  EXPECT_EQ(decoded[0], SrgbToLinear(0.9f));
  EXPECT_EQ(decoded[3], 0.5f) << "alpha stays";
  const Float4 round_trip = ConvertCopyTexel(texel, kCopyFlagDecodeSRGB | kCopyFlagEncodeSRGB);
  // The two curves use powers, so the round trip is compared with a tolerance instead of exactly.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(round_trip[i], texel[i], 1e-6f);

  // The two curves and their thresholds.
  EXPECT_EQ(SrgbToLinear(0.04045f), 0.04045f / 12.92f);
  EXPECT_NEAR(SrgbToLinear(0.5f), 0.21404f, 1e-5f);
  EXPECT_EQ(LinearToSrgb(0.0031308f), 0.0031308f * 12.92f);
  EXPECT_NEAR(LinearToSrgb(0.5f), 0.73536f, 1e-5f);
  EXPECT_EQ(LinearToSrgb(2.0f), LinearToSrgb(1.0f)) << "clamped first";
  EXPECT_EQ(LinearToSrgb(-1.0f), 0.0f);
}

}  // namespace
}  // namespace orvix::ui::metal::test
