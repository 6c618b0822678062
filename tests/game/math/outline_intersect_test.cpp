/*
 * Checks the segment queries against outlines in the xy plane: does a → b meet an edge, where, and
 * on which edge. The fixture turns the return value and the three outputs into one Result, so a
 * single comparison covers a whole call. The cases pin the rules: the crossing nearest to a wins,
 * a itself counts but b does not, and on a tie the edge walked first is kept, each contour's walk
 * beginning with its closing edge. Worked cases come first, then skipped edges and switched-off
 * contours, then random outlines against a reference.
 */
#include "game/math/outline_intersect.h"

#include <gtest/gtest.h>

#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

// The edge is given by vertex indices that run on through all contours of the outline, not by
// indices within one contour.
struct Result {
  uint32_t crossed;
  std::vector<float> hit;
  uint32_t start, end;
  bool operator==(const Result&) const = default;
};
// A miss returns 0 and must leave the outputs as Run seeded them, so a query that cleared them
// would fail here.
const Result kNone = {0, {99, 99, 99}, 99, 99};
// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of Result.
void PrintTo(const Result& r, std::ostream* os) {
  *os << r.crossed << " at (" << r.hit[0] << ", " << r.hit[1] << ", " << r.hit[2] << ") edge " << r.start << " → "
      << r.end;
}

class MathOutlineIntersectTest : public test::OutlineMemoryTest {
 protected:
  // Outputs start as 99s, so that untouched ones show.
  template <typename Call>
  Result Run(Call&& call) {
    Vec3* hit = Point(99, 99, 99);
    auto* start = NewArray<orvix::be<uint32_t>>(1);
    auto* end = NewArray<orvix::be<uint32_t>>(1);
    *start = 99;
    *end = 99;
    const uint32_t r = call(hit, start, end);
    return {r, test::Floats(*hit), *start, *end};
  }
  Result Intersect(const OutlineInfo* info, const Vec3f& a, const Vec3f& b) {
    return Run([&](Vec3* hit, orvix::be<uint32_t>* s, orvix::be<uint32_t>* e) {
      return OutlineSegmentIntersect(info, Point(a), Point(b), hit, s, e);
    });
  }
};

// On the first three rows: from (-1, 0.5) to (2, 0.5) the left edge is met at t = 1/3 and the
// right one at t = 2/3, so 3 → 0 is reported. Ending on an edge is t = 1 and no crossing, starting
// on one is t = 0 and counts. In the last row y = 0 is reached at t = 1/4, which gives z = 10 +
// 20/4 = 15.
TEST_F(MathOutlineIntersectTest, UnitSquare) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  const struct {
    Vec3f a, b;
    Result want;
    const char* name;
  } cases[] = {
      {{0.5f, 0.5f, 0}, {2, 0.5f, 0}, {1, {1, 0.5f, 0}, 1, 2}, "out through the right edge"},
      {{2, 0.5f, 0}, {0.5f, 0.5f, 0}, {1, {1, 0.5f, 0}, 1, 2}, "in through it"},
      {{-1, 0.5f, 0}, {2, 0.5f, 0}, {1, {0, 0.5f, 0}, 3, 0}, "the nearer crossing: the closing edge"},
      {{-1, -1, 0}, {2, 2, 0}, {1, {0, 0, 0}, 3, 0}, "through vertex 0: the first edge in order"},
      {{0.5f, 2, 0}, {0.5f, 1, 0}, kNone, "ending on an edge"},
      {{0.5f, 1, 4}, {0.5f, 2, 8}, {1, {0.5f, 1, 4}, 2, 3}, "starting on an edge"},
      {{0.2f, 0, 0}, {0.8f, 0, 0}, kNone, "along an edge"},
      {{-1, 0, 0}, {2, 0, 0}, {1, {0, 0, 0}, 3, 0}, "along an edge and past its ends"},
      {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, kNone, "no length"},
      {{0.2f, 0.2f, 0}, {0.8f, 0.7f, 0}, kNone, "inside"},
      {{2, 2, 0}, {3, -1, 0}, kNone, "outside"},
      {{0.5f, -1, 10}, {0.5f, 3, 30}, {1, {0.5f, 0, 15}, 0, 1}, "z interpolated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Intersect(square, c.a, c.b), c.want) << c.name;
    // The yes-or-no query must give the same answer as the full one for each row.
    EXPECT_EQ(OutlineSegmentCrosses(square, Point(c.a), Point(c.b)), c.want.crossed) << c.name;
  }
  EXPECT_EQ(OutlineSegmentIntersect(square, Point(-1, 0.5f, 0), Point(2, 0.5f, 0), nullptr, nullptr, nullptr), 1u)
      << "null outputs";
}

// The segment crosses 3 → 0 first and 1 → 2 second. Skipping a vertex drops both edges that meet
// there, so vertex 0 or 3 removes the left crossing and vertex 1 the right one. Skipping an edge
// names it by its start vertex and drops that edge alone.
TEST_F(MathOutlineIntersectTest, SkippingEdgesAndVertices) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  const auto skip_vertex = [&](uint32_t v) {
    return Run([&](Vec3* hit, orvix::be<uint32_t>* s, orvix::be<uint32_t>* e) {
      return OutlineSegmentIntersectSkipVertex(square, Point(-1, 0.5f, 0), Point(2, 0.5f, 0), v, hit, s, e);
    });
  };
  const auto skip_edge = [&](uint32_t v) {
    return Run([&](Vec3* hit, orvix::be<uint32_t>* s, orvix::be<uint32_t>* e) {
      return OutlineSegmentIntersectSkipEdge(square, Point(-1, 0.5f, 0), Point(2, 0.5f, 0), v, hit, s, e);
    });
  };
  const Result right = {1, {1, 0.5f, 0}, 1, 2};
  const Result left = {1, {0, 0.5f, 0}, 3, 0};
  EXPECT_EQ(skip_vertex(0), right);
  EXPECT_EQ(skip_vertex(3), right);
  EXPECT_EQ(skip_vertex(1), left);
  EXPECT_EQ(skip_edge(3), right) << "the edge 3 → 0";
  EXPECT_EQ(skip_edge(0), left) << "the edge 0 → 1 is not crossed anyway";
}

TEST_F(MathOutlineIntersectTest, SwitchedOffContoursStillCountTheirVertices) {
  const test::Contour near = {{2, -1}, {3, -1}, {3, 1}, {2, 1}};
  const test::Contour far = {{5, -1}, {6, -1}, {6, 1}, {5, 1}};
  const Vec3f a = {0, 0, 0}, b = {10, 0, 0};
  // Contour 1 (vertices 4 to 7) is switched off; the first crossing is then on contour 2, edge 11 → 8.
  const OutlineInfo* info = MakeOutline({test::kUnitSquare, near, far}, {.status = {2}, .status_first = 1});
  // Contour 1 would be met at x = 2. With it off the hit moves to x = 5, and the edge is still 11
  // → 8, because the four skipped vertices keep their numbers.
  EXPECT_EQ(Intersect(info, {1.5f, 0, 0}, b), (Result{1, {5, 0, 0}, 11, 8}));
  // The table describes contours from its first index on: an entry for contour 0 switches off nothing else.
  const OutlineInfo* other = MakeOutline({test::kUnitSquare, near, far}, {.status = {2, 0}, .status_first = 0});
  EXPECT_EQ(Intersect(other, {1.5f, 0, 0}, b), (Result{1, {2, 0, 0}, 7, 4}));
  EXPECT_EQ(Intersect(other, {-1, 0.5f, 0}, a).crossed, 0u) << "contour 0 is off";
  const OutlineInfo* state1 = MakeOutline({test::kUnitSquare, near}, {.status = {1}, .status_first = 1});
  EXPECT_EQ(Intersect(state1, {1.5f, 0, 0}, b).start, 7u) << "only state 2 switches a contour off";
}

// Random segments against random outlines: the reported crossing is the nearest one that a
// double-precision test of every edge finds.
TEST_F(MathOutlineIntersectTest, RandomSegmentsAgainstReference) {
  test::Random random(12);
  for (int n = 0; n < 400; ++n) {
    ResetHeap();
    // One to three contours of three to eight vertices: n = 7 gives two contours of four. The
    // edges may cross each other, which does not matter for finding the nearest crossing.
    std::vector<test::Contour> contours(1 + n % 3);
    for (auto& c : contours)
      for (int i = 0, m = 3 + n % 6; i < m; ++i) c.push_back({float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))});
    const OutlineInfo* info = MakeOutline(contours);
    const Vec3f a = {float(random.Uniform(-6, 6)), float(random.Uniform(-6, 6)), 1};
    const Vec3f b = {float(random.Uniform(-6, 6)), float(random.Uniform(-6, 6)), 2};
    // Accepted values of t lie below 1, so 2 stands for no crossing found.
    double best = 2;
    uint32_t index = 0, best_start = 0;
    for (const auto& c : contours) {
      // j starts at the last vertex, so the closing edge is tested first, and the strict t < best
      // below keeps the earlier edge on a tie.
      for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        const double dx = b.x - a.x, dy = b.y - a.y, ex = c[i].x - c[j].x, ey = c[i].y - c[j].y;
        const double wx = c[j].x - a.x, wy = c[j].y - a.y;
        // Solves a + t·d = c[j] + u·e with cross products. For (-1, 0.5) → (2, 0.5) and the edge
        // (0, 1) → (0, 0): den = -3, t = 1/3, u = 1/2.
        const double den = dx * ey - dy * ex;
        if (den == 0) continue;
        const double t = (wx * ey - wy * ex) / den, u = (wx * dy - wy * dx) / den;
        if (t >= 0 && t < 1 && u >= 0 && u <= 1 && t < best) {
          best = t;
          best_start = index + uint32_t(j);
        }
      }
      index += uint32_t(c.size());
    }
    const Result r = Intersect(info, a, b);
    // Stops the test on a mismatch, since the outputs compared below only mean something after a
    // hit.
    ASSERT_EQ(r.crossed, best < 2 ? 1u : 0u) << n;
    if (best < 2) {
      EXPECT_EQ(r.start, best_start) << n;
      EXPECT_NEAR(r.hit[0], a.x + best * (b.x - a.x), 1e-4) << n;
      EXPECT_NEAR(r.hit[1], a.y + best * (b.y - a.y), 1e-4) << n;
      // a has z = 1 and b has z = 2, so the height of the hit is 1 + t and checks the
      // interpolation by itself.
      EXPECT_NEAR(r.hit[2], 1 + best, 1e-5) << n;
    }
  }
}

}  // namespace
}  // namespace tarn::math
