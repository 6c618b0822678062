// A render target cleared through the console graphics library and resolved into a texture, on the
// Metal plug-in: the texture's texels are the clear colour.
#include <gtest/gtest.h>

#include <vector>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {
namespace {

constexpr uint32_t kArgbSurface = 0x28280186;  // 8_8_8_8
constexpr uint32_t kTiledArgb = 0x18280186;
constexpr uint32_t kSize = 64;
constexpr uint32_t kClearColour = 0xFF2040C0;

TEST(ConsoleLibraryClearTest, AClearedTargetResolvesToItsClearColour) {
  const bool saved_async = graphics::cvars::async_shader_compilation.get();
  graphics::cvars::async_shader_compilation.set(false);
  frame::PluginGpu gpu;
  ASSERT_TRUE(gpu.CreateGuest());
  const system::GpuPluginDescriptor descriptor{sizeof(system::GpuPluginDescriptor), 0, "metal"};
  auto* graphics = dynamic_cast<GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor));
  ASSERT_NE(graphics, nullptr);
  ASSERT_TRUE(gpu.Start(std::unique_ptr<GraphicsSystem>(graphics)));
  // The GPU's write pointer must be 0 when the library's ring takes over.
  pm4::Pm4Writer to_end;
  to_end.Type3(xenos::PM4_NOP, std::vector<uint32_t>(frame::kRingWords - 1));
  ASSERT_TRUE(gpu.Play(to_end));

  memory::Memory& memory = gpu.memory();
  console::GpuUseGraphicsSystem(&gpu.graphics());
  const uint32_t scratch = console::GuestPhysicalAlloc(0x1000, 0xFFFFFFFF, 0, 0);
  ASSERT_EQ(console::GpuCreateDevice(0, 1, 0, 1, 0, scratch), console::kGpuOk);
  const uint32_t device = load_be<uint32_t>(memory.TranslateVirtual(scratch));
  auto& p = *memory.At<console::CommandRingParameters>(scratch + 0x100);
  p.primary_size = 0x10000;
  p.primary = console::GuestPhysicalAlloc(0x10000, 0xFFFFFFFF, 0, 0x404);
  p.secondary_size = 0x10000;
  p.secondary = console::GuestPhysicalAlloc(0x10000, 0xFFFFFFFF, 0, 0x20000404);
  ASSERT_EQ(console::GpuConfigureCommandRing(device, scratch + 0x100), console::kGpuOk);

  *memory.At<console::GpuSurfaceParameters>(scratch + 0x200) = {0, 0, 0};
  const uint32_t surface = console::GpuCreateSurface(kSize, kSize, kArgbSurface, 0, scratch + 0x200);
  ASSERT_NE(surface, 0u);
  ASSERT_EQ(console::GpuSetRenderTargetEntry(device, 0, surface), console::kGpuOk);
  const uint32_t texture = console::GpuCreateTexture(kSize, kSize, 1, 1, 0, kTiledArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  ASSERT_EQ(console::GpuClear(device, 0, 0, console::kGpuClearTarget, kClearColour, 1.0f, 0, 0), console::kGpuOk);
  ASSERT_EQ(console::GpuResolve(device, 0, 0, texture, 0, 0, 0, 0, 1.0f), console::kGpuOk);
  // A lock waits until the GPU has read the ring; then the command thread's work completes.
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x10, 0, 0, 0);
  ASSERT_NE(console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);
  console::GpuVertexBufferUnlock(buffer);
  ASSERT_TRUE(gpu.WaitForGpuIdle());

  const uint32_t base = memory.At<console::GpuTexture>(texture)->resource.base_address;
  // The texture's format swaps 8 in 32: its fetch reads each word byte-swapped.
  uint32_t matching = 0;
  for (uint32_t i = 0; i < kSize * kSize; ++i) {
    if (byte_swap(load_be<uint32_t>(memory.TranslateVirtual(base + 4 * i))) == kClearColour) ++matching;
  }
  EXPECT_EQ(matching, kSize * kSize) << std::hex << load_be<uint32_t>(memory.TranslateVirtual(base));

  console::GpuSetRenderTargetEntry(device, 0, 0);
  console::GpuResourceDecRef(surface);
  console::GpuResourceDecRef(buffer);
  console::GpuResourceDecRef(texture);
  console::GpuUseGraphicsSystem(nullptr);
  gpu.Stop();
  graphics::cvars::async_shader_compilation.set(saved_async);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
