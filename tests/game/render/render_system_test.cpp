// The render system's start-up records and the render engine object: layers found by their size,
// a full layer table, the display's size, and the engine's id table.
#include "game/render/render_system.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/renderer.h"
#include "orvix/kernel/video_mode.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

inline constexpr uint32_t kLayerParameters[] = {33, 0, 1, 0, 267};

class RenderSystemTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    orvix::kernel::SetVideoMode({1280, 720, 60.0f});
    ASSERT_EQ(RenderStartup(), 1u);
  }
  void TearDown() override {
    RenderResourcesRelease();
    GameHeapTest::TearDown();
  }
  uint8_t Layer(uint16_t width, uint16_t height) {
    const auto& p = kLayerParameters;
    return RenderLayerTableResize(*g_layer_table, width, height, p[0], p[1], p[2], p[3], p[4], 0);
  }
};

TEST_F(RenderSystemTest, StartUpMakesTheRecordsAndReleaseClearsTheirPointers) {
  ASSERT_NE(*g_device_record_pointer, 0u);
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

TEST_F(RenderSystemTest, ALayerOfASizeIsFoundAgainAndAFullTableHasNone) {
  EXPECT_EQ(Layer(1280, 720), 0);
  EXPECT_EQ(Layer(640, 480), 1);
  EXPECT_EQ(Layer(1280, 720), 0) << "the existing layer";
  EXPECT_EQ(Layer(kDisplaySize, kDisplaySize), 0) << "the display's size";
  for (uint16_t i = 2; i < kRenderLayerCapacity; ++i) EXPECT_EQ(Layer(i, i), i);
  EXPECT_EQ(Layer(7000, 7000), kNoLayer);
  EXPECT_EQ(At<RenderLayerTable>(*g_layer_table).layers.count, kRenderLayerCapacity);
}

}  // namespace
}  // namespace tarn::render
