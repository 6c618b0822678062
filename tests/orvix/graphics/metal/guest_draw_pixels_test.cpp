// Guest draws leave pixels: frames played from a ring in guest memory through the plug-in's
// command processor, its translated shaders, render-target cache, resolve and swap, with the
// stand-in running the translated shaders through Vulkan. The front buffer in guest memory is read
// back and compared with what the scene must look like.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/metal/system.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/presenter.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {
namespace {

orvix::metal::GuestDrawCounts DrawCounts() {
  MTL::Device* device = MTL::CreateSystemDefaultDevice();
  const orvix::metal::GuestDrawCounts counts = orvix::metal::GuestDrawCountsOf(device);
  device->release();
  return counts;
}

class GuestDrawPixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_async_ = graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = graphics::cvars::metal_shader_disk_cache.get();
    graphics::cvars::async_shader_compilation.set(false);
    graphics::cvars::metal_shader_disk_cache.set(false);
    if (!DrawCounts().vulkan) GTEST_SKIP() << "no Vulkan device: guest draws are recorded only";
    ASSERT_TRUE(gpu_.CreateGuest());
    const system::GpuPluginDescriptor descriptor{sizeof(system::GpuPluginDescriptor), 0, "metal"};
    auto* graphics = dynamic_cast<GraphicsSystem*>(orvix_gpu_create(orvix_gpu_abi_version(), &descriptor));
    ASSERT_NE(graphics, nullptr);
    ASSERT_TRUE(gpu_.Start(std::unique_ptr<GraphicsSystem>(graphics)));
    frame::WriteFrameData(gpu_.memory());
  }
  void TearDown() override {
    gpu_.Stop();
    graphics::cvars::async_shader_compilation.set(saved_async_);
    graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
  }

  void Play(const pm4::Pm4Writer& stream) {
    ASSERT_TRUE(gpu_.Play(stream)) << "the command thread did not finish the frame";
    ASSERT_TRUE(gpu_.WaitForGpuIdle());
  }

  // The swapped front buffer as the presenter shows it: RGBA bytes, rows top first.
  ui::RawImage Presented() {
    ui::RawImage image;
    ui::Presenter* presenter = gpu_.graphics().presenter();
    EXPECT_NE(presenter, nullptr);
    if (presenter) EXPECT_TRUE(presenter->CaptureGuestOutput(image));
    return image;
  }
  static uint32_t Pixel(const ui::RawImage& image, uint32_t x, uint32_t y) {
    uint32_t rgba;
    std::memcpy(&rgba, image.data.data() + y * image.stride + x * 4, sizeof(rgba));
    return rgba;
  }

  bool saved_async_ = true;
  bool saved_disk_cache_ = true;
  frame::PluginGpu gpu_;
};

// Vertex indices are clamped to the guest's index range: without one every vertex is vertex 0.
pm4::Pm4Writer WithIndexRange(const pm4::Pm4Writer& frame) {
  pm4::Pm4Writer w;
  w.SetRegister(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFFFF);
  w.Words(frame.words());
  return w;
}

TEST_F(GuestDrawPixelsTest, TheTexturedQuadsOfTheSyntheticFrameReachTheFrontBuffer) {
  const orvix::metal::GuestDrawCounts before = DrawCounts();
  Play(WithIndexRange(frame::Build()));
  const orvix::metal::GuestDrawCounts after = DrawCounts();
  EXPECT_EQ(after.run - before.run, 2u);
  EXPECT_EQ(after.refused, before.refused);
  const ui::RawImage image = Presented();
  ASSERT_EQ(image.width, frame::kWidth);
  ASSERT_EQ(image.height, frame::kHeight);
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t expected = x < frame::kWidth / 2 ? frame::kTexel0 : frame::kTexel1;
      if (Pixel(image, x, y) != expected && wrong++ < 4) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << Pixel(image, x, y) << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
