// The view slot natives through the VM's native-call path over a fixture world: views created by
// position with their fractions limited, placed, flagged and ordered; free and past-the-count
// slots; the camera matrix; the pixel area of a layer or of the first active view; and screen
// conversions that agree with the view services in front of, on and behind the camera.
#include "game/natives/view_slot_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/app/world_views.h"
#include "game/core/byte_array.h"
#include "game/render/frame_hooks.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture.h"
#include "game/render/view_points.h"
#include "game/render/view_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using render::ViewRecord;

// Starts from a world in which the test has created no views, so the first Create yields slot 0.
// The layer table pointer is global: SetUp saves it and sets it to 0, and TearDown puts it back. A
// test that needs layers installs its own table in between.
class ViewSlotNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    *kViewOrderHold = 0;
    // Saved before it is cleared, or TearDown would restore 0 in place of the earlier table.
    saved_table_ = *render::g_layer_table;
    *render::g_layer_table = 0;
  }
  void TearDown() override {
    *render::g_layer_table = saved_table_;
    WorldNativeTest::TearDown();
  }
  // The order values are positions 5 and 6, after the four floats. Returns the slot number the
  // native chose.
  uint32_t Create(float x, float y, float w, float h, uint32_t order = 0, uint32_t order2 = 0) {
    return Call(TARN_GUEST_ADDRESS(NativeCreateView), {x, y, w, h, order, order2});
  }
  uint32_t ViewOf(uint32_t slot) {
    return At<app::ViewSlotRecord>(World().view_slots.data + slot * uint32_t(sizeof(app::ViewSlotRecord))).view;
  }
  // Refers to the live record, so writes through it change the view. The tests use it on slots
  // that hold a view at that moment.
  ViewRecord& V(uint32_t slot) { return At<ViewRecord>(ViewOf(slot)); }

  uint32_t saved_table_ = 0;
};

TEST_F(ViewSlotNativesTest, ViewsAreCreatedWithTheirOrderAndLimitedFractionsAndRemoved) {
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f, 2, 9), 0u);
  // Here x + width is 0.5 + 0.75 = 1.25, past 1, so the width is replaced by 1.0. For y, 0.25 +
  // 0.5 = 0.75 fits and the height stays 0.5.
  ASSERT_EQ(Create(0.5f, 0.25f, 0.75f, 0.5f, 3, 7), 1u);
  // The order value is in the upper four bits and the slot number in the lower four: order 2 in
  // slot 0 is 0x20, order 3 in slot 1 is 0x31.
  EXPECT_EQ(V(0).slot_byte, 0x20u);
  EXPECT_EQ(V(1).slot_byte, 0x31u);
  EXPECT_EQ(V(1).caller_byte, 7u) << "the second order value from position 6";
  EXPECT_EQ(float(V(1).width_fraction), 1.0f) << "the unit itself, not the unit less x";
  EXPECT_EQ(float(V(1).height_fraction), 0.5f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRemoveView), {0u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRemoveView), {0u}), 0u) << "already free";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRemoveView), {9u}), 0u);
  // Slot 1 is still taken here, so reuse has to find the gap below it.
  EXPECT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u) << "the freed slot first";
}

TEST_F(ViewSlotNativesTest, SettersChangeOnlyAViewAndFreeOrPastSlotsNothing) {
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u);
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 1u);
  // Leaves slot 1 free after use, which is a different case from 2, 15 and 255, where no view was
  // ever created.
  ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeRemoveView), {1u}), 1u);
  for (const uint32_t bad : {1u, 2u, 15u, 255u}) {
    Call(TARN_GUEST_ADDRESS(NativeSetViewRect), {bad, 0.1f, 0.1f, 0.1f, 0.1f});
    Call(TARN_GUEST_ADDRESS(NativeSetViewLeft), {bad, 0.3f});
    Call(TARN_GUEST_ADDRESS(NativeSetViewOrder), {bad, 5u, 5u});
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewFlags), {bad, 0xFFFFu, 0u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewAreaLayer), {bad, 255u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewWorldToPixel), {NewVec({}), bad, NewVec({}), 0u, 1u}), 0u);
  }
  // The calls above carried 0.1 and 0.3, so a write that reached view 0 by mistake would show
  // here.
  EXPECT_EQ(float(V(0).x_fraction), 0.0f);

  // The width limit applies again: 0.25 + 0.875 = 1.125 passes 1, so 1.0 is stored.
  Call(TARN_GUEST_ADDRESS(NativeSetViewRect), {0x100u, 0.25f, 0.5f, 0.875f, 0.5f});  // the low byte: slot 0
  EXPECT_EQ(float(V(0).x_fraction), 0.25f);
  EXPECT_EQ(float(V(0).y_fraction), 0.5f);
  EXPECT_EQ(float(V(0).width_fraction), 1.0f);
  EXPECT_EQ(float(V(0).height_fraction), 0.5f) << "0.5 + 0.5 does not pass the unit";
  // Left and top are set before width and height, whose limits use them: 0.125 + 0.5 fits and
  // keeps 0.5, while 0.75 + 0.5 = 1.25 turns the height into 1.0.
  Call(TARN_GUEST_ADDRESS(NativeSetViewLeft), {0u, 0.125f});
  Call(TARN_GUEST_ADDRESS(NativeSetViewTop), {0u, 0.75f});
  Call(TARN_GUEST_ADDRESS(NativeSetViewWidth), {0u, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetViewHeight), {0u, 0.5f});
  EXPECT_EQ(float(V(0).x_fraction), 0.125f);
  EXPECT_EQ(float(V(0).width_fraction), 0.5f);
  EXPECT_EQ(float(V(0).height_fraction), 1.0f);

  V(0).counter = 0x00F0;
  // The third argument is cleared first and the second is then set. 0x00F0 without 0x0030 is
  // 0x00C0, the returned value, and with 0x0F01 added the field holds 0x0FC1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewFlags), {0u, 0x0F01u, 0x0030u}), 0x00C0u);
  EXPECT_EQ(V(0).counter, 0x0FC1u) << "bits outside the mask are set too";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewByte), {0u, 0x1AAu}), 0u);
  // The field is one byte, so 0x1AA is stored as 0xAA.
  EXPECT_EQ(V(0).marker_byte, 0xAAu);
}

TEST_F(ViewSlotNativesTest, TheOrderKeepsTheSlotNibbleAndMarksTheSlotsUnlessHeld) {
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), i);
  World().view_slots_changed = 0;
  *kViewOrderHold = 1;
  // The hold stops the change mark but not the write: slot_byte becomes 0x23, order 2 above slot
  // 3.
  Call(TARN_GUEST_ADDRESS(NativeSetViewOrder), {3u, 2u, 8u});
  EXPECT_EQ(V(3).slot_byte, 0x23u);
  EXPECT_EQ(V(3).caller_byte, 8u);
  EXPECT_EQ(World().view_slots_changed, 0u);
  *kViewOrderHold = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetViewOrder), {3u, 0x1Fu, 8u});
  // 0x1F moved up four bits, with slot 3 below, is 0x1F3. Cutting it to eight bits leaves 0xF3, so
  // the slot number survives an order that is too large.
  EXPECT_EQ(V(3).slot_byte, 0xF3u) << "kept to eight bits";
  EXPECT_EQ(World().view_slots_changed, 1u);
}

TEST_F(ViewSlotNativesTest, TheFirstActiveViewSkipsFreeSlots) {
  // 255 is the answer for no view, here because no slot is in use.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindFirstActiveView), {}), 255u);
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u);
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 1u);
  // The flags are cleared by hand so that the result does not depend on what creation sets. Both
  // slots hold views, but neither is active.
  V(0).flags = 0;
  V(1).flags = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindFirstActiveView), {}), 255u);
  V(1).flags = render::ViewFlagBits::kActive;
  // With slot 0 free, the search has to step over an empty slot to reach the active view in slot
  // 1.
  ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeRemoveView), {0u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindFirstActiveView), {}), 1u);
}

TEST_F(ViewSlotNativesTest, TheCameraMatrixIsCopiedAndABadSlotLeavesOutAlone) {
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u);
  const uint32_t camera = render::ViewRenderRecordCamera(V(0).render_record);
  // Each element holds its own index, 0 to 15, so a transposed or shifted copy would not compare
  // equal.
  for (int k = 0; k < 16; ++k) At<math::Matrix44>(camera).m[k / 4][k % 4] = float(k);
  const uint32_t out = NewZeroed(sizeof(math::Matrix44));
  Call(TARN_GUEST_ADDRESS(NativeGetViewCameraMatrix), {out, 0u});
  for (int k = 0; k < 16; ++k) EXPECT_EQ(float(At<math::Matrix44>(out).m[k / 4][k % 4]), float(k));
  // A marker that a copy would overwrite, since the camera holds 0 there. Slot 4 has no view, and
  // the call after it passes no output address.
  At<math::Matrix44>(out).m[0][0] = -1.0f;
  Call(TARN_GUEST_ADDRESS(NativeGetViewCameraMatrix), {out, 4u});
  Call(TARN_GUEST_ADDRESS(NativeGetViewCameraMatrix), {0u, 0u});
  EXPECT_EQ(float(At<math::Matrix44>(out).m[0][0]), -1.0f);
}

TEST_F(ViewSlotNativesTest, ConversionsAgreeWithTheViewServicesInFrontOnAndBehindTheCamera) {
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u);
  const uint32_t view = ViewOf(0);
  V(0).width = 1280;
  V(0).height = 720;
  // In order: a point in front of the camera, the origin, a point behind it, and one very far
  // ahead.
  const math::Vec3f points[] = {{0.5f, 0.25f, 5.0f}, {0, 0, 0}, {0.5f, 0.25f, -5.0f}, {3, -2, 20000.0f}};
  uint32_t written = 0;
  for (const math::Vec3f& p : points) {
    const uint32_t in = NewVec(p);
    // 7 checks that the native treats a nonzero value as true, because the service it is compared
    // with is given 1.
    for (const uint32_t local : {0u, 7u}) {
      for (const uint32_t flag : {0u, 1u}) {
        const uint32_t mode = 4;
        // Both outputs start with the same 9s, so when a conversion writes nothing the two vectors
        // still compare equal.
        const uint32_t a = NewVec({9, 9, 9}), b = NewVec({9, 9, 9});
        const uint32_t got = Call(TARN_GUEST_ADDRESS(NativeViewWorldToScreen), {a, 0u, in, local, flag, mode});
        // The last two arguments swap places: the native takes the flag and then the mode, the
        // service the mode and then the flag.
        const uint32_t want = render::ViewPointToScreen(view, b, in, local != 0 ? 1 : 0, mode, flag);
        EXPECT_EQ(got, want) << p << " local " << local << " clamp " << flag;
        // Without this sum the test could pass with every conversion refused, since two zeros also
        // agree.
        written += got;
        EXPECT_EQ(Vec(a), Vec(b)) << p;
        const uint32_t c = NewVec({9, 9, 9}), d = NewVec({9, 9, 9});
        EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewWorldToPixel), {c, 0u, in, local, flag}),
                  render::ViewPointToPixel(view, d, in, local != 0 ? 1 : 0, flag)) << p;
        EXPECT_EQ(Vec(c), Vec(d)) << p;
        const uint32_t e = NewVec({9, 9, 9}), f = NewVec({9, 9, 9});
        // The native takes the address of the screen point, while the service takes its three
        // coordinates.
        EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewScreenToWorld), {e, 0u, in, local, mode}),
                  render::ViewScreenToPoint(view, f, p.x, p.y, p.z, local != 0 ? 1 : 0, mode)) << p;
        EXPECT_EQ(Vec(e), Vec(f)) << p;
      }
    }
  }
  EXPECT_GT(written, 0u) << "some point lies in the view";
  const uint32_t in = NewVec({0, 0, 5});
  // A null address and one at the top of the 32-bit range. The first call tries them as output and
  // the other two as input.
  for (const uint32_t bad : {0u, 0xFFFFFFF8u}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewWorldToScreen), {bad, 0u, in, 0u, 1u, 0u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewWorldToScreen), {in, 0u, bad, 0u, 1u, 0u}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewScreenToWorld), {in, 0u, bad, 0u, 0u}), 0u);
  }
}

TEST_F(ViewSlotNativesTest, TheAreaComesFromALayersViewportOrTheFirstActiveView) {
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 0u);
  ASSERT_EQ(Create(0.0f, 0.0f, 1.0f, 1.0f), 1u);
  V(0).flags = 0;
  V(1).flags = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewAreaLayer), {1u, 255u}), 0u) << "no active view";
  // SetUp cleared the table pointer, so a layer number cannot be looked up yet.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewTargetLayer), {1u, 2u}), 0u) << "no layer table";

  // A layer table with layer 2 whose target's viewport is {8, 16, 320, 200}.
  const uint32_t table = NewZeroed(sizeof(render::RenderLayerTable));
  const uint32_t layers = NewZeroed(16);
  // The array has room for four 4-byte entries but a count of 3, so index 3 lies inside the memory
  // and must still be refused.
  At<render::RenderLayerTable>(table).layers = {layers, 4, 3, {}};
  const uint32_t record = NewZeroed(sizeof(render::TextureRecord));
  const uint32_t target = NewZeroed(sizeof(render::RenderTargetRecord));
  // The viewport is found in steps: table entry, texture record, render target. A missing link
  // would leave layer 2 without a viewport.
  At<render::TextureRecord>(record).render_target = target;
  render::RenderTargetRecord& t = At<render::RenderTargetRecord>(target);
  t.viewport_x = 8;
  t.viewport_y = 16;
  t.viewport_width = 320;
  t.viewport_height = 200;
  // Entry 2 is at 2 * 4 = 8 bytes. Entries 0 and 1 stay zero, which gives the empty slot case
  // below.
  At<orvix::be<uint32_t>>(layers + 8) = record;
  *render::g_layer_table = table;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewTargetLayer), {1u, 1u}), 0u) << "an empty slot";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewTargetLayer), {1u, 3u}), 0u) << "past the count";
  ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewTargetLayer), {1u, 2u}), 1u);
  EXPECT_EQ(V(1).top, 16u);
  EXPECT_EQ(V(1).left, 8u);
  EXPECT_EQ(V(1).width, 320u);
  EXPECT_EQ(V(1).height, 200u);
  EXPECT_EQ(V(1).layers[1], 2u);
  EXPECT_EQ(V(1).flags & render::ViewFlagBits::kCountsForDistance, render::ViewFlagBits::kCountsForDistance);

  // Layer 255: the first active view's rectangle, a negative width stored as 0.
  V(0).flags = render::ViewFlagBits::kActive;
  // The fractions of view 0 select a part of its rectangle. Left is 100 + 0.5 * 400 = 300, right
  // is 100 + 0.25 * 400 = 200, so the width would be -100. Top stays 50 and the height is 0.5 *
  // 300 = 150.
  V(0).left = 100;
  V(0).top = 50;
  V(0).width = 400;
  V(0).height = 300;
  V(0).x_fraction = 0.5f;
  V(0).width_fraction = -0.25f;
  V(0).y_fraction = 0.0f;
  V(0).height_fraction = 0.5f;
  ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewTargetLayer), {1u, 255u}), 1u);
  EXPECT_EQ(V(1).left, 300u);
  EXPECT_EQ(V(1).top, 50u);
  EXPECT_EQ(V(1).width, 0u) << "right below left";
  EXPECT_EQ(V(1).height, 150u);
  EXPECT_EQ(V(1).layers[1], 255u);
  // The layer 2 call set this bit, and choosing 255 has to take it away again.
  EXPECT_EQ(V(1).flags & render::ViewFlagBits::kCountsForDistance, 0u);
  // The area native records its layer in layers[0], the target native in layers[1]. Both replace
  // the rectangle, so the width is the viewport's 320 again.
  ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetViewAreaLayer), {1u, 2u}), 1u);
  EXPECT_EQ(V(1).layers[0], 2u);
  EXPECT_EQ(V(1).width, 320u);
}

}  // namespace
}  // namespace tarn::natives
