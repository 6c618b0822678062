// The swap's one pass: gamma (or none, for a ramp that changes nothing) and the window's paint from
// the same front-buffer texels, into the slot and a drawable of the layer; the paint presents that
// drawable. The device's pass against the C++ kernels, and when the paint paints for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "orvix/ui/metal/presenter_shaders.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"
#include "tests/support/spirv_validation.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderKind;
using orvix::metal::EncoderRecord;
namespace call = orvix::metal::call;

// A curve that changes most levels, each channel its own, and a PWL ramp of distinct segments.
GammaRamps TableRamps() {
  GammaRamps ramps = GammaRamps::Identity();
  for (uint32_t i = 0; i < 256; ++i) ramps.table[i] = GammaRamps::TableEntry(1023 - i * 4, i * i / 64, (i * 3) % 1024);
  return ramps;
}
GammaRamps PwlRamps() {
  GammaRamps ramps = GammaRamps::Identity();
  for (uint32_t s = 0; s < 128; ++s) {
    for (uint32_t c = 0; c < 3; ++c) ramps.pwl[s * 3 + c] = GammaRamps::PwlEntry(s * 300 + c * 700, 200 + c * 100);
  }
  return ramps;
}

// The 32-bit texels of a texture in any storage, as the host (after the device) holds them.
std::vector<uint32_t> Words(const MTL::Texture* texture) {
  const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
  std::vector<uint32_t> words(size_t{image.width} * image.height);
  for (uint32_t y = 0; y < image.height; ++y) std::memcpy(&words[size_t{y} * image.width], image.Texel(0, y), image.width * 4);
  return words;
}

class SwapPaintTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    cvars::metal_presenter_debug_markers.set(true);
  }
  void TearDown() override {
    orvix::metal::SetDeviceKernelsOnCpu(false);
    PresenterTest::TearDown();
  }

  struct Case {
    const char* name;
    GammaRamps ramps;
    bool pwl;
    MTL::PixelFormat source;
    bool ten_bit_slot;
    bool swap_owed;  // views refused: the pass makes the exchange
    bool is_8bpc;    // else the paint dithers
    uint32_t width, height;              // the front buffer
    uint32_t window_width, window_height;
    bool exact;  // every byte the C++ kernels'; else within a step
  };
  // One swap and one paint, the kernels on the device or not: the slot's words, the presented
  // drawable's, and what the swap encoded.
  struct Shown {
    std::vector<uint32_t> slot;
    std::vector<uint32_t> picture;
    std::vector<std::string> encoders;
    bool ramp_bound = false;
    uint64_t swap_painted = 0;
    uint64_t repainted = 0;
  };
  Shown Show(const Case& c, const std::vector<uint32_t>& texels, bool device) {
    cvars::metal_presenter_force_10bpc.set(c.ten_bit_slot);
    auto presenter = NewPresenter();
    TestViewSurface view(c.window_width, c.window_height);
    presenter->SetSurfaceFromUIThread(&view, c.window_width, c.window_height);
    EXPECT_TRUE(c.ramps.UploadTo(*presenter));
    Ref<MTL::Texture> front = TextureWith(c.source, c.width, c.height, texels);
    if (c.swap_owed) {
      orvix::metal::SetAllocationFilter(
          [](const AllocationRequest& request) { return request.kind == Allocation::kTextureView; });
    }
    orvix::metal::SetDeviceKernelsOnCpu(device);
    Shown shown;
    {
      CommandRecorder recorder;
      EXPECT_TRUE(RefreshFrom(*presenter, front.get(), c.width, c.height, c.is_8bpc, c.pwl, 0, 0, c.swap_owed));
      FinishQueue();
      for (const CommandBufferRecord& record : recorder.Take()) {
        if (record.label != "VantriGuestOutputCopy") continue;
        for (const EncoderRecord* encoder : record.Encoders()) {
          shown.encoders.push_back(encoder->label);
          for (const call::SetTexture* set : encoder->CallsOf<call::SetTexture>()) {
            shown.ramp_bound |= set->index == 0 && set->texture;
          }
        }
      }
    }
    orvix::metal::SetAllocationFilter(nullptr);
    orvix::metal::SetDrawableSink(presenter->metal_layer(),
                                  [&](MTL::Texture* texture) { shown.picture = Words(texture); });
    EXPECT_TRUE(presenter->PaintFromUIThread());
    FinishQueue();
    orvix::metal::SetDeviceKernelsOnCpu(false);
    orvix::metal::SetDrawableSink(presenter->metal_layer(), nullptr);
    shown.slot = Words(presenter->guest_output_texture(uint32_t(presenter->last_refreshed_mailbox())));
    shown.swap_painted = presenter->swap_painted_presents();
    shown.repainted = presenter->repainted_presents();
    presenter->SetSurfaceFromUIThread(nullptr, 0, 0);
    return shown;
  }
};

// Channel by channel, the largest difference between two pictures of BGRA8 words.
uint32_t LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  uint32_t largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    for (uint32_t shift = 0; shift < 32; shift += 8) {
      largest = std::max<uint32_t>(largest, uint32_t(std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF))));
    }
  }
  return largest;
}

TEST_F(SwapPaintTest, TheDevicesPassShowsTheCKernelsPictureOverRampsDepthsAndSwaps) {
  if (!orvix::metal::GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  const GammaRamps identity = GammaRamps::Identity(), table = TableRamps(), pwl = PwlRamps();
  const Case cases[] = {
      {"identity, unscaled", identity, false, MTL::PixelFormatRGBA8Unorm, false, false, true, 40, 26, 40, 26, true},
      {"identity, 10-bit slot, scaled", identity, false, MTL::PixelFormatRGBA8Unorm, true, false, true, 40, 26, 97, 61,
       false},
      {"table, unscaled", table, false, MTL::PixelFormatRGBA8Unorm, false, false, true, 40, 26, 40, 26, true},
      {"table, BGRA source, 10-bit slot", table, false, MTL::PixelFormatBGRA8Unorm, true, false, true, 40, 26, 40, 26,
       true},
      {"table, exchange owed", table, false, MTL::PixelFormatRGBA8Unorm, false, true, true, 40, 26, 40, 26, true},
      {"table, letterboxed and scaled up", table, false, MTL::PixelFormatRGBA8Unorm, false, false, true, 40, 26, 97,
       61, false},
      {"PWL, 10-bit source and slot", pwl, true, MTL::PixelFormatRGB10A2Unorm, true, false, true, 40, 26, 40, 26,
       true},
      {"PWL, exchange owed, 8-bit slot", pwl, true, MTL::PixelFormatRGB10A2Unorm, false, true, true, 40, 26, 40, 26,
       true},
      {"PWL, dithered", pwl, true, MTL::PixelFormatRGB10A2Unorm, true, false, false, 40, 26, 40, 26, false},
      {"PWL, scaled down and dithered", pwl, true, MTL::PixelFormatRGB10A2Unorm, true, false, false, 40, 26, 23, 30,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(uint32_t(c.width * 131 + c.window_width));
    std::vector<uint32_t> texels(size_t{c.width} * c.height);
    for (uint32_t& texel : texels) texel = uint32_t(random()) | 0xC0000000u;
    const Shown host = Show(c, texels, false);
    const uint64_t before = orvix::metal::GuestDrawCountsOf(device()).kernels_run;
    const Shown on_device = Show(c, texels, true);
    EXPECT_EQ(orvix::metal::GuestDrawCountsOf(device()).kernels_run - before, 1u) << "the swap's one pass";
    // One pass at the swap, and the paint presents its drawable.
    EXPECT_EQ(on_device.encoders, std::vector<std::string>{"GammaAndPaint"});
    EXPECT_EQ(host.encoders, on_device.encoders);
    EXPECT_EQ(on_device.swap_painted, 1u);
    EXPECT_EQ(on_device.repainted, 0u);
    EXPECT_EQ(on_device.slot, host.slot);
    ASSERT_EQ(on_device.picture.size(), size_t{c.window_width} * c.window_height);
    ASSERT_EQ(host.picture.size(), on_device.picture.size());
    EXPECT_LE(LargestDifference(on_device.picture, host.picture), c.exact ? 0u : 1u);
  }
}

TEST_F(SwapPaintTest, AnIdentityRampRunsNoGammaWork) {
  const Case c{"identity", GammaRamps::Identity(), false, MTL::PixelFormatRGBA8Unorm, false, false, true, 12, 6, 12, 6,
               true};
  std::vector<uint32_t> texels(size_t{c.width} * c.height);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | i * 0x030507u;
  const Shown identity = Show(c, texels, false);
  EXPECT_EQ(identity.encoders, std::vector<std::string>{"GammaAndPaint"});
  EXPECT_FALSE(identity.ramp_bound) << "no ramp, no levels";
  // The slot and the window are the front buffer's bytes; the drawable holds them blue first.
  EXPECT_EQ(identity.slot, texels);
  ASSERT_EQ(identity.picture.size(), texels.size());
  for (size_t i = 0; i < texels.size(); ++i) {
    const uint32_t t = texels[i];
    EXPECT_EQ(identity.picture[i], (t & 0xFF00FF00u) | (t & 0xFF) << 16 | (t >> 16 & 0xFF)) << i;
  }
  Case ramped = c;
  ramped.ramps = TableRamps();
  EXPECT_TRUE(Show(ramped, texels, false).ramp_bound);
}

TEST_F(SwapPaintTest, APaintThatCannotShowTheSwapsDrawablePaintsForItself) {
  const std::vector<uint32_t> texels(8 * 4, 0xFF336699u);
  auto presenter = NewPresenter();
  ASSERT_TRUE(TableRamps().UploadTo(*presenter));
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 8, 4, texels);
  // Without a surface at the swap there is no drawable to paint.
  ASSERT_TRUE(RefreshFrom(*presenter, front.get(), 8, 4));
  TestViewSurface view(8, 4);
  presenter->SetSurfaceFromUIThread(&view, 8, 4);
  ASSERT_TRUE(presenter->PaintFromUIThread());
  EXPECT_EQ(presenter->swap_painted_presents(), 0u);
  EXPECT_EQ(presenter->repainted_presents(), 1u);
  // The next frame's swap paints; a second paint of that frame paints for itself.
  ASSERT_TRUE(RefreshFrom(*presenter, front.get(), 8, 4));
  ASSERT_TRUE(presenter->PaintFromUIThread());
  ASSERT_TRUE(presenter->PaintFromUIThread());
  EXPECT_EQ(presenter->swap_painted_presents(), 1u);
  EXPECT_EQ(presenter->repainted_presents(), 2u);
  // A window resized after the swap: that frame's drawable has the old size.
  ASSERT_TRUE(RefreshFrom(*presenter, front.get(), 8, 4));
  TestViewSurface larger(16, 8);
  presenter->SetSurfaceFromUIThread(&larger, 16, 8);
  ASSERT_TRUE(presenter->PaintFromUIThread());
  EXPECT_EQ(presenter->swap_painted_presents(), 1u);
  EXPECT_EQ(presenter->repainted_presents(), 3u);
  FinishQueue();
  const RawImage picture = larger.last_image();
  ASSERT_EQ(picture.width, 16u);
  EXPECT_EQ(PixelOf(picture, 15, 7), PixelOf(picture, 0, 0)) << "the frame scaled over the whole window";
  presenter->SetSurfaceFromUIThread(nullptr, 0, 0);
}

TEST_F(SwapPaintTest, TheModulesAreValidSpirvAndTheSlotLevelsAreWhatTheSlotHolds) {
  for (PresentGamma gamma : {PresentGamma::kNone, PresentGamma::kTable, PresentGamma::kPwl}) {
    const std::vector<uint32_t>& words = PresentGuestOutputSpirv(gamma).words;
    ASSERT_FALSE(words.empty());
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    EXPECT_TRUE(orvix::test::IsValidSpirv(bytes)) << int(gamma);
  }
  const std::vector<uint32_t> levels = GammaOutputLevels(TableRamps().table, false);
  for (MTL::PixelFormat slot : {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGB10A2Unorm}) {
    const std::vector<uint32_t> held = GammaSlotLevels(levels, slot);
    ASSERT_EQ(held.size(), levels.size());
    const float steps = slot == MTL::PixelFormatRGBA8Unorm ? 255.0f : 1023.0f;
    for (size_t i = 0; i < held.size(); ++i) {
      const float value = std::bit_cast<float>(held[i]);
      EXPECT_EQ(value, std::nearbyint(value * steps) / steps) << i;
      EXPECT_LE(std::abs(value - std::bit_cast<float>(levels[i])), 0.5f / steps + 1e-6f) << i;
    }
  }
}

}  // namespace
}  // namespace orvix::ui::metal::test
