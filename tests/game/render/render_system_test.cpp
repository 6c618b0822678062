// The render system's start-up records and the render engine object: the display's size, no
// layers without a table, and the engine's id table.
#include "game/render/render_system.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/render_layer_table.h"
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
    return RenderLayerTableResize(*g_layer_table, width, height, uint8_t(p[0]), uint8_t(p[1]), p[2], uint8_t(p[3]),
                                  p[4], 0);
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

TEST_F(RenderSystemTest, TheEngineKeepsEachIdOnceAndAtMost32) {
  EngineInit();
  ASSERT_NE(*g_engine, 0u);
  const EngineObject& e = At<EngineObject>(*g_engine);
  EngineRegisterId(0x5001);
  EngineRegisterId(0x5001);
  EXPECT_EQ(e.id_count, 1u);
  EXPECT_EQ(e.dirty, 1);
  EngineFlushContainerState();
  EXPECT_EQ(e.dirty, 0);
  for (uint32_t id = 1; id < 100; ++id) EngineRegisterId(id);
  EXPECT_EQ(e.id_count, kEngineIdCapacity);
  EXPECT_EQ(e.ids[0], 0x5001u);
  EXPECT_EQ(e.ids[kEngineIdCapacity - 1], kEngineIdCapacity - 1);
  EngineShutdown();
  EXPECT_EQ(*g_engine, 0u);
  EngineRegisterId(1);  // without an engine object: nothing
}

}  // namespace
}  // namespace tarn::render
