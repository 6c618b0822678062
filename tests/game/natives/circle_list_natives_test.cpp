// The circle list natives through the VM's native call over the obstacle map: circles added from
// script points, a point pushed out with its radius left alone, the detour points of a segment as
// an array of Vec3s, and no map, no point in the way, a point segment and unreadable points.
#include "game/natives/circle_list_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/obstacle_map.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Adds circles to the obstacle map, then checks how the other natives move a point out of them or
// route a segment around them. A vector's third float is a radius, both for a circle and for the
// point or segment start kept clear of it. SetUp creates the handle table and the map, because
// detour points come back as a script array handle, and TearDown drops both.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class CircleListNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);
    *core::g_obstacle_map_instance = core::ObstacleMapCreate();
    ASSERT_NE(*core::g_obstacle_map_instance, 0u);
  }
  void TearDown() override {
    // The map is destroyed before its global is cleared, while the base fixture is still up.
    core::ObstacleMapDestroy();
    *core::g_obstacle_map_instance = 0;
    *script::g_handle_index_table = 0;
    NativeTest::TearDown();
  }
  uint32_t Circles() { return uint32_t(At<core::ObstacleMap>(*core::g_obstacle_map_instance).circles.count); }
  uint32_t Segment(math::Vec3f a, math::Vec3f b, uint32_t with_ends) {
    return Call(ADDR(NativeCircleSegmentPoints), {NewVec(a), NewVec(b), with_ends});
  }
};

TEST_F(CircleListNativesTest, APushedPointLeavesTheCircleAlongTheCentresDirectionKeepingItsRadius) {
  Call(ADDR(NativeAddCircle), {NewVec({5, 0, 1})});
  Call(ADDR(NativeAddCircle), {0u});
  EXPECT_EQ(Circles(), 1u) << "an unreadable point adds nothing";
  // The circle has centre (5,0) and radius 1 and the point has radius 0.25, so it has to end at x
  // = 5 + 1 + 0.25 = 6.25.
  const uint32_t p = NewVec({5.5f, 0, 0.25f});
  Call(ADDR(NativePushPointOutOfCircles), {p});
  const math::Vec3f moved = math::Load(At<math::Vec3>(p));
  EXPECT_NEAR(moved.x, 6.25f, 2e-3f) << "to the edge plus its own radius";
  EXPECT_FLOAT_EQ(moved.y, 0.0f);
  EXPECT_EQ(moved.z, 0.25f) << "the third float is never written";
  // Four units from the centre is well beyond 1.25, so this point must not move.
  const uint32_t clear = NewVec({9, 0, 0.25f});
  Call(ADDR(NativePushPointOutOfCircles), {clear});
  EXPECT_EQ(math::Load(At<math::Vec3>(clear)), (math::Vec3f{9, 0, 0.25f}));
  Call(ADDR(NativePushPointOutOfCircles), {0u});
}

TEST_F(CircleListNativesTest, TheDetourPointsOfASegmentAreAnArrayOfVec3sOnTheGround) {
  Call(ADDR(NativeAddCircle), {NewVec({5, 0.5f, 1})});
  struct Case {
    uint32_t with_ends;
    int32_t count;
  } cases[] = {{0, 4}, {1, 6}};
  // Asking for the ends adds A and B around the four detour points, making six.
  for (const Case& c : cases) {
    // A's third float, 0.5, is the clearance, so points stay 1 + 0.5 from the centre. B's 7 has no
    // effect, and neither value reaches the output's z.
    const uint32_t handle = Segment({0, 0, 0.5f}, {10, 0, 7}, c.with_ends);
    ASSERT_NE(handle, kNoCirclePoints);
    const script::ScriptArray& a = script::ArrayRecord(script::HandleToEntry(handle));
    EXPECT_EQ(uint32_t(a.element_size), 12u);
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.capacity, uint32_t(c.count));
    for (int32_t i = 0; i < a.count; ++i) {
      const math::Vec3f q = math::Load(At<math::Vec3>(a.data + 12 * uint32_t(i)));
      EXPECT_EQ(q.z, 0.0f) << i;
      EXPECT_GE(std::hypot(q.x - 5, q.y - 0.5f), 1.5f - 1e-3f) << "clear of the circle by A's radius " << i;
    }
    if (c.with_ends) {
      EXPECT_EQ(math::Load(At<math::Vec3>(a.data)), (math::Vec3f{0, 0, 0}));
      // Byte 60 is element 5 at 12 bytes each, the last of the six.
      EXPECT_EQ(math::Load(At<math::Vec3>(a.data + 60)), (math::Vec3f{10, 0, 0}));
    }
  }
}

TEST_F(CircleListNativesTest, NoPointNoMapOrNoSegmentAnswersMinus1) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Call(ADDR(NativeAddCircle), {NewVec({5, 0.5f, 1})});
  // The segment passes 4.5 from the centre, more than the 1.5 that would need a detour.
  EXPECT_EQ(Segment({0, 5, 0.5f}, {10, 5, 0}, 1), kNoCirclePoints) << "nothing in the way";
  // The point lies inside the circle, so the answer comes from the zero length and not from a
  // clear path.
  EXPECT_EQ(Segment({5, 0, 0.5f}, {5, 0, 0}, 1), kNoCirclePoints) << "A = B";
  EXPECT_EQ(Segment({nan, 0, 0.5f}, {10, 0, 0}, 1), kNoCirclePoints);
  // Both ends are finite, but the squared length, about 4e60, overflows a float to infinity.
  EXPECT_EQ(Segment({-1e30f, 0, 0.5f}, {1e30f, 0, 0}, 1), kNoCirclePoints) << "a length that is not finite";
  EXPECT_EQ(Call(ADDR(NativeCircleSegmentPoints), {0u, NewVec({10, 0, 0}), 1u}), kNoCirclePoints);

  core::ObstacleMapDestroy();
  *core::g_obstacle_map_instance = 0;
  EXPECT_EQ(Segment({0, 0, 0.5f}, {10, 0, 0}, 1), kNoCirclePoints) << "no map";
  // This point sits on the centre of the circle added earlier, so it would have to move if that
  // map were still in use.
  const uint32_t p = NewVec({5, 0.5f, 0.25f});
  Call(ADDR(NativePushPointOutOfCircles), {p});
  Call(ADDR(NativeAddCircle), {p});
  EXPECT_EQ(math::Load(At<math::Vec3>(p)), (math::Vec3f{5, 0.5f, 0.25f}));
}

}  // namespace
}  // namespace tarn::natives
