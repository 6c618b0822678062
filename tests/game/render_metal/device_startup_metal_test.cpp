// The device's start-up driving the Metal plug-in: the library's ring taken by the plug-in's
// command processor, which sets the back buffer's surfaces up as the start-up binds them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_end.h"
#include "game/render/present_parameters.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target_stack.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/registers.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/presenter.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace reg = orvix::graphics::reg;
using core::GuestRef;

using DeviceStartupMetalTest = test::MetalPluginTest;

TEST_F(DeviceStartupMetalTest, TheStartedDeviceBindsTheBackBufferOnThePlugin) {
  // Read before the device is created, so the last check can show that the release gives back all
  // the GPU memory the start-up counted.
  const uint32_t gpu_memory_before = *g_gpu_memory_count;
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const DeviceRecord& d = GuestRef<DeviceRecord>(*g_device_record_pointer);
  ASSERT_NE(d.device, 0u);
  ASSERT_NE(ScreenTarget(d).colour_surface, 0u);
  ASSERT_NE(ScreenTarget(d).depth_surface, 0u);
  // The plug-in sets the registers as it works through the ring, so reading them before this wait
  // could give values from before the start-up's commands.
  ASSERT_TRUE(WaitForRing());

  const GpuResourceRecord& colour = GuestRef<GpuResourceRecord>(ScreenTarget(d).colour_surface);
  const GpuResourceRecord& depth = GuestRef<GpuResourceRecord>(ScreenTarget(d).depth_surface);
  orvix::graphics::RegisterFile& registers = *graphics_->register_file();
  // Each register is read as one raw word and wrapped in its bit-field type, which picks out the
  // pitch and the base addresses.
  const reg::RB_SURFACE_INFO surface{registers.Read(reg::RB_SURFACE_INFO::kRegisterIndex)};
  const reg::RB_COLOR_INFO colour_info{registers.Read(reg::RB_COLOR_INFO::kRegisterIndex)};
  const reg::RB_DEPTH_INFO depth_info{registers.Read(reg::RB_DEPTH_INFO::kRegisterIndex)};
  EXPECT_EQ(surface.surface_pitch, 1280u);
  EXPECT_EQ(colour_info.color_base, uint32_t(colour.edram_base));
  EXPECT_EQ(depth_info.depth_base, uint32_t(depth.edram_base));
  // Were the two bases equal, the checks above could pass with the colour and depth registers
  // mixed up, and the surfaces would overlap in EDRAM.
  EXPECT_NE(colour.edram_base, depth.edram_base);

  // The surfaces are released while the pointer still names the device record. The references `d`,
  // `colour` and `depth` must not be used after this.
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
  EXPECT_EQ(*g_gpu_memory_count, gpu_memory_before);
}

TEST_F(DeviceStartupMetalTest, TheFrameEndsSwapShowsTheClearedScreenOnThePresenter) {
  // The four bytes FF, 30, 70 and B0 all differ, so a swapped channel or a wrong byte order cannot
  // go unseen.
  constexpr uint32_t kClearColour = 0xFF3070B0;
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const DeviceRecord& d = GuestRef<DeviceRecord>(*g_device_record_pointer);
  // The colour goes from this clear into the back buffer, through FrameEndPresent to the front
  // buffer, and on to the presenter, where CaptureGuestOutput reads it back.
  ASSERT_EQ(console::GpuClear(d.device, 0, 0, console::kGpuClearTarget, kClearColour, 1.0f, 0, 0), console::kGpuOk);
  FrameEndPresent(*g_device_record_pointer, 0, 0, 0.0f);  // resolved into the front buffer, then swapped
  ASSERT_TRUE(WaitForRing());
  // An empty ring means that the commands were taken, not that the GPU has finished them, so the
  // capture needs this second wait as well.
  ASSERT_TRUE(WaitForGpuIdle());
  // The swap between the default split and the next frame's: 32 vertex and 96 pixel registers.
  const reg::SQ_GPR_MANAGEMENT split{graphics_->register_file()->Read(reg::SQ_GPR_MANAGEMENT::kRegisterIndex)};
  EXPECT_EQ(uint32_t(split.reg_size_vtx), 32u);
  EXPECT_EQ(uint32_t(split.reg_size_pix), 96u);

  orvix::ui::Presenter* presenter = graphics_->presenter();
  ASSERT_NE(presenter, nullptr);
  orvix::ui::RawImage image;
  ASSERT_TRUE(presenter->CaptureGuestOutput(image));
  EXPECT_EQ(image.width, kBackBufferWidth);
  EXPECT_EQ(image.height, kBackBufferHeight);
  // The ARGB clear colour, shown as red, green, blue and alpha.
  const uint8_t expected[4] = {uint8_t(kClearColour >> 16), uint8_t(kClearColour >> 8), uint8_t(kClearColour),
                               uint8_t(kClearColour >> 24)};
  // Wrong pixels are counted and checked once at the end, so a bad picture gives one failure and
  // not one for each pixel.
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      // Rows are `stride` bytes apart, which may be more than width × 4, so the row's start is
      // worked out from the stride.
      if (std::memcmp(image.data.data() + y * image.stride + x * 4, expected, 4) != 0) ++wrong;
    }
  }
  // The failure message below prints the first four bytes of the image, so there must be some.
  ASSERT_FALSE(image.data.empty());
  EXPECT_EQ(wrong, 0u) << std::hex << "the first is " << uint32_t(image.data[0]) << " " << uint32_t(image.data[1])
                       << " " << uint32_t(image.data[2]) << " " << uint32_t(image.data[3]);

  // The release needs the device record, so the pointer to it is cleared afterwards, as in the
  // test above.
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
