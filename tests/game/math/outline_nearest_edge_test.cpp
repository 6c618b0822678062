/*
 * Checks three queries for the outline edge nearest to a point: the nearest edge within a limit,
 * the plain distance, and a running record that is carried from outline to outline. They are held
 * to the same rules: heights aside, only a strictly smaller distance wins, so the first edge
 * walked is kept on a tie, and edges of zero length do not count. Where there is no edge, the
 * distance is infinite, the limited query returns 0 with -1 in its fields, and the record stays as
 * it was. Later tests look at rounding on slanted edges and compare random outlines with a
 * reference.
 */
#include "game/math/outline_nearest_edge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/math/outline_intersect.h"
#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

using Fields = std::vector<int32_t>;

class MathOutlineNearestEdgeTest : public test::OutlineMemoryTest {
 protected:
  // max_dist is a plain distance, not a squared one. The fields come back as the edge's start and
  // end, the contour's index and the index of that contour's first vertex.
  std::pair<uint32_t, Fields> Within(const OutlineInfo* info, float x, float y, float max_dist) {
    NearestEdgeResult* out = NewArray<NearestEdgeResult>(1);
    // A miss has to write -1 here; the 77 tells a written field from one left alone.
    out->edge_start = 77;
    const uint32_t r = OutlineNearestEdgeWithin(info, Point(x, y, 0), out, max_dist);
    return {r, {out->edge_start, out->edge_end, out->contour, out->contour_first}};
  }
  // Sets up the best edge so far. distance_sq is squared, so 100 stands for an edge 10 away, and
  // an update replaces the record only with something nearer.
  NearestOutlineRecord* Record(uint32_t id, float distance_sq, uint32_t start, uint32_t end) {
    NearestOutlineRecord* r = NewArray<NearestOutlineRecord>(1);
    r->id = id;
    r->distance_sq = distance_sq;
    r->edge_start = start;
    r->edge_end = end;
    return r;
  }
};

// Puts the four fields into one vector so that one comparison checks them together. The ids and
// indices used here are small enough for a float to hold exactly.
std::vector<float> Values(const NearestOutlineRecord& r) {
  return {float(uint32_t(r.id)), r.distance_sq, float(uint32_t(r.edge_start)), float(uint32_t(r.edge_end))};
}

TEST_F(MathOutlineNearestEdgeTest, UnitSquare) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  // The point is exactly 1 from the right edge 1 → 2: a limit of 1.5 finds it, while 0.5 and 1.0
  // do not.
  EXPECT_EQ(Within(square, 2, 0.5f, 1.5f), std::make_pair(1u, Fields{1, 2, 0, 0}));
  EXPECT_EQ(Within(square, 2, 0.5f, 0.5f), std::make_pair(0u, Fields{-1, -1, -1, -1}));
  EXPECT_EQ(Within(square, 2, 0.5f, 1.0f), std::make_pair(0u, Fields{-1, -1, -1, -1})) << "strictly nearer";
  EXPECT_EQ(OutlineEdgeDistance(square, Point(2, 0.5f, 0)), 1.0f);
  EXPECT_EQ(OutlineEdgeDistance(square, Point(0.5f, 0.5f, 0)), 0.5f) << "inside alike";
  // The nearest point is the corner (1, 1), 3 across and 4 up, hence 5.
  EXPECT_EQ(OutlineEdgeDistance(square, Point(4, 5, 0)), 5.0f) << "beyond a corner";
  EXPECT_EQ(OutlineEdgeDistance(square, Point(1, 0, 0)), 0.0f);
  // At vertex 1 the edges 0 → 1 and 1 → 2 both reach 0: the first in order, 0 → 1, is kept.
  EXPECT_EQ(Within(square, 1, 0, 0.5f), std::make_pair(1u, Fields{0, 1, 0, 0}));
  EXPECT_EQ(Within(square, 0, 0, 0.5f), std::make_pair(1u, Fields{3, 0, 0, 0})) << "the closing edge comes first";
}

TEST_F(MathOutlineNearestEdgeTest, RunningRecordOverOutlines) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  // The starting 100 is larger than the squared distance 1 of the first outline, so the first
  // update takes over both the id and the edge.
  NearestOutlineRecord* record = Record(7, 100, 0, 0);
  OutlineNearestEdgeUpdate(square, Point(2, 0.5f, 0), record, 42);
  EXPECT_EQ(Values(*record), (std::vector<float>{42, 1, 1, 2}));
  const OutlineInfo* far = MakeOutline({{{3, -1}, {4, -1}, {4, 2}, {3, 2}}});  // exactly 1 away
  OutlineNearestEdgeUpdate(far, Point(2, 0.5f, 0), record, 43);
  EXPECT_EQ(Values(*record), (std::vector<float>{42, 1, 1, 2}));
  // The second contour's edge from (2.5, 0) to (2.5, 1) is 0.5 away, and 0.25 < 1 replaces the
  // record. Its vertices are 4 and 5 because the square's four come first.
  const OutlineInfo* nearer = MakeOutline({test::kUnitSquare, {{2.5f, 0}, {2.5f, 1}, {3, 1}}});
  OutlineNearestEdgeUpdate(nearer, Point(2, 0.5f, 0), record, 44);
  EXPECT_EQ(Values(*record), (std::vector<float>{44, 0.25f, 4, 5})) << "global indices";
}

TEST_F(MathOutlineNearestEdgeTest, NoEdges) {
  const OutlineInfo* none = MakeOutline({});
  EXPECT_EQ(OutlineEdgeDistance(none, Point(0, 0, 0)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(Within(none, 0, 0, 1e6f), std::make_pair(0u, Fields{-1, -1, -1, -1}));
  NearestOutlineRecord* record = Record(7, 100, 3, 4);
  OutlineNearestEdgeUpdate(none, Point(0, 0, 0), record, 42);
  EXPECT_EQ(Values(*record), (std::vector<float>{7, 100, 3, 4}));
  // Edges of zero length never count, however near.
  const OutlineInfo* dots = MakeOutline({{{1, 1}}, {{2, 2}, {2, 2}}});
  // The point lies right on the single vertex, yet the only edge there runs from the vertex to
  // itself, so the result is still infinite.
  EXPECT_EQ(OutlineEdgeDistance(dots, Point(1, 1, 0)), std::numeric_limits<float>::infinity());
  // The closing edge has no length: the next edge, as near, is the one reported.
  const OutlineInfo* mixed = MakeOutline({{{5, 5}, {6, 7}, {4, 7}, {5, 5}}});
  // Vertices 3 and 0 are both (5, 5). The edges 0 → 1 and 2 → 3 reach that point at distance 0.5,
  // and 0 → 1 is walked first.
  EXPECT_EQ(Within(mixed, 5, 4.5f, 1), std::make_pair(1u, Fields{0, 1, 0, 0}));
}

TEST_F(MathOutlineNearestEdgeTest, PointsOnAnEdgeAreAtDistanceZeroNotNaN) {
  // Slanted edges: a point rounded onto one lies a hair to either side, and the perpendicular
  // term |w|²·|e|² − (w·e)² can round below zero. That difference keeps about half of the float's
  // digits, so an on-edge distance comes out below about 1e-3 of the edge's length (3 here).
  const OutlineInfo* quad = MakeOutline({{{0.1f, 0.3f}, {2.7f, 1.9f}, {1.3f, 3.7f}, {-0.9f, 2.2f}}});
  // The corners of quad once more, in the same order; change them together.
  const float xs[] = {0.1f, 2.7f, 1.3f, -0.9f}, ys[] = {0.3f, 1.9f, 3.7f, 2.2f};
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    for (int i = 1; i < 64; ++i) {
      const float t = float(i) / 64;
      const float x = xs[e] + t * (xs[f] - xs[e]), y = ys[e] + t * (ys[f] - ys[e]);
      const float d = OutlineEdgeDistance(quad, Point(x, y));
      // A NaN fails d >= 0, so this one condition catches a root of a negative number as well as a
      // distance that is too large.
      EXPECT_TRUE(d >= 0.0f && d < 4e-3f) << "edge " << e << " at " << t << ": " << d;
    }
  }
  // The crossings that the segment test reports lie on the boundary too.
  Vec3* hit = NewArray<Vec3>(1);
  // 64 steps of 0.0982 radians make about one full turn. The rays start inside the quad and are 6
  // long, while no corner is 2 away from the start, so each ray must leave through an edge.
  for (int i = 0; i < 64; ++i) {
    const float angle = float(i) * 0.0982f;
    const Vec3* a = Point(0.9f, 2.0f);
    const Vec3* b = Point(0.9f + 6 * std::cos(angle), 2.0f + 6 * std::sin(angle));
    ASSERT_EQ(OutlineSegmentIntersect(quad, a, b, hit, nullptr, nullptr), 1u) << i;
    const float d = OutlineEdgeDistance(quad, hit);
    EXPECT_TRUE(d >= 0.0f && d < 4e-3f) << "ray " << i << ": " << d;
  }
  NearestOutlineRecord* record = Record(7, 100, 0, 0);
  OutlineNearestEdgeUpdate(quad, Point(xs[0] + 0.5f * (xs[1] - xs[0]), ys[0] + 0.5f * (ys[1] - ys[0])), record, 1);
  // The record keeps the square without taking a root, so a term rounded below zero would show
  // here as a negative number, not as NaN.
  EXPECT_GE(float(record->distance_sq), 0.0f);
}

TEST_F(MathOutlineNearestEdgeTest, RandomOutlinesAgainstReference) {
  test::Random random(21);
  for (int n = 0; n < 300; ++n) {
    ResetHeap();
    // One to three contours with one to seven vertices each. When n is a multiple of 7 all of them
    // have a single vertex, so the outline has no edge with a length.
    std::vector<test::Contour> contours(1 + n % 3);
    for (auto& c : contours)
      for (int i = 0, m = 1 + n % 7; i < m; ++i) c.push_back({float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))});
    const OutlineInfo* info = MakeOutline(contours);
    const float x = float(random.Uniform(-8, 8)), y = float(random.Uniform(-8, 8));
    // Both are squared distances. second is the runner-up, needed to tell a clear winner from a
    // near tie, where the edge is not compared.
    double best = 1e300, second = 1e300;
    int32_t index = 0, start = -1, end = -1, contour = -1, first = -1;
    for (size_t k = 0; k < contours.size(); ++k) {
      const auto& c = contours[k];
      for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        if (c[i].x == c[j].x && c[i].y == c[j].y) continue;
        const double d = test::ref::PointSegmentDistanceSq({x, y, 0}, {c[j].x, c[j].y, 0}, {c[i].x, c[i].y, 0});
        if (d < best) {
          // The former best becomes the runner-up before it is overwritten; the other order would
          // make the two equal.
          second = best;
          best = d;
          start = index + int32_t(j);
          end = index + int32_t(i);
          contour = int32_t(k);
          first = index;
        } else {
          second = std::min(second, d);
        }
      }
      index += int32_t(c.size());
    }
    const float got = OutlineEdgeDistance(info, Point(x, y, 0));
    if (start < 0) {  // single-vertex contours only
      EXPECT_EQ(got, std::numeric_limits<float>::infinity()) << n;
      continue;
    }
    EXPECT_NEAR(got, std::sqrt(best), 1e-4) << n;
    // The limit must lie above the distance because the query wants strictly nearer edges. A
    // distance of 2 gives 2.021, and the added 1e-3 leaves room when the distance is close to 0.
    const auto r = Within(info, x, y, float(std::sqrt(best)) * 1.01f + 1e-3f);
    EXPECT_EQ(r.first, 1u) << n;
    // Edges that meet at the nearest vertex are equally near; rounding then picks one.
    if (second - best > 1e-5 * (1 + best)) {
      EXPECT_EQ(r.second, (Fields{start, end, contour, first})) << n;
    }
  }
}

}  // namespace
}  // namespace tarn::math
