// Capture of the guest output as RGBA8 with the conversion of each format, its failures, and the
// output probe that the guest-output copy runs on its source and destination.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orvix/metal/command_record.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/metal_presenter_capture.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::CommandRecorder;
namespace call = orvix::metal::call;

// Packs one RGB10A2 texel with red in bits 0 to 9, green in 10 to 19, blue in 20 to 29 and alpha
// in 30 and 31. Nothing is masked: a colour above 1023 spills into the next channel, and an alpha
// above 3 loses its high bits. TenBit(512, 512, 512, 3) gives 0xE0080200.
uint32_t TenBit(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 0) {
  return alpha << 30 | blue << 20 | green << 10 | red;
}

class CaptureTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
  }

  std::unique_ptr<PresenterUnderTest> presenter_;
};

TEST_F(CaptureTest, WithoutAGuestOutputNothingIsCaptured) {
  RawImage image;
  // A recognisable size and first byte, so that a resize or a write by the refused capture would
  // show.
  image.Resize(2, 1);
  image.data[0] = 7;
  EXPECT_FALSE(presenter_->CaptureGuestOutput(image));
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.data[0], 7) << "the image is untouched";
  EXPECT_FALSE(Logged("CaptureGuestOutput"));
}

TEST_F(CaptureTest, AFailedReadbackIsNoCapture) {
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  FinishQueue();
  // Fails each command buffer from here on. It is installed only after the refresh has finished,
  // so the guest output is good and the readback is what fails. Status 5 in the log is Metal's
  // error status.
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; });
  RawImage image;
  const bool captured = presenter_->CaptureGuestOutput(image);
  // Removed before anything is checked, so the filter does not outlive the one capture; the result
  // is kept in a local for that reason.
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  EXPECT_FALSE(captured);
  EXPECT_TRUE(Logged("Metal CaptureGuestOutput: readback command buffer failed (status 5)"));
}

TEST_F(CaptureTest, AReadbackStuckOnTheGpuIsGivenUpWithoutHoldingTheMailbox) {
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  FinishQueue();
  auto stall = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandBuffer* blocker = queue()->commandBuffer();
  // A new shared event starts at 0, so this buffer waits for the signal of 1 and holds back the
  // work committed to the queue after it, the readback included.
  blocker->encodeWait(stall.get(), 1);
  blocker->commit();

  // Atomic because the watchdog polls it while the capture thread may be setting it. The plain
  // bool below is read only after join(), and starts as true so that only a capture that really
  // returned false passes.
  std::atomic<bool> returned{false};
  bool captured = true;
  std::thread capture([&] {
    RawImage image;
    captured = presenter_->CaptureGuestOutput(image);
    returned = true;
  });
  // Ends the stall if the capture never gives up, so that the test fails instead of hanging.
  std::thread watchdog([&] {
    // At most 1000 sleeps of 10 ms, about 10 s, which leaves ample room for the 2000 ms after
    // which the capture gives up. The signal follows in either case, and without it the
    // FinishQueue() below would have a blocked queue to wait for.
    for (int i = 0; i < 1000 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stall->setSignaledValue(1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets the capture start waiting
  EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2)) << "the refresh gets the mailbox meanwhile";
  capture.join();
  watchdog.join();
  FinishQueue();
  EXPECT_FALSE(captured);
  EXPECT_TRUE(Logged("Metal CaptureGuestOutput: readback not complete after 2000 ms"));
}

TEST_F(CaptureTest, CapturesRunBesideRefreshesOfTheGpuThread) {
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  FinishQueue();
  // Slots emptied under the base's newest one: captures fall back on the refreshed slot meanwhile.
  presenter_->Shutdown();
  ASSERT_TRUE(presenter_->Initialize());
  constexpr int kRounds = 50;
  std::thread gpu([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(RefreshFrom(*presenter_, front.get(), 2, 2));
  });
  int captured = 0;
  for (int i = 0; i < kRounds; ++i) {
    RawImage image;
    // A capture that loses the race with a refresh may fail, so a failure is only counted. What
    // must hold is that a successful one delivers the right picture.
    if (presenter_->CaptureGuestOutput(image)) {
      ++captured;
      // Every refresh shows the same texture, whose first texel is 0x00000001, so red is 1
      // whichever slot the capture read.
      EXPECT_EQ(image.data[0], 1) << "round " << i;
    }
    // -1 stands for no refreshed slot, which is possible until the other thread's first refresh
    // after Initialize().
    const int32_t slot = presenter_->last_refreshed_mailbox();
    EXPECT_TRUE(slot >= -1 && slot < int32_t{Presenter::kGuestOutputMailboxSize}) << slot;
  }
  gpu.join();
  FinishQueue();
  // With the refreshing thread joined and the queue drained there is no race left, so this capture
  // has to succeed.
  RawImage image;
  EXPECT_TRUE(presenter_->CaptureGuestOutput(image)) << captured << " captured while refreshing";
}

TEST_F(CaptureTest, ATenBitGuestOutputIsCapturedAsEightBitsWithOpaqueAlpha) {
  constexpr uint32_t kWidth = 1280, kHeight = 720;
  std::vector<uint32_t> texels(size_t{kWidth} * kHeight);
  for (size_t i = 0; i < texels.size(); ++i) {
    // With 921,600 texels each colour channel runs through all 1024 codes: red steps with every
    // texel, green with every seventh, and blue by 13, which shares no factor with 1024. Alpha
    // cycles through 0 to 3 to show that it has no influence on the result.
    texels[i] = TenBit(uint32_t(i % 1024), uint32_t(i / 7 % 1024), uint32_t(i * 13 % 1024), uint32_t(i % 4));
  }
  texels[0] = TenBit(1023, 1023, 1023);
  texels[1] = TenBit(512, 512, 512, 3);
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGB10A2Unorm, kWidth, kHeight, texels);
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), kWidth, kHeight, false));
  // The slot still holds ten bits per channel, so the narrowing to eight is done by the capture
  // and not by the refresh.
  ASSERT_EQ(presenter_->guest_output_texture(uint32_t(presenter_->last_refreshed_mailbox()))->pixelFormat(),
            MTL::PixelFormatRGB10A2Unorm);

  RawImage image;
  ASSERT_TRUE(presenter_->CaptureGuestOutput(image));
  EXPECT_EQ(image.width, kWidth);
  EXPECT_EQ(image.height, kHeight);
  // Four bytes per pixel without row padding: 1280 * 4 = 5120, and 5120 * 720 = 3,686,400 bytes.
  EXPECT_EQ(image.stride, 5120u);
  ASSERT_EQ(image.data.size(), 3'686'400u);
  EXPECT_EQ(std::vector<uint8_t>(image.data.begin(), image.data.begin() + 8),
            (std::vector<uint8_t>{255, 255, 255, 255, 128, 128, 128, 255}));
  // Scales 0..1023 to 0..255, rounded to the nearest value by adding 511 before the division. 512
  // gives (130560 + 511) / 1023 = 128, where cutting off would give 127; 1 gives 766 / 1023 = 0.
  auto eight = [](uint32_t ten) { return uint8_t((ten * 255 + 511) / 1023); };
  for (size_t i = 0; i < texels.size(); ++i) {
    const Rgb10A2Word word{texels[i]};
    const uint8_t* pixel = image.data.data() + i * 4;
    // ASSERT rather than EXPECT, so that a wrong conversion stops at its first texel instead of
    // reporting up to 921,600 of them.
    ASSERT_EQ(pixel[0], eight(word.red())) << i;
    ASSERT_EQ(pixel[1], eight(word.green())) << i;
    ASSERT_EQ(pixel[2], eight(word.blue())) << i;
    ASSERT_EQ(pixel[3], 255) << i;
  }
  EXPECT_TRUE(Logged("Metal CaptureGuestOutput: Reading real texture data 1280x720 from mailbox index"));
  EXPECT_TRUE(Logged("Metal CaptureGuestOutput: Successfully read real texture data from Metal (forced alpha=255)"));
}

TEST_F(CaptureTest, AnEightBitGuestOutputKeepsItsColoursAndBecomesOpaque) {
  // Has to be set before the refresh. Where this variable is left alone, as in
  // TheCopyProbesItsSourceAndItsDestination, an RGBA8 front buffer ends up in a slot of format 90,
  // which is RGB10A2.
  cvars::metal_presenter_force_10bpc.set(false);
  // The words are little-endian, so red is the lowest byte: 0x00302010 is stored as 10 20 30 00.
  // The alphas range from 0 to 0xFF, and all must come back as 255.
  const std::vector<uint32_t> texels = {0x00302010, 0x80C0B0A0, 0x7F000000, 0xFFFFFFFF, 0x01020304, 0x00000000};
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 3, 2, texels);
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 3, 2));
  RawImage image;
  image.Resize(10, 10);  // a larger picture before: replaced
  ASSERT_TRUE(presenter_->CaptureGuestOutput(image));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  EXPECT_EQ(image.stride, 12u);
  EXPECT_EQ(image.data, (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 0xA0, 0xB0, 0xC0, 255, 0, 0, 0, 255,  //
                                              255,  255,  255,  255, 4,    3,    2,    255, 0, 0, 0, 255}));
}

// Calls the conversion directly, without a GPU; it rewrites the pixels in place and keeps the
// stride. BGRA swaps bytes 0 and 2, and the sRGB formats give the same bytes as their plain ones,
// so no gamma is applied. For RGB10A2 the bytes 01 0C C0 FF form the word 0xFFC00C01: red 1, green
// 3, blue 1020, which become 0, 1 and 254.
TEST_F(CaptureTest, EachFormatConvertsToRedGreenBlueAndOpaqueAlpha) {
  const struct {
    const char* name;
    MTL::PixelFormat format;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> captured;
  } cases[] = {
      {"BGRA8", MTL::PixelFormatBGRA8Unorm, {10, 20, 30, 0, 1, 2, 3, 4}, {30, 20, 10, 255, 3, 2, 1, 255}},
      {"BGRA8 sRGB", MTL::PixelFormatBGRA8Unorm_sRGB, {10, 20, 30, 0, 1, 2, 3, 4}, {30, 20, 10, 255, 3, 2, 1, 255}},
      {"RGBA8", MTL::PixelFormatRGBA8Unorm, {10, 20, 30, 0, 1, 2, 3, 4}, {10, 20, 30, 255, 1, 2, 3, 255}},
      {"RGBA8 sRGB", MTL::PixelFormatRGBA8Unorm_sRGB, {10, 20, 30, 0, 1, 2, 3, 4}, {10, 20, 30, 255, 1, 2, 3, 255}},
      // 1023, 512 and 0; then 1, 3 and 1020, whose alpha bits are dropped.
      {"RGB10A2",
       MTL::PixelFormatRGB10A2Unorm,
       {0xFF, 0x03, 0x08, 0x00, 0x01, 0x0C, 0xC0, 0xFF},
       {255, 128, 0, 255, 0, 1, 254, 255}},
  };
  for (const auto& c : cases) {
    RawImage image;
    image.width = 2;
    image.height = 1;
    image.stride = 8;
    image.data = c.stored;
    ConvertCapturedPixels(c.format, image);
    EXPECT_EQ(image.data, c.captured) << c.name;
    EXPECT_EQ(image.stride, 8u) << c.name;
  }
}

TEST_F(CaptureTest, FailuresAreLoggedAndLeaveTheSizedImage) {
  // Grey rather than black, so that the zero bytes expected below prove that no pixel was copied
  // into the image.
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 4, 2, std::vector<uint32_t>(8, 0xFF808080));
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 4, 2));
  const struct {
    Allocation refused;
    const char* message;
  } cases[] = {
      {Allocation::kBuffer, "Metal CaptureGuestOutput: Failed to create readback buffer"},
      {Allocation::kCommandBuffer, "Metal CaptureGuestOutput: Failed to create command buffer for texture readback"},
      {Allocation::kBlitCommandEncoder, "Metal CaptureGuestOutput: Failed to create blit encoder for texture readback"},
  };
  for (const auto& c : cases) {
    // Refuses only the kind of object this case names, so the capture gets past the other
    // allocations and fails at exactly this one. The lambda refers to c and is therefore cleared
    // within the same round.
    orvix::metal::SetAllocationFilter([&](const AllocationRequest& request) { return request.kind == c.refused; });
    RawImage image;
    EXPECT_FALSE(presenter_->CaptureGuestOutput(image)) << c.message;
    orvix::metal::SetAllocationFilter(nullptr);
    EXPECT_TRUE(Logged(c.message));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.stride, 16u);
    // The image has been sized for 4x2 pixels of four bytes, 32 in all, before the failure, and
    // its content is zero.
    EXPECT_EQ(image.data, std::vector<uint8_t>(32, 0));
  }

  // A shut-down presenter has no textures, while the mailbox still names the slot.
  const uint32_t slot = uint32_t(presenter_->last_refreshed_mailbox());
  presenter_->Shutdown();
  RawImage image;
  EXPECT_FALSE(presenter_->CaptureGuestOutput(image));
  EXPECT_TRUE(
      Logged("Metal CaptureGuestOutput: Guest output texture is null at mailbox index " + std::to_string(slot)));
}

// Sets QDXN_METAL_BLACK_PROBE for one test. No paint may run meanwhile: the paint's probe reads the
// variable once per process.
class ScopedProbeVariable {
 public:
  ScopedProbeVariable() { setenv("QDXN_METAL_BLACK_PROBE", "", 1); }
  // Runs even when an ASSERT leaves the test early, so later tests that count on an unset variable
  // do not inherit it.
  ~ScopedProbeVariable() { unsetenv("QDXN_METAL_BLACK_PROBE"); }
};

class OutputProbeTest : public CaptureTest {
 protected:
  // Runs the probe on its own command buffer and returns what that buffer encoded.
  orvix::metal::CommandBufferRecord Probe(MTL::Texture* texture, uint64_t event_value, const char* stage) {
    // Has to exist before the command buffer is made and encoded, so that its calls are recorded.
    CommandRecorder recorder;
    MTL::CommandBuffer* command_buffer = queue()->commandBuffer();
    ProbeOutputTexture(command_buffer, texture, event_value, stage);
    command_buffer->commit();
    // The probe's log lines carry status=4, Metal's value for a completed buffer, so callers can
    // look for them only after this wait.
    command_buffer->waitUntilCompleted();
    std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
    EXPECT_EQ(records.size(), 1u);
    // The EXPECT above does not return, so a missing record yields an empty one here instead of an
    // access past the end.
    return records.empty() ? orvix::metal::CommandBufferRecord{} : records[0];
  }
  // A texture of one texel value.
  Ref<MTL::Texture> Filled(MTL::PixelFormat format, uint32_t width, uint32_t height, uint32_t texel) {
    return TextureWith(format, width, height, std::vector<uint32_t>(size_t{width} * height, texel));
  }
};

TEST_F(OutputProbeTest, WithoutTheVariableNothingIsProbed) {
  // RG16Uint is included because its report as an unsupported format must stay silent as well.
  for (MTL::PixelFormat format : {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGB10A2Unorm, MTL::PixelFormatRG16Uint}) {
    Ref<MTL::Texture> texture = Filled(format, 8, 8, 0);
    EXPECT_TRUE(Probe(texture.get(), 1, "before_gamma").Encoders().empty());
  }
  EXPECT_FALSE(Logged("MetalOriginProbe"));
}

TEST_F(OutputProbeTest, NinePointsAtTheQuartersOfEachAxis) {
  ScopedProbeVariable probe;
  Ref<MTL::Texture> texture = Filled(MTL::PixelFormatRGBA8Unorm, 1280, 720, 0xFF000000);
  const orvix::metal::CommandBufferRecord record = Probe(texture.get(), 7, "before_gamma");
  ASSERT_EQ(record.Encoders().size(), 1u);
  const auto copies = record.Encoders()[0]->CallsOf<call::CopyTextureToBuffer>();
  ASSERT_EQ(copies.size(), 9u);
  // The points match (size - 1) * n / 4 rounded down, for n from 1 to 3: 1279 / 4 gives 319, 1279
  // * 2 / 4 gives 639, and 719 * 3 / 4 gives 539.
  const uint32_t xs[] = {319, 639, 959};
  const uint32_t ys[] = {179, 359, 539};
  // Points go row by row: k = 5 is column 2 of row 1, at (959, 359).
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(copies[k]->source_origin.x, xs[k % 3]) << k;
    EXPECT_EQ(copies[k]->source_origin.y, ys[k / 3]) << k;
    EXPECT_EQ(copies[k]->source_size.width, 1u);
    EXPECT_EQ(copies[k]->source_size.height, 1u);
    EXPECT_EQ(copies[k]->source_slice, 0u);
    EXPECT_EQ(copies[k]->source_level, 0u);
    // Each point copies a single texel but has 256 bytes to itself, so nine points need 2304
    // bytes. Shared storage lets the CPU read them.
    EXPECT_EQ(copies[k]->destination_offset, 256 * k);
    EXPECT_EQ(copies[k]->bytes_per_row, 256u);
    EXPECT_EQ(copies[k]->bytes_per_image, 256u);
    EXPECT_EQ(copies[k]->destination->length(), 2304u);
    EXPECT_EQ(copies[k]->destination->storageMode(), MTL::StorageModeShared);
  }
}

// A frame counts as black when no colour channel at any probed point exceeds 2 in eight bits or 11
// in ten bits; peak is the largest value found. Black frames are logged at each submission, others
// only when the number divides by 120, as 240 does and 8 and 11 do not. The format in the line is
// the raw MTLPixelFormat value.
TEST_F(OutputProbeTest, BlackFramesAreLoggedOthersEvery120thSubmission) {
  ScopedProbeVariable probe;
  const struct {
    const char* name;
    MTL::PixelFormat format;
    uint32_t background;
    uint32_t centre;  // the texel at the middle probe point
    uint64_t event_value;
    const char* logged;  // null: nothing
  } cases[] = {
      {"dark 8-bit", MTL::PixelFormatRGBA8Unorm, 0xFF020000, 0xFF020000, 7,
       "MetalOriginProbe submission=7 stage=after_gamma black=true peak=2 format=70 status=4"},
      {"one channel at 3", MTL::PixelFormatRGBA8Unorm, 0xFF020000, 0xFF000300, 8, nullptr},
      {"every 120th", MTL::PixelFormatBGRA8Unorm, 0xFF020000, 0xFF000300, 240,
       "MetalOriginProbe submission=240 stage=after_gamma black=false peak=3 format=80 status=4"},
      {"alpha is not judged", MTL::PixelFormatRGBA8Unorm_sRGB, 0xFF000000, 0xFF000000, 9,
       "MetalOriginProbe submission=9 stage=after_gamma black=true peak=0 format=71 status=4"},
      {"dark 10-bit", MTL::PixelFormatRGB10A2Unorm, TenBit(11, 0, 11, 3), TenBit(0, 11, 0), 10,
       "MetalOriginProbe submission=10 stage=after_gamma black=true peak=11 format=90 status=4"},
      {"10-bit at 12", MTL::PixelFormatRGB10A2Unorm, TenBit(11, 0, 0), TenBit(0, 0, 12), 11, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> texels(size_t{64} * 32, c.background);
    // Row 15, column 31 of the 64x32 texture, index 991, is the fifth probe point. The other eight
    // read the background, so one brighter point is enough to make a frame not black.
    texels[size_t{31 / 2} * 64 + 63 / 2] = c.centre;
    Ref<MTL::Texture> texture = TextureWith(c.format, 64, 32, texels);
    // The log grows over all cases, so only the difference made by this probe is checked.
    const size_t before = CountLogged("MetalOriginProbe");
    Probe(texture.get(), c.event_value, "after_gamma");
    EXPECT_EQ(CountLogged("MetalOriginProbe"), before + (c.logged ? 1 : 0)) << c.name;
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.name;
    }
  }
}

// An unsupported format encodes nothing. Submission 3 still reports it and submission 4 no longer
// does, so the total stays at one.
TEST_F(OutputProbeTest, OtherFormatsAreReportedForTheFirstSubmissionsOnly) {
  ScopedProbeVariable probe;
  Ref<MTL::Texture> texture = Filled(MTL::PixelFormatRG16Uint, 8, 8, 0);
  EXPECT_TRUE(Probe(texture.get(), 3, "before_gamma").Encoders().empty());
  EXPECT_EQ(CountLogged("MetalOriginProbe stage=before_gamma unsupported_format=63"), 1u);
  EXPECT_TRUE(Probe(texture.get(), 4, "before_gamma").Encoders().empty());
  EXPECT_EQ(CountLogged("MetalOriginProbe"), 1u);
  // Past 5,000,000 submissions the probe is off.
  Ref<MTL::Texture> black = Filled(MTL::PixelFormatRGBA8Unorm, 8, 8, 0);
  // The bound is inclusive: 5,000,000 is still probed and 5,000,001 is not.
  EXPECT_FALSE(Probe(black.get(), 5'000'000, "before_gamma").Encoders().empty());
  EXPECT_TRUE(Probe(black.get(), 5'000'001, "before_gamma").Encoders().empty());
}

TEST_F(OutputProbeTest, TheCopyProbesItsSourceAndItsDestination) {
  ScopedProbeVariable probe;
  Ref<MTL::Texture> front = Filled(MTL::PixelFormatRGBA8Unorm, 16, 8, 0xFF000000);
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 16, 8));
  FinishQueue();
  // Read after the single refresh, this is the number that both of its probes logged. The source
  // is seen in its own format, 70, and the destination in the slot's, 90.
  const uint64_t value = presenter_->event_value_counter();
  const std::string submission = "MetalOriginProbe submission=" + std::to_string(value);
  EXPECT_TRUE(Logged(submission + " stage=before_gamma black=true peak=0 format=70 status=4"));
  EXPECT_TRUE(Logged(submission + " stage=after_gamma black=true peak=0 format=90 status=4"));
}

}  // namespace
}  // namespace orvix::ui::metal::test
