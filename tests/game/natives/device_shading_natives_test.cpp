// The device and shading natives through the VM's native-call path over a fixture world and a
// zeroed device record: a view's shading value and the full-width global, the map colour slots,
// the grid pass's parameters read by position, the colour range and its lowering by the range's
// reciprocal rule. (The gamma native runs on the Metal plug-in's device: render_metal tests.)
#include "game/natives/device_shading_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/render/device_record.h"
#include "game/render/map_render.h"
#include "game/render/render_core_services.h"
#include "game/render/view_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using render::DeviceRecord;

// Points the global device record at a zeroed one, so a field a test finds non-zero there was
// written by a native. The world gets a view in slot 0 and a free slot 1.
class DeviceShadingNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    // The record pointer is a global that outlives the test, so its old value is kept here for
    // TearDown to put back.
    saved_device_ = *render::g_device_record_pointer;
    device_ = NewZeroed(sizeof(DeviceRecord));
    *render::g_device_record_pointer = device_;
    // Two view slots: a view in slot 0, slot 1 free.
    slots_ = NewZeroed(2 * sizeof(app::ViewSlotRecord));
    World().view_slots.data = slots_;
    World().view_slots.capacity = 2;
    // Slot 1 counts as present but holds no view, and index 2 is the first one past the count. The
    // shading test needs both ways for a slot to miss.
    World().view_slots.count = 2;
    view_ = NewZeroed(sizeof(render::ViewRecord));
    At<app::ViewSlotRecord>(slots_).view = view_;
  }
  void TearDown() override {
    *render::g_device_record_pointer = saved_device_;
    WorldNativeTest::TearDown();
  }
  // Goes through device_ and not through the global pointer, so the record can still be read after
  // a test has set that pointer to 0.
  DeviceRecord& D() { return At<DeviceRecord>(device_); }
  render::ViewRecord& V() { return At<render::ViewRecord>(view_); }

  uint32_t device_ = 0, saved_device_ = 0, slots_ = 0, view_ = 0;
};

// The value reaches the view when the slot holds one, and the global as well when that view is
// 1280 wide: at 1279 the view alone changes. Slot 0x100 has the low byte 0 and so acts as slot 0.
TEST_F(DeviceShadingNativesTest, AViewsShadingValueAndTheFullWidthGlobal) {
  struct Case {
    uint32_t slot;
    uint16_t width;
    bool view_set, global_set;
  } cases[] = {
      {0, 1280, true, true}, {0, 1279, true, false}, {0x100, 1280, true, true},  // the slot is a byte
      {1, 1280, false, false},  // free slot
      {2, 1280, false, false},  // past the count
  };
  for (const Case& c : cases) {
    // The width goes to the view in slot 0 even for the cases that name slot 1 or 2. Their global
    // must still stay at -1, because a width of 1280 counts only for the view that the slot
    // argument finds.
    V().width = c.width;
    // Both targets restart at -1 before the call, so a skipped write cannot be mistaken for the
    // 0.5 of an earlier case.
    V().shading = -1.0f;
    *kFullWidthShading = -1.0f;
    Call(TARN_GUEST_ADDRESS(NativeSetViewShadingValue), {c.slot, 0.5f});
    EXPECT_EQ(float(V().shading), c.view_set ? 0.5f : -1.0f) << c.slot << " " << c.width;
    EXPECT_EQ(float(*kFullWidthShading), c.global_set ? 0.5f : -1.0f) << c.slot << " " << c.width;
  }
}

TEST_F(DeviceShadingNativesTest, GridParametersAreReadByPositionAndNullPointersAreSkipped) {
  const uint32_t vec = NewVec({1, 2, 3});
  // Eight zeroed bytes hold two big-endian floats, at offsets 0 and 4, which the native reads
  // through the pointer.
  const uint32_t pair = NewZeroed(8);
  At<orvix::be<float>>(pair) = 4.0f;
  At<orvix::be<float>>(pair + 4) = 5.0f;
  // Pointers and floats alternate in the argument list, so a native that counted floats apart from
  // integers would pick up the wrong values. Distinct numbers show which argument went to which
  // field.
  Call(TARN_GUEST_ADDRESS(NativeSetGridParams), {vec, 6.0f, pair, 7.0f});
  const GridPassParams& p = *kGridPassParams;
  EXPECT_EQ(math::Load(p.vector), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(float(p.scalar_a), 6.0f);
  EXPECT_EQ(float(p.pair[0]), 4.0f);
  EXPECT_EQ(float(p.pair[1]), 5.0f);
  EXPECT_EQ(float(p.scalar_b), 7.0f);
  // A null pointer skips its own field and not the whole call: the scalars change from 6 and 7 to
  // 8 and 9, while the vector and the pair keep the values of the first call.
  Call(TARN_GUEST_ADDRESS(NativeSetGridParams), {0u, 8.0f, 0u, 9.0f});
  EXPECT_EQ(math::Load(p.vector), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(float(p.pair[1]), 5.0f);
  EXPECT_EQ(float(p.scalar_a), 8.0f);
  EXPECT_EQ(float(p.scalar_b), 9.0f);
}

TEST_F(DeviceShadingNativesTest, ColourSlotsOneToThree) {
  // Slot numbers start at 1, so slot 2 is slots[1]. The colour has red in bits 16 to 23: 0xFF
  // there becomes 1.0 in rgb[0], and the zero low byte becomes 0.0 in rgb[2].
  Call(TARN_GUEST_ADDRESS(NativeSetColourSlot), {0x102u, 0x00FF0000u});  // the low byte: slot 2
  EXPECT_EQ(float(render::g_colour_slots->slots[1].rgb[0]), 1.0f);
  EXPECT_EQ(float(render::g_colour_slots->slots[1].rgb[2]), 0.0f);
}

TEST_F(DeviceShadingNativesTest, TheRangeIsSetThenLoweredByTheReciprocalRule) {
  // The colour gets a full top byte, and the two distances are stored as reciprocals: 1/4 gives
  // 0.25 and 1/8 gives 0.125. Both levels start at 1.
  Call(TARN_GUEST_ADDRESS(NativeSetColourRange), {0x123456u, 1u, 4.0f, 8.0f});
  EXPECT_EQ(D().fade_colour, 0xFF123456u);
  EXPECT_EQ(float(D().fade_rate), 0.25f);
  EXPECT_EQ(float(D().hold_rate), 0.125f);
  EXPECT_EQ(float(D().hold_level), 1.0f);
  EXPECT_EQ(float(D().fade_level), 1.0f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float first, second;
    float fade_rate, hold_rate, fade_level, hold_level;
    const char* name;
  } cases[] = {
      {1.0f, 1.0f, 0.25f, 0.125f, 1.0f, 1.0f, "not below the levels: nothing"},
      {nan, nan, 0.25f, 0.125f, 1.0f, 1.0f, "NaN: nothing"},
      {0.5f, 0.0001f, 2.0f, 1.0f, 1.0f, 1.0f, "below: the rates, the tiny distance by the fallback"},
      {0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "zero: the levels, the rates kept"},
      {-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "below zero levels: the rates, by the fallback"},
  };
  // The cases share one record and run in order, each starting from what the one before left. An
  // argument below its level sets the rate to its reciprocal: 0.5 gives 2, while 0.0001 and -1
  // give the fallback 1. Zero sets the level to 0 and keeps the rate, which is why the last case
  // needs a negative argument to get below it.
  for (const Case& c : cases) {
    Call(TARN_GUEST_ADDRESS(NativeLowerColourRange), {c.first, c.second});
    EXPECT_EQ(float(D().fade_rate), c.fade_rate) << c.name;
    EXPECT_EQ(float(D().hold_rate), c.hold_rate) << c.name;
    EXPECT_EQ(float(D().fade_level), c.fade_level) << c.name;
    EXPECT_EQ(float(D().hold_level), c.hold_level) << c.name;
  }
}

// With the pointer at 0 the natives must return without writing through it. The gamma call has no
// expectation of its own beyond returning.
TEST_F(DeviceShadingNativesTest, WithoutDeviceRecordTheRangeNativesDoNothing) {
  *render::g_device_record_pointer = 0;
  Call(TARN_GUEST_ADDRESS(NativeSetColourRange), {0x123456u, 1u, 4.0f, 8.0f});
  Call(TARN_GUEST_ADDRESS(NativeLowerColourRange), {0.5f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetGamma), {2.2f});
  // The fixture's record is still allocated, and its untouched zero shows that no colour reached
  // it.
  EXPECT_EQ(D().fade_colour, 0u);
}

}  // namespace
}  // namespace tarn::natives
