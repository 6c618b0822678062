// The scene's light registers, the scene light register written through the constant shadow and
// a selected cascade reach the Metal plug-in's constant registers with the next draw.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_target_stack.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using F4 = std::array<float, 4>;

// Writes a light's constants, the scene light and a shadow cascade into the device state, issues
// one draw and compares the pixel constants the plug-in then holds. The setters, the draw and the
// kick all run under the device lock. The order matters: constants travel with a draw, so the draw
// must follow the setters, and the registers mean something only once the ring has been waited
// for.
constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X

class SceneLightConstantsMetalTest : public test::MetalPluginTest {
 protected:
  // Clears the global before the base teardown, so that nothing run from there finds this test's
  // scene through it.
  void TearDown() override {
    *g_renderer = 0;
    MetalPluginTest::TearDown();
  }
  // A register is four consecutive words, and pixel constants sit behind the vertex ones:
  // component c of r is word (kGpuPixelConstantFirst + r) * 4 + c past the base.
  F4 Pixel(uint32_t r) {
    F4 v{};
    for (uint32_t c = 0; c < 4; ++c) {
      v[c] = std::bit_cast<float>(
          graphics_->register_file()->Read(kAluConstantRegister + (console::kGpuPixelConstantFirst + r) * 4 + c));
    }
    return v;
  }
};

TEST_F(SceneLightConstantsMetalTest, LightSceneLightAndCascadeRegistersReachThePlugIn) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  const uint32_t scene = core::NewLockedZeroed(sizeof(SceneRenderer));
  const uint32_t light = core::NewLockedZeroed(sizeof(scene::LightingRecord));
  ASSERT_TRUE(scene != 0 && light != 0);
  *g_renderer = scene;
  *g_cascade_constant_register = 40;
  *scene::g_scene_light_register = 20;
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  // Each value names its row and component, so a misplaced register shows at once: row 3 holds 30,
  // 31, 32, 33.
  for (uint32_t r = 0; r < kCascadeConstantCount; ++r) {
    for (uint32_t c = 0; c < 4; ++c) s.cascade_constants[r].v[c] = float(10 * r + c);
  }
  scene::LightingRecord& l = GuestRef<scene::LightingRecord>(light);
  l.flags = scene::LightingRecordFlags::kHasColour;
  l.colour = 0xFF00FF00;
  l.intensity = 4.0f;
  l.range = 3.0f;
  l.light_param = 6.0f;

  DeviceLockEnter();
  ASSERT_EQ(scene::ScenePassSetPsConstants(light, 0), 1u);
  scene::SceneLightConstantSet(light);
  scene::ShadowCascadeSelect(0, 2);
  // What the triangle looks like is irrelevant; the draw is there to carry the pending constants
  // over.
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
            console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  EXPECT_EQ(Pixel(30), (F4{6.0f, scene::kLightParamY, 0.0f, 0.0f}));
  // Green times the intensity 4 gives the 4 in y, and w is the range squared, 3 * 3 = 9. The scene
  // light below has the same w but leaves the intensity out.
  EXPECT_EQ(Pixel(31), (F4{0.0f, 4.0f, 0.0f, 9.0f}));
  EXPECT_EQ(Pixel(20), (F4{0.0f, 1.0f, 0.0f, 9.0f})) << "the scene light";
  // The base register is 40, so register 49 is row 9 - 0 of the shader's block, filled from row 3
  // of the renderer's constants. Only w of the first of the three rows takes the offset.
  EXPECT_EQ(Pixel(49), (F4{30.0f, 31.0f, 32.0f, 33.0f + scene::kCascadeQuadrantOffset})) << "cascade 1, moved right";
  EXPECT_EQ(Pixel(50), (F4{40.0f, 41.0f, 42.0f, 43.0f}));
  EXPECT_EQ(Pixel(51), (F4{50.0f, 51.0f, 52.0f, 53.0f}));

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
