// The outline offset natives through the VM's native call over an area whose vertex rays point
// inward: the step off the nearest edge, cut halfway to a crossing, the distance limit taken as the
// square root of d, the height held to the range, and the input point itself wherever there is
// nothing to step from.
#include "game/natives/outline_offset_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/natives/agent_area_natives.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

// Clockwise: the fixture's rays point into the square.
const test::AreaPolygon kInwardSquare4 = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};

class OutlineOffsetNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    // The mask 2 is also Offset's default, so a call that passes no mask selects this area. The
    // range of -1 to 5 holds the height 0 used by most points, so z changes only where a case sets
    // out to leave it. The result starts at 99 in each component, which no expected answer
    // contains, so a native that writes nothing is noticed.
    area_ = NewArea({.polygons = {kInwardSquare4}, .min_height = -1.0f, .max_height = 5.0f, .mask = 2});
    result_ = NewVec({99, 99, 99});
  }
  math::Vec3f Offset(math::Vec3f p, float d, uint32_t mask = 2) {
    Call(ADDR(NativeOffsetFromNearestEdge), {result_, NewVec(p), d, mask});
    return Vec(result_);
  }
  math::Vec3f Snap(math::Vec3f p, uint32_t object) {
    Call(ADDR(NativeSnapToOutline), {result_, NewVec(p), object});
    return Vec(result_);
  }

  uint32_t area_ = 0;
  uint32_t result_ = 0;
};

// For y = 1.2 the nearest edge is y = 0, and it is the squared distance, 1.44, that must lie below
// the square root of d: 1.732 for d = 3. With d = 6 the full step would pass the wall at y = 4.
// The expected 2.005 is the midpoint of 0.01 and 4, so the step starts 0.01 inside the edge.
TEST_F(OutlineOffsetNativesTest, ThePointStepsOffTheNearestEdgeUnlessItIsTooFar) {
  struct Case {
    math::Vec3f p;
    float d;
    math::Vec3f want;
    const char* why;
  } cases[] = {
      {{2, 1.2f, 0}, 3.0f, {2, 3, 0}, "1.44 below the root of 3: d off the edge"},
      {{2, 1.2f, 0}, 6.0f, {2, 2.005f, 0}, "the step crosses the far wall at 4: halfway from its start"},
      {{2, 1.7320508f, 0}, 4.0f, {2, 1.7320508f, 0}, "3 is not below the root of 4: unchanged"},
      {{2, 1.2f, 9}, 3.0f, {2, 3, 5}, "above the range: its top"},
      {{2, 1.2f, -7}, 3.0f, {2, 3, -1}, "below the range: its bottom"},
  };
  for (const Case& c : cases) {
    const math::Vec3f r = Offset(c.p, c.d);
    EXPECT_FLOAT_EQ(r.x, c.want.x) << c.why;
    EXPECT_FLOAT_EQ(r.y, c.want.y) << c.why;
    EXPECT_EQ(r.z, c.want.z) << c.why;
  }
  // 0xFFFF contains the area's bit 2, so an ordinary bit test would have found the area; the
  // unchanged point shows that the value is handled apart from the other masks.
  EXPECT_EQ(Offset({2, 1.2f, 0}, 3.0f, 0xFFFF), (math::Vec3f{2, 1.2f, 0})) << "no agent: 0xFFFF finds no area";
  EXPECT_EQ(Offset({2, 1.2f, 0}, 3.0f, 0x10001), (math::Vec3f{2, 1.2f, 0})) << "mask 1 after the low 16 bits";
  EXPECT_EQ(Offset({2, 1.2f, 0}, 3.0f, 0x10002).y, 3.0f) << "mask 2 after the low 16 bits";
}

TEST_F(OutlineOffsetNativesTest, SnapStepsAFixedOffsetAlongTheBlendedRays) {
  // The nearest outline point is (2, 0), midway between two corners. Their inward diagonals blend
  // in equal parts, x cancels, and the step goes straight up in y.
  const math::Vec3f r = Snap({2, 1, 2}, area_);
  EXPECT_FLOAT_EQ(r.x, 2.0f);
  EXPECT_FLOAT_EQ(r.y, kAreaSnapOffset);
  EXPECT_EQ(r.z, 2.0f) << "inside the range: kept";
  const math::Vec3f corner = Snap({-1, -1, 0}, area_);
  EXPECT_NEAR(corner.x, kAreaSnapOffset / std::sqrt(2.0f), 1e-6f) << "on vertex A its ray alone";
  EXPECT_NEAR(corner.y, kAreaSnapOffset / std::sqrt(2.0f), 1e-6f);
  // The nearest point is (4, 2), 96 units away. Offset would leave such a point alone, while Snap
  // still moves it to just inside the wall.
  const math::Vec3f far = Snap({100, 2, 0}, area_);
  EXPECT_FLOAT_EQ(far.x, 4.0f - kAreaSnapOffset) << "no distance limit";
}

TEST_F(OutlineOffsetNativesTest, WithoutAnAreaAPolygonOrAUsablePointTheInputComesBack) {
  // This area has a mask of its own, 4, so the Offset call below reaches it and not the fixture's
  // square.
  const uint32_t empty = NewArea({.polygons = {}, .mask = 4});
  const uint32_t unlinked = NewObject(objects::ObjectTypeBits::kPlaced);
  for (uint32_t object : {empty, unlinked, 0u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Snap({1, 2, 3}, object), (math::Vec3f{1, 2, 3})) << object;
  }
  EXPECT_EQ(Offset({1, 2, 3}, 3.0f, 4), (math::Vec3f{1, 2, 3})) << "an area without polygons is never near";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = std::numeric_limits<float>::max();
  // The squares of the largest float overflow to infinity, and a NaN fails every ordered
  // comparison, so neither gives a usable nearest edge.
  for (math::Vec3f p : {math::Vec3f{nan, 1, 1}, math::Vec3f{huge, huge, 0}, math::Vec3f{1, 1, nan}}) {
    Offset(p, 3.0f);
    Snap(p, area_);  // any answer, no fault
  }
  EXPECT_TRUE(std::isnan(Offset({nan, 1, 1}, 3.0f).x)) << "the input point itself";
  // A null point and then a null result: nothing is compared, the calls only have to return.
  Call(ADDR(NativeOffsetFromNearestEdge), {result_, 0u, 3.0f, 2u});
  Call(ADDR(NativeSnapToOutline), {0u, NewVec({1, 2, 3}), area_});
}

}  // namespace
}  // namespace tarn::natives
