// The render-layer natives through the VM's native-call path over the Metal plug-in's device:
// layers made by colour kind and the fixed format, with and without the current target's depth,
// the depth test, the hand-back and its reuse, indices past the table, and the requested mode;
// the gamma native's ramp on the same device.
#include "game/natives/render_layer_natives.h"
#include "game/natives/device_shading_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "tests/game/render_metal/scene_draw_metal_fixture.h"
#include "tests/support/native_fixture.h"

namespace tarn::render {
namespace {

using natives::NativeCreateFixedFormatLayer;
using natives::NativeCreateRenderLayer;
using natives::NativeGetLayerWithDepth;
using natives::NativeReleaseRenderLayer;
using natives::NativeSetGamma;
using natives::NativeSetRenderTargetMode;
using natives::NativeSwitchRenderLayer;

// Calls the render-layer and gamma natives with plain argument lists and checks the guest records
// they leave behind. Each test gets a zeroed layer table of its own, so new layers count up from
// index 0 and the tests can assert exact indices; 255 is the answer for no layer. The table's
// address is kept both in the fixture and in the global the natives read, and the earlier global
// value is put back before the base fixture is torn down.
class RenderLayerNativesMetalTest : public test::SceneDrawMetalTest {
 protected:
  void SetUp() override {
    SceneDrawMetalTest::SetUp();
    // A fatal failure in the base set-up only leaves that function, so without this check the
    // lines below would read through a device pointer that may never have been set.
    if (HasFatalFailure()) return;
    saved_table_ = *g_layer_table;
    table_ = Zeroed(sizeof(RenderLayerTable));
    *g_layer_table = table_;
    DeviceRecord& d = At<DeviceRecord>(*g_device_record_pointer);
    // Parameters the device already has are kept; only an empty pointer gets the 1280 x 720
    // record.
    if (d.present_parameters == 0) {
      const uint32_t parameters = Zeroed(sizeof(PresentParameters));
      At<PresentParameters>(parameters).back_buffer_width = 1280;
      At<PresentParameters>(parameters).back_buffer_height = 720;
      d.present_parameters = parameters;
    }
  }
  void TearDown() override {
    if (table_ != 0) RenderLayerTableFree(table_);
    *g_layer_table = saved_table_;
    SceneDrawMetalTest::TearDown();
  }
  uint32_t Native(uint32_t routine, std::vector<tarn::test::NativeArg> args) {
    return tarn::test::CallNative(routine, args);
  }
  RenderLayerTable& T() { return At<RenderLayerTable>(table_); }
  // The table's data is a guest array of big-endian 32-bit record addresses, so entry 2 is read at
  // data + 8. Nothing checks the index here: assert the created index before passing it in.
  TextureRecord& L(uint32_t index) { return At<TextureRecord>(At<orvix::be<uint32_t>>(T().layers.data + 4 * index)); }

  uint32_t table_ = 0, saved_table_ = 0;
};

TEST_F(RenderLayerNativesMetalTest, LayersAreMadeByKindHandedBackOnceAndTakenBack) {
  // The third argument is the colour kind and the fourth asks for depth, which this layer goes
  // without.
  const uint32_t a = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 0u, 0u, 0u});
  ASSERT_EQ(a, 0u);
  EXPECT_EQ(L(a).format, 4u);
  EXPECT_EQ(L(a).flags & LayerFlagBits::kTransient, LayerFlagBits::kTransient);
  const uint32_t b = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 5u, 0u, 0u});
  ASSERT_EQ(b, 1u);
  EXPECT_EQ(L(b).format, 30u) << "the table keeps formats 32 and 33 as 30";
  const uint32_t fixed = Native(TARN_GUEST_ADDRESS(NativeCreateFixedFormatLayer), {16u, 16u, 0u, 0u});
  ASSERT_EQ(fixed, 2u);
  EXPECT_EQ(L(fixed).format, 30u);
  // A refused kind must add no entry either, hence the count of 3 after four calls.
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 6u, 0u, 0u}), 255u) << "no format";
  EXPECT_EQ(T().layers.count, 3u);

  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {a}), 255u) << "made without depth";
  // Layers 0 to 2 exist, so 3 is the first index past the end. 0x107 is past it both as a whole
  // number and as its low byte, 7.
  for (const uint32_t bad : {3u, 200u, 255u, 0x100u + 7u}) {
    EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {bad}), 255u) << bad;
    EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeReleaseRenderLayer), {bad}), 0u) << bad;
  }
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeReleaseRenderLayer), {a}), 1u);
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeReleaseRenderLayer), {a}), 1u);
  EXPECT_EQ(T().free_layers.count, 1u) << "handed back twice, listed once";
  // The same size, kind and depth as the layer handed back, so its index 0 comes out of the free
  // list. That empties the list, and the same call once more has to make index 3.
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 0u, 0u, 0u}), a) << "taken back";
  EXPECT_EQ(T().free_layers.count, 0u);
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 0u, 0u, 0u}), 3u) << "a new one";
}

TEST_F(RenderLayerNativesMetalTest, DepthFollowsTheCurrentTargetAndNoDepthSurfaceMakesNoLayer) {
  const uint32_t top = RenderTargetStackTop(*g_device_record_pointer);
  ASSERT_NE(top, 0u);
  RenderTargetRecord& target = At<RenderTargetRecord>(top);
  ASSERT_NE(target.depth_surface, 0u) << "the device's own target has a depth surface";
  const uint32_t layer = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {32u, 32u, 1u, 1u, 0u});
  const uint32_t fixed = Native(TARN_GUEST_ADDRESS(NativeCreateFixedFormatLayer), {32u, 32u, 1u, 0u});
  ASSERT_EQ(layer, 0u);
  ASSERT_EQ(fixed, 1u);
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {layer}), layer);
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeGetLayerWithDepth), {fixed}), fixed);

  // The target is the device's own, so its depth surface is only hidden for a while and must be
  // put back. The checks in between are EXPECTs, which carry on after a failure, so the restoring
  // line is still reached.
  const uint32_t depth = target.depth_surface;
  target.depth_surface = 0;
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {8u, 8u, 1u, 1u, 0u}), 255u);
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateFixedFormatLayer), {8u, 8u, 1u, 0u}), 255u);
  // Getting index 2 also shows that the two refused calls before it used up no index.
  EXPECT_EQ(Native(TARN_GUEST_ADDRESS(NativeCreateFixedFormatLayer), {8u, 8u, 0u, 0u}), 2u) << "no depth asked";
  target.depth_surface = depth;
  EXPECT_EQ(T().layers.count, 3u);
}

TEST_F(RenderLayerNativesMetalTest, SwitchesToNoLayerDoNothingAndTheModeIsAByte) {
  const uint32_t a = Native(TARN_GUEST_ADDRESS(NativeCreateRenderLayer), {64u, 32u, 0u, 0u, 0u});
  ASSERT_EQ(a, 0u);
  // Whatever this holds is fine: the test only asks that the three switches leave it as it was.
  const uint32_t saved = L(a).saved_depth_surface;
  Native(TARN_GUEST_ADDRESS(NativeSwitchRenderLayer), {a, 255u});
  Native(TARN_GUEST_ADDRESS(NativeSwitchRenderLayer), {a, 0x1FFu});  // the low byte: 255
  Native(TARN_GUEST_ADDRESS(NativeSwitchRenderLayer), {200u, a});     // no such source layer
  EXPECT_EQ(L(a).saved_depth_surface, saved);
  // 0x105 is 261, and its low byte is 5.
  Native(TARN_GUEST_ADDRESS(NativeSetRenderTargetMode), {0x105u});
  EXPECT_EQ(*natives::kRequestedRenderTargetMode, 5u);
}

TEST_F(RenderLayerNativesMetalTest, TheGammaNativeRebuildsTheDevicesRamp) {
  DeviceRecord& d = At<DeviceRecord>(*g_device_record_pointer);
  Native(TARN_GUEST_ADDRESS(NativeSetGamma), {1.0f});
  EXPECT_EQ(float(d.gamma_value), 1.0f);
  EXPECT_EQ(d.gamma_ramp[0][0], 0u);
  EXPECT_EQ(d.gamma_ramp[1][255], 65535u);
  // A gamma of 1 gives a straight ramp, where entry i is i * 65535 / 255 = 257 * i: 51 gives 13107
  // and 255 gives 65535. The checks read a different one of the three ramps each time.
  EXPECT_EQ(d.gamma_ramp[2][51], 13107u) << "51 / 255 of the range";
  // No ramp values are expected for these; the calls only have to return, and the gamma of 2 after
  // them shows that the native still works.
  for (const float hostile : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Native(TARN_GUEST_ADDRESS(NativeSetGamma), {hostile});  // saturating conversions, no fault
  }
  Native(TARN_GUEST_ADDRESS(NativeSetGamma), {2.0f});
  EXPECT_EQ(float(d.gamma_value), 2.0f);
  // The straight ramp holds 64 * 257 = 16448 here. With the power 1/2 it is 65535 * sqrt(64 /
  // 255), about 32830, just over the bound.
  EXPECT_GT(d.gamma_ramp[0][64], 32000u) << "a gamma above 1 brightens the middle";
}

}  // namespace
}  // namespace tarn::render
