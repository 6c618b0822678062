// The object polygon insertion: a footprint moved by its object's matrix and clipped to the derived
// outline becomes one more polygon, with hole winding and a ray per vertex; footprints that
// duplicate the outline, lie outside it or cannot be clipped leave the outline as it was. The
// outline copy makes a derived outline start as its base.
#include "game/areas/outline_add_object_polygon.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/areas/table_record_trace_around.h"
#include "game/math/outline.h"
#include "tests/game/areas/obstacle_area_support.h"

namespace tarn::areas {
namespace {

using test::Polygon;

const Polygon kArea = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};

class AddObjectPolygonTest : public test::ObstacleAreaTest {
 protected:
  void SetUp() override {
    ObstacleAreaTest::SetUp();
    area_ = NewArea({kArea});
    derived_ = OutlineCreate();
    ASSERT_TRUE(OutlineCopy(derived_, area_));
  }
  static math::Matrix44 Translation(float x, float y, float z = 0.0f) {
    math::Matrix44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
  }
  uint8_t Add(uint32_t footprint, float x, float y) {
    const math::Matrix44 m = Translation(x, y);
    return OutlineAddObjectPolygon(derived_, footprint, &m);
  }
  uint32_t Contains(float x, float y) {
    math::OutlineInfo info;
    TableRecordGetInfo(derived_, &info, ChangeTable::kWith);
    const math::Vec3 p{x, y, 0.0f};
    return math::OutlineContainsPoint(&info, &p);
  }
  // The signed area of the last polygon: negative for a hole.
  float LastPolygonArea() {
    const AreaOutline& o = Outline(derived_);
    const uint32_t last = o.polygon_sizes.count - 1, size = U16At(o.polygon_sizes, last);
    math::OutlineInfo info{};
    info.contour_count = 1;
    info.vertices = o.vertices.data + 12 * (o.vertices.count - size);
    info.contour_sizes = o.polygon_sizes.data + 2 * last;
    return math::OutlineSignedArea(&info);
  }
  // What a rejected footprint must leave as it was.
  struct Counts {
    uint32_t vertices, polygons, rays, edges;
    bool operator==(const Counts&) const = default;
  };
  Counts CountsOf(uint32_t outline) {
    const AreaOutline& o = Outline(outline);
    return {o.vertices.count, o.polygon_sizes.count, o.vertex_rays.count, o.ray_edges.count};
  }

  uint32_t area_ = 0, derived_ = 0;
};

TEST_F(AddObjectPolygonTest, TheCopyHoldsTheBaseArraysHeightsAndChangeWords) {
  Outline(area_).change_table = 0x40001230;
  Outline(area_).change_first = 1;
  Outline(area_).min_height = -3.0f;
  const uint32_t copy = OutlineCreate();
  ASSERT_TRUE(OutlineCopy(copy, area_));
  const AreaOutline &c = Outline(copy), &a = Outline(area_);
  EXPECT_EQ(CountsOf(copy), CountsOf(area_));
  EXPECT_EQ(c.polygon_circles.count, a.polygon_circles.count);
  EXPECT_EQ(c.index_list.count, 0u) << "the index list is not copied";
  EXPECT_EQ(float(c.min_height), -3.0f);
  EXPECT_EQ(c.change_table, 0x40001230u);
  EXPECT_EQ(c.change_first, 1u);
  for (uint32_t v = 0; v < 4; ++v) {
    EXPECT_EQ(Vertex(copy, v).x, Vertex(area_, v).x);
    EXPECT_EQ(Ray(copy, v).y, Ray(area_, v).y);
    EXPECT_EQ(RayEdge(copy, v), RayEdge(area_, v));
  }
  EXPECT_NE(c.vertices.data, a.vertices.data) << "copies, not the same storage";
}

TEST_F(AddObjectPolygonTest, AFootprintInsideBecomesAHoleWithARayPerVertex) {
  const uint32_t footprint = NewFootprint(1, 2);
  ASSERT_EQ(Add(footprint, 5, 6), 1);
  const AreaOutline& o = Outline(derived_);
  ASSERT_EQ(o.polygon_sizes.count, 2u);
  EXPECT_EQ(U16At(o.polygon_sizes, 1), 4u);
  EXPECT_EQ(o.vertices.count, 8u);
  EXPECT_EQ(o.vertex_rays.count, 8u);
  EXPECT_EQ(o.ray_edges.count, 8u);
  EXPECT_EQ(Vertex(derived_, 4).x, 4.0f);
  EXPECT_EQ(Vertex(derived_, 4).y, 4.0f);
  EXPECT_EQ(Vertex(derived_, 6).x, 6.0f);
  EXPECT_EQ(Vertex(derived_, 6).y, 8.0f);
  EXPECT_FLOAT_EQ(LastPolygonArea(), -8.0f);
  EXPECT_EQ(Contains(5, 6), 0u) << "inside the footprint is outside the area";
  EXPECT_EQ(Contains(7, 6), 1u);
  // Each added vertex's ray leaves the footprint and ends on the area's boundary.
  for (uint32_t v = 4; v < 8; ++v) {
    const math::Vec3f p = Vertex(derived_, v), r = Ray(derived_, v);
    EXPECT_LT(RayEdge(derived_, v), 4u) << "vertex " << v;
    const math::Vec3f end{p.x + r.x, p.y + r.y, 0};
    const bool on_boundary = std::fabs(end.x) < 1e-3f || std::fabs(end.y) < 1e-3f ||
                             std::fabs(end.x - 20) < 1e-3f || std::fabs(end.y - 20) < 1e-3f;
    EXPECT_TRUE(on_boundary) << "vertex " << v;
  }
}

TEST_F(AddObjectPolygonTest, AFootprintOverTheBoundaryIsClippedToTheArea) {
  ASSERT_EQ(Add(NewFootprint(2, 1), 19, 10), 1);
  const AreaOutline& o = Outline(derived_);
  ASSERT_EQ(o.polygon_sizes.count, 2u);
  ASSERT_EQ(U16At(o.polygon_sizes, 1), 4u);
  for (uint32_t v = 4; v < 8; ++v) {
    EXPECT_LE(Vertex(derived_, v).x, 20.0f - kTraceClearance + 1e-5f) << "vertex " << v;
  }
  EXPECT_NEAR(LastPolygonArea(), -2.0f * (3.0f - kTraceClearance), 1e-4f) << "a hole over the part inside";
  EXPECT_EQ(Contains(18, 10), 0u);
  EXPECT_EQ(Contains(16, 10), 1u);
}

TEST_F(AddObjectPolygonTest, RejectedFootprintsLeaveTheOutlineAsItWas) {
  const uint32_t placed = NewFootprint(1, 1);
  ASSERT_EQ(Add(placed, 5, 5), 1);
  struct Case {
    const char* name;
    uint32_t footprint;
    float x, y;
  };
  const Case cases[] = {
      {"the same footprint again", placed, 5, 5},
      {"within the duplicate tolerance", placed, 5 + kDuplicateTolerance / 2, 5},
      {"every vertex outside though two of the area's edges cross it", NewFootprint(11, 0.5f), 10, 8.5f},
      {"no vertices", OutlineCreate(), 5, 5},
      {"inside the obstacle already added", NewFootprint(0.5f, 0.5f), 5, 5},
      {"too close to the boundary even after the nudge", NewFootprint(0.3f, 1.0f), 20.27f, 12},
  };
  const Counts before = CountsOf(derived_);
  for (const Case& c : cases) {
    EXPECT_EQ(Add(c.footprint, c.x, c.y), 0) << c.name;
    EXPECT_EQ(CountsOf(derived_), before) << c.name;
  }
}

TEST_F(AddObjectPolygonTest, TheNudgeAlongTheRaysRescuesAFootprintJustWithinTheClearance) {
  // The footprint's left side lies just under the clearance from the area's right edge: the first
  // clip fails, the nudge moves it out along the corner rays past the clearance.
  const float gap = kTraceClearance * 0.9f;
  const float hx = 1.0f;
  const uint32_t footprint = NewFootprint(hx, 1.0f);
  ASSERT_EQ(Add(footprint, 20 - gap + hx, 12), 1);
  const float moved = kNudgeFactor * std::sqrt(0.5f);
  EXPECT_NEAR(Vertex(derived_, 4).x, 20 - gap - moved, 1e-5f) << "the nudged corner";
  EXPECT_NEAR(Vertex(derived_, 4).y, 11 - moved, 1e-5f);
  EXPECT_EQ(Outline(derived_).vertex_rays.count, Outline(derived_).vertices.count);
}

TEST_F(AddObjectPolygonTest, RandomPlacementsGiveHolesInsideTheOutlineNoLargerThanTheFootprint) {
  // Boxes thrown over the area's edges and over an obstacle in its middle: whatever is added lies
  // inside the outline it was clipped to, winds as a hole and covers no more than the footprint.
  ASSERT_EQ(Add(NewFootprint(2, 2), 10, 10), 1);
  const uint32_t before = OutlineCreate();
  ASSERT_TRUE(OutlineCopy(before, derived_));
  std::mt19937 random(105);
  std::uniform_real_distribution<float> place(-1.0f, 21.0f), half(0.3f, 2.5f);
  uint32_t added = 0;
  for (uint32_t trial = 0; trial < 200; ++trial) {
    ASSERT_TRUE(OutlineCopy(derived_, before));
    const float hx = half(random), hy = half(random), x = place(random), y = place(random);
    if (Add(NewFootprint(hx, hy), x, y) == 0) continue;
    ++added;
    const AreaOutline& o = Outline(derived_);
    const uint32_t size = U16At(o.polygon_sizes, o.polygon_sizes.count - 1);
    math::OutlineInfo outline;
    TableRecordGetInfo(before, &outline, ChangeTable::kWith);
    for (uint32_t v = o.vertices.count - size; v < o.vertices.count; ++v) {
      const math::Vec3 p{Vertex(derived_, v).x, Vertex(derived_, v).y, 0.0f};
      EXPECT_EQ(math::OutlineContainsPoint(&outline, &p), 1u) << "trial " << trial << ", vertex " << v;
    }
    const float area = LastPolygonArea();
    EXPECT_LT(area, 0.0f) << "trial " << trial;
    EXPECT_LE(-area, 4 * hx * hy + 1e-3f) << "trial " << trial;
    if (HasFailure()) return;
  }
  EXPECT_GT(added, 50u);
}

}  // namespace
}  // namespace tarn::areas
