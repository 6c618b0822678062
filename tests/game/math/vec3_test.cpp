/*
 * Calls the vector helpers on small worked inputs and compares the results, exactly or within a
 * tolerance. The operands live in the fixture's memory because the helpers take pointers, and some
 * of them write through the first one. The near-zero and tolerance checks are probed on both sides
 * of their limits and with NaN. The signed angle is also compared with the same formula in double
 * precision on random vectors.
 */
#include "game/math/vec3.h"

#include <gtest/gtest.h>

#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

constexpr float kTol = kVec3SmallTolerance;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class MathVec3Test : public test::MathMemoryTest {
 protected:
  // Each call gives a new vector, so two operands share storage only where a test passes one
  // pointer twice.
  Vec3* V(float x, float y, float z) {
    Vec3* v = New<Vec3>();
    test::Put(v, x, y, z);
    return v;
  }
};

TEST_F(MathVec3Test, NormalizeGuarded) {
  Vec3* out = V(9, 9, 9);
  Vec3NormalizeGuarded(out, V(3, 4, 0));
  EXPECT_NEAR(out->x, 0.6, 1e-7);
  EXPECT_NEAR(out->y, 0.8, 1e-7);
  EXPECT_EQ(out->z, 0.0f);
  test::Put(out, 9, 9, 9);
  // The limit applies per component: this vector is about 1.05 tolerances long, the root of 0.25 +
  // 0.04 + 0.81, yet none of its components reaches the tolerance.
  Vec3NormalizeGuarded(out, V(0.5f * kTol, 0.2f * kTol, -0.9f * kTol));
  EXPECT_EQ(test::ToDouble(*out), (test::DVec3{9, 9, 9})) << "near zero: nothing written";
  Vec3NormalizeGuarded(out, V(0.5f * kTol, 0.2f * kTol, -kTol));
  EXPECT_NEAR(Load(*out).z, -1 / std::sqrt(1.29), 1e-6) << "a component equal to the tolerance is not near zero";
  Vec3* same = V(0, 0, 5);
  // The result must also hold when output and input are one vector.
  Vec3NormalizeGuarded(same, same);
  EXPECT_EQ(test::ToDouble(*same), (test::DVec3{0, 0, 1}));
}

TEST_F(MathVec3Test, NearZeroTests) {
  const struct {
    float x, y, z;
    uint32_t near_zero;
  } cases[] = {
      {0.1f * kTol, -0.5f * kTol, 0.99f * kTol, 1},
      {0.1f * kTol, -0.5f * kTol, kTol, 0},
      {-kTol, 0, 0, 0},
      {0, 0, 0, 1},
      {kNaN, 0, 0, 0},
      {0, 0, kNaN, 0},
  };
  // A comparison with NaN is false, so a vector holding one counts as non-zero, and the two
  // helpers stay exact complements.
  for (const auto& c : cases) {
    Vec3* v = V(c.x, c.y, c.z);
    EXPECT_EQ(Vec3IsNearZero(v), c.near_zero) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(Vec3IsNonZero(v), 1 - c.near_zero);
  }
}

TEST_F(MathVec3Test, ToleranceComparisons) {
  // The cross product is (0, 0, 1), and its largest component may equal the tolerance.
  EXPECT_EQ(Vec3CrossNearZero(V(1, 0, 0), V(0, 1, 0), 1.0f), 1u);
  EXPECT_EQ(Vec3CrossNearZero(V(1, 0, 0), V(0, 1, 0), 0.99f), 0u);
  EXPECT_EQ(Vec3CrossNearZero(V(1, 2, 3), V(4, 5, 6), 6.0f), 1u) << "(−3, 6, −3)";
  EXPECT_EQ(Vec3CrossNearZero(V(1, 2, 3), V(4, 5, 6), 5.99f), 0u);
  EXPECT_EQ(Vec3CrossNearZero(V(1, 2, 3), V(2, 4, 6), 0.0f), 1u);
  EXPECT_EQ(Vec3WithinTolerance(V(0, 0, 0), V(0.5f, -1, 0.25f), 1.0f), 1u);
  EXPECT_EQ(Vec3WithinTolerance(V(0, 0, 0), V(0.5f, -1, 0.25f), 0.99f), 0u);
  EXPECT_EQ(Vec3WithinTolerance(V(0, 0, 0), V(0, 0, kNaN), 1.0f), 0u) << "an unordered last comparison";
}

TEST_F(MathVec3Test, ProjectOntoPlane) {
  Vec3* v = V(1, 2, 3);
  Vec3ProjectOntoPlane(v, V(0, 0, 5));
  EXPECT_EQ(test::ToDouble(*v), (test::DVec3{1, 2, 0}));
  test::Put(v, 3, -1, 2);
  // The dot product is 4 and the normal's squared length 3, so 4/3 comes off every component and
  // leaves (5/3, −7/3, 2/3): the sum is 0 and x − y is still 4.
  Vec3ProjectOntoPlane(v, V(1, 1, 1));
  const test::DVec3 r = test::ToDouble(*v);
  EXPECT_NEAR(r[0] + r[1] + r[2], 0, 1e-6);
  EXPECT_NEAR(r[0] - r[1], 4, 1e-6);
  test::Put(v, 1, 2, 3);
  Vec3ProjectOntoPlane(v, V(0, 0, 0));
  EXPECT_EQ(test::ToDouble(*v), (test::DVec3{1, 2, 3})) << "no plane: v is left as it was";
}

TEST_F(MathVec3Test, PointLineDistance) {
  EXPECT_EQ(PointLineDistance(V(0, 5, 0), V(0, 0, 0), V(10, 0, 0)), 5.0f);
  EXPECT_NEAR(PointLineDistance(V(20, 5, 3), V(0, 0, 0), V(10, 0, 0)), std::sqrt(34.0), 1e-6) << "the line is infinite";
  // The line's direction is (−4, 8, 7) and the offset to the point (−3, 3, 1); their cross product
  // (13, 17, −12) gives √(602/129) ≈ 2.1602.
  EXPECT_NEAR(PointLineDistance(V(1, 2, 3), V(4, -1, 2), V(0, 7, 9)), 2.1602, 1e-4);
  EXPECT_TRUE(std::isnan(PointLineDistance(V(1, 2, 3), V(4, 4, 4), V(4, 4, 4))));
}

TEST_F(MathVec3Test, AnglesBetweenVectors) {
  EXPECT_NEAR(Vec3AngleCos(V(1, 0, 0), V(1, 1, 0)), M_SQRT1_2, 1e-7);
  EXPECT_EQ(Vec3AngleCos(V(1, 0, 0), V(2, 0, 0)), 1.0f);
  EXPECT_EQ(Vec3AngleCos(V(1, 0, 0), V(-3, 0, 0)), -1.0f);
  EXPECT_TRUE(std::isnan(Vec3AngleCos(V(1, 0, 0), V(0, 0, 0))));

  Vec3 *up = V(0, 0, 1), *down = V(0, 0, -1);
  EXPECT_NEAR(Vec3SignedSine(V(1, 0, 0), V(1, 1, 0), up), M_SQRT1_2, 1e-7);
  EXPECT_NEAR(Vec3SignedSine(V(1, 0, 0), V(1, 1, 0), down), -M_SQRT1_2, 1e-7);
  // Comparing bits tells +0 from −0, which a float comparison treats as equal.
  EXPECT_EQ(test::Bits(Vec3SignedSine(V(1, 0, 0), V(2, 0, 0), up)), 0u);
  EXPECT_GT(Vec3SignedSine(V(1, 0, 0), V(1, 1, 0), V(0, 0, 0)), 0.0f) << "a zero reference keeps the sign";

  const float plus = Vec3SignedAngle(V(1, 0, 0), V(1, 1, 0), up);
  EXPECT_NEAR(plus, M_PI / 4, 1e-6);
  EXPECT_EQ(Vec3SignedAngle(V(1, 0, 0), V(1, -1, 0), up), -plus);
  EXPECT_NEAR(Vec3SignedAngle(V(1, 0, 0), V(5, 0, 0), up), 0.0, 1e-6) << "parallel: the clamped cosine";
  EXPECT_NEAR(Vec3SignedAngle(V(1, 0, 0), V(-1, 0, 0), up), M_PI, 1e-6);
  test::Random random(31);
  for (int n = 0; n < 100; ++n) {
    const float a[3] = {float(random.Uniform(-1, 1)), float(random.Uniform(-1, 1)), float(random.Uniform(-1, 1))};
    const float b[3] = {float(random.Uniform(-1, 1)), float(random.Uniform(-1, 1)), float(random.Uniform(-1, 1))};
    const double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
    const double la = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    // The reference is +z, so the z component of a × b alone decides the sign.
    const double cz = double(a[0]) * b[1] - double(a[1]) * b[0];
    // Rounding can carry the quotient just past ±1, where acos would give NaN.
    const double angle = std::acos(std::clamp(dot / (la * lb), -1.0, 1.0));
    EXPECT_NEAR(Vec3SignedAngle(V(a[0], a[1], a[2]), V(b[0], b[1], b[2]), up), cz < 0 ? -angle : angle, 1e-5) << n;
  }
}

}  // namespace
}  // namespace tarn::math
