/*
 * Checks closest points, squared distances between points and segments, and the capsule overlap
 * tests that depend on such distances. Worked cases fix the exact results at ends, at touching
 * contact and for segments without length; seeded random cases then compare with double-precision
 * references. Inputs are rounded to float first and the reference is given those rounded values,
 * so the tolerances cover only the error of the routine itself. The random loops reset the heap in
 * every round, so no pointer may be carried from one round to the next.
 */
#include "game/math/segment_distance.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "game/math/capsule.h"
#include "tests/game/math/geometry_test_support.h"

namespace tarn::math {
namespace {

using test::DVec3;

class MathSegmentDistanceTest : public test::GeometryMemoryTest {};

// Widening a float to double is exact, so the reference sees the very points the routine was
// given.
DVec3 D(const Vec3& v) { return test::ToDouble(v); }

TEST_F(MathSegmentDistanceTest, ClosestPointOnSegment) {
  // Uneven coordinates on purpose: computing a + 1·(b − a) in floats may miss b by a rounding,
  // while the checks below want the end point bit for bit.
  Vec3 *a = Point(0.1f, 0.2f, 0.3f), *b = Point(2.7f, -1.3f, 0.9f);
  Vec3* out = Point(0, 0, 0);
  ClosestPointOnSegment(out, Point(9, -5, 2), a, b);
  EXPECT_EQ(test::Floats(*out), test::Floats(*b)) << "beyond b: b itself";
  ClosestPointOnSegment(out, Point(-3, 2, 0), a, b);
  EXPECT_EQ(test::Floats(*out), test::Floats(*a)) << "beyond a: a itself";
  // The midpoint of a and b. Its decimals are not exact in float, hence a tolerance here.
  ClosestPointOnSegment(out, Point(1.4f, -0.55f, 0.6f), a, b);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(D(*out)[k], (DVec3{1.4, -0.55, 0.6})[k], 1e-6) << "on the segment: itself";
  ClosestPointOnSegment(out, Point(0.5f, 3, -4), Point(0, 0, 0), Point(2, 0, 0));
  EXPECT_EQ(test::Floats(*out), (std::vector<float>{0.5f, 0, 0})) << "the foot of the perpendicular";
  ClosestPointOnSegment(out, Point(5, 5, 5), a, a);
  EXPECT_EQ(test::Floats(*out), test::Floats(*a)) << "no length: a, as the distance routines take it";
  // The segment is 0.0005 long and the point projects beyond its far end, yet a is returned, so
  // that this routine agrees with the distance routines on what counts as a point.
  ClosestPointOnSegment(out, Point(5, 5, 5), a, Point(0.1005f, 0.2f, 0.3f));
  EXPECT_EQ(test::Floats(*out), test::Floats(*a)) << "shorter than the tolerance";
}

TEST_F(MathSegmentDistanceTest, PointSegmentDistances) {
  // b − a is (3, 4, 0), of length 5, which keeps the expected squares whole.
  Vec3 *a = Point(1, 2, 3), *b = Point(4, 6, 3);
  EXPECT_EQ(PointSegmentDistanceSq(Point(1, 2, 5), a, a), 4.0f) << "a = b: the distance from a";
  // Shorter than the tolerance: the point a, even where the projection would lie elsewhere.
  EXPECT_EQ(PointSegmentDistanceSq(Point(1, 2, 5), a, Point(1.0001f, 2, 3)), 4.0f);
  EXPECT_NEAR(PointSegmentDistanceSq(Point(2.5f, 4, 3), a, b), 0.0f, 1e-6) << "on the segment";
  // The offset from the midpoint is (1.6, -1.2), at right angles to (3, 4) and 2 long, so the
  // squared distance is 4.
  EXPECT_NEAR(PointSegmentDistanceSq(Point(4.1f, 2.8f, 3), a, b), 4.0f, 1e-5) << "the perpendicular";
  EXPECT_EQ(PointSegmentDistanceSq(Point(8, 9, 3), a, b), 25.0f) << "beyond b";
  EXPECT_EQ(PointSegmentDistanceSq(Point(-2, -2, 3), a, b), 25.0f) << "before a";

  EXPECT_EQ(PointSegmentDistanceSqXY(Point(2.5f, 4, 100), Point(1, 2, -7), Point(4, 6, 30)), 0.0f) << "z is not read";
  EXPECT_NEAR(PointSegmentDistanceSqXY(Point(4.1f, 2.8f, -9), a, b), 4.0f, 1e-5);
  // The segment is 5 long in z but has no length in the plane, so the shortness test must use x
  // and y alone.
  EXPECT_EQ(PointSegmentDistanceSqXY(Point(1, 5, 0), a, Point(1, 2, 8)), 9.0f) << "no length in the plane: a";

  test::Random random(3);
  for (int n = 0; n < 2000; ++n) {
    ResetHeap();
    const auto c = [&] { return float(random.Uniform(-10, 10)); };
    Vec3 *p = Point(c(), c(), c()), *s0 = Point(c(), c(), c()), *s1 = Point(c(), c(), c());
    const double want = test::ref::PointSegmentDistanceSq(D(*p), D(*s0), D(*s1));
    // The tolerance is absolute near zero and relative for large values: 1e-5 at 0, about 1e-3 at
    // 100.
    EXPECT_NEAR(PointSegmentDistanceSq(p, s0, s1), want, 1e-5 * (1 + want)) << n;
    Vec3* closest = Point(0, 0, 0);
    ClosestPointOnSegment(closest, p, s0, s1);
    EXPECT_NEAR(test::ref::DistanceSq(D(*closest), D(*p)), want, 1e-5 * (1 + want)) << n;
    // With every z set to 0 the spatial reference gives the distance in the plane.
    const DVec3 pf = {p->x, p->y, 0}, af = {s0->x, s0->y, 0}, bf = {s1->x, s1->y, 0};
    const double want_xy = test::ref::PointSegmentDistanceSq(pf, af, bf);
    EXPECT_NEAR(PointSegmentDistanceSqXY(p, s0, s1), want_xy, 1e-5 * (1 + want_xy)) << n;
  }
}

TEST_F(MathSegmentDistanceTest, SegmentSegmentWorkedCases) {
  // For "parallel, apart" the gap along z is 2.3 − 1.8 = 0.5 and the one along x is 0.5 too, so
  // the square is 0.25 + 0.25 = 0.5.
  const struct {
    Vec3f p0, p1, q0, q1;
    float want;
    const char* name;
  } cases[] = {
      {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0, "crossing"},
      {{0, 0, 0}, {1, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}, 0.25f, "one line, a gap of 0.5"},
      {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1.5f, 0, 0}, 0.25f, "one line, the second reversed"},
      {{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 2}, {0.5f, 1, 2}, 4, "skew"},
      {{0, 0, 0}, {0, 0, 1.8f}, {0.5f, 0, 1}, {0.5f, 0, 2.7f}, 0.25f, "parallel, overlapping"},
      {{0, 0, 0}, {0, 0, 1.8f}, {0.5f, 0, 2.3f}, {0.5f, 0, 4}, 0.5f, "parallel, apart"},
      {{0.5f, 1, 0}, {0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, 1, "the first a point"},
      {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, 1, "the second a point"},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 5}, {1, 2, 5}, 4, "two points"},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(SegmentSegmentDistanceSq(Point(c.p0), Point(c.p1), Point(c.q0), Point(c.q1)), c.want, 1e-6) << c.name;
    EXPECT_NEAR(SegmentSegmentDistanceSq(Point(c.q0), Point(c.q1), Point(c.p0), Point(c.p1)), c.want, 1e-6)
        << c.name << ", swapped";
  }
}

// Two segments of `length` side by side: the first from 10·axis along axis, the second starting
// `shift` further along and `offset` to one side of it and turning away from the first by `angle`.
struct SegmentPair {
  DVec3 p0, p1, q0, q1;
};
// The axis must have length 1: it is not normalised here, and length, shift and the angle would
// all be scaled with it.
SegmentPair SideBySide(const DVec3& axis, double length, double offset, double shift, double angle) {
  const DVec3& u = axis;
  // Turning the axis a quarter in the xy plane gives a perpendicular: (0.6, 0.8, 0) becomes (-0.8,
  // 0.6, 0). That vanishes for an axis along z, where x serves instead; this is exactly
  // perpendicular only if the axis has no x part.
  const DVec3 side = std::fabs(u[2]) < 0.9 ? DVec3{-u[1], u[0], 0} : DVec3{1, 0, 0};
  const double side_length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
  SegmentPair pair{};
  for (int k = 0; k < 3; ++k) {
    const double n = side[k] / side_length;
    pair.p0[k] = 10 * u[k];
    pair.p1[k] = pair.p0[k] + length * u[k];
    pair.q0[k] = pair.p0[k] + shift * u[k] + offset * n;
    // A positive angle leans the second segment towards the side it is already on, so the gap
    // grows; a negative one closes it.
    pair.q1[k] = pair.q0[k] + length * (std::cos(angle) * u[k] + std::sin(angle) * n);
  }
  return pair;
}

// Long segments at small angles: the parallel test must not take segments that are merely close
// to parallel for parallel ones, nor depend on the order of the arguments.
TEST_F(MathSegmentDistanceTest, LongNearlyParallelSegments) {
  struct Case {
    double angle, length, offset, shift;
    DVec3 axis;  // direction of the first segment
    const char* name;
  };
  // At 5e-4 rad over 100 units the gap grows by 0.05, from 1 to 1.05 in the first case. Measuring
  // at the wrong end would give 1.1025 instead of 1, far outside the tolerance of about 0.002.
  const Case cases[] = {
      {5e-4, 100, 1, 0, {1, 0, 0}, "100 units at 5e-4 rad, side by side"},
      {5e-4, 100, 1, 30, {1, 0, 0}, "shifted along"},
      {5e-4, 100, 1, 0, {0.6, 0.8, 0}, "slanted"},
      {2e-3, 100, 0.5, -20, {0.36, 0.48, 0.8}, "slanted in space, overlapping"},
      {1e-4, 300, 2, 10, {0, 0, 1}, "300 units at 1e-4 rad"},
      {5e-4, 100, 0.01, 0, {0.6, 0.8, 0}, "nearly touching"},
  };
  for (const Case& c : cases) {
    const SegmentPair pair = SideBySide(c.axis, c.length, c.offset, c.shift, c.angle);
    const auto f = [&](const DVec3& v) { return Point(float(v[0]), float(v[1]), float(v[2])); };
    Vec3 *a = f(pair.p0), *b = f(pair.p1), *e = f(pair.q0), *g = f(pair.q1);
    const double want = test::ref::SegmentSegmentDistanceSq(D(*a), D(*b), D(*e), D(*g));
    const double tolerance = 2e-3 * want + 1e-4;
    for (const auto& [x0, x1, y0, y1, order] : {std::make_tuple(a, b, e, g, "as given"), std::make_tuple(e, g, a, b, "swapped"),
                                               std::make_tuple(b, a, g, e, "reversed"), std::make_tuple(g, e, b, a, "both")}) {
      EXPECT_NEAR(SegmentSegmentDistanceSq(x0, x1, y0, y1), want, tolerance) << c.name << ", " << order;
    }
  }
}

// The float units between two results of one sign.
uint32_t FloatUnitsApart(float a, float b) {
  // The bit patterns of floats of one sign run in the order of their values, and neighbours differ
  // by 1, so the difference counts the steps between them. Taking the smaller from the larger
  // keeps the unsigned result from wrapping.
  const uint32_t x = test::Bits(a), y = test::Bits(b);
  return x > y ? x - y : y - x;
}

// Whichever segment comes first and whichever way each runs, the distance is the same to a few
// float units, and right: two 100-unit segments sqrt(0.95) apart at their start and turning away
// at 5e-4 rad had 0.950740 one way round and 0.950000 with both reversed.
TEST_F(MathSegmentDistanceTest, TheSameWhateverTheOrderAndDirection) {
  struct Case {
    double angle, offset, shift;
    DVec3 axis;
    const char* name;
  };
  // In the converging case the gap shrinks from 1 to 0.95, so the minimum of about 0.9025 lies at
  // the far ends, not at the start.
  const Case cases[] = {
      {5e-4, std::sqrt(0.95), 0, {1, 0, 0}, "100 units diverging at 5e-4 rad, 0.95 apart squared"},
      {5e-4, std::sqrt(0.95), 0, {0.6, 0.8, 0}, "the same, slanted"},
      {5e-4, std::sqrt(0.95), 30, {0.36, 0.48, 0.8}, "shifted along, slanted in space"},
      {5e-4, std::sqrt(0.95), -20, {0, 0, 1}, "the second starting before the first"},
      {-5e-4, 1, 0, {1, 0, 0}, "converging"},
      {2e-3, 0.01, 10, {0.6, 0.8, 0}, "nearly touching"},
      {1e-7, 0.5, 10, {0.36, 0.48, 0.8}, "all but parallel"},
      {0, 0.5, 40, {0, 1, 0}, "parallel, overlapping"},
  };
  // The eight ways to hand over one pair: either segment first, each in either direction.
  const struct {
    bool swapped, p_reversed, q_reversed;
    const char* name;
  } orders[] = {
      {false, false, false, "as given"},     {false, true, false, "the first reversed"},
      {false, false, true, "the second reversed"}, {false, true, true, "both reversed"},
      {true, false, false, "swapped"},       {true, true, false, "swapped, the first reversed"},
      {true, false, true, "swapped, the second reversed"}, {true, true, true, "swapped, both reversed"},
  };
  for (const Case& c : cases) {
    const SegmentPair pair = SideBySide(c.axis, 100, c.offset, c.shift, c.angle);
    const auto f = [&](const DVec3& v) { return Point(float(v[0]), float(v[1]), float(v[2])); };
    Vec3 *p0 = f(pair.p0), *p1 = f(pair.p1), *q0 = f(pair.q0), *q1 = f(pair.q1);
    const double want = test::ref::SegmentSegmentDistanceSq(D(*p0), D(*p1), D(*q0), D(*q1));
    std::vector<float> got;
    for (const auto& o : orders) {
      // Reversing exchanges the two ends of a segment and swapping exchanges the segments; the
      // points stay the same, so one reference value serves all eight calls.
      Vec3 *a0 = o.p_reversed ? p1 : p0, *a1 = o.p_reversed ? p0 : p1;
      Vec3 *b0 = o.q_reversed ? q1 : q0, *b1 = o.q_reversed ? q0 : q1;
      got.push_back(o.swapped ? SegmentSegmentDistanceSq(b0, b1, a0, a1) : SegmentSegmentDistanceSq(a0, a1, b0, b1));
      // The tolerance is purely relative, which works because none of these pairs touch. At a
      // squared distance of 0.0001 it still asks for about six correct digits.
      EXPECT_NEAR(got.back(), want, 1e-6 * want) << c.name << ", " << o.name;
      // Each order is measured against the first, "as given". Near 0.95 four units are about
      // 2.4e-7.
      EXPECT_LE(FloatUnitsApart(got.back(), got.front()), 4u) << c.name << ", " << o.name << ": " << got.back()
                                                                << " against " << got.front();
    }
  }
  // The points themselves are rounded to single precision: 0.95 to their rounding.
  const SegmentPair pair = SideBySide({1, 0, 0}, 100, std::sqrt(0.95), 0, 5e-4);
  const auto f = [&](const DVec3& v) { return Point(float(v[0]), float(v[1]), float(v[2])); };
  EXPECT_NEAR(SegmentSegmentDistanceSq(f(pair.p1), f(pair.p0), f(pair.q1), f(pair.q0)), 0.95, 2e-6);
}

// Segments of many kinds against a numerical minimum: general ones, nearly and exactly parallel ones
// at several scales, collinear and crossing ones, and segments reduced to points or nearly so.
TEST_F(MathSegmentDistanceTest, SegmentSegmentAgainstNumericalMinimum) {
  test::Random random(99);
  constexpr int kKinds = 9;
  for (int n = 0; n < 9000; ++n) {
    ResetHeap();
    const int kind = n % kKinds;
    // The kind changes with every n and the scale after each nine: n = 20 has kind 2 and 20 / 9 %
    // 4 = 2, so scale 10. Each pair of kind and scale comes up 250 times.
    const double scale = std::pow(10.0, double(n / kKinds % 4) - 1);  // 0.1 to 100
    const auto c = [&] { return random.Uniform(-scale, scale); };
    DVec3 p0 = {c(), c(), c()}, d0 = {c(), c(), c()}, q0 = {c(), c(), c()}, d1 = {c(), c(), c()};
    // A negative factor makes the second segment run against the first.
    const double lambda = random.Uniform(-2, 2);
    // The exponent is drawn evenly, so tiny angles near 1e-7 come up as often as those near 0.1.
    const double angle = std::pow(10.0, random.Uniform(-7, -1));
    switch (kind) {
      case 1:  // nearly parallel
        for (int k = 0; k < 3; ++k) d1[k] = lambda * d0[k] + angle * scale * random.Uniform(-1, 1);
        break;
      case 2:  // parallel
        for (int k = 0; k < 3; ++k) d1[k] = lambda * d0[k];
        break;
      case 3:  // collinear, nearly
        for (int k = 0; k < 3; ++k) {
          d1[k] = lambda * d0[k];
          // The second segment starts up to two lengths of the first before or after p0, so
          // overlaps and gaps both occur, with a slight step sideways.
          q0[k] = p0[k] + random.Uniform(-2, 2) * d0[k] + angle * scale * random.Uniform(-1, 1);
        }
        break;
      case 4: {  // crossing in a plane
        const double s = random.Uniform(0, 1), t = random.Uniform(0, 1);
        // Solves p0 + s·d0 = q0 + t·d1 for q0. With s and t between 0 and 1 the segments meet
        // inside both, so the distance is zero but for rounding.
        for (int k = 0; k < 3; ++k) q0[k] = p0[k] + s * d0[k] - t * d1[k];
        break;
      }
      case 5:  // the first a point
        d0 = {0, 0, 0};
        break;
      case 6:  // the second a point
        d1 = {0, 0, 0};
        break;
      case 7:  // both short
        // Components shrink to at most 1e-5 at scale 0.1 and 1e-2 at scale 100, while the starting
        // points stay a full scale apart.
        for (int k = 0; k < 3; ++k) {
          d0[k] *= 1e-4;
          d1[k] *= 1e-4;
        }
        break;
      // Kinds 0 and 8 keep their independent draws and are the general case.
      default:
        break;
    }
    Vec3 *a = Point(float(p0[0]), float(p0[1]), float(p0[2]));
    Vec3 *b = Point(float(p0[0] + d0[0]), float(p0[1] + d0[1]), float(p0[2] + d0[2]));
    Vec3 *e = Point(float(q0[0]), float(q0[1]), float(q0[2]));
    Vec3 *f = Point(float(q0[0] + d1[0]), float(q0[1] + d1[1]), float(q0[2] + d1[2]));
    const double want = test::ref::SegmentSegmentDistanceSq(D(*a), D(*b), D(*e), D(*f));
    const double got = SegmentSegmentDistanceSq(a, b, e, f);
    // Rounding of single precision at the coordinates' scale, and the parallel formulas' error of
    // about the angle times the length for angles under 1e-6.
    const double length = std::sqrt(test::ref::DistanceSq(D(*a), D(*b))) + std::sqrt(test::ref::DistanceSq(D(*e), D(*f)));
    const double slack = 1e-5 * length;
    // An error e in a distance d changes its square by 2·d·e + e². With scale 1, a total length of
    // 2 and d = 1, slack is 2e-5 and the tolerance about 5e-5.
    const double tolerance = 1e-5 * scale * scale + 2 * std::sqrt(want) * slack + slack * slack;
    EXPECT_NEAR(got, want, tolerance) << "case " << n << " kind " << kind << " scale " << scale;
  }
}

class MathCapsuleTest : public test::GeometryMemoryTest {};

TEST_F(MathCapsuleTest, TouchingCounts) {
  // The axis runs from z = 0 to 2. Touching cases use whole or half numbers, so distance and sum
  // of radii are exactly equal: the sphere at z = 4 is 2 from the end, and the radii add up to 1 +
  // 1.
  Capsule* c = MakeCapsule({0, 0, 0}, {0, 0, 2}, 1);
  EXPECT_EQ(CapsuleSphereOverlap(c, MakeSphere({0, 0, 4}, 1)), 1u) << "the end cap touches";
  EXPECT_EQ(CapsuleSphereOverlap(c, MakeSphere({0, 0, 4.01f}, 1)), 0u);
  EXPECT_EQ(CapsuleSphereOverlap(c, MakeSphere({3, 0, 1}, 2)), 1u) << "the side touches";
  EXPECT_EQ(CapsuleSphereOverlap(c, MakeSphere({0, 0, 1}, 0)), 1u) << "inside";

  EXPECT_EQ(CapsuleCapsuleOverlap(c, MakeCapsule({2, -5, 1}, {2, 5, 1}, 1)), 1u) << "axes exactly r0 + r1 apart";
  EXPECT_EQ(CapsuleCapsuleOverlap(c, MakeCapsule({2.01f, -5, 1}, {2.01f, 5, 1}, 1)), 0u);
  // The nearest ends are (0, 0, 2) and (1.5, 0, 3), so the squared distance is 2.25 + 1 = 3.25,
  // against 1.5² = 2.25. Looking at the sideways gap alone would report a hit.
  EXPECT_EQ(CapsuleCapsuleOverlap(c, MakeCapsule({1.5f, 0, 3}, {1.5f, 0, 5}, 0.5f)), 0u) << "parallel, beside the cap";
  EXPECT_EQ(CapsuleCapsuleOverlap(c, MakeCapsule({1.5f, 0, 1}, {1.5f, 0, 5}, 0.5f)), 1u) << "parallel, alongside";
  EXPECT_EQ(CapsuleCapsuleOverlap(c, MakeCapsule({1, 0, 1}, {1, 0, 1}, 0)), 1u) << "a point touching the side";
}

TEST_F(MathCapsuleTest, CapsuleWithoutLengthMeasuresItsPoint) {
  // A capsule reduced to the point (0.5, 1, 0) beside the middle of another: its axis is 1 away,
  // not the 1.118 of the distance to the other's first end.
  Capsule* ball = MakeCapsule({0.5f, 1, 0}, {0.5f, 1, 0}, 0.5f);
  Capsule* rod = MakeCapsule({0, 0, 0}, {1, 0, 0}, 0.5f);
  EXPECT_EQ(CapsuleCapsuleOverlap(ball, rod), 1u);
  EXPECT_EQ(CapsuleCapsuleOverlap(rod, ball), 1u);
  // The radii now add up to 0.95, short of the distance of 1, so the hits above were exact
  // touches.
  ball->radius = 0.45f;
  EXPECT_EQ(CapsuleCapsuleOverlap(ball, rod), 0u);
}

TEST_F(MathCapsuleTest, CapsuleAgainstBox) {
  Aabb* box = Box({-1, -1, -1}, {1, 1, 1});
  // The line through the capsule's axis passes through the box beyond p1: p1's distance counts.
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({5, 0, 0}, {3, 0, 0}, 2), box), 1u);
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({5, 0, 0}, {3, 0, 0}, 1.99f), box), 0u);
  // The end at x = -3 is 2 away from the face at -1, just more than the radius.
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({-3, 0.5f, 0}, {-6, 0.5f, 0}, 1.99f), box), 0u) << "before p0";
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({-3, 0, 0}, {3, 0, 0}, 0), box), 1u) << "through the box";
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({-3, 2, 0}, {3, 2, 0}, 1), box), 1u) << "along a face, touching";
  // The nearest corner is (1, 1, 1), at a distance of √3, about 1.732, which lies between the two
  // radii.
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({2, 2, 2}, {2, 2, 2}, 1.74f), box), 1u) << "a point near a corner";
  EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule({2, 2, 2}, {2, 2, 2}, 1.73f), box), 0u);

  test::Random random(17);
  for (int n = 0; n < 3000; ++n) {
    ResetHeap();
    const auto c = [&] { return float(random.Uniform(-6, 6)); };
    const Vec3f lo = {c() * 0.5f, c() * 0.5f, c() * 0.5f};
    const Vec3f hi = {lo.x + float(random.Uniform(0, 3)), lo.y + float(random.Uniform(0, 3)), lo.z + float(random.Uniform(0, 3))};
    Vec3f p0 = {c(), c(), c()}, p1 = {c(), c(), c()};
    // Such axes have two direction components of exactly zero, and the point below has three, so
    // no step may rely on dividing by them. The remaining rounds keep a general direction.
    if (n % 5 == 1) p1 = {p0.x, p0.y, p1.z};  // along z
    if (n % 5 == 2) p1 = {p1.x, p0.y, p0.z};  // along x
    if (n % 5 == 3) p1 = p0;
    const double want = test::ref::SegmentBoxDistanceSq(test::ref::ToDouble(p0), test::ref::ToDouble(p1),
                                                         test::ref::ToDouble(lo), test::ref::ToDouble(hi));
    Aabb* box = Box(lo, hi);
    const double reach = std::sqrt(want);
    // The exact limit is not tested, since rounding could decide it either way. For a distance of
    // 2, a radius of 2.003 must hit and one of 1.997 must miss.
    EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule(p0, p1, float(reach * 1.001 + 1e-3)), box), 1u) << n << " distance " << reach;
    // Closer than this the reduced radius would approach zero and then turn negative; at a
    // distance of 0 it would be -0.001.
    if (reach > 2e-3) {
      EXPECT_EQ(CapsuleBoxOverlap(MakeCapsule(p0, p1, float(reach * 0.999 - 1e-3)), box), 0u) << n << " distance " << reach;
    }
  }
}

}  // namespace
}  // namespace tarn::math
