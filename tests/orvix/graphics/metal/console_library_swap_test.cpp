// The console graphics library's swap on the Metal plug-in: a texture filled through its lock and
// handed to GpuSwap is what the presenter shows.
#include <gtest/gtest.h>

#include <cstring>

#include "orvix/graphics/flags.h"
#include "orvix/ui/presenter.h"
#include "tests/orvix/graphics/metal/console_library_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

constexpr uint32_t kLinearArgb = 0x18280086;  // 8_8_8_8, linear
// The sides differ, so an image with width and height exchanged fails the size checks.
constexpr uint32_t kWidth = 64, kHeight = 32;
// The four bytes differ from one another, so a wrong channel order shows in every pixel.
constexpr uint32_t kColour = 0xFF2060A0;

TEST(ConsoleLibrarySwapTest, TheSwappedTextureIsWhatThePresenterShows) {
  LibraryOnMetal metal;
  ASSERT_TRUE(metal.StartPlugin());
  // Nothing was played on the plug-in's ring, so the no-op fills the whole of it: one header word
  // and kRingWords - 1 payload words.
  const uint32_t device = metal.TakeOver(0);
  ASSERT_NE(device, 0u);
  memory::Memory& memory = metal.gpu.memory();
  const uint32_t scratch = metal.scratch;

  const uint32_t texture = console::GpuCreateTexture(kWidth, kHeight, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  ASSERT_EQ(console::GpuTextureLockRect(texture, 0, scratch + 0x200, 0, 0), console::kGpuOk);
  const auto& locked = *memory.At<console::GpuLockedRect>(scratch + 0x200);
  // Each row starts at a multiple of the locked pitch, and the texels are stored big-endian, as
  // the guest's memory holds them.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      store_be<uint32_t>(memory.TranslateVirtual(locked.bits + y * locked.pitch + x * 4), kColour);
    }
  }
  ASSERT_EQ(console::GpuTextureUnlockRect(texture, 0), console::kGpuOk);
  ASSERT_EQ(console::GpuSwap(device, texture, 0), console::kGpuOk);
  // The swap is a command in the ring, so the presenter may have the image only after the GPU has
  // read that far.
  ASSERT_TRUE(metal.WaitForRing());

  ui::Presenter* presenter = metal.gpu.graphics().presenter();
  ASSERT_NE(presenter, nullptr);
  ui::RawImage image;
  ASSERT_TRUE(presenter->CaptureGuestOutput(image));
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // The ARGB texel, shown as red, green, blue and alpha.
  const uint8_t expected[4] = {uint8_t(kColour >> 16), uint8_t(kColour >> 8), uint8_t(kColour), uint8_t(kColour >> 24)};
  // For 0xFF2060A0 the expected bytes are 0x20, 0x60, 0xA0 and 0xFF. Mismatches are counted over
  // all 2048 pixels and reported once, instead of a failure for each pixel.
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      if (std::memcmp(image.data.data() + y * image.stride + x * 4, expected, 4) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << kWidth * kHeight << " presented pixels; the first is " << std::hex
                       << uint32_t(image.data[0]) << " " << uint32_t(image.data[1]) << " "
                       << uint32_t(image.data[2]) << " " << uint32_t(image.data[3]);

  console::GpuResourceDecRef(texture);
  metal.Stop();
}

}  // namespace
}  // namespace orvix::graphics::metal::test
