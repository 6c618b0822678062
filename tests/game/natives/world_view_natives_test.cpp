// The world view natives through the VM's native call: pixel sizes, attaching views to the current
// object, field of view, near and far distances and factor, for one member and for every view that
// follows the object, members past the count, and the world's and render device's words.
#include "game/natives/world_view_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/render/texture_double_flag.h"
#include "game/render/view_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using render::ViewRecord;
using render::ViewRenderRecord;

// Each test lays out members with SetMembers, calls the natives by guest address as the VM would,
// and then reads the view and render records directly. views_ holds the guest address of each
// member's view, so View and Render reach the same memory that the natives find through the
// world's view slots. SetMembers has to come first, and neither accessor may be used for a member
// without a view, whose address is 0.
class WorldViewTest : public test::WorldNativeTest {
 protected:
  // Members with a view each (0 for a member without one), views of 640 × 480 at full fractions.
  void SetMembers(std::initializer_list<bool> with_view) {
    const uint32_t slots = NewZeroed(uint32_t(sizeof(app::ViewSlotRecord) * with_view.size()));
    uint32_t m = 0;
    views_.clear();
    for (bool v : with_view) {
      uint32_t view = 0;
      if (v) {
        view = NewZeroed(sizeof(ViewRecord));
        ViewRecord& r = At<ViewRecord>(view);
        r.width = 640;
        r.height = 480;
        r.width_fraction = 1.0f;
        r.height_fraction = 1.0f;
        // The render record starts zeroed, so later checks can take 0.0 in a field as proof that
        // no native wrote it.
        r.render_record = NewZeroed(sizeof(ViewRenderRecord));
      }
      // m advances for a member without a view too, which keeps slot index and views_ index equal:
      // {true, false} gives slot 1 a view of 0.
      At<app::ViewSlotRecord>(slots + uint32_t(sizeof(app::ViewSlotRecord)) * m++).view = view;
      views_.push_back(view);
    }
    World().view_slots.data = slots;
    // The count is stored in one byte, so a list of 256 members would read back as none.
    World().view_slots.count = uint8_t(with_view.size());
  }
  ViewRecord& View(uint32_t m) { return At<ViewRecord>(views_[m]); }
  // The address is taken from the view on each call, so this must not be used once a test has set
  // render_record to 0.
  ViewRenderRecord& Render(uint32_t m) { return At<ViewRenderRecord>(View(m).render_record); }

  std::vector<uint32_t> views_;
};

TEST_F(WorldViewTest, PixelSizes) {
  SetMembers({true, false});
  View(0).width_fraction = 0.5f;
  View(0).height_fraction = 0.25f;
  // 640 × 0.5 = 320 and 480 × 0.25 = 120.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {0u}), 320u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelHeight), {0u}), 120u);
  // 640 × 0.4999 is 319.936, which truncation would turn into 319.
  View(0).width_fraction = 0.4999f;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {0u}), 320u) << "rounded";
  // 0x100 has a low byte of 0, so the call must answer for member 0 and not count as an index past
  // the end.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {0x100u}), 320u) << "the index is a byte";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {1u}), 0u) << "a member without a view";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {2u}), 0u) << "past the count";
}

TEST_F(WorldViewTest, FovNearFarAndFactorOfOneMember) {
  SetMembers({true, true});
  // Member 1 is used here so that a native that ignored its index and wrote to member 0 would be
  // caught.
  Call(TARN_GUEST_ADDRESS(NativeViewSetFov), {1u, 1.2f});
  EXPECT_EQ(float(Render(1).param_a), 1.2f);
  EXPECT_NE(float(View(1).pixel_size_factor), 0.0f) << "the view's parameters were updated";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeViewGetFov), {1u}), 1.2f);
  struct Case {
    float near_distance, far_distance, stored_far;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A far distance that is not beyond near is replaced by the default: with near at 10, both 5 and
  // 10 fall back and 20 is kept. Near is stored as given in each case.
  for (const Case& c : {Case{10, 5, kViewDefaultFar}, Case{10, 10, kViewDefaultFar}, Case{10, 20, 20}}) {
    Call(TARN_GUEST_ADDRESS(NativeViewSetNearFar), {0u, c.near_distance, c.far_distance});
    EXPECT_EQ(float(Render(0).param_b), c.near_distance);
    EXPECT_EQ(float(Render(0).param_c), c.stored_far) << c.far_distance;
  }
  // Comparisons with NaN are false, so it does not count as "not beyond near" and is stored
  // unchanged. The check needs isnan because NaN is not equal even to itself.
  Call(TARN_GUEST_ADDRESS(NativeViewSetNearFar), {0u, 1.0f, nan});
  EXPECT_TRUE(std::isnan(float(Render(0).param_c))) << "a NaN gives far";
  Call(TARN_GUEST_ADDRESS(NativeViewSetFactor), {0u, 3.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeViewGetFactor), {0u}), 3.5f);
}

TEST_F(WorldViewTest, MembersPastTheCountOrWithoutARecord) {
  SetMembers({true, false});
  View(0).render_record = 0;
  // Member 0 has a view but no render record, member 1 has a slot but no view, and 2 and 255 lie
  // past the count of 2.
  for (uint32_t m : {0u, 1u, 2u, 255u}) {
    Call(TARN_GUEST_ADDRESS(NativeViewSetFov), {m, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeViewSetNearFar), {m, 1.0f, 2.0f});
    Call(TARN_GUEST_ADDRESS(NativeViewSetFactor), {m, 1.0f});
    Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {m});
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeViewGetFov), {m}), 0.0f);
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeViewGetFactor), {m}), 0.0f);
  }
  *app::kCurrentWorld = 0;
  // The current world is cleared only after the loop, which still needs the members; from here on
  // the natives must answer 0 without one.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeViewPixelWidth), {0u}), 0u) << "no world";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeWorldGetWord332), {}), 0u);
}

TEST_F(WorldViewTest, AttachedViewsFollowTheCurrentObject) {
  SetMembers({true, true, true});
  // Index 3 is past the three members, so no view is attached, yet the current object still gains
  // the full transform bit.
  Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {3u});
  EXPECT_NE(Object(current_).type & objects::ObjectTypeBits::kFullTransform, 0u) << "the type word always";
  Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {0u});
  Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {2u});
  // Attaching points the render record's inverse_target at the object's transform. Sharing that
  // address is what marks a view as following the object.
  EXPECT_EQ(uint32_t(Render(0).inverse_target), uint32_t(Object(current_).transform));
  // The attached variants take no member index: views 0 and 2 are expected to change and view 1 is
  // not.
  Call(TARN_GUEST_ADDRESS(NativeViewSetFovAttached), {0.7f});
  Call(TARN_GUEST_ADDRESS(NativeViewSetNearFarAttached), {2.0f, 50.0f});
  for (uint32_t m : {0u, 2u}) {
    EXPECT_EQ(float(Render(m).param_a), 0.7f) << m;
    EXPECT_EQ(float(Render(m).param_c), 50.0f) << m;
  }
  EXPECT_EQ(float(Render(1).param_a), 0.0f) << "a view that follows nothing";
  // Without axis rows the current object has no attached views, even views attached to it.
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  // The link is written by hand because the attach native would also give the object the full
  // transform bit, and the case needs an object without it.
  Render(1).inverse_target = uint32_t(Object(other).transform);
  SetCurrent(other);
  Call(TARN_GUEST_ADDRESS(NativeViewSetNearFarAttached), {3.0f, 60.0f});
  Call(TARN_GUEST_ADDRESS(NativeViewSetFovAttached), {0.2f});
  EXPECT_EQ(float(Render(1).param_c), 0.0f);
  EXPECT_EQ(float(Render(1).param_a), 0.0f);
  // With no current object, both the attached setter and the attach native must do nothing, so
  // view 0 keeps its 0.7.
  SetCurrent(0);
  Call(TARN_GUEST_ADDRESS(NativeViewSetFovAttached), {0.2f});
  Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {1u});
  EXPECT_EQ(float(Render(0).param_a), 0.7f);
}

// A panel's map camera stands on its camera's matrix; attached, the camera follows the object, and
// the panel's node with it. A node placed elsewhere stays where it was put.
TEST_F(WorldViewTest, AnAttachedPanelsMapCameraFollowsTheObjectWithItsCamera) {
  SetMembers({true, true});
  // View 0's node is the camera inside its own render record, while view 1's node is an unrelated
  // matrix. The two views differ in nothing else, so the node alone decides whether it is moved on
  // attaching.
  View(0).node = render::ViewRenderRecordCamera(View(0).render_record);
  const uint32_t elsewhere = NewZeroed(sizeof(math::Matrix44));
  View(1).node = elsewhere;
  for (uint32_t m : {0u, 1u}) Call(TARN_GUEST_ADDRESS(NativeViewAttachCurrentObject), {m});
  EXPECT_EQ(uint32_t(View(0).node), uint32_t(Object(current_).transform));
  EXPECT_EQ(uint32_t(View(1).node), elsewhere);
  EXPECT_EQ(uint32_t(Render(1).inverse_target), uint32_t(Object(current_).transform)) << "its camera follows all the same";
}

TEST_F(WorldViewTest, WorldWordsAndTheTextureFlag) {
  // The two words hold different values, and the second has its top bit set, so a mixed-up or
  // narrowed read would show.
  World().word332 = 0x1234;
  World().word372 = 0xFF000000u;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeWorldGetWord332), {}), 0x1234u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeWorldGetWord372), {}), 0xFF000000u);
  // 0x101 ends up as 1, so the argument is not stored whole.
  Call(TARN_GUEST_ADDRESS(NativeSetTextureDoubleFlag), {0x101u});
  EXPECT_EQ(uint32_t(*render::g_texture_double_flag), 1u);
  Call(TARN_GUEST_ADDRESS(NativeSetTextureDoubleFlag), {0u});
  EXPECT_EQ(uint32_t(*render::g_texture_double_flag), 0u);
}

}  // namespace
}  // namespace tarn::natives
