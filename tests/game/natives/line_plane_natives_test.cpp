// The line, segment and plane natives through the VM's native call.
#include "game/natives/line_plane_natives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Checks closest points, distances and plane projection with small vectors whose answers can be
// worked out by hand. Closest and Distance copy their operands into guest memory and take the
// routine's address, so the line and segment forms run on the same inputs. The cases cover points
// beyond the ends, lines and normals without length, output that overlaps an input, and addresses
// that cannot hold a vector.
class LinePlaneTest : public test::NativeTest {
 protected:
  Vec3f Closest(uint32_t routine, Vec3f p, Vec3f a, Vec3f b) {
    // Starts at 9, so a routine that writes nothing cannot pass by leaving zeros.
    const uint32_t out = NewVec({9, 9, 9});
    Call(routine, {out, NewVec(p), NewVec(a), NewVec(b)});
    return Vec(out);
  }
  float Distance(uint32_t routine, Vec3f p, Vec3f a, Vec3f b) {
    return CallFloat(routine, {NewVec(p), NewVec(a), NewVec(b)});
  }
};

TEST_F(LinePlaneTest, ClosestPointsOnLinesAndSegments) {
  const uint32_t line = TARN_GUEST_ADDRESS(NativeClosestPointOnLine);
  const uint32_t segment = TARN_GUEST_ADDRESS(NativeClosestPointOnSegment);
  const Vec3f a{0, 0, 0}, b{4, 0, 0};
  EXPECT_EQ(Closest(line, {2, 3, 1}, a, b), (Vec3f{2, 0, 0}));
  // The point lies 6 / 4 = 1.5 of the way along a to b. The line keeps that, while the segment
  // stops at 1 and gives b.
  EXPECT_EQ(Closest(line, {6, 1, 0}, a, b), (Vec3f{6, 0, 0})) << "beyond b";
  EXPECT_EQ(Closest(segment, {6, 1, 0}, a, b), b);
  EXPECT_EQ(Closest(segment, {-2, 1, 0}, a, b), a);
  EXPECT_EQ(Closest(segment, {2, 3, 1}, a, b), (Vec3f{2, 0, 0}));
  // Equal points give the line no direction and the result is NaN; the segment form returns the
  // point itself instead.
  EXPECT_TRUE(std::isnan(Closest(line, {1, 1, 1}, a, a).x)) << "a line through two equal points";
  EXPECT_EQ(Closest(segment, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}), (Vec3f{2, 2, 2})) << "a point segment";
  for (uint32_t routine : {line, segment}) {
    const uint32_t p = NewVec({6, 1, 0}), pa = NewVec(a), pb = NewVec(b);
    Call(routine, {p, p, pa, pb});
    EXPECT_EQ(Vec(p).y, 0.0f) << "out equal to p";
    // Here the output overwrites a, so the routine must be done with reading a before it stores
    // the result.
    Call(routine, {pa, NewVec({2, 1, 0}), pa, pb});
    EXPECT_EQ(Vec(pa), (Vec3f{2, 0, 0})) << "out equal to a";
  }
}

TEST_F(LinePlaneTest, DistancesToLinesAndSegments) {
  const uint32_t line = TARN_GUEST_ADDRESS(NativePointLineDistance);
  const uint32_t segment = TARN_GUEST_ADDRESS(NativePointSegmentDistance);
  EXPECT_EQ(Distance(line, {7, 3, 0}, {0, 0, 0}, {4, 0, 0}), 3.0f);
  // The nearest point is the end b, leaving an offset of (3, 4, 0) with length 5.
  EXPECT_EQ(Distance(segment, {7, 4, 0}, {0, 0, 0}, {4, 0, 0}), 5.0f);
  EXPECT_EQ(Distance(segment, {3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0f) << "a equal to b: |p - a|";
  EXPECT_TRUE(std::isnan(Distance(line, {3, 4, 0}, {1, 1, 1}, {1, 1, 1})));
}

TEST_F(LinePlaneTest, PlaneDistancesAndProjection) {
  const uint32_t plain = TARN_GUEST_ADDRESS(NativePointPlaneDistance);
  const uint32_t sign = TARN_GUEST_ADDRESS(NativePointPlaneSignedDistance);
  // From the plane point to p is (5, 5, -3), and its dot product with the normal is -3.
  EXPECT_EQ(Distance(sign, {5, 5, -2}, {0, 0, 1}, {0, 0, 1}), -3.0f) << "opposite to n";
  EXPECT_EQ(Distance(plain, {5, 5, -2}, {0, 0, 1}, {0, 0, 1}), 3.0f);
  // The normal is not scaled to length 1: an offset of 3 along z times 2 gives 6.
  EXPECT_EQ(Distance(sign, {5, 5, 4}, {0, 0, 1}, {0, 0, 2}), 6.0f) << "n of length 2 doubles";
  EXPECT_EQ(Distance(plain, {5, 5, -2}, {0, 0, 1}, {0, 0, 2}), 6.0f);
  const uint32_t project = TARN_GUEST_ADDRESS(NativeVec3ProjectOntoPlane);
  const uint32_t v = NewVec({1, 2, 3});
  // The normal's length drops out here: 15 / 25 of (0, 0, 5) is (0, 0, 3), which leaves (1, 2, 0).
  Call(project, {v, v, NewVec({0, 0, 5})});
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 0})) << "in place";
  const uint32_t out = NewVec({});
  Call(project, {out, NewVec({1, 2, 3}), NewVec({0, 0, 0})});
  EXPECT_EQ(Vec(out), (Vec3f{1, 2, 3})) << "a normal near zero leaves v";
}

TEST_F(LinePlaneTest, BadAddressesGiveZeroOrNoWrite) {
  const uint32_t v = NewVec({1, 2, 3});
  // A 12-byte vector at 0xFFFFFFF8 would run past the end of the 32-bit address space, so it must
  // be refused just like 0.
  for (uint32_t bad : {0u, 0xFFFFFFF8u}) {
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeClosestPointOnLine), TARN_GUEST_ADDRESS(NativeClosestPointOnSegment)}) {
      Call(routine, {bad, v, v, v});
      // The output is also an input, so a stray write would show in the final check of v.
      Call(routine, {v, v, bad, v});
    }
    for (uint32_t routine : {TARN_GUEST_ADDRESS(NativePointLineDistance), TARN_GUEST_ADDRESS(NativePointSegmentDistance),
                             TARN_GUEST_ADDRESS(NativePointPlaneDistance), TARN_GUEST_ADDRESS(NativePointPlaneSignedDistance)}) {
      EXPECT_EQ(CallFloat(routine, {v, v, bad}), 0.0f);
    }
    Call(TARN_GUEST_ADDRESS(NativeVec3ProjectOntoPlane), {v, bad, v});
    Call(TARN_GUEST_ADDRESS(NativeVec3ProjectOntoPlane), {bad, v, v});
  }
  EXPECT_EQ(Vec(v), (Vec3f{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::natives
