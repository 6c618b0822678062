/*
 * Checks axis-aligned boxes and spheres: the empty box, validity, merging, transforming, overlap
 * and point containment. Inputs come from the shared fixture's helpers and are passed by pointer,
 * and the predicates answer 0 or 1. Touching counts as overlap, while a point on a face is not
 * contained. Several tests feed NaN to pin which way a failed comparison falls. Transformed boxes
 * are compared with a double-precision reference built from the eight corners.
 */
#include "game/math/aabb.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class MathAabbTest : public test::GeometryMemoryTest {};

TEST_F(MathAabbTest, EmptyBoxIsNotValidAndMeetsNothing) {
  Aabb* empty = Box({1, 2, 3}, {4, 5, 6});
  // Overwrites ordinary coordinates, so the test also shows that all six are replaced. The result
  // is inverted on each axis, with the minimum at +kAabbEmptyExtent and the maximum at its
  // negative.
  AabbSetEmpty(empty);
  EXPECT_EQ(test::Floats(*empty), (std::vector<float>{kAabbEmptyExtent, kAabbEmptyExtent, kAabbEmptyExtent,
                                                        -kAabbEmptyExtent, -kAabbEmptyExtent, -kAabbEmptyExtent}));
  EXPECT_EQ(AabbIsValid(empty), 0u);
  // The partners run from a single point to a box reaching 1e20 each way, and both argument orders
  // are tried because the inverted box may sit on either side of the comparisons.
  for (const Aabb* usable : {Box({-1, -1, -1}, {1, 1, 1}), Box({0, 0, 0}, {0, 0, 0}), Box({-1e20f, -1e20f, -1e20f}, {1e20f, 1e20f, 1e20f})}) {
    EXPECT_EQ(AabbOverlap(empty, usable), 0u);
    EXPECT_EQ(AabbOverlap(usable, empty), 0u);
  }
  for (const Vec3f p : {Vec3f{0, 0, 0}, Vec3f{1e29f, -1e29f, 5}, Vec3f{-1e25f, 0, 1e25f}})
    EXPECT_EQ(AabbContainsPoint(empty, Point(p)), 0u);
}

TEST_F(MathAabbTest, Validity) {
  EXPECT_EQ(AabbIsValid(Box({-1, -2, -3}, {1, 2, 3})), 1u);
  EXPECT_EQ(AabbIsValid(Box({1, 2, 3}, {1, 2, 3})), 1u) << "a single point is a usable box";
  EXPECT_EQ(AabbIsValid(Box({0, 2.5f, 0}, {1, 2, 1})), 0u) << "min above max on y";
  // k 0 to 2 selects a minimum and 3 to 5 a maximum, so k = 4 spoils the maximum's y. With -kInf
  // in a minimum the box is still ordered, yet 0 is expected: validity needs finite coordinates as
  // well as min ≤ max.
  for (int k = 0; k < 6; ++k) {
    for (const float bad : {kNaN, kInf, -kInf}) {
      float v[6] = {-1, -1, -1, 1, 1, 1};
      v[k] = bad;
      EXPECT_EQ(AabbIsValid(Box({v[0], v[1], v[2]}, {v[3], v[4], v[5]})), 0u) << "coordinate " << k << " " << bad;
    }
  }
}

TEST_F(MathAabbTest, MergeTakesTheSmallerMinimumAndTheLargerMaximum) {
  Aabb* into = Box({0, 0, 0}, {1, 1, 1});
  // On x the minimum falls from 0 to -1 and the maximum stays 1; on y the minimum stays 0 and the
  // maximum rises from 1 to 2. Each bound is decided separately.
  AabbMerge(into, Box({-1, 0.5f, 0.5f}, {0.5f, 2, 0.5f}));
  EXPECT_EQ(test::Floats(*into), (std::vector<float>{-1, 0, 0, 1, 2, 1}));
  // Comparisons with NaN are false, so the stored coordinate has to be the one that survives a
  // failed comparison.
  AabbMerge(into, Box({kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}));
  EXPECT_EQ(test::Floats(*into), (std::vector<float>{-1, 0, 0, 1, 2, 1})) << "a NaN box changes nothing";
  Aabb* empty = Box({}, {});
  AabbSetEmpty(empty);
  AabbMerge(empty, Box({3, 4, 5}, {3, 4, 5}));
  EXPECT_EQ(test::Floats(*empty), (std::vector<float>{3, 4, 5, 3, 4, 5})) << "the empty box takes the other";
  // At this point the box holds the point (3, 4, 5), so this merge raises the maximum of the
  // target to it. The box is then emptied again, and the second merge must leave that result
  // alone.
  AabbMerge(into, empty);
  AabbSetEmpty(empty);
  AabbMerge(into, empty);
  EXPECT_EQ(test::Floats(*into), (std::vector<float>{-1, 0, 0, 3, 4, 5})) << "merging the empty box changes nothing";
}

TEST_F(MathAabbTest, TransformBoundsTheTransformedCorners) {
  Aabb* box = Box({-1, 2, 0.5f}, {3, 4, 1.5f});
  Matrix44* m = New<Matrix44>();
  Aabb* out = Box({}, {});
  test::Put(m, kIdentity);
  AabbTransform(out, box, m);
  EXPECT_EQ(test::Floats(*out), test::Floats(*box));

  // Swapping x and y, mirroring z and moving: the result stays ordered.
  test::Put(m, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}, {10, 20, 30, 1}}});
  // Points are row vectors with the translation in the last row, so x' = y + 10, y' = x + 20 and
  // z' = 30 - z. The y range 2..4 becomes x' 12..14, and z 0.5..1.5 becomes 28.5..29.5 with its
  // ends exchanged.
  AabbTransform(out, box, m);
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{12, 19, 28.5f, 14, 23, 29.5f}));

  // The fixed seed gives the same 200 boxes and matrices on each run, so the n printed on a
  // failure identifies the case.
  test::Random random(7);
  for (int n = 0; n < 200; ++n) {
    const Mat4f mf = random.Matrix();
    test::Put(m, mf);
    float l[3], h[3];
    for (int k = 0; k < 3; ++k) {
      const float a = float(random.Uniform(-5, 5)), b = float(random.Uniform(-5, 5));
      l[k] = std::min(a, b);
      h[k] = std::max(a, b);
    }
    const Vec3f lo = {l[0], l[1], l[2]}, hi = {h[0], h[1], h[2]};
    Store(box->min, lo);
    Store(box->max, hi);
    // The reference starts inverted, so the first corner sets both bounds.
    test::DVec3 rlo = {1e300, 1e300, 1e300}, rhi = {-1e300, -1e300, -1e300};
    const test::DMat md = test::ToDouble(mf);
    for (int corner = 0; corner < 8; ++corner) {
      // Bits 0, 1 and 2 of corner choose the high end on x, y and z: corner 5 is high x, low y,
      // high z.
      const test::DVec3 c = {corner & 1 ? h[0] : l[0], corner & 2 ? h[1] : l[1], corner & 4 ? h[2] : l[2]};
      const test::DVec3 w = test::ref::Transform(md, c);
      for (int k = 0; k < 3; ++k) {
        rlo[k] = std::min(rlo[k], w[k]);
        rhi[k] = std::max(rhi[k], w[k]);
      }
    }
    AabbTransform(out, box, m);
    const std::vector<float> got = test::Floats(*out);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], rlo[k], 1e-4) << n;
      EXPECT_NEAR(got[3 + k], rhi[k], 1e-4) << n;
    }
    // Source and destination are the same box here, so no source coordinate may be overwritten
    // while it is still needed. Equality is exact because the arithmetic has to be the same as in
    // the separate call.
    Aabb* same = Box(lo, hi);
    AabbTransform(same, same, m);
    EXPECT_EQ(test::Floats(*same), got) << "in place";
  }
}

TEST_F(MathAabbTest, OverlapIncludesTouching) {
  Aabb* a = Box({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(AabbOverlap(a, Box({0.5f, 0.5f, 0.5f}, {2, 2, 2})), 1u);
  EXPECT_EQ(AabbOverlap(a, Box({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f})), 1u) << "inside";
  for (int k = 0; k < 3; ++k) {
    // The other two axes keep the range 0..1 and overlap fully, so axis k alone decides the
    // answer.
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    lo[k] = 1;
    hi[k] = 2;
    EXPECT_EQ(AabbOverlap(a, Box({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]})), 1u) << "faces touch on axis " << k;
    // 0x1p-10f is 2^-10, which float adds to 1 and 2 without rounding, so the gap is real and no
    // tolerance may hide it.
    lo[k] = 1.0f + 0x1p-10f;
    hi[k] = 2.0f + 0x1p-10f;
    EXPECT_EQ(AabbOverlap(a, Box({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]})), 0u) << "moved apart on axis " << k;
  }
  EXPECT_EQ(AabbOverlap(a, Box({1, 1, 0}, {2, 2, 1})), 1u) << "an edge";
}

TEST_F(MathAabbTest, ContainsPointStrictly) {
  Aabb* box = Box({-1, -2, -3}, {1, 2, 3});
  EXPECT_EQ(AabbContainsPoint(box, Point(0, 0, 0)), 1u);
  EXPECT_EQ(AabbContainsPoint(box, Point(0.99f, -1.99f, 2.99f)), 1u);
  // The first five points lie on a face, edge or corner, where a strict comparison fails. The next
  // is outside, and a NaN coordinate fails its comparisons and so counts as not contained.
  for (const Vec3f p : {Vec3f{1, 0, 0}, Vec3f{0, -2, 0}, Vec3f{0, 0, 3}, Vec3f{-1, -2, -3}, Vec3f{1, 2, 0},
                        Vec3f{2, 0, 0}, Vec3f{kNaN, 0, 0}, Vec3f{0, 0, kNaN}})
    EXPECT_EQ(AabbContainsPoint(box, Point(p)), 0u) << p.x << " " << p.y << " " << p.z;
}

TEST_F(MathAabbTest, SphereAgainstBox) {
  Aabb* box = Box({0, 0, 0}, {2, 2, 2});
  // The squared distance from centre to box is summed per axis and compared with the squared
  // radius, equality included: centre (3, 1, 1) gives 1 ≤ 1. With a NaN x and y = 5 the y term
  // alone is 9 > 4, and a NaN radius makes the final comparison false.
  const struct {
    Vec3f centre;
    float radius;
    uint32_t overlap;
  } cases[] = {
      {{1, 1, 1}, 0, 1},      // centre inside, radius 0
      {{2, 1, 1}, 0, 1},      // centre on a face
      {{3, 1, 1}, 1, 1},      // exactly r outside a face
      {{3, 1, 1}, 0.99f, 0},  //
      {{-3, 1, 1}, 3, 1},     //
      {{3, 3, 1}, 1.5f, 1},   // near an edge: d² = 2 ≤ 2.25
      {{3, 3, 1}, 1.4f, 0},   // d² = 2 > 1.96
      {{3, 3, 3}, 1.75f, 1},  // a corner: d² = 3 ≤ 3.0625
      {{3, 3, 3}, 1.7f, 0},   //
      {{kNaN, 1, 1}, 0, 1},   // a NaN coordinate fails both tests of its axis: no term
      {{kNaN, 5, 1}, 2, 0},   //
      {{1, 1, 1}, kNaN, 0},   //
  };
  for (const auto& c : cases)
    EXPECT_EQ(AabbSphereOverlap(box, MakeSphere(c.centre, c.radius)), c.overlap)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
}

TEST_F(MathAabbTest, SphereAgainstSphere) {
  // The squared distance between centres is compared with (ra + rb)², equality included: (2, 2, 1)
  // gives 9 ≤ 9. A NaN coordinate makes the distance NaN and the answer 0, whatever the radii.
  const struct {
    Vec3f a;
    float ra;
    Vec3f b;
    float rb;
    uint32_t overlap;
  } cases[] = {
      {{0, 0, 0}, 1, {3, 0, 0}, 2, 1},        // exactly the sum apart
      {{0, 0, 0}, 1, {0, 3, 0}, 1.99f, 0},    //
      {{1, 2, 3}, 0, {1, 2, 3}, 0, 1},        // two points at one place
      {{0, 0, 0}, 1, {2, 2, 1}, 2, 1},        // 3 apart
      {{0, 0, 0}, -1, {3, 0, 0}, -2, 1},      // the sum is squared
      {{kNaN, 0, 0}, 1, {0, 0, 0}, 1, 0},     //
      {{0, 0, 0}, 1, {0, 0, kNaN}, 100, 0},   //
  };
  for (const auto& c : cases)
    EXPECT_EQ(SphereOverlap(MakeSphere(c.a, c.ra), MakeSphere(c.b, c.rb)), c.overlap) << c.ra << " " << c.rb;
}

}  // namespace
}  // namespace tarn::math
