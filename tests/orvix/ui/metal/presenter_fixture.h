// A provider on the graphics stand-in's device, a presenter whose protected operations tests can
// call, a window view that keeps what it is shown, textures with known pictures, and ramps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Metal/Metal.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/log.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "orvix/ui/metal/metal_provider.h"
#include "tests/support/log_capture.h"

namespace orvix::ui::metal::test {

// Shared scaffolding for the presenter tests: a provider built for each test, a presenter with its
// protected operations opened, a recording view, and makers of textures and gamma ramps. A typical
// test takes a presenter from NewPresenter, uploads ramps, fills a front buffer with TextureWith
// and sends it through RefreshFrom, then reads words or pixels back. Device traits, the allocation
// filter, two cvars and the logger level outlive a single test, so SetUp and TearDown put them
// into a known state. Committed GPU work may still be running, so FinishQueue belongs before a
// read of its results.
template <class T>
using Ref = orvix::metal::Ref<T>;

// The presenter with its window-side and GPU-side hooks callable directly.
class PresenterUnderTest : public MetalPresenter {
 public:
  using MetalPresenter::ConnectOrReconnectPaintingToSurfaceFromUIThread;
  using MetalPresenter::DisconnectPaintingFromSurfaceFromUIThreadImpl;
  using MetalPresenter::MetalPresenter;
  using MetalPresenter::PaintAndPresentImpl;
  using MetalPresenter::RefreshGuestOutputImpl;
};

// A window's view: keeps the pictures its layer shows.
class TestViewSurface final : public MacNSViewSurface {
 public:
  TestViewSurface(uint32_t width, uint32_t height) : width_(width), height_(height) {}

  void ShowImage(const RawImage& image) override {
    // The picture and its count change under one lock, but last_image and shown lock separately,
    // so a frame may arrive between two such calls.
    std::lock_guard lock(mutex_);
    last_ = image;
    ++shown_;
  }
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }

  RawImage last_image() const {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  uint32_t width_;
  uint32_t height_;
  mutable std::mutex mutex_;
  RawImage last_;
  // Counts calls to ShowImage, so the same picture shown twice counts as two.
  int shown_ = 0;
};

struct Rgba8 {
  uint8_t r, g, b, a;
  bool operator==(const Rgba8&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba8& c) {
  // The casts make channels print as numbers; a uint8_t would stream as a character.
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// A pixel of a window's picture, in either byte order.
inline Rgba8 PixelOf(const RawImage& picture, uint32_t x, uint32_t y) {
  // Four bytes per pixel, so x = 3 starts at byte 12 of the row. Neither x nor y is checked
  // against the picture's size.
  const uint8_t* p = picture.Row(y) + size_t(x) * 4;
  if (picture.order == RawImage::Order::kBgra) return {p[2], p[1], p[0], p[3]};
  return {p[0], p[1], p[2], p[3]};
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    provider_ = MetalProvider::Create();
    // A failure here skips the test body, yet TearDown still runs and then uses the initial value
    // of saved_level_.
    ASSERT_TRUE(provider_);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      // Debug messages must pass the logger's own level before a test can look for them in the
      // captured log.
      logger->set_level(spdlog::level::debug);
    }
  }
  void TearDown() override {
    // Clears any failure a test injected, so that allocations in the next test succeed again.
    orvix::metal::SetAllocationFilter(nullptr);
    cvars::metal_presenter_force_10bpc.set(true);
    cvars::metal_presenter_debug_markers.set(false);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    // Autoreleased objects go while provider_ still holds the device; provider_ itself is
    // destroyed later, with the fixture.
    pool_->release();
  }

  MTL::Device* device() const { return provider_->device(); }
  MTL::CommandQueue* queue() const { return provider_->command_queue(); }

  std::unique_ptr<PresenterUnderTest> NewPresenter() {
    auto presenter = std::make_unique<PresenterUnderTest>(provider_.get(), [](bool, bool) {});
    // A failed Initialize marks the test as failed but still hands the presenter back. It holds a
    // plain pointer to the provider, so it must not outlive the fixture.
    EXPECT_TRUE(presenter->Initialize());
    return presenter;
  }

  // Returns once everything committed to the provider's queue so far has completed.
  void FinishQueue() {
    // A queue runs its command buffers in commit order, so waiting for this empty one also waits
    // for those committed before it.
    MTL::CommandBuffer* command_buffer = queue()->commandBuffer();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  Ref<MTL::Texture> NewTexture(MTL::PixelFormat format, uint32_t width, uint32_t height,
                               MTL::TextureType type = MTL::TextureType2D, uint32_t slices = 1) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    descriptor->setTextureType(type);
    descriptor->setArrayLength(slices);
    // Shared storage lets the CPU fill the texture directly with replaceRegion.
    descriptor->setStorageMode(MTL::StorageModeShared);
    descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite);
    return Ref<MTL::Texture>::Adopt(device()->newTexture(descriptor));
  }
  // A texture of 32-bit texels given row by row.
  Ref<MTL::Texture> TextureWith(MTL::PixelFormat format, uint32_t width, uint32_t height,
                                const std::vector<uint32_t>& texels, uint32_t slice_count = 1) {
    Ref<MTL::Texture> texture =
        NewTexture(format, width, height, slice_count > 1 ? MTL::TextureType2DArray : MTL::TextureType2D, slice_count);
    for (uint32_t slice = 0; slice < slice_count; ++slice) {
      // The vector must hold width * height * slice_count words, slices back to back. For 8x4
      // texels, slice 1 starts at word 32, with 32 bytes to a row and 128 to a slice.
      texture->replaceRegion(MTL::Region::Make2D(0, 0, width, height), 0, slice,
                             texels.data() + size_t(slice) * width * height, width * 4, width * height * 4);
    }
    return texture;
  }
  static uint32_t TexelWord(const MTL::Texture* texture, uint32_t x, uint32_t y) {
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
    uint32_t word;
    std::memcpy(&word, image.Texel(x, y), 4);
    return word;
  }

  // A refresh of the newest front buffer through CopyTextureToGuestOutput, as the swap does it.
  bool RefreshFrom(MetalPresenter& presenter, MTL::Texture* front_buffer, uint32_t width, uint32_t height,
                   bool is_8bpc = true, bool use_pwl_gamma = false, uint32_t screen_width = 0,
                   uint32_t screen_height = 0, bool swap_red_blue = false) {
    // A screen size of zero means the frame's own size, decided separately for width and height.
    return presenter.RefreshGuestOutput(
        width, height, screen_width ? screen_width : width, screen_height ? screen_height : height,
        [&](Presenter::GuestOutputRefreshContext& context) {
          auto& metal_context = static_cast<MetalGuestOutputRefreshContext&>(context);
          context.is_8bpc_out_ref() = is_8bpc;
          uint64_t event_value = 0;
          const bool copied = presenter.CopyTextureToGuestOutput(front_buffer, metal_context.guest_output_texture(),
                                                                 width, height, swap_red_blue, use_pwl_gamma,
                                                                 &event_value);
          // Zero stands for no event, so the context is given a value only when the copy succeeded
          // and set one.
          if (copied && event_value) metal_context.set_event_value(event_value);
          return copied;
        });
  }

  size_t CountLogged(std::string_view text) const {
    const std::vector<std::string> lines = log_.lines();
    // Counts matching lines, not matches: a line holding the text twice adds one.
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  bool Logged(std::string_view text) const { return CountLogged(text) > 0; }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  std::unique_ptr<MetalProvider> provider_;
  orvix::test::LogCapture log_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

// Gamma ramps as the command processor keeps them.
struct GammaRamps {
  std::vector<uint32_t> table = std::vector<uint32_t>(256);
  // 128 segments of three channels each, with a segment's channels side by side.
  std::vector<uint32_t> pwl = std::vector<uint32_t>(384);

  // Ten bits per channel, unmasked: an argument above 1023 would spill into its neighbour.
  static uint32_t TableEntry(uint32_t red, uint32_t green, uint32_t blue) { return red << 20 | green << 10 | blue; }
  static uint32_t PwlEntry(uint32_t base, uint32_t delta) { return delta << 16 | base; }
  // Entry i holds the 10-bit value nearest to i / 255.
  static GammaRamps Identity() {
    GammaRamps ramps;
    for (uint32_t i = 0; i < 256; ++i) {
      // Adding 127 before the division rounds to nearest: i = 128 gives 131071 / 255 = 514, and i
      // = 255 gives 1023.
      const uint32_t v = (i * 1023 + 127) / 255;
      ramps.table[i] = TableEntry(v, v, v);
    }
    for (uint32_t s = 0; s < 128; ++s) {
      // Each segment ends where the next begins. The last has base 127 * 512 = 65024, which still
      // fits the low 16 bits.
      for (uint32_t c = 0; c < 3; ++c) ramps.pwl[s * 3 + c] = PwlEntry(512 * s, 512);
    }
    return ramps;
  }
  bool UploadTo(MetalPresenter& presenter) const {
    // Sizes are passed in bytes: 1024 for the table and 1536 for the segments.
    return presenter.UpdateGammaRamp(table.data(), table.size() * 4, pwl.data(), pwl.size() * 4);
  }
};

}  // namespace orvix::ui::metal::test
