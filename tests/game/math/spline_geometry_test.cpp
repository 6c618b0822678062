// Spline path geometry: the Hermite point against the analytic cubic, segment lengths against a
// fine numerical integration, the three tangent methods, and the arc-length search, whose points
// lie at the asked fraction of the measured length.
#include "game/math/curves/spline_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/math/curves/spline_path.h"
#include "tests/game/math/curve_test_support.h"

namespace tarn::math {
namespace {

using DVec = std::array<double, 3>;

// The cubic with p(0) = p0, p(1) = p1, p'(0) = t0, p'(1) = t1, in double precision.
DVec HermiteReference(const Vec3f& p0, const Vec3f& p1, const Vec3f& t0, const Vec3f& t1, double u) {
  // The weights blend the ends and their tangents. At u = 0 only h00 is 1 and at u = 1 only h01 is
  // 1, so the curve meets its end points; at u = 0.5 they are h00 = h01 = 0.5, h10 = 0.125 and h11
  // = −0.125.
  const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
  const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
  const float a[4][3] = {{p0.x, p0.y, p0.z}, {p1.x, p1.y, p1.z}, {t0.x, t0.y, t0.z}, {t1.x, t1.y, t1.z}};
  DVec out;
  for (int k = 0; k < 3; ++k) out[k] = h00 * a[0][k] + h01 * a[1][k] + h10 * a[2][k] + h11 * a[3][k];
  return out;
}

// Arc length of the cubic over [0, u], by the midpoint rule on its speed.
double ArcLengthReference(const Vec3f& p0, const Vec3f& p1, const Vec3f& t0, const Vec3f& t1, double u) {
  constexpr int kSteps = 200000;
  double sum = 0;
  DVec prev = HermiteReference(p0, p1, t0, t1, 0);
  // Adds up the straight distances between neighbouring points of the cubic, evenly spaced in u.
  // The product u * i is taken in double before the division, so no integer division occurs.
  for (int i = 1; i <= kSteps; ++i) {
    const DVec cur = HermiteReference(p0, p1, t0, t1, u * i / kSteps);
    sum += std::sqrt((cur[0] - prev[0]) * (cur[0] - prev[0]) + (cur[1] - prev[1]) * (cur[1] - prev[1]) +
                     (cur[2] - prev[2]) * (cur[2] - prev[2]));
    prev = cur;
  }
  return sum;
}

Vec3f RandomVec(std::mt19937& rng, float range) {
  std::uniform_real_distribution<float> d(-range, range);
  // Braces evaluate the three draws from left to right. Passing them as function arguments would
  // leave their order open, and the same seed could then give other vectors.
  return {d(rng), d(rng), d(rng)};
}

class SplineGeometryTest : public test::CurveTest {};

TEST_F(SplineGeometryTest, HermitePointsAgreeWithTheAnalyticCubic) {
  std::mt19937 rng(7);
  Vec3* r = nullptr;
  const uint32_t records = Zeroed(5 * sizeof(Vec3));
  // Turns a record number into a pointer: 0 to 3 hold p0, p1, t0 and t1, and 4 receives the
  // result.
  auto rec = [&](int i) { return &At<Vec3>(records + sizeof(Vec3) * i); };
  for (int trial = 0; trial < 50; ++trial) {
    const Vec3f p0 = RandomVec(rng, 100), p1 = RandomVec(rng, 100), t0 = RandomVec(rng, 300), t1 = RandomVec(rng, 300);
    Store(*rec(0), p0);
    Store(*rec(1), p1);
    Store(*rec(2), t0);
    Store(*rec(3), t1);
    // The index counts steps out of 128, so 64 means u = 0.5. The list covers both ends and their
    // neighbours as well as the inside of the segment.
    for (float index : {0.0f, 1.0f, 7.0f, 64.0f, 100.0f, 127.0f, 128.0f}) {
      r = rec(4);
      Vec3HermiteAtStep(rec(0), rec(1), rec(2), rec(3), r, 128.0f, index);
      const DVec want = HermiteReference(p0, p1, t0, t1, index / 128.0);
      EXPECT_NEAR(float(r->x), want[0], 1e-3) << trial << " at " << index;
      EXPECT_NEAR(float(r->y), want[1], 1e-3);
      EXPECT_NEAR(float(r->z), want[2], 1e-3);
    }
    Vec3HermiteAtStep(rec(0), rec(1), rec(2), rec(3), r, 128.0f, 0.0f);
    EXPECT_TRUE(test::Near(Load(*r), p0, 0)) << "index 0 is p0 exactly";
  }
  // out may be one of the inputs.
  Store(*rec(0), {0, 0, 0});
  Store(*rec(1), {1, 2, 3});
  Store(*rec(2), {0, 0, 0});
  Store(*rec(3), {0, 0, 0});
  // The result overwrites p0. With p0 and both tangents zero, step 1 of 2 gives u = 0.5 and half
  // of p1, that is (0.5, 1, 1.5).
  Vec3HermiteAtStep(rec(0), rec(1), rec(2), rec(3), rec(0), 2.0f, 1.0f);
  EXPECT_TRUE(test::Near(Load(*rec(0)), {0.5f, 1.0f, 1.5f}, 1e-6f));
}

TEST_F(SplineGeometryTest, SegmentLengthsAgreeWithFineIntegration) {
  const uint32_t path = NewPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 5}, {-3, 4, 2}}, 0);
  // The path is made with 0 for computed tangents, so these are supplied by hand. They must be in
  // place before the lengths are computed, because they shape the curve being measured.
  SetVec3Array(SplineTangents(path), {{0, 20, 0}, {15, 0, 0}, {0, 0, 30}, {-10, -10, 0}});
  SplinePathComputeLengths(path);
  const std::vector<float> lengths = FloatArray(SplineLengths(path));
  // Four points bound three segments, and there is one length for each segment.
  ASSERT_EQ(lengths.size(), 3u);
  for (uint32_t s = 0; s < 3; ++s) {
    const double want = ArcLengthReference(SplinePathPoint(path, s), SplinePathPoint(path, s + 1),
                                           SplinePathTangent(path, s), SplinePathTangent(path, s + 1), 1.0);
    EXPECT_NEAR(lengths[s], want, want * 1e-4) << "segment " << s;
    // The error may go one way only: a chord is never longer than its arc. The slack of 1e-6
    // leaves room for float rounding.
    EXPECT_LE(lengths[s], want * (1 + 1e-6)) << "chords never exceed the arc";
  }
  EXPECT_EQ(float(At<SplinePath>(path).total_length), 0.0f) << "the natives sum the lengths";
}

TEST_F(SplineGeometryTest, TangentsFollowTheirMethod) {
  const std::initializer_list<Vec3f> points = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {6, 4, 2}};
  struct Case {
    const char* name;
    SplineTangentMethod method;
    Vec3f first, second, last;
  } cases[] = {
      {"chords", SplineTangentMethod::kChords, {2, 0, 0}, {2, 4, 0}, {4, 0, 2}},
      {"unit", SplineTangentMethod::kUnit, {1, 0, 0}, {0.70710678f, 0.70710678f, 0}, {0.89442719f, 0, 0.44721360f}},
      {"tension-continuity-bias at 0", SplineTangentMethod::kTensionContinuityBias, {2, 0, 0}, {1, 2, 0}, {4, 0, 2}},
  };
  // The chords are (2, 0, 0), (0, 4, 0) and (4, 0, 2). At the second point the first method adds
  // its two chords; the unit method adds their directions and normalises the sum, (1, 1, 0)/√2;
  // the third halves the sum, (1, 2, 0). An end point has one chord, which is used whole or, for
  // the unit method, normalised.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t path = NewPath(points, 1, c.method);
    SplinePathComputeTangents(path);
    const std::vector<Vec3f> t = Vec3Array(SplineTangents(path));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(test::Near(t[0], c.first, 1e-6f));
    EXPECT_TRUE(test::Near(t[1], c.second, 1e-6f));
    EXPECT_TRUE(test::Near(t[3], c.last, 1e-6f));
  }
  // Tension 1/2, continuity 0, bias 1/2: the incoming chord weighs 3/8, the outgoing 1/8.
  const uint32_t tcb = NewPath(points, 1, SplineTangentMethod::kTensionContinuityBias);
  At<SplinePath>(tcb).tension = 0.5f;
  At<SplinePath>(tcb).bias = 0.5f;
  SplinePathComputeTangents(tcb);
  // The weights turn the chords (2, 0, 0) and (0, 4, 0) into 3/8 · 2 = 0.75 on x and 1/8 · 4 = 0.5
  // on y.
  EXPECT_TRUE(test::Near(Vec3Array(SplineTangents(tcb))[1], {0.75f, 0.5f, 0}, 1e-6f));

  const uint32_t supplied = NewPath(points, 0);
  // One tangent for four points is deliberately the wrong count: a recomputation would leave four,
  // so a count of 1 proves that the array was not touched.
  SetVec3Array(SplineTangents(supplied), {{9, 9, 9}});
  SplinePathComputeTangents(supplied);
  EXPECT_EQ(Vec3Array(SplineTangents(supplied)).size(), 1u) << "supplied tangents stay";
  // A method value without a rule of its own adds no tangents, so the array stays empty and does
  // not hold one entry per point.
  const uint32_t unknown = NewPath(points, 1, SplineTangentMethod(3));
  SplinePathComputeTangents(unknown);
  EXPECT_EQ(Vec3Array(SplineTangents(unknown)).size(), 0u);
  // A lone point has no chord to normalise, yet it still gets one tangent, the zero vector.
  const uint32_t lone = NewPath({{5, 5, 5}}, 1, SplineTangentMethod::kUnit);
  SplinePathComputeTangents(lone);
  ASSERT_EQ(Vec3Array(SplineTangents(lone)).size(), 1u);
  EXPECT_TRUE(test::Near(Vec3Array(SplineTangents(lone))[0], {0, 0, 0}, 0)) << "a lone point does not move";
}

TEST_F(SplineGeometryTest, PointsAtAFractionLieAtThatFractionOfTheLength) {
  const uint32_t path = NewPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 0);
  SetVec3Array(SplineTangents(path), {{0, 25, 0}, {20, 0, 0}, {0, 5, 0}});
  // The order matters: tangents first, then the lengths that the segment length below is read
  // from, then the searches by fraction.
  SplinePathComputeLengths(path);
  const uint32_t out = Zeroed(sizeof(Vec3));
  for (int32_t seg : {0, 1}) {
    const Vec3f p0 = SplinePathPoint(path, seg), p1 = SplinePathPoint(path, seg + 1);
    const Vec3f t0 = SplinePathTangent(path, seg), t1 = SplinePathTangent(path, seg + 1);
    const float length = SplinePathSegmentLength(path, seg);
    for (float s : {0.1f, 0.25f, 0.5f, 0.8f, 0.97f}) {
      // The search turns a fraction of the length into a curve parameter in units of 1/32768, so
      // step 16384 is u = 0.5. Speed varies along these curves, so u generally differs from s; the
      // check measures the arc up to the step and compares it with s times the length.
      const uint16_t step = SplinePathArcStep(path, seg, s);
      const double travelled = ArcLengthReference(p0, p1, t0, t1, step / 32768.0);
      EXPECT_NEAR(travelled, s * length, length / 2048.0) << "segment " << seg << " at " << s;
      SplinePathPointAt(&At<Vec3>(out), path, seg, s);
      // The point must be the cubic at the step that the search returned, so the two functions
      // have to agree. Every z in this path is 0, so x and y are enough.
      const DVec want = HermiteReference(p0, p1, t0, t1, step / 32768.0);
      EXPECT_NEAR(float(At<Vec3>(out).x), want[0], 1e-4);
      EXPECT_NEAR(float(At<Vec3>(out).y), want[1], 1e-4);
    }
    EXPECT_EQ(SplinePathArcStep(path, seg, 0.0f), 0) << "s = 0 is the start";
  }
}

TEST_F(SplineGeometryTest, AStraightSegmentAndThePathsEnds) {
  // With two points both tangents equal the only chord, (8, 0, 0). The cubic then reduces to x =
  // 8u, so half the length lies at x = 4.
  const uint32_t path = NewPath({{0, 0, 0}, {8, 0, 0}}, 1, SplineTangentMethod::kChords);
  SplinePathComputeTangents(path);
  SplinePathComputeLengths(path);
  EXPECT_NEAR(FloatArray(SplineLengths(path))[0], 8.0f, 1e-5f);
  const uint32_t out = Zeroed(sizeof(Vec3));
  Vec3& p = At<Vec3>(out);
  SplinePathPointAt(&p, path, 0, 0.5f);
  EXPECT_NEAR(float(p.x), 4.0f, 1e-2f);
  struct Case {
    int32_t seg;
    float s;
    Vec3f want;
  } cases[] = {{0, 0.0f, {0, 0, 0}}, {1, 0.5f, {8, 0, 0}}, {7, 0.5f, {8, 0, 0}}, {-3, 0.5f, {0, 0, 0}}};
  // The path has only segment 0. A segment number of 1 or more gives the last point and a negative
  // one gives the first, whatever s is. The tolerance is 0 because the stored end points are
  // returned unchanged.
  for (const Case& c : cases) {
    SplinePathPointAt(&p, path, c.seg, c.s);
    EXPECT_TRUE(test::Near(Load(p), c.want, 0)) << "segment " << c.seg;
  }
  // The marker value shows whether anything was written: with no points there is no position to
  // return, and the caller's record keeps what it held.
  Store(p, {1, 2, 3});
  SplinePathPointAt(&p, NewPath({}), 0, 0.5f);
  EXPECT_TRUE(test::Near(Load(p), {1, 2, 3}, 0)) << "a path without points writes nothing";
}

}  // namespace
}  // namespace tarn::math
