// The trace of one outline around another: a traced polygon that never meets the obstacle comes
// back whole; one that leaves the obstacle's outer boundary or enters one of its holes detours
// along the obstacle's boundary, a clearance inside; crossings too close and a short output fail.
#include "game/areas/table_record_trace_around.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/areas/vertex_rays.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using test::Polygon;

// Runs TableRecordTraceAround on small outlines with hand-computed results and compares the points
// it writes, or the zero it returns on failure. NewObstacle computes the obstacle's vertex rays
// before a trace, because a detour round a corner is placed along that corner's ray; the traced
// record gets none. Trace makes the call on a guarded buffer and hands the points to ExpectPoints.
constexpr float kD = kTraceClearance;

class TraceAroundTest : public test::AreaTest {
 protected:
  // An obstacle with its rays, as the derived outlines have them.
  uint32_t NewObstacle(const std::vector<Polygon>& polygons) {
    const uint32_t record = NewRecord(polygons);
    EXPECT_TRUE(OutlineComputeVertexRays(record, 0));
    return record;
  }
  std::vector<math::Vec3f> Trace(uint32_t obstacle, uint32_t traced, uint32_t start, uint32_t capacity,
                                 uint32_t* result) {
    // The slot past the capacity keeps its -1, so a write beyond the limit shows, and capacity 0
    // still has an element to check.
    std::vector<math::Vec3> out(capacity + 1, math::Vec3{-1.0f, -1.0f, -1.0f});
    *result = TableRecordTraceAround(obstacle, traced, out.data(), start, capacity);
    std::vector<math::Vec3f> points;
    for (uint32_t i = 0; i < *result; ++i) points.push_back(math::Load(out[i]));
    EXPECT_EQ(float(out[capacity].x), -1.0f) << "nothing past the capacity";
    return points;
  }
  static void ExpectPoints(const std::vector<math::Vec3f>& got, const std::vector<math::Vec3f>& want) {
    // A size mismatch ends this helper before the loop can index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << "point " << i;
      EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << "point " << i;
    }
  }
};

const Polygon kArea10 = {{0, 0}, {11, 0}, {11, 10}, {0, 10}};
// Clockwise, as footprints are.
const Polygon kInside = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};
const Polygon kOverRightEdge = {{8, 2}, {8, 4}, {13, 4}, {13, 2}};

TEST_F(TraceAroundTest, APolygonThatNeverMeetsTheObstacleComesBackFromItsStart) {
  const uint32_t obstacle = NewObstacle({kArea10});
  // Start indices run through the whole record: 0 to 2 are the triangle, 3 to 6 kInside, so 4 is
  // (2, 4). The triangle lies wholly outside the obstacle and still comes back, as it crosses no
  // boundary.
  const uint32_t traced = NewRecord({{{20, 20}, {20, 21}, {21, 21}}, kInside});
  struct Case {
    uint32_t start;
    std::vector<math::Vec3f> want;
  };
  const Case cases[] = {
      {0, {{20, 20, 0}, {20, 21, 0}, {21, 21, 0}}},
      {4, {{2, 4, 0}, {4, 4, 0}, {4, 2, 0}, {2, 2, 0}}},  // the second polygon, from its second vertex
  };
  for (const Case& c : cases) {
    uint32_t n = 0;
    ExpectPoints(Trace(obstacle, traced, c.start, 8, &n), c.want);
    EXPECT_EQ(n, c.want.size()) << "start " << c.start;
  }
}

TEST_F(TraceAroundTest, LeavingTheOuterBoundaryFollowsItBackwardsAClearanceInside) {
  const uint32_t obstacle = NewObstacle({kArea10});
  const uint32_t traced = NewRecord({kOverRightEdge});
  uint32_t n = 0;
  const std::vector<math::Vec3f> got = Trace(obstacle, traced, 0, 16, &n);
  // The path would leave at (11, 4) and return at (11, 2); both points move in by kD, and the two
  // vertices at x = 13 drop out. The right edge runs upwards, so going down from y = 4 to y = 2 is
  // against it.
  ExpectPoints(got, {{8, 2, 0}, {8, 4, 0}, {11 - kD, 4, 0}, {11 - kD, 2, 0}});
}

TEST_F(TraceAroundTest, EnteringAHoleGoesRoundItsCornerPushedAlongTheCornersRay) {
  const Polygon hole = {{4, 4}, {4, 6}, {6, 6}, {6, 4}};
  const uint32_t obstacle = NewObstacle({kArea10, hole});
  const uint32_t traced = NewRecord({{{5, 2}, {5, 5}, {7, 5}, {7, 2}}});
  const math::Vec3f ray = Ray(obstacle, 7);  // the hole's corner (6, 4)
  // Scales the ray to length kD, whatever its distance to the edge it meets: a ray of (4, -4)
  // would shift the corner by about 0.71 kD on each axis.
  const float s = kD / std::sqrt(ray.x * ray.x + ray.y * ray.y);
  ASSERT_GT(ray.x, 0.0f);
  ASSERT_LT(ray.y, 0.0f) << "the ray leaves the hole";
  uint32_t n = 0;
  ExpectPoints(Trace(obstacle, traced, 0, 16, &n),
               {{5, 2, 0}, {5, 4 - kD, 0}, {6 + ray.x * s, 4 + ray.y * s, 0}, {6 + kD, 5, 0}, {7, 5, 0}, {7, 2, 0}});
}

TEST_F(TraceAroundTest, FailuresReturnZero) {
  const uint32_t obstacle = NewObstacle({kArea10});
  struct Case {
    const char* name;
    Polygon traced;
    uint32_t start, capacity;
  };
  // The detour case needs four points, so capacity 3 has no room for the rejoin at y = 2. The two
  // clearance cases put a vertex kD / 2 from the crossing at x = 11. Start 4 is one past the last
  // vertex, 3.
  const Case cases[] = {
      {"no capacity", kInside, 0, 0},
      {"a second point needed", kInside, 0, 1},
      {"the output fills before the path closes", kInside, 0, 3},
      {"a detour fills it", kOverRightEdge, 0, 3},
      {"a crossing within the clearance of the previous point", {{8, 2}, {11 - kD / 2, 4}, {13, 4}, {13, 2}}, 1, 16},
      {"a rejoin within the clearance of the next vertex", {{8, 2}, {8, 4}, {13, 4}, {13, 2}, {11 - kD / 2, 2}}, 0, 16},
      {"a start in no polygon", kInside, 4, 16},
  };
  for (const Case& c : cases) {
    uint32_t n = 1;
    Trace(obstacle, NewRecord({c.traced}), c.start, c.capacity, &n);
    EXPECT_EQ(n, 0u) << c.name;
  }
}

}  // namespace
}  // namespace tarn::areas
