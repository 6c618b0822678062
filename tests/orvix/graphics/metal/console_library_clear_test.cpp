// A render target cleared through the console graphics library and resolved into a texture, on the
// Metal plug-in: the texture's texels are the clear colour. The clear is a copy that reads no EDRAM:
// a target cleared before anything drew into it has nothing to dump.
#include <gtest/gtest.h>

#include <vector>

#include "orvix/graphics/flags.h"
#include "tests/orvix/graphics/metal/console_library_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

constexpr uint32_t kArgbSurface = 0x28280186;  // 8_8_8_8
constexpr uint32_t kTiledArgb = 0x18280186;
constexpr uint32_t kSize = 64;
constexpr uint32_t kClearColour = 0xFF2040C0;

TEST(ConsoleLibraryClearTest, AClearedTargetResolvesToItsClearColour) {
  const bool saved_async = graphics::cvars::async_shader_compilation.get();
  graphics::cvars::async_shader_compilation.set(false);
  LibraryOnMetal metal;
  ASSERT_TRUE(metal.StartPlugin());
  const uint32_t device = metal.TakeOver(0);
  ASSERT_NE(device, 0u);
  memory::Memory& memory = metal.gpu.memory();
  const uint32_t scratch = metal.scratch;

  *memory.At<console::GpuSurfaceParameters>(scratch + 0x200) = {0, 0, 0};
  const uint32_t surface = console::GpuCreateSurface(kSize, kSize, kArgbSurface, 0, scratch + 0x200);
  ASSERT_NE(surface, 0u);
  ASSERT_EQ(console::GpuSetRenderTargetEntry(device, 0, surface), console::kGpuOk);
  const uint32_t texture = console::GpuCreateTexture(kSize, kSize, 1, 1, 0, kTiledArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  orvix::test::LogCapture log;
  ASSERT_EQ(console::GpuClear(device, 0, 0, console::kGpuClearTarget, kClearColour, 1.0f, 0, 0), console::kGpuOk);
  ASSERT_EQ(console::GpuResolve(device, 0, 0, texture, 0, 0, 0, 0, 1.0f), console::kGpuOk);
  ASSERT_TRUE(metal.WaitForRing());
  EXPECT_EQ(log.Count("DumpRenderTargets: no rectangles"), 0u);

  const uint32_t base = memory.At<console::GpuTexture>(texture)->resource.base_address;
  // The resolve stores the words big-endian, as the texture's fetch (which swaps 8 in 32) reads them.
  uint32_t matching = 0;
  for (uint32_t i = 0; i < kSize * kSize; ++i) {
    if (load_be<uint32_t>(memory.TranslateVirtual(base + 4 * i)) == kClearColour) ++matching;
  }
  EXPECT_EQ(matching, kSize * kSize) << std::hex << load_be<uint32_t>(memory.TranslateVirtual(base));

  console::GpuSetRenderTargetEntry(device, 0, 0);
  console::GpuResourceDecRef(surface);
  console::GpuResourceDecRef(texture);
  metal.Stop();
  graphics::cvars::async_shader_compilation.set(saved_async);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
