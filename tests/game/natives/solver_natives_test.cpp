// The solver natives through the VM's native call: Bezier blends, quadratic roots, ray and sphere,
// segment against vertices, and the generator's seed.
#include "game/natives/solver_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/game_random.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

// Wraps each solver native in a helper that copies its arguments into guest records, makes the VM
// call and reads the result back. Result records start out as 7s, which shows whether a native
// wrote to them.
class SolverTest : public test::NativeTest {
 protected:
  struct Roots {
    uint32_t count;
    float r0, r1;
  };
  Roots Quadratic(float a, float b, float c) {
    const uint32_t k = NewVec({a, b, c}), r = NewVec({7, 7, 7});
    const uint32_t n = Call(TARN_GUEST_ADDRESS(NativeQuadraticRoots), {k, r});
    return {n, Vec(r).x, Vec(r).y};
  }
  uint32_t Ray(Vec3f o, Vec3f d, Vec3f m, float r, Vec3f* hit) {
    const uint32_t out = NewVec({7, 7, 7});
    const uint32_t n = Call(TARN_GUEST_ADDRESS(NativeRaySphereIntersect), {NewVec(o), NewVec(d), NewVec(m), r, out});
    *hit = Vec(out);
    return n;
  }
  uint32_t Polygon(Vec3f a, Vec3f b, std::initializer_list<Vec3f> vertices, uint32_t point) {
    // One vector more than needed is allocated, so an empty list still has a real address and its
    // result comes from the count of 0.
    const uint32_t list = NewZeroed(uint32_t(12 * vertices.size() + 12));
    uint32_t j = 0;
    // The vertices are packed 12 bytes apart.
    for (const Vec3f& v : vertices) math::Store(At<math::Vec3>(list + 12 * j++), v);
    return Call(TARN_GUEST_ADDRESS(NativeSegmentPolygonIntersect),
                {NewVec(a), NewVec(b), uint32_t(vertices.size()), list, point});
  }
};

TEST_F(SolverTest, CubicBezierEnds) {
  const uint32_t bezier = TARN_GUEST_ADDRESS(NativeCubicBezier);
  // The blend parameter comes first, then the four control values. At 0 and 1 the curve must meet
  // the first and last value exactly.
  EXPECT_EQ(CallFloat(bezier, {0.0f, 1.0f, 5.0f, -3.0f, 2.0f}), 1.0f);
  EXPECT_EQ(CallFloat(bezier, {1.0f, 1.0f, 5.0f, -3.0f, 2.0f}), 2.0f);
  // The four weights add up to 1 only within rounding, so a constant curve is compared with a
  // tolerance.
  EXPECT_NEAR(CallFloat(bezier, {0.3f, 4.0f, 4.0f, 4.0f, 4.0f}), 4.0f, 1e-5f);
  // At 0.5 each middle value has the weight 3 * 0.125 = 0.375, and two of them make 0.75.
  EXPECT_EQ(CallFloat(bezier, {0.5f, 0.0f, 1.0f, 1.0f, 0.0f}), 0.75f);
}

TEST_F(SolverTest, QuadraticRoots) {
  const Roots none = Quadratic(1, 0, 1);
  EXPECT_EQ(none.count, 0u);
  EXPECT_EQ(none.r0, 7.0f) << "the record is left alone";
  // The discriminant is 4 - 4 = 0: the count is 1, yet both root fields are written.
  const Roots one = Quadratic(1, 2, 1);
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(one.r0, -1.0f);
  EXPECT_EQ(one.r1, -1.0f);
  // The discriminant is 9 - 8 = 1, giving (3 - 1) / 2 = 1 first and (3 + 1) / 2 = 2 second.
  const Roots two = Quadratic(1, -3, 2);
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.r0, 1.0f);
  EXPECT_EQ(two.r1, 2.0f);
  // The root with the minus sign is still written first: (-3 - 1) / -2 = 2, then (-3 + 1) / -2 =
  // 1. Callers cannot count on ascending roots.
  const Roots negative = Quadratic(-1, 3, -2);
  EXPECT_EQ(negative.r0, 2.0f) << "a negative a swaps the order";
  EXPECT_EQ(negative.r1, 1.0f);
  EXPECT_TRUE(std::isinf(Quadratic(0, 2, 1).r0)) << "a = 0 divides by zero";
  EXPECT_EQ(Quadratic(std::numeric_limits<float>::quiet_NaN(), 1, 1).count, 2u) << "a NaN d takes no exit";
}

TEST_F(SolverTest, RaySphere) {
  Vec3f hit;
  EXPECT_EQ(Ray({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1, &hit), 1u);
  EXPECT_EQ(hit, (Vec3f{4, 0, 0}));
  // The sphere lies behind the origin, so the line would meet it but the ray does not.
  EXPECT_EQ(Ray({0, 0, 0}, {1, 0, 0}, {-5, 0, 0}, 1, &hit), 0u);
  EXPECT_EQ(hit, (Vec3f{7, 7, 7}));
  EXPECT_EQ(Ray({5, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1, &hit), 1u) << "from inside: the exit";
  EXPECT_EQ(hit, (Vec3f{6, 0, 0}));
  EXPECT_EQ(Ray({0, 1, 0}, {1, 0, 0}, {5, 0, 0}, 1, &hit), 1u) << "touching counts";
  EXPECT_EQ(hit, (Vec3f{5, 1, 0}));
  EXPECT_EQ(Ray({0, 1.5f, 0}, {1, 0, 0}, {5, 0, 0}, 1, &hit), 0u);
  // This ray hits when it has a record, so the 0 from the next call is due to the missing record
  // alone.
  EXPECT_EQ(Ray({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1, &hit), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRaySphereIntersect),
                 {NewVec({}), NewVec({1, 0, 0}), NewVec({5, 0, 0}), 1.0f, 0u}),
            0u)
      << "hit record 0";
}

TEST_F(SolverTest, SegmentAgainstVertices) {
  const uint32_t point = NewVec({7, 7, 7});
  EXPECT_EQ(Polygon({0, 0, -1}, {0, 0, 1}, {}, point), 0u);
  EXPECT_EQ(Polygon({0, 0, -1}, {0, 0, 1}, {{0, 0, 0}}, point), 1u);
  EXPECT_EQ(Vec(point), (Vec3f{0, 0, 0}));
  EXPECT_EQ(Polygon({1, 0, -1}, {1, 0, 1}, {{0, 0, 0}}, point), 0u) << "distance 1";
  // Two vertices: the squared distance against the contact distance.
  EXPECT_EQ(Polygon({1, -1, 0.3f}, {1, 1, 0.3f}, {{0, 0, 0}, {2, 0, 0}}, point), 1u);
  // The edge runs along x at height 0 and the segment crosses above it. At 0.3 the squared
  // distance is 0.09 and counts as contact; at 0.32 it is 0.1024 and does not, so the limit lies
  // between the two.
  EXPECT_EQ(Polygon({1, -1, 0.32f}, {1, 1, 0.32f}, {{0, 0, 0}, {2, 0, 0}}, point), 0u);
  const std::initializer_list<Vec3f> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_EQ(Polygon({1, 1, -1}, {1, 1, 1}, square, point), 1u);
  EXPECT_EQ(Vec(point), (Vec3f{1, 1, 0}));
  // The hit point is optional here: with record 0 the native still answers 1, unlike the ray
  // native.
  EXPECT_EQ(Polygon({1, 1, -1}, {1, 1, 1}, {{0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}}, 0u), 1u) << "either winding";
  EXPECT_EQ(Polygon({3, 1, -1}, {3, 1, 1}, square, point), 0u) << "outside an edge";
  EXPECT_EQ(Polygon({1, 1, 0.5f}, {1, 1, 1}, square, point), 0u) << "both ends above";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSegmentPolygonIntersect), {NewVec({}), NewVec({}), 3u, 0u, 0u}), 0u)
      << "vertex array 0";
}

TEST_F(SolverTest, SeedSetsTheSharedGenerator) {
  Call(TARN_GUEST_ADDRESS(NativeRandomSetSeed), {0u});
  // The seed is read before the first draw, because drawing a number may move it on.
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), 0u);
  EXPECT_EQ(core::GameRandomNext(), 29573u);
  Call(TARN_GUEST_ADDRESS(NativeRandomSetSeed), {0xFFFFFFFFu});
  EXPECT_EQ(uint32_t(*core::kGameRandomSeed), 0xFFFFFFFFu) << "all 32 bits";
}

}  // namespace
}  // namespace tarn::natives
