// The path layer's planar vectors and segments and its Vec3 operations.
#include "game/sound/ambient/planar_vector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "game/math/types.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/sound_vec3.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

using math::Vec3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kQuarterTurn = float(std::numbers::pi / 2);

// Operands and results of the functions under test are addresses, not C++ objects. The helpers
// below make a new record on each call, so two operands share memory only where a test passes the
// same address twice, which is how the in-place cases are set up.
class PlanarVectorTest : public test::PathLayerTest {
 protected:
  // Tests also reach into this record by offset: x is the word at v and y the word at v + 4.
  uint32_t V(float x, float y) {
    const uint32_t v = Record(sizeof(Vec2));
    At<Vec2>(v) = {x, y};
    return v;
  }
  // Vec2BelowScalar, Vec2Scale and the circle test take their scalar by address, so a plain float
  // has to be put into a record first.
  uint32_t F(float f) {
    const uint32_t a = Record(4);
    At<be<float>>(a) = f;
    return a;
  }
  uint32_t V3(float x, float y, float z) {
    const uint32_t v = Record(sizeof(Vec3));
    At<Vec3>(v) = {x, y, z};
    return v;
  }
  // The second pair is an extent added to the origin, not an end point: Seg(5, 0, 0, 10) runs from
  // (5, 0) to (5, 10).
  uint32_t Seg(float ox, float oy, float ex, float ey) {
    const uint32_t s = Record(sizeof(Segment2));
    At<Segment2>(s) = {{ox, oy}, {ex, ey}};
    return s;
  }
  // X and Y also read segments and point arrays: a Segment2 address gives its origin, and 8 bytes
  // further on lies its extent, or the second point of an output pair.
  float X(uint32_t v) { return At<Vec2>(v).x; }
  float Y(uint32_t v) { return At<Vec2>(v).y; }
};

TEST_F(PlanarVectorTest, ClampToBoxTakesTheCornersInEitherOrder) {
  struct Case {
    float vx, vy, ax, ay, bx, by, rx, ry;
  } cases[] = {
      {5, -5, 0, 0, 2, 2, 2, 0},  {5, -5, 2, 2, 0, 0, 2, 0},  {1, 1, 0, 0, 2, 2, 1, 1},
      {-1, 3, 0, 0, 2, 2, 0, 2},  {7, 7, 1, 0, 1, 9, 1, 7},   // equal x corners give that x
  };
  for (const Case& c : cases) {
    const uint32_t r = V(0, 0);
    // The box is found per axis from the smaller and larger corner value, so (5, -5) against (0,
    // 0) and (2, 2) gives (2, 0) with the corners passed either way round.
    Vec2ClampToBox(r, V(c.vx, c.vy), V(c.ax, c.ay), V(c.bx, c.by));
    EXPECT_EQ(X(r), c.rx);
    EXPECT_EQ(Y(r), c.ry);
  }
  const uint32_t r = V(0, 0);
  // The components are clamped independently: x is not a number, yet y = 9 is still brought down
  // to 1.
  Vec2ClampToBox(r, V(kNaN, 9), V(0, 0), V(1, 1));
  EXPECT_TRUE(std::isnan(X(r))) << "a NaN component passes through";
  EXPECT_EQ(Y(r), 1.0f);
}

TEST_F(PlanarVectorTest, BelowScalarWantsBothComponentsStrictlyBelow) {
  EXPECT_EQ(Vec2BelowScalar(V(1, 5), F(3)), 0u);
  EXPECT_EQ(Vec2BelowScalar(V(1, 2), F(3)), 1u);
  // Equality on one axis is enough to fail: x = 3 is not below 3, although y = 2 is.
  EXPECT_EQ(Vec2BelowScalar(V(3, 2), F(3)), 0u);
  EXPECT_EQ(Vec2BelowScalar(V(1, 3), F(3)), 0u);
}

TEST_F(PlanarVectorTest, RotateKeepsLengthAndAZeroAngleKeepsTheBits) {
  const uint32_t v = V(0, 0);
  // Both components are patterns that arithmetic could change, and both are compared as words
  // below, because as floats a NaN never equals itself and -0 equals +0. Recomputing them from a
  // length and an angle would not preserve them.
  At<be<uint32_t>>(v) = 0x7FC01234u;  // a NaN with a payload
  At<be<uint32_t>>(v + 4) = 0x80000000u;
  Vec2Rotate(v, kPathZero);
  EXPECT_EQ(At<be<uint32_t>>(v), 0x7FC01234u);
  EXPECT_EQ(At<be<uint32_t>>(v + 4), 0x80000000u);

  // The start angle is half a turn; a quarter turn more makes three quarters, so the length 2 ends
  // up along negative y.
  const uint32_t w = V(-2, 0);
  Vec2Rotate(w, kQuarterTurn);
  EXPECT_NEAR(X(w), 0.0f, 1e-6f);
  EXPECT_NEAR(Y(w), -2.0f, 1e-6f) << "the negative x axis turned by a quarter turn points down";
  struct Case {
    float x, y, angle;
  } cases[] = {{3, 4, 1.0f}, {0, 5, -2.0f}, {0, -1, 0.5f}, {-1, -1, 3.0f}, {2, -7, -0.25f}};
  for (const Case& c : cases) {
    const uint32_t u = V(c.x, c.y);
    Vec2Rotate(u, c.angle);
    EXPECT_NEAR(std::hypot(X(u), Y(u)), std::hypot(c.x, c.y), 1e-5f);
    const double expected = std::atan2(double(c.y), double(c.x)) + c.angle;
    // Angles that differ by whole turns are the same direction. The remainder folds the difference
    // into half a turn either way, so a sum that leaves atan2's range still compares correctly.
    EXPECT_NEAR(std::remainder(std::atan2(double(Y(u)), double(X(u))) - expected, 2 * std::numbers::pi), 0.0, 1e-5);
  }
  const uint32_t zero = V(0, 0);
  Vec2Rotate(zero, 1.0f);
  // A tolerance of 0 asks for an exact zero but accepts either sign of it.
  EXPECT_NEAR(X(zero), 0.0f, 0.0f);
  EXPECT_NEAR(Y(zero), 0.0f, 0.0f);
}

TEST_F(PlanarVectorTest, LengthsAndNormalisedCopiesLeaveZeroVectorsAlone) {
  const uint32_t v = V(3, 4);
  // The length of (3, 4) is 5, so reaching 10 doubles both components to (6, 8).
  Vec2SetLength(v, 10);
  EXPECT_EQ(X(v), 6.0f);
  EXPECT_EQ(Y(v), 8.0f);
  const uint32_t z = V(0, 0);
  // A zero vector has no direction to scale along; dividing by its length would give NaN, so it
  // must come back as zero.
  Vec2SetLength(z, 10);
  EXPECT_EQ(X(z), 0.0f);
  EXPECT_EQ(Y(z), 0.0f);
  // The destination starts at (9, 9), so the expected (0, -1) can only come from a write.
  const uint32_t n = V(9, 9);
  Vec2Normalized(n, V(0, -4));
  EXPECT_EQ(X(n), 0.0f);
  EXPECT_EQ(Y(n), -1.0f);
  Vec2Normalized(n, z);
  EXPECT_EQ(X(n), 0.0f);
  EXPECT_EQ(Vec2LengthSquared(V(3, 4)), 25.0f);
  EXPECT_EQ(Vec2Dot(V(1, 2), V(3, 4)), 11.0f);

  // The sevens show that normalising a zero vector writes zeros to the destination and does not
  // just skip the write.
  const uint32_t r3 = V3(7, 7, 7);
  Vec3Normalized(r3, V3(0, 0, 0));
  EXPECT_EQ(Vec3Equal(r3, V3(0, 0, 0)), 1u) << "the zero vector stays zero";
  Vec3Normalized(r3, V3(0, 3, 4));
  EXPECT_FLOAT_EQ(At<Vec3>(r3).y, 0.6f);
  EXPECT_FLOAT_EQ(At<Vec3>(r3).z, 0.8f);
  const uint32_t l3 = V3(2, 0, 0);
  Vec3SetLength(l3, 5);
  EXPECT_EQ(At<Vec3>(l3).x, 5.0f);
  EXPECT_EQ(Vec3LengthSquared(V3(1, 2, 2)), 9.0f);
  EXPECT_EQ(Vec3Dot(V3(1, 2, 3), V3(4, 5, 6)), 32.0f);
  // The x axis crossed with the y axis gives +z, which fixes the operand order; swapping the
  // operands would give -z.
  Vec3Cross(r3, V3(1, 0, 0), V3(0, 1, 0));
  EXPECT_EQ(Vec3Equal(r3, V3(0, 0, 1)), 1u);
}

TEST_F(PlanarVectorTest, SlopeIsCappedWithoutItsSign) {
  struct Case {
    float ex, ey, slope;
  } cases[] = {
      {0, 1, kPathSlopeCap},
      {1, -2 * kPathSlopeCap, kPathSlopeCap},
      {2, -1, -0.5f},
      {-4, 2, -0.5f},
      {1, kPathSlopeCap, kPathSlopeCap},
  };
  // The slope is ey / ex and the origin (5, 5) has no part in it. A zero ex, or a quotient whose
  // magnitude exceeds the cap, gives the positive cap even for a falling segment, while (2, -1)
  // keeps its sign as -0.5.
  for (const Case& c : cases) EXPECT_EQ(Segment2Slope(Seg(5, 5, c.ex, c.ey)), c.slope) << c.ex << " " << c.ey;
}

// Hits come with the one farther along the segment first. From (-2, 0) with extent (4, 0), the
// unit circle is met at t = 3/4 and t = 1/4, so (1, 0) precedes (-1, 0). A hit exactly at the end,
// t = 1, counts, while a zero extent gives none even with its origin on the circle.
TEST_F(PlanarVectorTest, CircleHitsAreThePointsOnTheSegment) {
  struct Case {
    const char* name;
    float ox, oy, ex, ey, radius;
    uint32_t hits;
    float p0x, p0y, p1x, p1y;
  } cases[] = {
      {"through the circle", -2, 0, 4, 0, 1, 2, 1, 0, -1, 0},
      {"into the circle", -2, 0, 1, 0, 1, 1, -1, 0, 0, 0},
      {"tangent", -2, 1, 4, 0, 1, 1, 0, 1, 0, 0},
      {"short of it", -3, 0, 1, 0, 1, 0, 0, 0, 0, 0},
      {"past it", -2, 2, 4, 0, 1, 0, 0, 0, 0, 0},
      {"a zero extent", 1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {"a NaN origin", kNaN, 0, 4, 0, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t out = Record(2 * sizeof(Vec2));
    // The count is asserted before any point is read, since an output slot has a checked value
    // only when the count covers it.
    ASSERT_EQ(Segment2CircleIntersect(Seg(c.ox, c.oy, c.ex, c.ey), F(c.radius), V(0, 0), out), c.hits) << c.name;
    if (c.hits > 0) {
      EXPECT_FLOAT_EQ(X(out), c.p0x) << c.name;
      EXPECT_FLOAT_EQ(Y(out), c.p0y) << c.name;
    }
    if (c.hits > 1) {
      EXPECT_FLOAT_EQ(X(out + 8), c.p1x) << c.name;
      EXPECT_FLOAT_EQ(Y(out + 8), c.p1y) << c.name;
    }
  }
  // Off the origin: the circle of radius 2 around (5, 5) crossed by a vertical segment.
  const uint32_t out = Record(2 * sizeof(Vec2));
  ASSERT_EQ(Segment2CircleIntersect(Seg(5, 0, 0, 10), F(2), V(5, 5), out), 2u);
  EXPECT_FLOAT_EQ(Y(out), 7.0f);
  EXPECT_FLOAT_EQ(Y(out + 8), 3.0f);
}

TEST_F(PlanarVectorTest, SegmentsAreBuiltMovedAndTurnedAboutTheirOrigin) {
  const uint32_t s = Record(sizeof(Segment2));
  // Nines make the default constructor's work visible: the squared length is taken from the
  // extent, which must have been cleared to give 0.
  At<Segment2>(s) = {{9, 9}, {9, 9}};
  EXPECT_EQ(Segment2ConstructDefault(s), s);
  EXPECT_EQ(Segment2LengthSquared(s), 0.0f);
  Segment2Construct(s, V(1, 2), V(3, 0));
  EXPECT_EQ(Segment2OriginPtr(s), s);
  EXPECT_EQ(Segment2ExtentPtr(s), s + 8);
  Segment2Translate(s, 1, 1);
  EXPECT_EQ(X(s), 2.0f);
  EXPECT_EQ(Y(s), 3.0f);
  EXPECT_EQ(X(s + 8), 3.0f) << "the extent stays";
  // The extent (3, 0) turns to (0, 3) while the origin stays at (2, 3), so the segment pivots
  // about its start.
  Segment2RotateExtent(s, kQuarterTurn);
  EXPECT_EQ(X(s), 2.0f);
  EXPECT_NEAR(X(s + 8), 0.0f, 1e-6f);
  EXPECT_NEAR(Y(s + 8), 3.0f, 1e-6f);
  Segment2SetExtentLength(s, 6);
  EXPECT_NEAR(Y(s + 8), 6.0f, 1e-5f);
  const uint32_t u = Record(sizeof(Segment2));
  Segment2ConstructUnit(u, Seg(1, 1, 0, -8));
  EXPECT_EQ(Y(u + 8), -1.0f);
  Segment2ConstructUnit(u, Seg(1, 1, 0, 0));
  EXPECT_EQ(Y(u + 8), 0.0f) << "a zero extent stays zero";
  EXPECT_EQ(Segment2ExtentDot(Seg(0, 0, 1, 2), Seg(5, 5, 3, 4)), 11.0f);
  // The end point becomes an extent by subtraction: (4, 5) - (1, 1) = (3, 4), whose squared length
  // is 25.
  Segment2FromTo(u, V(1, 1), V(4, 5));
  EXPECT_EQ(Segment2LengthSquared(u), 25.0f);
  const uint32_t p = V(0, 0);
  // The point (9, 3) projects to x = 9, past the segment's end, and is held at 4. The next point
  // projects to x = 2, inside the segment, and keeps that value.
  Segment2NearestPoint(p, Seg(0, 0, 4, 0), V(9, 3), 1);
  EXPECT_EQ(X(p), 4.0f);
  Segment2NearestPoint(p, Seg(0, 0, 4, 0), V(2, 3), 1);
  EXPECT_EQ(X(p), 2.0f);
  EXPECT_EQ(Y(p), 0.0f);
  const uint32_t sum = V(0, 0);
  Vec2Add(sum, V(1, 2), V(3, 4));
  // The destination is also the first operand here and in the scaling: (4, 6) becomes (3, 5) and
  // then (6, 10).
  Vec2Subtract(sum, sum, V(1, 1));
  Vec2Scale(sum, sum, F(2));
  EXPECT_EQ(X(sum), 6.0f);
  EXPECT_EQ(Y(sum), 10.0f);
  Vec2Abs(sum, V(-1, 2));
  EXPECT_EQ(X(sum), 1.0f);
}

TEST_F(PlanarVectorTest, SoundVec3OperationsReadBeforeTheyWrite) {
  EXPECT_EQ(SoundVec3Equal(V3(1, 2, 3), V3(1, 2, 3)), 1u);
  EXPECT_EQ(SoundVec3Equal(V3(1, 2, 3), V3(1, 2, 4)), 0u);
  const uint32_t n = V3(kNaN, 2, 3);
  // Comparing a record with itself still answers 0, so equality looks at the values and takes no
  // shortcut on equal addresses.
  EXPECT_EQ(SoundVec3Equal(n, n), 0u);
  EXPECT_EQ(SoundVec3Equal(V3(-0.0f, 0, 0), V3(0, 0, 0)), 1u);

  const uint32_t a = V3(1, 2, 3);
  const uint32_t b = V3(10, 20, 30);
  SoundVec3Sum(a, a, b);
  EXPECT_EQ(SoundVec3Equal(a, V3(11, 22, 33)), 1u);
  EXPECT_EQ(SoundVec3Equal(b, V3(10, 20, 30)), 1u) << "b is untouched";
  SoundVec3AddTo(a, a);
  EXPECT_EQ(SoundVec3Equal(a, V3(22, 44, 66)), 1u) << "adding the target to itself doubles it";
  SoundVec3AddToB(a, b);
  EXPECT_EQ(SoundVec3Equal(a, V3(32, 64, 96)), 1u);
  SoundVec3ScaleBy(a, a, F(0.5f));
  EXPECT_EQ(SoundVec3Equal(a, V3(16, 32, 48)), 1u);

  const uint32_t flat = V3(9, 9, 9);
  // Only x and y are taken from the source; z is overwritten with kPathZero, so neither the old 9
  // nor the source's 6 survives.
  SoundVec3CopyFlat(flat, V3(4, 5, 6));
  EXPECT_EQ(SoundVec3Equal(flat, V3(4, 5, kPathZero)), 1u);
  const uint32_t c = V3(0, 0, 0);
  At<be<uint32_t>>(n) = 0x7FC0BEEFu;
  SoundVec3Copy(c, n);
  EXPECT_EQ(At<be<uint32_t>>(c), 0x7FC0BEEFu) << "the NaN payload is kept";
  // The arguments are doubles narrowed to float: 0.1 rounds to the nearest float, and 1e40 is
  // beyond the float range and becomes infinity.
  SoundVec3Set(c, 0.1, 1e40, -2.5);
  EXPECT_EQ(std::bit_cast<uint32_t>(float(At<Vec3>(c).x)), std::bit_cast<uint32_t>(0.1f));
  EXPECT_TRUE(std::isinf(float(At<Vec3>(c).y)));
  EXPECT_EQ(At<Vec3>(c).z, -2.5f);
}

// Sub and Abs may write an input; Abs clears -0's sign; AllBelow is strict and a NaN fails it.
TEST_F(PlanarVectorTest, Vec3DifferencesMagnitudesAndTheStrictBound) {
  const uint32_t a = V3(1, -2, 3);
  Vec3Sub(a, a, V3(2, 2, 2));
  EXPECT_EQ(SoundVec3Equal(a, V3(-1, -4, 1)), 1u);
  Vec3Abs(a, a);
  EXPECT_EQ(SoundVec3Equal(a, V3(1, 4, 1)), 1u);
  const uint32_t z = V3(-0.0f, -0.0f, -0.0f);
  Vec3Abs(z, z);
  // Read as a word because a float comparison would accept -0 as well.
  EXPECT_EQ(At<be<uint32_t>>(z), 0u) << "+0";
  struct Case {
    float x, y, z, s;
    uint32_t below;
  } cases[] = {{1, 1, 1, 2, 1}, {1, 2, 1, 2, 0}, {1, 1, kNaN, 2, 0}, {-5, -5, -5, -4, 1}};
  // The comparison is signed, not by magnitude: -5 is below -4. One component equal to the bound,
  // such as y = 2 against 2, is enough for 0.
  for (const Case& c : cases) EXPECT_EQ(Vec3AllBelow(V3(c.x, c.y, c.z), F(c.s)), c.below) << c.y << " " << c.z;
  const uint32_t flat = V(9, 9);
  Vec3ToVec2(flat, V3(4, 5, 6));
  EXPECT_EQ(X(flat), 4.0f);
  EXPECT_EQ(Y(flat), 5.0f);
}

// The crossing of segment a's line with line b, clamped onto a: 1 when it lies on a; parallel
// lines leave the output alone; intercepts are taken through the end point.
TEST_F(PlanarVectorTest, LinesCrossOnTheSegmentOrAreClampedOntoIt) {
  // The end point is (2, 3) and the slope 1, so the intercept is 3 - 2 * 1 = 1.
  EXPECT_EQ(Ray2Intercept(Seg(0, 1, 2, 2)), 1.0f);
  EXPECT_EQ(Ray2Intercept(Seg(3, 0, 0, 5)), kPathZero) << "vertical";
  EXPECT_EQ(Ray2Intercept(Seg(0, 0, 1, 2e6f)), kPathZero) << "past the slope cap";
  struct Case {
    float a[4], b[4];
    uint32_t on;
    float x, y;
    const char* name;
  } cases[] = {
      {{10, -10, 0, 20}, {21, 0, -10, 0}, 1, 10, 0, "vertical a, level b"},
      {{-10, 5, 20, 0}, {2, -3, 0, 1}, 1, 2, 5, "level a, vertical b"},
      {{0, 0, 4, 4}, {0, 4, 4, -4}, 1, 2, 2, "two slopes"},
      {{0, 0, 1, 1}, {0, 4, 4, -4}, 0, 1, 1, "beyond a's end: clamped"},
      {{10, -10, 0, 20}, {0, 20, 1, 0}, 0, 10, 10, "above a vertical a: clamped"},
  };
  // Only a is bounded. In the first case b runs from x = 21 to 11, yet its line meets a at x = 10
  // and counts. When the crossing lies beyond a, the answer is 0 but a's nearer end is still
  // written.
  for (const Case& c : cases) {
    const uint32_t out = V(-99, -99);
    EXPECT_EQ(Ray2IntersectLine(Seg(c.a[0], c.a[1], c.a[2], c.a[3]), Seg(c.b[0], c.b[1], c.b[2], c.b[3]), out), c.on)
        << c.name;
    EXPECT_NEAR(X(out), c.x, 1e-5f) << c.name;
    EXPECT_NEAR(Y(out), c.y, 1e-5f) << c.name;
  }
  // The value -99 marks an untouched output: unlike a clamped crossing, parallel lines also answer
  // 0 but write no point.
  const uint32_t out = V(-99, -99);
  EXPECT_EQ(Ray2IntersectLine(Seg(0, 0, 5, 0), Seg(0, 1, -3, 0), out), 0u) << "parallel";
  EXPECT_EQ(X(out), -99.0f);
}


TEST_F(PlanarVectorTest, CrossLengthsAndNotEqualOfPlanarVectors) {
  const uint32_t a = V(3, 4), b = V(-2, 5);
  // 3 * 5 - 4 * (-2) = 23; swapping the operands flips the sign.
  EXPECT_EQ(Vec2Cross(a, b), 23.0f);
  EXPECT_EQ(Vec2Cross(b, a), -23.0f);
  EXPECT_EQ(Vec2Cross(a, a), 0.0f);
  EXPECT_EQ(Vec2Length(a), 5.0f);
  EXPECT_EQ(Vec2Length(V(0, 0)), 0.0f);
  EXPECT_EQ(Ray2DirCross(Seg(9, 9, 3, 4), Seg(-7, 1, -2, 5)), 23.0f) << "the origins do not count";
  EXPECT_EQ(Ray2DirLength(Seg(100, -100, 3, 4)), 5.0f);

  const uint32_t n = V(kNaN, 1);
  // The pairs cover one address twice, different values, a NaN with itself and equal values in two
  // records. The subtraction also requires Vec2Equal to answer exactly 0 or 1.
  for (const auto& [p, q] : {std::pair{a, a}, {a, b}, {n, n}, {a, V(3, 4)}}) {
    EXPECT_EQ(Vec2NotEqual(p, q), 1u - Vec2Equal(p, q));
  }
  EXPECT_EQ(Vec2NotEqual(n, n), 1u) << "a NaN is unequal to itself";
  EXPECT_EQ(Vec2NotEqual(a, V(3, 4)), 0u);

  const uint32_t out = V(0, 0);
  Vec2Set(out, -1.5f, 2.5f);
  EXPECT_EQ(X(out), -1.5f);
  EXPECT_EQ(Y(out), 2.5f);
  const uint32_t flat = V(0, 0);
  Vec3ToVec2(flat, V3(7, -8, 9));
  EXPECT_EQ(X(flat), 7.0f);
  EXPECT_EQ(Y(flat), -8.0f);
}

TEST_F(PlanarVectorTest, RotatePlanarTurnsAtTheThreeComponentLength) {
  const uint32_t v = V3(0, 0, 0);
  // The length counts z, so (1, 0, 1) has length sqrt(2) although its planar part has length 1.
  // Turning it writes that full length into the plane and leaves z at 1, so the vector grows
  // whenever z is not zero.
  Vec3Set(v, 1, 0, 1);
  EXPECT_EQ(Vec3Length(v), std::sqrt(2.0f));
  Vec3RotatePlanar(v, kQuarterTurn);
  EXPECT_NEAR(At<Vec3>(v).x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(At<Vec3>(v).y, std::sqrt(2.0f)) << "the planar length becomes |v|";
  EXPECT_EQ(At<Vec3>(v).z, 1.0f);

  struct Case {
    float x, y, angle, rx, ry;
  } cases[] = {
      {0, 2, 0, 0, 2},                 // x zero, y above: a quarter turn to start from
      {0, -2, 0, 0, -2},               // x zero, y at or below: minus a quarter turn
      {-2, 0, 0, -2, 0},               // x below zero: the half turn is added
      {-1, -1, kQuarterTurn, 1, -1},   // the half turn whatever the sign of y
      {3, 4, -kQuarterTurn, 4, -3},
  };
  for (const Case& c : cases) {
    // With z = 0 the full and planar lengths agree, so these cases check the angle alone. For (-1,
    // -1), 45 degrees plus the half turn plus the quarter turn is 315 degrees, which gives (1,
    // -1).
    Vec3Set(v, c.x, c.y, 0);
    Vec3RotatePlanar(v, c.angle);
    EXPECT_NEAR(At<Vec3>(v).x, c.rx, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(At<Vec3>(v).y, c.ry, 1e-5f) << c.x << "," << c.y;
  }
  // A zero vector stays at the origin; z alone gives it length.
  Vec3Set(v, 0, 0, 2);
  Vec3RotatePlanar(v, 1.0f);
  EXPECT_NEAR(std::hypot(float(At<Vec3>(v).x), float(At<Vec3>(v).y)), 2.0f, 1e-6f);
}

}  // namespace
}  // namespace tarn::sound
