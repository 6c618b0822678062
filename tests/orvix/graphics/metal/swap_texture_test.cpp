#include <cstdlib>
#include <cstring>
#include <regex>

#include "orvix/graphics/metal/scanout_probe.h"
#include "tests/orvix/graphics/metal/texture_objects_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::DataDimension;
using xenos::TextureFormat;

class SwapTextureTest : public TextureObjectsTest {
 protected:
  void TearDown() override {
    unsetenv("QDXN_METAL_SCANOUT_MEMORY_PROBE");
    unsetenv("QDXN_METAL_FORCE_SCANOUT_RELOAD");
    TextureObjectsTest::TearDown();
  }

  struct Swap {
    MTL::Texture* view = nullptr;
    uint32_t width = 0xDEAD;
    uint32_t height = 0xBEEF;
    TextureFormat format = TextureFormat::k_1_REVERSE;
  };
  Swap RequestSwap(const TextureFetchBuilder& front_buffer) {
    front_buffer.WriteTo(*registers_, 0);
    Swap swap;
    swap.view = objects_->RequestSwapTexture(swap.width, swap.height, swap.format);
    return swap;
  }

  // Once a later command buffer of the queue has completed, the handlers of the earlier ones ran.
  void Drain() {
    Ref<MTL::CommandBuffer> later(queue_->commandBuffer());
    later->commit();
    later->waitUntilCompleted();
  }

  // Writes the texels into the host texture of the front buffer.
  void FillHostTexture(MTL::Texture* texture, const std::vector<uint32_t>& texels) {
    const uint32_t width = uint32_t(texture->width());
    const uint32_t height = uint32_t(texture->height());
    Ref<MTL::Buffer> upload = Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(texels.data(), texels.size() * 4, MTL::ResourceStorageModeShared));
    Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    blit->copyFromBuffer(upload.get(), 0, width * 4, width * height * 4, MTL::Size::Make(width, height, 1), texture,
                         0, 0, MTL::Origin::Make(0, 0, 0));
    blit->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  void ReportEachKindOfFailure() {
    ObjectCache& cache = Objects();
    cache.load_result = false;
    for (uint32_t base_page : {0x100u, 0x200u}) {
      const Swap swap = RequestSwap(TextureFetchBuilder{.base_page = base_page});
      EXPECT_EQ(swap.view, nullptr);
      EXPECT_EQ(swap.width, 0xDEADu);
    }
    EXPECT_EQ(Count("MetalSwap: request failed: LoadTextureData failed"), 1u);
    EXPECT_TRUE(Logged("MetalSwap: base=0x100000 mip=0x0 64x64 pitch=2 mip_levels=1 format=6 dim=1 scaled=0 endian=0 "
                       "signed=0"));
    EXPECT_FALSE(Logged("MetalSwap: base=0x200000"));
    // Another endian mode is another signature.
    RequestSwap(TextureFetchBuilder{.base_page = 0x300, .endianness = 2});
    EXPECT_EQ(Count("MetalSwap: request failed: LoadTextureData failed"), 2u);

    // A guest format without a host format cannot make a texture.
    RequestSwap(TextureFetchBuilder{.format = TextureFormat::k_32_32_32_FLOAT});
    EXPECT_TRUE(Logged("MetalSwap: request failed: failed to create swap texture"));
  }

  void ReportAMissingLoadPipeline() {
    // Only the first six kernels (the 8-, 16- and 32-bit copies and their scaled variants, each
    // built twice: with its device module and for texture destinations) build.
    int built = 0;
    orvix::metal::SetAllocationFilter([&](const orvix::metal::AllocationRequest& request) {
      return request.kind == orvix::metal::Allocation::kComputePipelineState && ++built > 12;
    });
    ObjectCache& cache = Objects();
    orvix::metal::SetAllocationFilter(nullptr);
    ASSERT_NE(cache.GetLoadPipeline(MetalTextureCache::kLoadShaderIndex32bpb, false), nullptr);
    ASSERT_EQ(cache.GetLoadPipeline(MetalTextureCache::kLoadShaderIndex64bpb, false), nullptr);
    cache.load_result = false;
    EXPECT_EQ(RequestSwap(TextureFetchBuilder{.format = TextureFormat::k_16_16_16_16}).view, nullptr);
    EXPECT_TRUE(Logged("MetalSwap: request failed: missing load pipeline"));
    EXPECT_FALSE(Logged("MetalSwap: request failed: LoadTextureData failed"));
  }

  // Front buffers that are not 2D textures give nothing and leave the outputs untouched.
  void RequestNonTwoDimensionalFrontBuffers() {
    const TextureFetchBuilder cases[] = {
        {.dimension = DataDimension::k3D, .width = 16, .height = 16, .depth = 4},
        {.dimension = DataDimension::kCube, .width = 16, .height = 16},
        {.base_page = 0},
        {.type = xenos::kFetchConstantTypeInvalid},
    };
    for (const TextureFetchBuilder& fetch : cases) {
      const Swap swap = RequestSwap(fetch);
      EXPECT_EQ(swap.view, nullptr);
      EXPECT_EQ(swap.width, 0xDEADu) << "outputs stay untouched";
      EXPECT_EQ(swap.format, TextureFormat::k_1_REVERSE);
    }
  }

  std::vector<std::string> ProbeLines() const {
    std::vector<std::string> found;
    for (const std::string& line : log_.lines()) {
      if (line.find("MetalScanoutMemory serial=") != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

// The warning is once per process, and any earlier swap of this process without a front buffer
// (the command processor's tests) may have used it up: the cases run in a fresh process.
TEST_F(SwapTextureTest, AFrontBufferThatIsNotA2DTextureGivesNothingAndWarnsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Objects();
        RequestNonTwoDimensionalFrontBuffers();
        EXPECT_EQ(Count("MetalSwap: fetch0 invalid"), 1u);
        EXPECT_TRUE(Logged("MetalSwap: fetch0 invalid (valid=1, base_page=0x100, dim=2)"));
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SwapTextureTest, TheViewHasTheFrontBuffersHostSizeAndGuestFormat) {
  Objects(2, 2);
  TextureFetchBuilder front_buffer{.width = 1280, .height = 720, .tiled = true};
  const Swap plain = RequestSwap(front_buffer);
  ASSERT_NE(plain.view, nullptr);
  EXPECT_EQ(plain.width, 1280u);
  EXPECT_EQ(plain.height, 720u);
  EXPECT_EQ(plain.format, TextureFormat::k_8_8_8_8);
  EXPECT_EQ(plain.view->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
  EXPECT_EQ(plain.view->width(), 1280u);

  // A resolve at the scaled resolution wrote the front buffer.
  const TextureCache::TextureKey key = KeyOf(front_buffer);
  objects_->MarkRangeAsResolved(key.base_address(), key.GetGuestLayout().base_level_bytes);
  const Swap scaled = RequestSwap(front_buffer);
  ASSERT_NE(scaled.view, nullptr);
  EXPECT_NE(scaled.view, plain.view);
  EXPECT_EQ(scaled.width, 2560u);
  EXPECT_EQ(scaled.height, 1440u);
  EXPECT_EQ(scaled.view->width(), 2560u);

  // The guest swizzle reaches the view: blue and red exchanged.
  const Swap swizzled = RequestSwap(TextureFetchBuilder{.width = 64, .height = 64, .swizzle = 2 | 1 << 3 | 0 << 6 | 3 << 9});
  ASSERT_NE(swizzled.view, nullptr);
  EXPECT_EQ(swizzled.view->swizzle().red, MTL::TextureSwizzleBlue);
  EXPECT_EQ(swizzled.view->swizzle().blue, MTL::TextureSwizzleRed);
}

TEST_F(SwapTextureTest, EachKindOfFailureIsReportedOnceWhateverItsAddress) {
  // Failures are reported once per kind for the process: the requests run in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportEachKindOfFailure();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SwapTextureTest, AFormatWithoutItsLoadPipelineReportsThatInsteadOfTheFailedLoad) {
  // Failures are reported once per kind for the process: the requests run in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportAMissingLoadPipeline();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SwapTextureTest, TheMemoryProbeComparesFrontBufferWordsWithTheHostTexels) {
  Objects();
  // 64 x 32 linear: rows of 256 bytes. Samples at x 15, 31, 47 and y 7, 15, 23.
  constexpr uint32_t kBase = 0x10000;
  const uint32_t offsets[9] = {7 * 256 + 60,  7 * 256 + 124,  7 * 256 + 188,  15 * 256 + 60, 15 * 256 + 124,
                               15 * 256 + 188, 23 * 256 + 60, 23 * 256 + 124, 23 * 256 + 188};
  // The last sample's word lies past the end of the shared-memory buffer.
  Ref<MTL::Buffer> shared_memory =
      Ref<MTL::Buffer>::Adopt(device_->newBuffer(kBase + offsets[8] + 2, MTL::ResourceStorageModeShared));
  auto* guest = static_cast<uint8_t*>(shared_memory->contents());
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t word = 0x11111111u * (i + 1);
    std::memcpy(guest + kBase + offsets[i], &word, 4);
  }
  processor_.SetSharedMemoryBuffer(shared_memory.get());
  setenv("QDXN_METAL_SCANOUT_MEMORY_PROBE", "", 1);
  TextureFetchBuilder front_buffer{.width = 64, .height = 32, .base_page = kBase >> 12};

  // Endian mode 2: probed, but the scanout layout is for front buffers in guest order.
  front_buffer.endianness = 2;
  scanout_probe::layout = {};
  const Swap swapped = RequestSwap(front_buffer);
  ASSERT_NE(swapped.view, nullptr);
  // Near black everywhere, with one texel at the last sample whose bytes are all below 3.
  std::vector<uint32_t> texels(64 * 32, 0);
  texels[23 * 64 + 47] = 0xFF020102;
  FillHostTexture(swapped.view, texels);  // an identity read: the view is the texture
  RequestSwap(front_buffer);
  Drain();
  EXPECT_FALSE(scanout_probe::layout.valid);
  std::vector<std::string> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 2u) << "a black front buffer is logged at every probe";
  const std::regex line_pattern(
      "serial=(\\d+) base=00010000 endian=2 host_black=true raw=11111111,55555555,00000000 "
      "host=00000000,00000000,FF020102 status=4");
  EXPECT_TRUE(std::regex_search(lines[1], line_pattern)) << lines[1];

  front_buffer.endianness = 0;
  ASSERT_NE(RequestSwap(front_buffer).view, nullptr);
  ASSERT_TRUE(scanout_probe::layout.valid);
  EXPECT_EQ(scanout_probe::layout.base, kBase);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(scanout_probe::layout.samples[i], kBase + offsets[i]) << i;
  Drain();
}

TEST_F(SwapTextureTest, AFrontBufferThatIsNotBlackIsLoggedEvery120Probes) {
  Objects();
  Ref<MTL::Buffer> shared_memory = Ref<MTL::Buffer>::Adopt(device_->newBuffer(0x20000, MTL::ResourceStorageModeShared));
  processor_.SetSharedMemoryBuffer(shared_memory.get());
  setenv("QDXN_METAL_SCANOUT_MEMORY_PROBE", "1", 1);
  TextureFetchBuilder front_buffer{.width = 16, .height = 16, .base_page = 0x10};
  const Swap first = RequestSwap(front_buffer);
  ASSERT_NE(first.view, nullptr);
  FillHostTexture(first.view, std::vector<uint32_t>(16 * 16, 0xFF808080));
  Drain();
  const size_t before = ProbeLines().size();
  for (int i = 0; i < 240; ++i) RequestSwap(front_buffer);
  Drain();
  std::vector<std::string> lines = ProbeLines();
  ASSERT_EQ(lines.size() - before, 2u);
  for (size_t i = before; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[i], match, std::regex("serial=(\\d+) .* host_black=false")));
    EXPECT_EQ(std::stoull(match[1]) % 120, 0u) << lines[i];
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
