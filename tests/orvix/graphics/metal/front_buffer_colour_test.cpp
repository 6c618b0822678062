// A front buffer's red texel through the texture cache's format choice and the presenter's copy.
#include <cstring>

#include "orvix/memory/memory.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

// Puts a texture cache and a presenter on one device, so that a texture the cache creates from a
// fetch constant can go straight into the presenter's copy and the resulting texel can be read
// back as a word.
class FrontBufferColourTest : public ui::metal::test::PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    memory_ = std::make_unique<memory::Memory>();
    ASSERT_TRUE(memory_->Initialize());
    registers_ = std::make_unique<RegisterFile>();
    // Shared memory is built on the guest memory, and the cache below on the registers and this
    // object, so the order of creation matters.
    shared_ = std::make_unique<NoUploadSharedMemory>(*memory_);
    processor_.SetDevice(device(), queue());
    cache_ = std::make_unique<CacheUnderTest>(&processor_, *registers_, *shared_, 1, 1);
    cache_->device = device();
    ASSERT_TRUE(cache_->Initialize());
    presenter_ = NewPresenter();
  }
  // The presenter and the cache go first, while the objects they were built with still exist.
  void TearDown() override {
    presenter_.reset();
    cache_.reset();
    PresenterTest::TearDown();
  }

  std::unique_ptr<memory::Memory> memory_;
  std::unique_ptr<RegisterFile> registers_;
  std::unique_ptr<NoUploadSharedMemory> shared_;
  TestCommandProcessor processor_;
  std::unique_ptr<CacheUnderTest> cache_;
  std::unique_ptr<ui::metal::test::PresenterUnderTest> presenter_;
};

TEST_F(FrontBufferColourTest, ARedTexelIsRedInTheGuestOutputAndBlueOnlyWhenTheResolveSwapped) {
  // The guest's 8_8_8_8 front buffer holds red in the low byte of each texel's word.
  orvix::test::TextureFetchBuilder fetch;
  fetch.width = fetch.height = 1;
  TextureCache::TextureKey key;
  TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
  auto* front = static_cast<MetalTextureCache::MetalTexture*>(cache_->FindOrCreateTexture(key));
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(front->texture()->pixelFormat(), MTL::PixelFormatRGBA8Unorm) << "the format names the bytes as stored";
  const uint8_t red_texel[4] = {0xFF, 0x00, 0x00, 0xFF};
  front->texture()->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, 0, red_texel, 4, 4);
  // The same red in a texture that stores blue first.
  const uint8_t red_bgra[4] = {0x00, 0x00, 0xFF, 0xFF};
  Ref<MTL::Texture> bgra = NewTexture(MTL::PixelFormatBGRA8Unorm, 1, 1);
  bgra->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, red_bgra, 4);

  // Words are read little-endian: the stored bytes FF 00 00 FF give 0xFF0000FF, with red in bits
  // 0-7. A swap moves the FF to bits 16-23, giving 0xFFFF0000.
  const uint32_t kRed8 = 0xFF0000FF, kBlue8 = 0xFFFF0000;
  // In the 10-bit layout red fills bits 0-9, blue bits 20-29 and alpha bits 30-31, so full red is
  // 0xC00003FF and full blue 0xFFF00000.
  const uint32_t kRed10 = 3u << 30 | 1023, kBlue10 = 3u << 30 | 1023u << 20;
  struct Case {
    const char* name;
    MTL::Texture* source;
    MTL::PixelFormat destination;
    bool swap;
    uint32_t expected;
  } cases[] = {
      {"cache's RGBA8 into RGBA8", front->texture(), MTL::PixelFormatRGBA8Unorm, false, kRed8},
      {"cache's RGBA8 into 10-bit", front->texture(), MTL::PixelFormatRGB10A2Unorm, false, kRed10},
      {"cache's RGBA8 swapped", front->texture(), MTL::PixelFormatRGBA8Unorm, true, kBlue8},
      {"cache's RGBA8 swapped into 10-bit", front->texture(), MTL::PixelFormatRGB10A2Unorm, true, kBlue10},
      {"BGRA8 into RGBA8", bgra.get(), MTL::PixelFormatRGBA8Unorm, false, kRed8},
      {"BGRA8 into 10-bit", bgra.get(), MTL::PixelFormatRGB10A2Unorm, false, kRed10},
      {"BGRA8 swapped", bgra.get(), MTL::PixelFormatRGBA8Unorm, true, kBlue8},
  };
  for (const Case& c : cases) {
    // A new output for each case keeps a copy that wrote nothing from passing on the texel of the
    // case before.
    Ref<MTL::Texture> output = NewTexture(c.destination, 1, 1);
    ASSERT_TRUE(presenter_->CopyTextureToGuestOutput(c.source, output.get(), 1, 1, c.swap, false, nullptr)) << c.name;
    // The copy is GPU work, so the queue has to finish before the texel is read.
    FinishQueue();
    EXPECT_EQ(TexelWord(output.get(), 0, 0), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
