// Offsets, sizes and origins near the top of their range: every call whose range would wrap
// round is refused as a validation layer refuses it, and nothing outside the resources is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "orvix/metal/command_record.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

// The largest value of the type, 2^64 - 1 where it has 64 bits. Adding 1 gives 0, so kTop + n
// wraps to n - 1, a small number that a plain comparison of the end against a size would accept.
constexpr NS::UInteger kTop = ~NS::UInteger{0};

// Two small buffers and textures, each filled with a known byte, that every case may aim at.
class MetalRangeCheckTest : public MetalTest {
 protected:
  // Runs the base SetUp first, since the helpers used here need its device. The source holds 0x11
  // and the destination 0x22, so bytes copied between them by mistake would show.
  void SetUp() override {
    MetalTest::SetUp();
    source_ = NewBufferWith<uint8_t>(std::vector<uint8_t>(64, 0x11));
    destination_ = NewBufferWith<uint8_t>(std::vector<uint8_t>(64, 0x22));
    texture_ = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 4);
    target_ = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 4);
    const std::vector<uint32_t> texels(16, 0x33333333);
    // The row stride is 16 bytes: 4 texels of 4 bytes.
    texture_->replaceRegion(MTL::Region::Make2D(0, 0, 4, 4), 0, texels.data(), 16);
    target_->replaceRegion(MTL::Region::Make2D(0, 0, 4, 4), 0, texels.data(), 16);
  }


 public:  // for the cases' encoders
  // Opens a pass over the 4 by 4 target, the size that the scissor cases are measured against. The
  // caller must end the encoder before the command buffer is committed.
  MTL::RenderCommandEncoder* RenderInto(MTL::CommandBuffer* command_buffer) const {
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target_.get());
    return command_buffer->renderCommandEncoder(pass);
  }

  Ref<MTL::Buffer> source_, destination_;
  Ref<MTL::Texture> texture_, target_;
};

struct EncodeCase {
  const char* name;
  // Opens an encoder, makes one call that must be refused and ends the encoder. The loop commits
  // the command buffer straight after, so a case must not leave its encoder open.
  std::function<void(MetalRangeCheckTest&, MTL::CommandBuffer*)> encode;
};

TEST_F(MetalRangeCheckTest, CallsWhoseRangesWrapAreRefused) {
  const EncodeCase cases[] = {
      {"fill past the top of the offsets",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // The range starts at 2^64 - 4 and is 8 long, so its end wraps to 4, which looks as if it
         // were inside the 64 bytes.
         blit->fillBuffer(t.destination_.get(), NS::Range::Make(kTop - 3, 8), 0xEE);
         blit->endEncoding();
       }},
      {"buffer copy from a wrapping source offset",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // The source range starts at 2^64 - 8 and its 16 bytes end at 8 after wrapping. The
         // destination range, 0 to 16, is valid, so the source is what gets the call refused.
         blit->copyFromBuffer(t.source_.get(), kTop - 7, t.destination_.get(), 0, 16);
         blit->endEncoding();
       }},
      {"buffer copy to a wrapping destination offset",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // The mirror of the case before: the source range is valid and the destination's end
         // wraps to 8.
         blit->copyFromBuffer(t.source_.get(), 0, t.destination_.get(), kTop - 7, 16);
         blit->endEncoding();
       }},
      {"texture copy from origin x at the top",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // kTop + 2 wraps to 1, which is within the texture's width of 4.
         blit->copyFromTexture(t.texture_.get(), 0, 0, MTL::Origin::Make(kTop, 0, 0), MTL::Size::Make(2, 1, 1),
                               t.target_.get(), 0, 0, MTL::Origin::Make(0, 0, 0));
         blit->endEncoding();
       }},
      {"texture copy to origin y at the top",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         blit->copyFromTexture(t.texture_.get(), 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(1, 2, 1),
                               t.target_.get(), 0, 0, MTL::Origin::Make(0, kTop, 0));
         blit->endEncoding();
       }},
      {"texture copy of a slice past 32 bits",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // Slice 2^32 becomes 0 when cut to 32 bits, and slice 0 exists, so the check has to be
         // made on the full value.
         blit->copyFromTexture(t.texture_.get(), NS::UInteger{1} << 32, 0, MTL::Origin::Make(0, 0, 0),
                               MTL::Size::Make(1, 1, 1), t.target_.get(), 0, 0, MTL::Origin::Make(0, 0, 0));
         blit->endEncoding();
       }},
      {"texture to buffer at a wrapping offset",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // Two rows of 8 bytes make 16 bytes. From offset 2^64 - 16 they end exactly at 2^64,
         // which wraps to 0.
         blit->copyFromTexture(t.texture_.get(), 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(2, 2, 1),
                               t.destination_.get(), kTop - 15, 8, 16);
         blit->endEncoding();
       }},
      {"texture to buffer with rows so far apart that their span wraps",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
         // Here the offset, 8, is small and the stride does the wrapping. The stride is 2^64 - 4,
         // so one stride plus the second row's 4 bytes comes to 0, and the end looks like byte 8.
         blit->copyFromTexture(t.texture_.get(), 0, 0, MTL::Origin::Make(0, 0, 0), MTL::Size::Make(1, 2, 1),
                               t.destination_.get(), 8, kTop - 3, kTop - 3);
         blit->endEncoding();
       }},
      {"indexed draw whose index bytes wrap",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::RenderCommandEncoder* encoder = t.RenderInto(cb);
         // The count is 2^63 + 1. At 2 bytes an index that is 2^64 + 2 bytes, which wraps to 2 and
         // would seem to fit the 64-byte buffer.
         encoder->drawIndexedPrimitives(MTL::PrimitiveTypeTriangle, (kTop >> 1) + 2, MTL::IndexTypeUInt16,
                                        t.source_.get(), 0);
         encoder->endEncoding();
       }},
      {"indexed draw from a wrapping offset",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::RenderCommandEncoder* encoder = t.RenderInto(cb);
         // The offset is 2^64 - 4, a multiple of the 4-byte index size, so misalignment is not the
         // reason for the refusal. Three indices take 12 bytes and the end wraps to 8.
         encoder->drawIndexedPrimitives(MTL::PrimitiveTypeTriangle, 3, MTL::IndexTypeUInt32, t.source_.get(),
                                        kTop - 3);
         encoder->endEncoding();
       }},
      {"threadgroups whose threads pass the largest grid",
       [](MetalRangeCheckTest&, MTL::CommandBuffer* cb) {
         MTL::ComputeCommandEncoder* encoder = cb->computeCommandEncoder();
         // 2^60 groups of 16 threads make 2^64 threads, which wraps to an empty grid.
         encoder->dispatchThreadgroups(MTL::Size::Make((kTop >> 4) + 1, 1, 1), MTL::Size::Make(16, 1, 1));
         encoder->endEncoding();
       }},
      {"scissor whose right edge wraps",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::RenderCommandEncoder* encoder = t.RenderInto(cb);
         // The right edge, kTop + 2, wraps to 1 and would seem to lie inside the 4-texel width.
         encoder->setScissorRect(MTL::ScissorRect{kTop, 0, 2, 1});
         encoder->endEncoding();
       }},
      {"scissor past the bottom of the pass",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::RenderCommandEncoder* encoder = t.RenderInto(cb);
         // Nothing wraps in this case: rows 3 and 4 are asked for, and the pass ends after row 3.
         encoder->setScissorRect(MTL::ScissorRect{0, 3, 4, 2});
         encoder->endEncoding();
       }},
      {"draw whose vertices pass the largest index",
       [](MetalRangeCheckTest& t, MTL::CommandBuffer* cb) {
         MTL::RenderCommandEncoder* encoder = t.RenderInto(cb);
         // The first vertex is 2^64 - 2 and there are three, so the last one would have index
         // 2^64, which wraps to 0.
         encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, kTop - 1, 3);
         encoder->endEncoding();
       }},
  };
  for (const EncodeCase& c : cases) {
    // A new recorder for every case, made before the command buffer, so that Take returns this
    // case's work alone.
    CommandRecorder recorder;
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    c.encode(*this, cb);
    CommitAndWait(cb);
    std::vector<CommandBufferRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 1u) << c.name;
    // A refused call is dropped by itself: the command buffer around it must still complete
    // without an error.
    EXPECT_EQ(records[0].status, MTL::CommandBufferStatusCompleted) << c.name;
    // The encoder still appears in the record, but the refused call must not be among its calls.
    for (const EncoderRecord* encoder : records[0].Encoders()) EXPECT_TRUE(encoder->calls.empty()) << c.name;
    EXPECT_EQ(Contents<uint8_t>(destination_.get()), std::vector<uint8_t>(64, 0x22)) << c.name;
    // Starts as zeros, so a getBytes that delivered nothing would fail the count instead of
    // passing by chance.
    std::array<uint32_t, 16> texels{};
    target_->getBytes(texels.data(), 16, MTL::Region::Make2D(0, 0, 4, 4), 0);
    EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x33333333u), 16) << c.name;
  }
}

TEST_F(MetalRangeCheckTest, CpuRegionsThatWrapAreRefused) {
  const uint32_t marker = 0xDEADBEEF;
  // In every region the origin plus the size wraps to 1 on one axis: x is kTop + 2, y is (kTop -
  // 1) + 3 and z is kTop + 2. A check of the wrapped end alone would let them through.
  const MTL::Region wrapping[] = {
      MTL::Region::Make2D(kTop, 0, 2, 1),
      MTL::Region::Make2D(0, kTop - 1, 1, 3),
      MTL::Region::Make3D(0, 0, kTop, 1, 1, 2),
  };
  for (const MTL::Region& region : wrapping) {
    texture_->replaceRegion(region, 0, &marker, 4);
    // Any value that is not in the texture will do: finding 7 again shows that the refused read
    // wrote nothing.
    uint32_t read = 7;
    texture_->getBytes(&read, 4, region, 0);
    EXPECT_EQ(read, 7u) << "nothing read for origin " << region.origin.x << ", " << region.origin.y;
  }
  std::array<uint32_t, 16> texels{};
  // One look after the loop covers all three writes, since a marker that landed in this level
  // would lower the count of original texels.
  texture_->getBytes(texels.data(), 16, MTL::Region::Make2D(0, 0, 4, 4), 0);
  EXPECT_EQ(std::count(texels.begin(), texels.end(), 0x33333333u), 16);
}

TEST_F(MetalRangeCheckTest, ViewsOfLevelsOrSlicesThatWrapAreRefused) {
  // The texture has one level and one slice. A range from kTop of length 2 ends at 1 after
  // wrapping, which equals that count, so the start has to be checked too.
  EXPECT_EQ(texture_->newTextureView(MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D, NS::Range::Make(kTop, 2),
                                     NS::Range::Make(0, 1)),
            nullptr);
  EXPECT_EQ(texture_->newTextureView(MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D, NS::Range::Make(0, 1),
                                     NS::Range::Make(kTop, 2)),
            nullptr);
}

}  // namespace
}  // namespace orvix::metal::test
