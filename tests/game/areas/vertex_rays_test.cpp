// Vertex rays: the rectangle of the description, collinear corners, rays that meet nothing, empty
// polygons, refused sizes, and for random outlines with holes: every ray ends on the edge it
// reports and crosses no edge before it.
#include "game/areas/vertex_rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/areas/area_constants.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

using test::Polygon;

class VertexRayTest : public test::AreaTest {
 protected:
  uint32_t WithRays(const std::vector<Polygon>& polygons) {
    const uint32_t outline = NewRecord(polygons);
    EXPECT_TRUE(OutlineComputeVertexRays(outline, 0));
    return outline;
  }
};

TEST_F(VertexRayTest, TheTwoByOneRectangle) {
  const uint32_t outline = WithRays({{{0, 0}, {2, 0}, {2, 1}, {0, 1}}});
  struct Case {
    float x, y;
    uint32_t edge;
  } want[] = {{1, 1, 2}, {-1, 1, 2}, {-1, -1, 0}, {1, -1, 0}};
  ASSERT_EQ(Outline(outline).vertex_rays.count, 4u);
  ASSERT_EQ(Outline(outline).ray_edges.count, 4u);
  for (uint32_t v = 0; v < 4; ++v) {
    EXPECT_NEAR(Ray(outline, v).x, want[v].x, 1e-5f) << v;
    EXPECT_NEAR(Ray(outline, v).y, want[v].y, 1e-5f) << v;
    EXPECT_EQ(Ray(outline, v).z, kFiller) << v;
    EXPECT_EQ(RayEdge(outline, v), want[v].edge) << v;
  }
}

TEST_F(VertexRayTest, ACollinearCornerCastsAlongTheLeftNormal) {
  const uint32_t outline = WithRays({{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}});
  EXPECT_NEAR(Ray(outline, 1).x, 0.0f, 1e-6f);
  EXPECT_NEAR(Ray(outline, 1).y, 2.0f, 1e-5f);
  EXPECT_EQ(RayEdge(outline, 1), 3u) << "the top edge starts at vertex 3";
}

TEST_F(VertexRayTest, RaysThatMeetNothingHoldTheFiller) {
  // A lone clockwise triangle: left of its boundary is outside, where nothing is met.
  const uint32_t outline = WithRays({{{0, 0}, {0, 2}, {2, 0}}});
  for (uint32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(Ray(outline, v).x, kFiller);
    EXPECT_EQ(Ray(outline, v).y, kFiller);
    EXPECT_EQ(Ray(outline, v).z, kFiller);
    EXPECT_EQ(RayEdge(outline, v), kNoRayEdge);
  }
}

TEST_F(VertexRayTest, EmptyPolygonsArePassedOverAndInconsistentSizesRefused) {
  const uint32_t outline = WithRays({test::kSquare4, {}, {{1, 1}, {1, 2}, {2, 1}}, {}});
  EXPECT_EQ(Outline(outline).vertex_rays.count, 7u);
  EXPECT_EQ(RayEdge(outline, 6), 1u) << "the hole's corner at (2, 1) looks at the square's right side";

  const uint32_t bad = NewRecord({test::kSquare4});
  At<orvix::be<uint16_t>>(Outline(bad).polygon_sizes.data) = 9;  // past the four vertices
  orvix::test::LogCapture log;
  EXPECT_FALSE(OutlineComputeVertexRays(bad, 0));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(Outline(bad).vertex_rays.data, 0u);
  EXPECT_EQ(Outline(bad).ray_edges.data, 0u);
}

// Where the segment p + t·d meets the segment a–b, as t (2 when it does not).
double Meet(double px, double py, double dx, double dy, const math::Vec3f& a, const math::Vec3f& b) {
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double den = dx * ey - dy * ex;
  if (den == 0) return 2;
  const double t = ((a.x - px) * ey - (a.y - py) * ex) / den;
  const double u = ((a.x - px) * dy - (a.y - py) * dx) / den;
  return u >= 0 && u <= 1 && t >= 0 ? t : 2;
}

TEST_F(VertexRayTest, RandomOutlinesRaysEndOnTheirEdgeCrossingNoneBefore) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> radius(20, 40), jitter(-0.3f, 0.3f), small(2, 4);
  uint32_t checked = 0;
  for (int shape = 0; shape < 30; ++shape) {
    std::vector<Polygon> polygons(1);
    const uint32_t n = 8 + rng() % 20;  // enough corners to keep the holes inside
    for (uint32_t i = 0; i < n; ++i) {
      const float a = (float(i) + 0.5f + jitter(rng)) * 6.2831853f / float(n), r = radius(rng);
      polygons[0].push_back({r * std::cos(a), r * std::sin(a)});
    }
    // Two clockwise holes, apart and well inside.
    for (float cx : {-8.0f, 8.0f}) {
      Polygon hole;
      const uint32_t m = 3 + rng() % 5;
      for (uint32_t i = 0; i < m; ++i) {
        const float a = -(float(i) + 0.5f) * 6.2831853f / float(m), r = small(rng);
        hole.push_back({cx + r * std::cos(a), r * std::sin(a)});
      }
      polygons.push_back(hole);
    }
    const uint32_t outline = WithRays(polygons);
    const uint32_t total = Outline(outline).vertices.count;
    // Each polygon's range, for the vertex's own two edges.
    std::vector<std::pair<uint32_t, uint32_t>> range;
    for (uint32_t p = 0, first = 0; p < polygons.size(); first += uint32_t(polygons[p].size()), ++p) {
      for (uint32_t i = 0; i < polygons[p].size(); ++i) range.push_back({first, uint32_t(polygons[p].size())});
    }
    for (uint32_t v = 0; v < total; ++v) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " vertex " << v);
      const uint32_t edge = RayEdge(outline, v);
      ASSERT_LT(edge, total) << "every ray inside a closed outline meets an edge";
      const math::Vec3f p = Vertex(outline, v), d = Ray(outline, v);
      const auto [first, size] = range[edge];
      const uint32_t end = edge + 1 == first + size ? first : edge + 1;
      const double t = Meet(p.x, p.y, d.x, d.y, Vertex(outline, edge), Vertex(outline, end));
      EXPECT_NEAR(t, 1.0, 1e-3) << "the ray ends on edge " << edge;
      for (uint32_t s = 0; s < total; ++s) {
        const auto [f, z] = range[s];
        const uint32_t e = s + 1 == f + z ? f : s + 1;
        if (s == v || e == v || s == edge) continue;  // its own edges, and the edge it ends on
        EXPECT_GT(Meet(p.x, p.y, d.x, d.y, Vertex(outline, s), Vertex(outline, e)), 1.0 - 1e-4) << "edge " << s;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 300u);
}

}  // namespace
}  // namespace tarn::areas
