// Kernels that write images: a compute module's storage image is the device's kept image of the
// texture in the encoder's slot, the host's newer texels uploaded first, and what the kernel stores
// is what the host reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "orvix/metal/spirv_library.h"
#include "tests/platform/metal/metal_fixture.h"
#include "tests/support/spirv_validation.h"

namespace orvix::metal::test {
namespace {

// An aggregate filled by the entries of the included file, so the order of its fields has to match
// theirs.
struct Module {
  const char* name;
  std::vector<uint32_t> words;
};
const Module kStoreTexels[] = {
#include "storage_image_spirv.inc"
};

// The Metal text supplies the name and type of the function, and its body stores nothing. The
// stores come from the SPIR-V module, whose own entry point is "main".
constexpr const char* kKernelText = "kernel void store_texels(uint2 p [[thread_position_in_grid]]) {}\n";
constexpr uint32_t kWidth = 16, kHeight = 8;

// Keeps the host's byte order, as the words are copied and not converted.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// One word for each of the 16 x 8 = 128 texels. The standard fixes the output of mt19937, so a
// seed gives the same words on every run.
std::vector<uint32_t> RandomWords(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> words(kWidth * kHeight);
  for (uint32_t& w : words) w = random();
  return words;
}

class KernelImageTest : public MetalTest {
 protected:
  // The base set-up comes first because device() is needed at once. GoogleTest still calls
  // TearDown after a skip or a failed ASSERT here.
  void SetUp() override {
    MetalTest::SetUp();
    if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
    SetDeviceKernelsOnCpu(true);
    // Buffer and image have different bindings in the module, 0 and 1, but Store binds both at
    // index 0: Metal numbers buffers and textures separately.
    SpirvSource spirv{kStoreTexels[0].words, "main", MTL::FunctionTypeKernel,
                      {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0},
                       {0, 1, 1, SpirvResourceKind::kStorageImage, SpirvImageDimension::k2D, 0}}};
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(NewLibraryWithSpirv(
        device(), NS::String::string(kKernelText, NS::UTF8StringEncoding), nullptr, std::move(spirv), &error));
    ASSERT_TRUE(library);
    auto function = Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string("store_texels", NS::UTF8StringEncoding)));
    ASSERT_TRUE(function);
    pipeline_ = Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(function.get(), &error));
    ASSERT_TRUE(pipeline_);
  }
  void TearDown() override {
    // The switch takes no device, so it would stay on for later tests in the process if it were
    // not reset here.
    SetDeviceKernelsOnCpu(false);
    MetalTest::TearDown();
  }

  // The kernel over the grid's texels of `texture`, from `words` (one a texel of the whole image).
  void Store(MTL::Texture* texture, const std::vector<uint32_t>& words, NS::UInteger width, NS::UInteger height) {
    // This reference has to last until CommitAndWait returns, as the kernel reads the buffer.
    Ref<MTL::Buffer> buffer = NewBufferWith(words);
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = cb->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline_.get());
    encoder->setBuffer(buffer.get(), 0, 0);
    encoder->setTexture(texture, 0);
    // With groups of 8 x 8, the full 16 x 8 grid is two groups and the left half exactly one, so
    // no group is partial.
    encoder->dispatchThreads(MTL::Size::Make(width, height, 1), MTL::Size::Make(8, 8, 1));
    encoder->endEncoding();
    CommitAndWait(cb);
  }
  // Level 0 as tightly packed rows of 16 x 4 = 64 bytes. Reading is not free of effects: it can
  // fetch the texels from the device, which the counters show.
  static std::vector<uint32_t> Texels(MTL::Texture* texture) {
    std::vector<uint32_t> texels(kWidth * kHeight);
    texture->getBytes(texels.data(), kWidth * 4, MTL::Region::Make2D(0, 0, kWidth, kHeight), 0);
    return texels;
  }

  Ref<MTL::ComputePipelineState> pipeline_;
};

TEST_F(KernelImageTest, TheModuleIsValidSpirv) { EXPECT_TRUE(orvix::test::IsValidSpirv(Bytes(kStoreTexels[0].words))); }

TEST_F(KernelImageTest, AKernelsStoresAreReadBackBitForBitBesideTheHostsTexelsItLeft) {
  Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight);
  const std::vector<uint32_t> host = RandomWords(1), first = RandomWords(2), second = RandomWords(3);
  texture->replaceRegion(MTL::Region::Make2D(0, 0, kWidth, kHeight), 0, host.data(), kWidth * 4);
  // The counts accumulate, so the checks compare differences from this snapshot.
  const GuestDrawCounts before = GuestDrawCountsOf(device());
  // The left half: the right keeps the host's texels, which went to the device first.
  Store(texture.get(), first, 8, kHeight);
  const GuestDrawCounts stored = GuestDrawCountsOf(device());
  EXPECT_EQ(stored.kernels_run - before.kernels_run, 1u);
  EXPECT_EQ(stored.target_stores - before.target_stores, 1u);
  // The one upload carries the host's texels, without which the right half could not survive the
  // kernel's store.
  EXPECT_EQ(stored.target_uploads - before.target_uploads, 1u);
  EXPECT_EQ(stored.target_fetches, before.target_fetches) << "the texels stay on the device until read";
  std::vector<uint32_t> expected = host;
  // In row 1, for example, indices 16 to 23 come from the kernel's words and 24 to 31 stay the
  // host's.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < 8; ++x) expected[y * kWidth + x] = first[y * kWidth + x];
  }
  // This read causes the single fetch counted next, so the two checks cannot change places.
  EXPECT_EQ(Texels(texture.get()), expected);
  EXPECT_EQ(GuestDrawCountsOf(device()).target_fetches - before.target_fetches, 1u);
  // Again over the whole image, after the host's read: each store lands where the last left it.
  Store(texture.get(), second, kWidth, kHeight);
  EXPECT_EQ(Texels(texture.get()), second);
  EXPECT_EQ(GuestDrawCountsOf(device()).kernels_run - before.kernels_run, 2u);
}

// Checks only that the device's counters stand still; the contents of the textures are not
// compared.
TEST_F(KernelImageTest, ATextureTheDeviceCannotStoreIsLeftToTheHostFunction) {
  struct Case {
    const char* what;
    MTL::PixelFormat format;  // Invalid: the slot is empty
  };
  for (const Case& c : {Case{"sRGB", MTL::PixelFormatRGBA8Unorm_sRGB}, Case{"depth", MTL::PixelFormatDepth32Float},
                        Case{"no texture", MTL::PixelFormatInvalid}}) {
    Ref<MTL::Texture> texture;
    // For Invalid the reference stays empty, so Store passes a null texture and the slot has
    // nothing in it.
    if (c.format != MTL::PixelFormatInvalid) texture = NewTexture(c.format, kWidth, kHeight);
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    Store(texture.get(), RandomWords(4), kWidth, kHeight);
    const GuestDrawCounts after = GuestDrawCountsOf(device());
    EXPECT_EQ(after.kernels_run, before.kernels_run) << c.what;
    EXPECT_EQ(after.target_stores, before.target_stores) << c.what;
  }
}

}  // namespace
}  // namespace orvix::metal::test
