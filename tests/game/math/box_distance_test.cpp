#include "game/math/box_distance.h"

#include <gtest/gtest.h>

#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

using test::DVec3;

class MathBoxDistanceTest : public test::GeometryMemoryTest {
 protected:
  // The line's squared distance and parameter, and the same call without a parameter pointer.
  struct LineResult {
    float distance_sq;
    float parameter;
  };
  LineResult Line(const Vec3f& a, const Vec3f& b, const Aabb* box) {
    Vec3 *pa = Point(a), *pb = Point(b);
    auto* t = NewArray<orvix::be<float>>(1);
    *t = 12345.0f;
    const float s = LineBoxDistanceSq(pa, pb, box, t);
    EXPECT_EQ(test::Bits(LineBoxDistanceSq(pa, pb, box, nullptr)), test::Bits(s)) << "no parameter pointer";
    return {s, *t};
  }
};

DVec3 D(const Vec3f& v) { return test::ref::ToDouble(v); }

// The nearest distance of the whole line, searched over a stretch of it wide enough to hold the
// nearest point for the coordinates used here.
double LineReference(const Vec3f& a, const Vec3f& b, const Vec3f& lo, const Vec3f& hi, double reach) {
  const DVec3 da = D(a), db = D(b);
  const DVec3 from = test::ref::Lerp(da, db, -reach), to = test::ref::Lerp(da, db, reach);
  return test::ref::SegmentBoxDistanceSq(from, to, D(lo), D(hi));
}

TEST_F(MathBoxDistanceTest, PointDistance) {
  Aabb* box = Box({-1, -2, -3}, {1, 2, 3});
  const struct {
    Vec3f p;
    float want;
  } cases[] = {
      {{0, 0, 0}, 0},      {{1, 2, 3}, 0},   {{-1, 0.5f, -3}, 0},  // inside, a corner, a face
      {{3, 0, 0}, 4},      {{0, -5, 0}, 9},  {{0, 0, 3.5f}, 0.25f},
      {{2, 3, 0}, 2},      {{-2, -3, -4}, 3}, {{-4, 5, 0}, 18},
  };
  for (const auto& c : cases) EXPECT_EQ(PointObbDistanceSq(Point(c.p), box), c.want) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(MathBoxDistanceTest, WorkedLineCases) {
  Aabb* box = Box({-1, -1, -1}, {1, 1, 1});
  // A = B: the squared distance of A, parameter 0.
  LineResult r = Line({3, 0, -2}, {3, 0, -2}, box);
  EXPECT_EQ(r.distance_sq, 5.0f);
  EXPECT_EQ(r.parameter, 0.0f);
  EXPECT_EQ(r.distance_sq, PointObbDistanceSq(Point(3, 0, -2), box));
  // One direction component: the other two coordinates' slab distances, and the parameter where the
  // line meets the plane of the far face, (e − p)/d.
  r = Line({-5, 3, 0.5f}, {-3, 3, 0.5f}, box);
  EXPECT_EQ(r.distance_sq, 4.0f);
  EXPECT_EQ(r.parameter, 3.0f);
  r = Line({0, 2, 4}, {0, 2, 2}, box);  // runs down z: mirrored, the same answer as running up
  EXPECT_EQ(r.distance_sq, 1.0f);
  EXPECT_EQ(r.parameter, 2.5f);
  // Straight through the middle of a face: nothing to add, the parameter of the far face plane.
  r = Line({-3, 0.25f, 0.5f}, {-1, 0.5f, 0.75f}, box);
  EXPECT_EQ(r.distance_sq, 0.0f);
  EXPECT_EQ(r.parameter, 2.0f);
  // In the x-y plane past the corner (1, 1): the line x + y = 4 is √2 from it.
  r = Line({4, 0, 0}, {0, 4, 0}, box);
  EXPECT_NEAR(r.distance_sq, 2.0f, 1e-6);
  EXPECT_NEAR(r.parameter, 0.5f, 1e-6);
  // A coordinate exactly on a slab face adds nothing.
  r = Line({-5, 1, -1}, {5, 1, -1}, box);
  EXPECT_EQ(r.distance_sq, 0.0f);
}

TEST_F(MathBoxDistanceTest, ReflectionAndSignedZero) {
  Aabb* box = Box({1, 2, 3}, {3, 6, 5});  // centre (2, 4, 4), half extents (1, 2, 1)
  const Vec3f a = {5, -1, 7}, b = {4, 0.5f, 6};
  // Mirroring the line about the centre on every axis changes neither distance nor parameter.
  const LineResult r = Line(a, b, box);
  const LineResult m = Line({4 - a.x, 8 - a.y, 8 - a.z}, {4 - b.x, 8 - b.y, 8 - b.z}, box);
  EXPECT_EQ(test::Bits(r.distance_sq), test::Bits(m.distance_sq));
  EXPECT_EQ(test::Bits(r.parameter), test::Bits(m.parameter));
  // A direction component of −0 is not reflected and counts as zero: the two-zeros case.
  const LineResult z = Line({0, 0, 0}, {-0.0f, 0, 1}, box);
  EXPECT_EQ(z.distance_sq, 1.0f + 4.0f);
  EXPECT_EQ(z.parameter, 5.0f);
}

// Random lines, among them lines along the axes and their planes, nearly axis-aligned ones, lines
// through the box and degenerate ones: the distance matches a numerical minimum over the line, and
// the reported parameter names a point at that distance.
TEST_F(MathBoxDistanceTest, RandomLinesAgainstNumericalMinimum) {
  test::Random random(2024);
  int checked = 0;
  for (int n = 0; n < 3000; ++n) {
    ResetHeap();
    const auto coordinate = [&] { return float(random.Uniform(-6, 6)); };
    float lo_v[3], hi_v[3], a_v[3], d_v[3];
    for (float& c : lo_v) c = coordinate();
    for (int k = 0; k < 3; ++k) hi_v[k] = lo_v[k] + float(random.Uniform(0, 4));
    if (n % 10 == 0) hi_v[1] = lo_v[1];  // a flat box
    for (float& c : a_v) c = coordinate();
    for (float& c : d_v) c = float(random.Uniform(-3, 3));
    const int axis = n / 8 % 3;
    switch (n % 8) {
      case 1:  // one component zero
        d_v[axis] = 0;
        break;
      case 2:  // two zero
        d_v[axis] = 0;
        d_v[(axis + 1) % 3] = 0;
        break;
      case 3:  // nearly axis-aligned
        d_v[axis] *= 1e-6f;
        break;
      case 4:  // through the box's centre
        for (int k = 0; k < 3; ++k) d_v[k] = 0.5f * (lo_v[k] + hi_v[k]) - a_v[k];
        break;
      case 5:  // a point
        for (float& c : d_v) c = 0;
        break;
      default:
        break;
    }
    const Vec3f lo = {lo_v[0], lo_v[1], lo_v[2]}, hi = {hi_v[0], hi_v[1], hi_v[2]};
    const Vec3f a = {a_v[0], a_v[1], a_v[2]}, d = {d_v[0], d_v[1], d_v[2]};
    const Vec3f b = {a.x + d.x, a.y + d.y, a.z + d.z};
    Aabb* box = Box(lo, hi);
    const LineResult r = Line(a, b, box);
    const double length = std::sqrt(test::ref::DistanceSq(D(a), D(b)));
    const double want = length == 0 ? test::ref::PointBoxDistanceSq(D(a), D(lo), D(hi))
                                    : LineReference(a, b, lo, hi, 40.0 / length + 1);
    const double tolerance = 1e-4 * (1 + want);
    EXPECT_NEAR(r.distance_sq, want, tolerance) << "case " << n;
    if (length > 1e-3) {
      const DVec3 at = test::ref::Lerp(D(a), D(b), r.parameter);
      EXPECT_NEAR(test::ref::PointBoxDistanceSq(at, D(lo), D(hi)), want, tolerance + 1e-3 * (1 + std::sqrt(want)))
          << "case " << n << " parameter " << r.parameter;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 3000);
}

}  // namespace
}  // namespace tarn::math
