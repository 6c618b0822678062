// The bounds screen-extent natives, called through the VM's native-call path: the extremes of the
// projected corners, the view's pixel divisors, and the views that are not there.
#include "game/natives/bounds_screen_natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/render/renderer.h"
#include "game/render/view_projection.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

// Checks the screen minimum and maximum natives against extremes the tests work out from eight
// projected corners. SetUp builds a world with two view slots, a view in the first only, and gives
// the current object a bounds box that box_ points into. The tests then change the box, view,
// world or object and read the outcome through Extent, whose marker start value shows when nothing
// was written.
class BoundsScreenNativesTest : public test::WorldNativeTest {
 protected:
  static constexpr uint32_t kSlots = 2;

  void SetUp() override {
    // The base SetUp has to run first, as world_ and current_ are used straight after it.
    WorldNativeTest::SetUp();
    app::WorldRecord& w = At<app::WorldRecord>(world_);
    w.view_slots.data = NewZeroed(kSlots * sizeof(app::ViewSlotRecord));
    w.view_slots.count = kSlots;
    view_ = NewZeroed(sizeof(render::ViewRecord));
    At<app::ViewSlotRecord>(w.view_slots.data).view = view_;  // slot 1 stays empty
    render::ViewRecord& v = At<render::ViewRecord>(view_);
    v.width = 640;
    v.height = 480;
    // Fractions of 1 keep the pixel size at 640 by 480, the divisors the first test expects.
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
    v.render_record = NewZeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(v.render_record);
    c.inverse_target = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(c.inverse_target), math::kIdentity);
    c.param_a = std::numbers::pi_v<float> / 2;
    c.param_b = 1.0f;
    c.param_c = 100.0f;
    Object(current_).type = Object(current_).type | Bits::kBoundsBox;
    box_ = &SetBounds(current_, objects::kBoundsBoxBytes).world;
  }
  void SetBox(Vec3f lo, Vec3f hi) {
    math::Store(box_->min, lo);
    math::Store(box_->max, hi);
  }
  // Expected values come from ViewProjectToPixels itself, so these tests pin the choice of
  // extremes and the division, not the projection.
  Vec3f Projected(Vec3f p) {
    const uint32_t in = NewVec(p), out = NewVec({});
    render::ViewProjectToPixels(view_, out, in);
    return Vec(out);
  }
  Vec3f Extent(uint32_t routine, int32_t view, Vec3f start = {-7, -7, -7}) {
    const uint32_t out = NewVec(start);
    Call(routine, {out, view});
    return Vec(out);
  }

  uint32_t view_ = 0;
  math::Aabb* box_ = nullptr;
};

TEST_F(BoundsScreenNativesTest, TheExtremesOfTheCornersOverThePixelSize) {
  const Vec3f lo{-2, 8, -1}, hi{3, 12, 2};
  SetBox(lo, hi);
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  // The three bits of k pick hi or lo for x, y and z: k = 5 is binary 101, giving (3, 8, 2).
  for (uint32_t k = 0; k < 8; ++k) {
    const Vec3f p = Projected({(k & 4) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 1) ? hi.z : lo.z});
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
  const float depth = Projected(lo).z;
  EXPECT_EQ(Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMin), 0), (Vec3f{min_x / 640, min_y / 480, depth}));
  EXPECT_EQ(Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMax), 0), (Vec3f{max_x / 640, max_y / 480, depth}))
      << "z is the minimum corner's depth in both";
  // The extremes must differ, or the two natives could be swapped without either check above
  // failing.
  EXPECT_LT(min_x, max_x);
  EXPECT_LT(min_y, max_y);

  // The divisors are the view's rounded pixel sizes: 1281 × 0.5 rounds to 640, 963 × 0.5 to 482.
  render::ViewRecord& v = At<render::ViewRecord>(view_);
  // The products are 640.5 and 481.5, and both ties go to the even neighbour. Rounding halves up
  // would give 641, and truncating would give 481.
  v.width = 1281;
  v.width_fraction = 0.5f;
  v.height = 963;
  v.height_fraction = 0.5f;
  // Projected again after the size change, so that the expected corner and the native use the same
  // view.
  const Vec3f corner = Projected(lo);
  SetBox(lo, lo);
  const Vec3f a = Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMin), 0);
  EXPECT_EQ(a, (Vec3f{corner.x / 640, corner.y / 482, corner.z}));
  EXPECT_EQ(Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMax), 0), a) << "a degenerate box has one corner";
}

TEST_F(BoundsScreenNativesTest, ANaNFirstCornerIsNeverReplaced) {
  // Only the minimum x is NaN, so corners with x = 1 still offer finite values. Comparisons with
  // NaN are false, so an extreme that starts as NaN stays NaN.
  SetBox({std::numeric_limits<float>::quiet_NaN(), 8, 0}, {1, 9, 1});
  for (const uint32_t routine : {TARN_GUEST_ADDRESS(NativeBoundsScreenMin), TARN_GUEST_ADDRESS(NativeBoundsScreenMax)}) {
    const Vec3f e = Extent(routine, 0);
    EXPECT_TRUE(std::isnan(e.x));
    EXPECT_TRUE(std::isnan(e.y));
  }
}

TEST_F(BoundsScreenNativesTest, AViewThatIsNotThereLeavesOutAlone) {
  SetBox({-1, 8, -1}, {1, 9, 1});
  const Vec3f start{-7, -7, -7};
  for (const uint32_t routine : {TARN_GUEST_ADDRESS(NativeBoundsScreenMin), TARN_GUEST_ADDRESS(NativeBoundsScreenMax)}) {
    // Index 2 is the first past the array, while index 1 is in range but its slot holds no view.
    for (const int32_t view : {-1, int32_t(kSlots), 1, std::numeric_limits<int32_t>::min()}) {
      EXPECT_EQ(Extent(routine, view), start) << "view " << view;
    }
    // The count stays 2, so the index alone looks valid and the null array has to be noticed
    // separately.
    At<app::WorldRecord>(world_).view_slots.data = 0;
    EXPECT_EQ(Extent(routine, 0), start) << "no slot array";
    At<app::WorldRecord>(world_).view_slots.data = NewZeroed(kSlots * sizeof(app::ViewSlotRecord));
    *app::kCurrentWorld = 0;
    EXPECT_EQ(Extent(routine, 0), start) << "no world";
    *app::kCurrentWorld = world_;
  }
  Object(current_).type = Bits::kPlaced;
  // The replacement slot array is zeroed, so the view goes back in to leave the missing bounds box
  // as the only reason for no output.
  At<app::ViewSlotRecord>(At<app::WorldRecord>(world_).view_slots.data).view = view_;
  EXPECT_EQ(Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMin), 0), start) << "no bounds box";
  SetCurrent(0);
  EXPECT_EQ(Extent(TARN_GUEST_ADDRESS(NativeBoundsScreenMax), 0), start) << "no current object";
}

}  // namespace
}  // namespace tarn::natives
