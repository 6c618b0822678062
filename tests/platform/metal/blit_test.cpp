/*
 * Encodes copies, fills and render passes that only clear, then compares the stored bytes with
 * worked-out values. The work runs only once its command buffer is committed, so results are read
 * after CommitAndWait. Buffers are read through their contents, and textures, private ones
 * included, mostly through a view of their stored texels. The render passes draw nothing: what
 * they change comes from the load actions of their attachments alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "orvix/metal/texels.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

using MetalBlitTest = MetalTest;

// Gives the first four bytes of a texel at mip level 0 as one word. For a wider format such as
// RG32Uint that is the first channel only. The copy through memcpy avoids reading the bytes
// through a pointer of another type.
uint32_t TexelWord(MTL::Texture* texture, uint32_t x, uint32_t y, uint32_t slice = 0) {
  TexelImage image = TextureImage(texture, 0, slice);
  uint32_t w;
  std::memcpy(&w, image.Texel(x, y), 4);
  return w;
}

TEST_F(MetalBlitTest, BufferCopiesAndFillsProduceTheBytes) {
  auto source = NewBufferWith<uint32_t>({1, 2, 3, 4});
  auto private_stage = NewBuffer(16, MTL::ResourceStorageModePrivate);
  auto destination = NewBuffer(24);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  // The commands take effect in the order they are encoded, so this fill forms the background that
  // the copies and the second fill then overwrite in part.
  blit->fillBuffer(destination.get(), NS::Range::Make(0, 24), 0xEE);
  // Skips the first word, so 2, 3 and 4 pass through the private buffer and land at bytes 8 to 19
  // of the destination.
  blit->copyFromBuffer(source.get(), 4, private_stage.get(), 0, 12);  // through GPU-only memory
  blit->copyFromBuffer(private_stage.get(), 0, destination.get(), 8, 12);
  // Bytes 20 and 21 are the low half of the last word in little-endian order, which gives
  // 0xEEEE0000.
  blit->fillBuffer(destination.get(), NS::Range::Make(20, 2), 0x00);
  blit->endEncoding();
  CommitAndWait(cb);
  EXPECT_EQ(Contents<uint32_t>(destination.get()),
            (std::vector<uint32_t>{0xEEEEEEEE, 0xEEEEEEEE, 2, 3, 4, 0xEEEE0000}));
}

TEST_F(MetalBlitTest, TextureCopiesMoveRegionsBetweenTexturesAndBuffers) {
  auto source = NewTexture(MTL::PixelFormatBGRA8Unorm, 4, 4);
  std::array<uint32_t, 16> texels;
  // Each texel gets its own value, equal to its index in the lowest and highest byte, so a
  // misplaced texel shows. Texel (x, y) has index y * 4 + x.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x01000000u * i + i;
  source->replaceRegion(MTL::Region::Make2D(0, 0, 4, 4), 0, texels.data(), 16);
  // The sRGB format differs from the source's, yet the test expects the same words: a copy moves
  // the bytes without converting colours.
  auto target = NewTexture(MTL::PixelFormatBGRA8Unorm_sRGB, 3, 3, MTL::StorageModePrivate);
  auto whole = NewTexture(MTL::PixelFormatBGRA8Unorm, 4, 4, MTL::StorageModePrivate);
  auto readback = NewBuffer(256 * 2 + 8);

  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  // Source (1, 1), index 5, goes to target (0, 1), and source (2, 2), index 10, goes to target (1,
  // 2). The target's column 2 is not touched.
  blit->copyFromTexture(source.get(), 0, 0, MTL::Origin::Make(1, 1, 0), MTL::Size::Make(2, 2, 1), target.get(), 0, 0,
                        MTL::Origin::Make(0, 1, 0));
  blit->copyFromTexture(source.get(), whole.get());
  // Copies the lower right quarter, texels 10, 11, 14 and 15. With 256 bytes per row, the second
  // row starts at word 256 / 4 = 64.
  blit->copyFromTexture(whole.get(), 0, 0, MTL::Origin::Make(2, 2, 0), MTL::Size::Make(2, 2, 1), readback.get(), 0,
                        256, 512);
  blit->endEncoding();
  CommitAndWait(cb);

  EXPECT_EQ(TexelWord(target.get(), 0, 1), texels[5]);
  EXPECT_EQ(TexelWord(target.get(), 1, 2), texels[10]);
  EXPECT_EQ(TexelWord(target.get(), 2, 2), 0u) << "outside the copied region";
  EXPECT_EQ(TexelWord(whole.get(), 3, 3), texels[15]);
  const auto words = Contents<uint32_t>(readback.get());
  EXPECT_EQ(words[0], texels[10]);
  EXPECT_EQ(words[1], texels[11]);
  EXPECT_EQ(words[64], texels[14]) << "rows lie bytes-per-row apart";
  EXPECT_EQ(words[65], texels[15]);
}

TEST_F(MetalBlitTest, BufferToTextureCopiesPlaceRowsAndImagesAndRefuseRegionsPastTheBuffer) {
  auto texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 4, MTL::StorageModePrivate);
  // Three rows of 64 words, 256 bytes each, make the 768 bytes that the refused copy below runs
  // past.
  std::vector<uint32_t> rows(64 * 3, 0);
  rows[0] = 0x11;
  rows[1] = 0x22;
  rows[64] = 0x33;  // the next row, 256 bytes on
  auto source = NewBufferWith<uint32_t>(rows);
  auto readback = NewBuffer(64);

  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  // Places the 2 by 2 block at (1, 1), so the values land at indexes 5, 6 and 9 of the tightly
  // packed read-back.
  blit->copyFromBuffer(source.get(), 0, 256, 512, MTL::Size::Make(2, 2, 1), texture.get(), 0, 0,
                       MTL::Origin::Make(1, 1, 0));
  // Three rows of 256 bytes from offset 256 run past the 768-byte buffer: refused.
  blit->copyFromBuffer(source.get(), 256, 256, 768, MTL::Size::Make(4, 3, 1), texture.get(), 0, 0,
                       MTL::Origin::Make(0, 0, 0));
  blit->copyFromTexture(texture.get(), 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(4, 4, 1), readback.get(), 0,
                        16, 64);
  blit->endEncoding();
  CommitAndWait(cb);
  const auto words = Contents<uint32_t>(readback.get());
  // The refusal drops that one copy only: the copy before it and the read-back after it, in the
  // same encoder, still take effect.
  EXPECT_EQ(words[5], 0x11u);
  EXPECT_EQ(words[6], 0x22u);
  EXPECT_EQ(words[9], 0x33u);
  // The refused copy would have started with the 0x33 at byte 256 and put it in this texel, so
  // even a partly performed copy would show.
  EXPECT_EQ(words[0], 0u) << "the refused copy wrote nothing";
}

// One colour attachment cleared by a render pass, read back as stored bytes.
struct ClearCase {
  const char* name;
  MTL::PixelFormat format;
  MTL::ClearColor color;
  // The texel's first four bytes as a little-endian word, as TexelWord returns them.
  uint32_t expected;
};

class MetalClearTest : public MetalTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(MetalClearTest, LoadActionClearStoresTheColourInTheFormat) {
  const ClearCase& c = GetParam();
  // Enough rows that the clear's row copies spread over the device's row threads, unevenly.
  constexpr uint32_t kRows = 67;
  auto target = NewTexture(c.format, 3, kRows, MTL::StorageModePrivate);
  ASSERT_TRUE(target);
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  // The clear is part of the pass itself, so ending the encoder without a draw is enough to fill
  // the target.
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
  pass->colorAttachments()->object(0)->setStoreAction(MTL::StoreActionStore);
  pass->colorAttachments()->object(0)->setClearColor(c.color);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  ASSERT_NE(encoder, nullptr);
  encoder->endEncoding();
  CommitAndWait(cb);
  for (uint32_t y = 0; y < kRows; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(TexelWord(target.get(), x, y), c.expected) << c.name << " at " << x << ", " << y;
    }
  }
}

// A half in 8 bits is 127.5, stored as 128 or 0x80. RGBA puts red in the lowest byte, BGRA blue.
// The linear 0.2158605 encodes to 0x80 in sRGB. In rgb10a2, red fills the low ten bits with 0x3FF,
// blue is 512 shifted by 20, and alpha is 3 shifted by 30, together 0xE00003FF. Out-of-range
// values clamp to 0 and 1. The integer formats take the number itself: 16777217 is 2^24 + 1, or
// 0x01000001, and the second channel's 5 is not compared.
INSTANTIATE_TEST_SUITE_P(
    Formats, MetalClearTest,
    ::testing::Values(ClearCase{"rgba8", MTL::PixelFormatRGBA8Unorm, {1.0, 0.5, 0.0, 1.0}, 0xFF0080FF},
                      ClearCase{"bgra8", MTL::PixelFormatBGRA8Unorm, {1.0, 0.5, 0.0, 1.0}, 0xFFFF8000},
                      ClearCase{"bgra8 srgb", MTL::PixelFormatBGRA8Unorm_sRGB, {0.0, 0.2158605, 1.0, 0.0}, 0x000080FF},
                      ClearCase{"rgb10a2", MTL::PixelFormatRGB10A2Unorm, {1.0, 0.0, 0.5, 1.0}, 0xE00003FF},
                      ClearCase{"clamped", MTL::PixelFormatRGBA8Unorm, {-1.0, 2.0, 0.0, 0.0}, 0x0000FF00},
                      // Past 2^24, where a float would round the word.
                      ClearCase{"r32uint", MTL::PixelFormatR32Uint, {4294967041.0, 0.0, 0.0, 0.0}, 0xFFFFFF01},
                      ClearCase{"rg32uint", MTL::PixelFormatRG32Uint, {16777217.0, 5.0, 0.0, 0.0}, 0x01000001}),
    [](const ::testing::TestParamInfo<ClearCase>& info) {
      // Test names in gtest may hold only letters, digits and underscores, so "bgra8 srgb" becomes
      // "bgra8_srgb".
      std::string name = info.param.name;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(MetalBlitTest, DepthAndStencilClearsKeepEachOthersBits) {
  auto depth = NewTexture(MTL::PixelFormatDepth32Float_Stencil8, 2, 2, MTL::StorageModePrivate,
                          MTL::TextureUsageRenderTarget);
  auto color = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2);
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(color.get());
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
  pass->depthAttachment()->setTexture(depth.get());
  pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
  pass->depthAttachment()->setClearDepth(0.0);
  // Depth and stencil are two attachments on one texture, each with its own load action and clear
  // value.
  pass->stencilAttachment()->setTexture(depth.get());
  pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
  pass->stencilAttachment()->setClearStencil(0x7F);

  const uint32_t red = 0xFF0000FF;
  // Written before the pass runs, so the colour check below shows whether the load action kept it.
  color->replaceRegion(MTL::Region::Make2D(1, 1, 1, 1), 0, &red, 4);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  cb->renderCommandEncoder(pass)->endEncoding();
  CommitAndWait(cb);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 2; ++x) {
      EXPECT_EQ(ReadTexel(depth.get(), x, y)[0], 0.0f);
      // In this format the stencil byte follows the four bytes of the float depth.
      EXPECT_EQ(uint8_t(TextureImage(depth.get()).Texel(x, y)[4]), 0x7F);
    }
  }
  EXPECT_EQ(TexelWord(color.get(), 1, 1), red) << "load keeps the contents";

  // The descriptor is reused, so only what differs is set: the stencil now loads and must keep
  // 0x7F from the first pass, while the depth clears to a new value.
  pass->stencilAttachment()->setLoadAction(MTL::LoadActionLoad);
  pass->depthAttachment()->setClearDepth(1.0);
  // A command buffer is good for one commit, so the second pass needs a new one.
  cb = queue()->commandBuffer();
  cb->renderCommandEncoder(pass)->endEncoding();
  CommitAndWait(cb);
  EXPECT_EQ(ReadTexel(depth.get(), 1, 0)[0], 1.0f);
  EXPECT_EQ(uint8_t(TextureImage(depth.get()).Texel(1, 0)[4]), 0x7F) << "a depth clear leaves the stencil";
}

// Clears of one plane of a combined format keep the other plane's bits in every texel, on images
// whose rows the row threads share out; a depth-only format takes the clear whole.
TEST_F(MetalBlitTest, PlaneClearsFillEveryTexelOfEachFormat) {
  struct Case {
    MTL::PixelFormat format;
    float depth;  // as the format stores it exactly
    bool has_stencil;
  };
  const Case cases[] = {{MTL::PixelFormatDepth24Unorm_Stencil8, 1.0f, true},
                        {MTL::PixelFormatDepth32Float_Stencil8, 0.25f, true},
                        {MTL::PixelFormatDepth32Float, 0.75f, false}};
  constexpr uint32_t kWidth = 67, kHeight = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << uint32_t(c.format));
    auto target = NewTexture(c.format, kWidth, kHeight, MTL::StorageModePrivate, MTL::TextureUsageRenderTarget);
    // The view points at the texture's own storage. It seeds the texels here and reads the stencil
    // after both passes.
    const TexelImage image = TextureImage(target.get());
    ASSERT_NE(image.data, nullptr);
    for (uint32_t y = 0; y < kHeight; ++y) {
      // Each byte of a texel gets 0x30 to 0x36 by position: at (3, 6) it is 0x30 + 9 % 7 = 0x32.
      // Neighbours differ, so a stencil moved to another texel or row shows.
      for (uint32_t x = 0; x < kWidth; ++x) std::memset(image.Texel(x, y), int(0x30 + (x + y) % 7), image.bytes_per_sample);
    }
    const auto stencil_of = [&](uint32_t x, uint32_t y) {
      // The stencil is the byte after the depth: three bytes of depth in the 24-bit format, four
      // in the float one.
      return uint8_t(image.Texel(x, y)[c.format == MTL::PixelFormatDepth24Unorm_Stencil8 ? 3 : 4]);
    };
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    // No stencil attachment is set for this pass, so the seeded stencil bytes have to survive it.
    pass->depthAttachment()->setTexture(target.get());
    pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->depthAttachment()->setClearDepth(c.depth);
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    cb->renderCommandEncoder(pass)->endEncoding();
    CommitAndWait(cb);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(ReadTexel(target.get(), x, y)[0], c.depth) << x << ", " << y;
        if (c.has_stencil) {
          ASSERT_EQ(stencil_of(x, y), 0x30 + (x + y) % 7) << "the stencil kept at " << x << ", " << y;
        }
      }
    }
    if (!c.has_stencil) continue;
    // Without the change to load, the depth would be cleared again to the same value, and the
    // check that it was kept would prove nothing.
    pass->depthAttachment()->setLoadAction(MTL::LoadActionLoad);
    pass->stencilAttachment()->setTexture(target.get());
    pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
    // Lies outside the seeded 0x30 to 0x36, so a texel that the clear missed cannot pass.
    pass->stencilAttachment()->setClearStencil(0xA5);
    cb = queue()->commandBuffer();
    cb->renderCommandEncoder(pass)->endEncoding();
    CommitAndWait(cb);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(stencil_of(x, y), 0xA5) << x << ", " << y;
        ASSERT_EQ(ReadTexel(target.get(), x, y)[0], c.depth) << "the depth kept at " << x << ", " << y;
      }
    }
  }
}

TEST_F(MetalBlitTest, RenderPassesNeedRenderTargets) {
  auto sampled_only = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2, MTL::StorageModeShared, MTL::TextureUsageShaderRead);
  auto small = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  auto big = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  EXPECT_EQ(cb->renderCommandEncoder(pass), nullptr) << "no attachment";
  pass->colorAttachments()->object(0)->setTexture(sampled_only.get());
  EXPECT_EQ(cb->renderCommandEncoder(pass), nullptr) << "not a render target";
  // Replaces the texture refused above, so that the differing sizes, 1 by 1 and 2 by 2, are the
  // only reason left for the null encoder.
  pass->colorAttachments()->object(0)->setTexture(small.get());
  pass->colorAttachments()->object(1)->setTexture(big.get());
  EXPECT_EQ(cb->renderCommandEncoder(pass), nullptr) << "sizes differ";
}

}  // namespace
}  // namespace orvix::metal::test
