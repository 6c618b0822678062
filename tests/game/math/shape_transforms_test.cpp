/*
 * Checks the functions that move segments, points, spheres and capsules by matrices, and those
 * that bound shapes with an axis-aligned box. The fixture copies plain values into the record
 * types that the functions take by pointer, and results come back as floats or doubles for
 * comparison. Hand-worked inputs are compared exactly where their arithmetic is exact in float,
 * while random inputs are compared within a tolerance against a double-precision reference.
 * Degenerate input has its own expectations: zero size, negative radius, zero scale and NaN.
 */
#include "game/math/shape_transforms.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/math/aabb.h"
#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The empty box has +kE in its minimum and −kE in its maximum, so the first finite corner merged
// into it replaces both.
constexpr float kE = kAabbEmptyExtent;

class MathShapeTransformsTest : public test::GeometryMemoryTest {
 protected:
  Matrix44* Matrix(const Mat4f& m) {
    Matrix44* r = NewArray<Matrix44>(1);
    test::Put(r, m);
    return r;
  }
  Segment* MakeSegment(const Vec3f& p0, const Vec3f& p1) {
    Segment* s = NewArray<Segment>(1);
    Store(s->p0, p0);
    Store(s->p1, p1);
    return s;
  }
  OrientedBoxShape* MakeOrientedBox(float ex, float ey, float ez, const Mat4f& placement) {
    OrientedBoxShape* b = NewArray<OrientedBoxShape>(1);
    b->ex = ex;
    b->ey = ey;
    b->ez = ez;
    test::Put(&b->placement, placement);
    return b;
  }
};

// The result is widened to double before the comparison, so the reference is not rounded to float
// first. The tolerance is absolute and applies to each axis on its own; n identifies the random
// case in a failure.
void ExpectNearPoint(const Vec3& got, const test::DVec3& want, double tolerance, int n) {
  const test::DVec3 g = test::ToDouble(got);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], want[k], tolerance) << "case " << n << " axis " << k;
}

TEST_F(MathShapeTransformsTest, PointTransformKeepsItsOrderOfSums) {
  // m30 + (m00·x + (m10·y + m20·z)): the inner sum −1e8 + 1 rounds back to −1e8.
  Matrix44* m = Matrix({{{1e8f, 0, 0, 0}, {-1e8f, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}}});
  Segment* out = MakeSegment({}, {});
  // The order of the sums decides the result. Here it is 1 + (1e8 + (−1e8 + 1)) = 1 + 0 = 1,
  // whereas adding from left to right gives ((1e8 − 1e8) + 1) + 1 = 2.
  SegmentTransform(out, m, m, MakeSegment({1, 1, 1}, {1, 1, 1}));
  EXPECT_EQ(float(out->p0.x), 1.0f);
  EXPECT_EQ(float(out->p1.x), 1.0f);
}

TEST_F(MathShapeTransformsTest, TransformsAgainstReference) {
  test::Random random(11);
  for (int n = 0; n < 100; ++n) {
    const Mat4f m0 = random.Matrix(), m1 = random.Matrix();
    const Vec3f p0 = {float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))};
    const Vec3f p1 = {float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))};
    const float radius = float(random.Uniform(0, 3)), scale = float(random.Uniform(0.1, 4));
    Matrix44 *a = Matrix(m0), *b = Matrix(m1);
    const test::DVec3 w0 = test::ref::Transform(test::ToDouble(m0), test::ref::ToDouble(p0));
    const test::DVec3 w1 = test::ref::Transform(test::ToDouble(m1), test::ref::ToDouble(p1));

    Segment* seg = MakeSegment({}, {});
    // The first matrix moves p0 and the second moves p1. Two unrelated random matrices are used so
    // that swapping them, or applying one to both ends, fails.
    SegmentTransform(seg, a, b, MakeSegment(p0, p1));
    ExpectNearPoint(seg->p0, w0, 1e-5, n);
    ExpectNearPoint(seg->p1, w1, 1e-5, n);

    Vec3* point = NewArray<Vec3>(1);
    Store(*point, p0);
    // One point goes through both matrices: p0 of the result comes from a and p1 from b, which is
    // the path a point sweeps between two placements.
    SegmentFromPoint(seg, a, b, point);
    ExpectNearPoint(seg->p0, w0, 1e-5, n);
    ExpectNearPoint(seg->p1, test::ref::Transform(test::ToDouble(m1), test::ref::ToDouble(p0)), 1e-5, n);

    Sphere* sphere = MakeSphere({}, 0);
    SphereTransform(sphere, a, nullptr, MakeSphere(p0, radius), scale);
    ExpectNearPoint(sphere->centre, w0, 1e-5, n);
    // The radius is a single float product that does not depend on the matrix, so it is compared
    // exactly, unlike the transformed centre.
    EXPECT_EQ(float(sphere->radius), scale * radius);

    Capsule* capsule = MakeCapsule({}, {}, 0);
    CapsuleTransform(capsule, a, b, nullptr, MakeCapsule(p0, p1, radius), scale);
    ExpectNearPoint(capsule->p0, w0, 1e-5, n);
    ExpectNearPoint(capsule->p1, w1, 1e-5, n);
    EXPECT_EQ(float(capsule->radius), scale * radius);
  }
}

TEST_F(MathShapeTransformsTest, SegmentAndCapsuleBoxes) {
  Aabb* out = Box({}, {});
  AabbFromSegment(MakeSegment({3, -1, 2}, {-4, 5, 2}), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{-4, -1, 2, 3, 5, 2}));
  AabbFromSegment(MakeSegment({1, 2, 3}, {1, 2, 3}), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{1, 2, 3, 1, 2, 3})) << "a point: a box of zero size";
  AabbFromCapsule(MakeCapsule({1, 2, 3}, {1, 2, 3}, 0.5f), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{0.5f, 1.5f, 2.5f, 1.5f, 2.5f, 3.5f})) << "a cube of half side r";
  AabbFromCapsule(MakeCapsule({0, 0, 0}, {4, -2, 1}, 0.25f), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{-0.25f, -2.25f, -0.25f, 4.25f, 0.25f, 1.25f}));
  // The radius is subtracted from the minimum and added to the maximum without a check of its
  // sign. With −1, x becomes 0 + 1 = 1 to 4 − 1 = 3, but y becomes 1 to 0, an inverted range.
  AabbFromCapsule(MakeCapsule({0, 0, 0}, {4, 1, 1}, -1), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{1, 1, 1, 3, 0, 0})) << "a negative radius shrinks and can invert";

  // A NaN in p0 − p1 takes p0 for the minimum and p1 for the maximum on that axis.
  AabbFromSegment(MakeSegment({kNaN, 5, 0}, {2, 1, 0}), out);
  const std::vector<float> v = test::Floats(*out);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[1], 1.0f);
  EXPECT_EQ(v[4], 5.0f);
  AabbFromSegment(MakeSegment({2, 0, 0}, {kNaN, 0, 0}), out);
  EXPECT_EQ(float(out->min.x), 2.0f);
  EXPECT_TRUE(std::isnan(float(out->max.x)));
}

TEST_F(MathShapeTransformsTest, TransformedBox) {
  Aabb* local = Box({-1, 0, 2}, {3, 1, 5});
  Aabb* out = Box({}, {});
  // The centre (1, 0.5, 3.5) and half extents (2, 0.5, 1.5) are exact in float, so the box must
  // come back without any rounding.
  AabbFromTransformedBox(out, Matrix(kIdentity), nullptr, local, 1.0f);
  EXPECT_EQ(test::Floats(*out), test::Floats(*local)) << "identity, scale 1";
  // Row i holds the image of input axis i and the last row is the translation: x turns into 2y, y
  // turns into −x, and z stays. The uneven scale and the swapped axes show up a matrix that is
  // read transposed.
  const Mat4f m = {{{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
  AabbFromTransformedBox(out, Matrix(m), nullptr, local, 0.0f);
  // The centre (1, 0.5, 3.5) lands at (9.5, 22, 33.5).
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{9.5f, 22, 33.5f, 9.5f, 22, 33.5f})) << "scale 0: the centre";
  AabbFromTransformedBox(out, Matrix(m), nullptr, local, 2.0f);
  // Half extents (4, 1, 3) about the centre: x ∈ 9.5 ± 1, y ∈ 22 ± 8, z ∈ 33.5 ± 3.
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{8.5f, 14, 30.5f, 10.5f, 30, 36.5f}));

  test::Random random(5);
  for (int n = 0; n < 100; ++n) {
    const Mat4f mf = random.Matrix();
    const float s = float(random.Uniform(0.1, 3));
    Vec3f lo{}, hi{};
    // The low corner is drawn from [−4, 0] and the high one from [0, 4], so the input box is never
    // inverted.
    for (float* c : {&lo.x, &lo.y, &lo.z}) *c = float(random.Uniform(-4, 0));
    for (float* c : {&hi.x, &hi.y, &hi.z}) *c = float(random.Uniform(0, 4));
    AabbFromTransformedBox(out, Matrix(mf), nullptr, Box(lo, hi), s);
    // The reference box starts inverted at ±1e300, so the first corner replaces every bound.
    test::DVec3 rlo = {1e300, 1e300, 1e300}, rhi = {-1e300, -1e300, -1e300};
    const test::DVec3 c = {(lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, (lo.z + hi.z) / 2.0};
    for (int corner = 0; corner < 8; ++corner) {
      // Bits 0, 1 and 2 of the corner number pick the side on x, y and z; corner 5 is (+, −, +).
      // The scale acts about the centre of the local box, before the matrix, and so does not
      // change the translation.
      const test::DVec3 p = {c[0] + (corner & 1 ? 1 : -1) * (hi.x - c[0]) * s,
                             c[1] + (corner & 2 ? 1 : -1) * (hi.y - c[1]) * s,
                             c[2] + (corner & 4 ? 1 : -1) * (hi.z - c[2]) * s};
      const test::DVec3 w = test::ref::Transform(test::ToDouble(mf), p);
      for (int k = 0; k < 3; ++k) {
        rlo[k] = std::min(rlo[k], w[k]);
        rhi[k] = std::max(rhi[k], w[k]);
      }
    }
    const std::vector<float> got = test::Floats(*out);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], rlo[k], 1e-4) << n;
      EXPECT_NEAR(got[3 + k], rhi[k], 1e-4) << n;
    }
  }
}

TEST_F(MathShapeTransformsTest, OrientedBox) {
  Aabb* out = Box({}, {});
  const Mat4f at = {{{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {5, -2, 7, 1}}};
  AabbFromOrientedBox(MakeOrientedBox(0, 0, 0, at), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{5, -2, 7, 5, -2, 7})) << "zero half extents: the point M3";
  AabbFromOrientedBox(MakeOrientedBox(1, 2, 3, kIdentity), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{-1, -2, -3, 1, 2, 3}));
  // Rotated in the x-y plane: |0.6·1| + |−0.8·2| = 2.2 on x, |0.8·1| + |0.6·2| = 2 on y.
  AabbFromOrientedBox(MakeOrientedBox(1, 2, 3, at), out);
  const std::vector<float> got = test::Floats(*out);
  // The spreads 2.2, 2 and 3 are laid about the translation (5, −2, 7): x is 2.8 to 7.2, y is −4
  // to 0, z is 4 to 10. A tolerance is needed because 0.6 and 0.8 are not exact in float.
  const std::vector<float> want = {2.8f, -4, 4, 7.2f, 0, 10};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << k;
}

TEST_F(MathShapeTransformsTest, NaNCornersLeaveTheEmptyBox) {
  Aabb* out = Box({}, {});
  // The NaN sits in the translation of x and z. Those axes keep the bounds of the empty box, while
  // y is bounded as usual to 0 ± 1, so one bad axis does not spoil the others.
  AabbFromOrientedBox(MakeOrientedBox(1, 1, 1, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {kNaN, 0, kNaN, 1}}}), out);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{kE, -1, kE, -kE, 1, -kE})) << "NaN x and z in every corner";
  // A NaN in the minimum corner makes both the centre and the half extent NaN on that axis, so
  // here no axis gets a bound even though the maximum is finite.
  AabbFromTransformedBox(out, Matrix(kIdentity), nullptr, Box({kNaN, kNaN, kNaN}, {1, 1, 1}), 1.0f);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{kE, kE, kE, -kE, -kE, -kE}));
}

}  // namespace
}  // namespace tarn::math
