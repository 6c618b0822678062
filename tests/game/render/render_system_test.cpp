// The render system's start-up records and the render engine object: the display's size, no
// layers without a table, and the engine's id table.
#include "game/render/render_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/render_layer_table.h"
#include "game/render/renderer.h"
#include "orvix/console/graphics.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/instant_gpu.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kLayerParameters[] = {33, 0, 1, 0, 267};

class RenderSystemTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    DeviceLockStaticInit();
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    ASSERT_EQ(RenderStartup(), 1u);
  }
  void TearDown() override {
    RenderResourcesRelease();
    gpu_.reset();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t address) {
    return *memory().At<T>(address);
  }
  std::unique_ptr<orvix::test::InstantGpu> gpu_;
  uint8_t Layer(uint16_t width, uint16_t height) {
    const auto& p = kLayerParameters;
    return RenderLayerTableResize(*g_layer_table, width, height, uint8_t(p[0]), uint8_t(p[1]), p[2], uint8_t(p[3]),
                                  p[4], 0);
  }
};

TEST_F(RenderSystemTest, StartUpMakesTheRecordsAndReleaseClearsTheirPointers) {
  ASSERT_NE(*g_device_record_pointer, 0u);
  EXPECT_NE(At<DeviceRecord>(*g_device_record_pointer).device, 0u) << "the graphics device started";
  EXPECT_EQ(gpu_->rings(), 1u);
  const PresentParameters& display = At<PresentParameters>(At<DeviceRecord>(*g_device_record_pointer).present_parameters);
  EXPECT_EQ(display.back_buffer_width, 1280u);
  EXPECT_EQ(display.back_buffer_height, 720u);
  EXPECT_NE(*g_renderer, 0u);
  EXPECT_NE(*g_layer_table, 0u);
  EXPECT_NE(*g_render_state, 0u);
  RenderResourcesRelease();
  EXPECT_EQ(*g_device_record_pointer, 0u);
  EXPECT_EQ(*g_renderer, 0u);
  EXPECT_EQ(*g_layer_table, 0u);
  EXPECT_EQ(*g_render_state, 0u);
  EXPECT_EQ(Layer(64, 64), kNoLayer) << "no table";
}

TEST_F(RenderSystemTest, WithoutAGraphicsDeviceNothingIsMade) {
  RenderResourcesRelease();
  std::vector<uint32_t> taken;  // no room for the device's ring
  for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
    while (const uint32_t block = orvix::console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
  }
  EXPECT_EQ(RenderStartup(), 0u);
  for (uint32_t block : taken) orvix::console::GuestPhysicalFree(block);
  EXPECT_EQ(*g_device_record_pointer, 0u);
  EXPECT_EQ(*g_renderer, 0u);
  EXPECT_EQ(*g_layer_table, 0u);
}

}  // namespace
}  // namespace tarn::render
