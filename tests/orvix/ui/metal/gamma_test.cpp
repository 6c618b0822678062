// Gamma ramps: the upload into one buffer with two views, its failures, the kernels' pipelines,
// and what the table and PWL kernels make of identity and other ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orvix/ui/metal/presenter_shaders.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;

// Uploads gamma ramps to a presenter, sends small one-row textures through its guest-output copy
// and reads single texels back to check what the ramps did. GammaRamps supplies the two ramps and
// its UploadTo hands both to the presenter, whose valid flags then decide whether a copy applies
// gamma. Through runs such a copy into a 10-bit texture and drains the queue, so the result can be
// read at once. The failure tests install allocation filters or device traits first and then look
// at flags and log lines. The last test needs no presenter and checks the index functions alone.
class MetalGammaTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
  }
  // The guest output of a front buffer through the presenter's current ramp.
  Ref<MTL::Texture> Through(MTL::Texture* source, bool pwl) {
    // The output has ten bits per channel whatever the source format, so a test sees the ramp's
    // full precision and not a value rounded to eight bits.
    Ref<MTL::Texture> output = NewTexture(MTL::PixelFormatRGB10A2Unorm, uint32_t(source->width()), 1);
    EXPECT_TRUE(
        presenter_->CopyTextureToGuestOutput(source, output.get(), uint32_t(source->width()), 1, false, pwl, nullptr));
    // The copy has only been submitted when the call returns; without this wait a caller could
    // read the texels before they are written.
    FinishQueue();
    return output;
  }
  // Channel 0 is red in the lowest ten bits, 1 is green and 2 is blue. The two alpha bits lie
  // above them and are read with a shift by 30 instead.
  static uint32_t Channel(uint32_t word, int channel) { return (word >> (10 * channel)) & 0x3FF; }

  std::unique_ptr<PresenterUnderTest> presenter_;
};

TEST_F(MetalGammaTest, BothRampsLiveInOneBufferBehindTwoViews) {
  const GammaRamps ramps = GammaRamps::Identity();
  ASSERT_TRUE(ramps.UploadTo(*presenter_));
  EXPECT_TRUE(presenter_->gamma_table_valid());
  EXPECT_TRUE(presenter_->gamma_pwl_valid());
  MTL::Buffer* buffer = presenter_->gamma_ramp_buffer();
  ASSERT_NE(buffer, nullptr);
  // The table takes 256 entries of 4 bytes, 1024 in all, and the PWL ramp 128 segments x 3
  // channels x 4 bytes = 1536; together 2560, with the PWL part starting at byte 1024.
  EXPECT_EQ(presenter_->gamma_ramp_buffer_size(), 2560u);
  EXPECT_EQ(buffer->storageMode(), MTL::StorageModeShared);
  EXPECT_EQ(std::memcmp(buffer->contents(), ramps.table.data(), 1024), 0);
  EXPECT_EQ(std::memcmp(static_cast<std::byte*>(buffer->contents()) + 1024, ramps.pwl.data(), 1536), 0);

  struct View {
    MTL::Texture* texture;
    MTL::PixelFormat format;
    NS::UInteger width, offset, bytes_per_row;
  };
  // Both views have four bytes per texel, so each width is its byte count divided by four: 1024 /
  // 4 = 256 and 1536 / 4 = 384. An offset or width that disagrees with the upload would make a
  // kernel read the other ramp's entries.
  for (const View& v : {View{presenter_->gamma_table_texture(), MTL::PixelFormatRGB10A2Unorm, 256, 0, 1024},
                        View{presenter_->gamma_pwl_texture(), MTL::PixelFormatRG16Uint, 384, 1024, 1536}}) {
    ASSERT_NE(v.texture, nullptr);
    EXPECT_EQ(v.texture->textureType(), MTL::TextureTypeTextureBuffer);
    EXPECT_EQ(v.texture->pixelFormat(), v.format);
    EXPECT_EQ(v.texture->width(), v.width);
    EXPECT_EQ(v.texture->buffer(), buffer);
    EXPECT_EQ(v.texture->bufferOffset(), v.offset);
    EXPECT_EQ(v.texture->bufferBytesPerRow(), v.bytes_per_row);
    EXPECT_EQ(v.texture->usage(), MTL::TextureUsageShaderRead);
  }

  // A change makes a new buffer: copies in flight keep the old one.
  Ref<MTL::Buffer> old(buffer);
  ASSERT_TRUE(ramps.UploadTo(*presenter_));
  // The old buffer is still referenced here, so its address cannot have been given to the new one;
  // different pointers do mean different buffers.
  EXPECT_NE(presenter_->gamma_ramp_buffer(), old.get());
}

TEST_F(MetalGammaTest, MissingDataTurnsGammaOff) {
  const GammaRamps ramps = GammaRamps::Identity();
  ASSERT_TRUE(ramps.UploadTo(*presenter_));
  // One missing ramp rejects the whole update. The table pointer is good, yet both flags drop,
  // including those left by the successful upload before.
  EXPECT_FALSE(presenter_->UpdateGammaRamp(ramps.table.data(), 1024, nullptr, 1536));
  EXPECT_TRUE(Logged("MetalPresenter::UpdateGammaRamp: missing gamma ramp data"));
  EXPECT_FALSE(presenter_->gamma_table_valid());
  EXPECT_FALSE(presenter_->gamma_pwl_valid());
  // A size of zero counts as missing data too, even with both pointers set.
  EXPECT_FALSE(presenter_->UpdateGammaRamp(ramps.table.data(), 0, ramps.pwl.data(), 1536));

  // The next copy takes no gamma: equal formats blit.
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGB10A2Unorm, 1, 1, {0xC0000000u | 5u << 20 | 6u << 10 | 7u});
  // Blue 5, green 6 and red 7 come back bit for bit with alpha intact, which a plain blit gives.
  EXPECT_EQ(TexelWord(Through(source.get(), false).get(), 0, 0), 0xC0000000u | 5u << 20 | 6u << 10 | 7u);
  EXPECT_TRUE(Logged("Copy completed successfully"));
}

TEST_F(MetalGammaTest, FailedAllocationsAndViewsAreLoggedAndDisableTheirRamps) {
  const GammaRamps ramps = GammaRamps::Identity();
  // A filter that returns true refuses the allocation. With no buffer there is nothing to put
  // views on, so the size is 0 and the table view is null.
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kBuffer; });
  EXPECT_FALSE(ramps.UploadTo(*presenter_));
  EXPECT_TRUE(Logged("MetalPresenter::UpdateGammaRamp: failed to allocate buffer"));
  EXPECT_EQ(presenter_->gamma_ramp_buffer_size(), 0u);
  EXPECT_EQ(presenter_->gamma_table_texture(), nullptr);
  EXPECT_FALSE(presenter_->gamma_table_valid());

  int textures = 0;
  // The count picks out the first texture of the upload, the table's view. The PWL view is still
  // made after that failure: UploadTo reports false, but the buffer and the PWL ramp stay usable.
  orvix::metal::SetAllocationFilter(
      [&](const AllocationRequest& r) { return r.kind == Allocation::kTexture && ++textures == 1; });
  EXPECT_FALSE(ramps.UploadTo(*presenter_));
  EXPECT_TRUE(Logged("MetalPresenter::UpdateGammaRamp: failed to create table texture"));
  EXPECT_FALSE(presenter_->gamma_table_valid());
  EXPECT_TRUE(presenter_->gamma_pwl_valid());
  EXPECT_EQ(presenter_->gamma_ramp_buffer_size(), 2560u);
}

TEST_F(MetalGammaTest, WithoutADeviceNothingIsUploadedOrCompiled) {
  orvix::metal::DeviceTraits traits;
  traits.present = false;
  orvix::metal::SetDefaultDeviceTraits(traits);
  // The fixture's provider already has its device, so the test builds its own pair under the
  // changed default traits. The presenter can be constructed although Initialize failed.
  MetalProvider provider;
  ASSERT_FALSE(provider.Initialize());
  MetalPresenter presenter(&provider, [](bool, bool) {});
  EXPECT_FALSE(GammaRamps::Identity().UploadTo(presenter));
  EXPECT_TRUE(Logged("MetalPresenter::UpdateGammaRamp: no Metal device"));
  EXPECT_FALSE(presenter.EnsureApplyGammaPipelines());
  EXPECT_TRUE(Logged("MetalPresenter::EnsureApplyGammaPipelines: No Metal device"));
  // The default traits are set through a free function and do not belong to the local provider, so
  // they are put back by hand.
  orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
}

TEST_F(MetalGammaTest, AFailedPipelineIsTriedAgainOnTheNextCall) {
  orvix::metal::SetAllocationFilter(
      [](const AllocationRequest& r) { return r.kind == Allocation::kComputePipelineState; });
  EXPECT_FALSE(presenter_->EnsureApplyGammaPipelines());
  EXPECT_EQ(CountLogged("MetalPresenter::EnsureApplyGammaPipelines: failed to create apply_gamma_table_cs pipeline: "
                        "out of pipeline memory"),
            1u);
  // The PWL pipeline is attempted even though the table's has just failed, so one call reports
  // both.
  EXPECT_EQ(CountLogged("failed to create apply_gamma_pwl_cs pipeline"), 1u);
  orvix::metal::SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kLibrary; });
  // This call gets as far as making a library again, so the failed first call left nothing behind
  // that would block or shorten a retry.
  EXPECT_FALSE(presenter_->EnsureApplyGammaPipelines());
  EXPECT_EQ(CountLogged("failed to create apply_gamma_table_cs library: out of compiler memory"), 1u);
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_TRUE(presenter_->EnsureApplyGammaPipelines());
}

TEST_F(MetalGammaTest, TheIdentityTableMapsEveryEightBitInputToItself) {
  ASSERT_TRUE(GammaRamps::Identity().UploadTo(*presenter_));
  std::vector<uint32_t> inputs(256);
  for (uint32_t i = 0; i < 256; ++i) inputs[i] = 0xFF000000u | i << 16 | i << 8 | i;
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 256, 1, inputs);
  Ref<MTL::Texture> output = Through(source.get(), false);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t word = TexelWord(output.get(), i, 0);
    for (int c = 0; c < 3; ++c) {
      // The tolerance is one 10-bit step because most 8-bit levels have no exact 10-bit equal: 128
      // of 255 is 513.5 of 1023.
      EXPECT_LE(std::fabs(float(Channel(word, c)) / 1023.0f - float(i) / 255.0f), 1.0f / 1023.0f) << i;
    }
    EXPECT_EQ(word >> 30, 3u) << "alpha is 1";
  }
}

TEST_F(MetalGammaTest, TheIdentityPwlRampMapsEveryTenBitInputToItself) {
  ASSERT_TRUE(GammaRamps::Identity().UploadTo(*presenter_));
  std::vector<uint32_t> inputs(1024);
  // Alpha is 0 in each input while the expected words have it at 3, so the gamma kernel writes
  // opaque alpha and does not pass the source's on.
  for (uint32_t v = 0; v < 1024; ++v) inputs[v] = v << 20 | v << 10 | v;
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGB10A2Unorm, 1024, 1, inputs);
  Ref<MTL::Texture> output = Through(source.get(), true);
  for (uint32_t v = 0; v < 1024; ++v) {
    EXPECT_EQ(TexelWord(output.get(), v, 0), 3u << 30 | v << 20 | v << 10 | v) << v;
  }
}

TEST_F(MetalGammaTest, TheTablesRedCurveSitsInTheHighBits) {
  GammaRamps ramps = GammaRamps::Identity();
  // Each channel gets its own slope, so a mixed-up curve shows. Gray 10 must give 983, 20 and 40;
  // with red and blue exchanged it would give 40, 20 and 983. The largest index, 255, gives 3, 510
  // and 1020, so no field overflows.
  for (uint32_t i = 0; i < 256; ++i) ramps.table[i] = GammaRamps::TableEntry(1023 - 4 * i, 2 * i, 4 * i);
  ASSERT_TRUE(ramps.UploadTo(*presenter_));
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 1, {0xFF0A0A0Au, 0xFF00C840u});
  Ref<MTL::Texture> output = Through(source.get(), false);
  const uint32_t gray = TexelWord(output.get(), 0, 0);
  EXPECT_EQ(Channel(gray, 0), 1023u - 40u);
  EXPECT_EQ(Channel(gray, 1), 20u);
  EXPECT_EQ(Channel(gray, 2), 40u);
  const uint32_t mixed = TexelWord(output.get(), 1, 0);  // red 64, green 200, blue 0
  EXPECT_EQ(Channel(mixed, 0), 1023u - 256u);
  EXPECT_EQ(Channel(mixed, 1), 400u);
  EXPECT_EQ(Channel(mixed, 2), 0u);
}

TEST_F(MetalGammaTest, ThePwlRampInterpolatesWithinASegmentAndSaturates) {
  GammaRamps ramps = GammaRamps::Identity();
  // Segment 1: base 100 steps, delta 16 steps per input, in 1/64 steps; segment 2 overflows.
  for (uint32_t c = 0; c < 3; ++c) {
    // Entries are ordered by segment and then channel, so segment 1 is entries 3 to 5. A segment
    // spans eight inputs: 8 to 15 here, 16 to 23 for the next.
    ramps.pwl[1 * 3 + c] = GammaRamps::PwlEntry(100 * 64, 16 * 64);
    ramps.pwl[2 * 3 + c] = GammaRamps::PwlEntry(0xFFC0, 0xFFC0);
  }
  ASSERT_TRUE(ramps.UploadTo(*presenter_));
  Ref<MTL::Texture> source = TextureWith(MTL::PixelFormatRGB10A2Unorm, 3, 1, {8u, 13u, 17u});
  Ref<MTL::Texture> output = Through(source.get(), true);
  EXPECT_EQ(Channel(TexelWord(output.get(), 0, 0), 0), 100u);
  EXPECT_EQ(Channel(TexelWord(output.get(), 1, 0), 0), 110u) << "100 + 5 x 16 / 8";
  // Input 17 is one eighth into segment 2: 1023 + 1023 / 8 is about 1151 steps, which is held at
  // 1023 and does not wrap.
  EXPECT_EQ(Channel(TexelWord(output.get(), 2, 0), 0), 1023u) << "past 1.0";
  EXPECT_EQ(Channel(TexelWord(output.get(), 2, 0), 1), 0u) << "green and blue inputs are 0";
}

TEST(MetalGammaIndexTest, RampIndicesStayInsideTheRamps) {
  struct Case {
    float value;
    uint32_t table, pwl;
  };
  // Scaling rounds to nearest: 0.5 x 255 = 127.5 gives 128 and 0.5 x 1023 = 511.5 gives 512.
  // Values outside 0 to 1 go to the nearer end and NaN goes to 0, so no input can index beyond a
  // ramp.
  for (const Case& c : {Case{0.0f, 0, 0}, Case{1.0f, 255, 1023}, Case{0.5f, 128, 512}, Case{1.5f, 255, 1023},
                        Case{-0.25f, 0, 0}, Case{NAN, 0, 0}, Case{INFINITY, 255, 1023}}) {
    EXPECT_EQ(GammaTableIndex(c.value), c.table) << c.value;
    EXPECT_EQ(GammaPwlInput(c.value), c.pwl) << c.value;
  }
}

}  // namespace
}  // namespace orvix::ui::metal::test
