// Obstacle outlines from collision shapes: boxes, placed boxes, other kinds, rebuilding in place.
#include "game/areas/obstacle_outline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/areas/area_constants.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

class ObstacleOutlineTest : public test::AreaTest {
 protected:
  uint32_t NewShape(uint8_t kind) {
    const uint32_t shape = NewZeroed(sizeof(CollisionShape));
    At<CollisionShape>(shape).kind = kind;
    return shape;
  }
  void ExpectCorners(uint32_t outline, const std::vector<math::Vec3f>& want) {
    const AreaOutline& o = Outline(outline);
    ASSERT_EQ(o.polygon_sizes.count, 1u);
    EXPECT_EQ(U16At(o.polygon_sizes, 0), 4u);
    ASSERT_EQ(o.vertices.count, 4u);
    ASSERT_EQ(o.vertex_rays.count, 4u);
    ASSERT_EQ(o.ray_edges.count, 4u);
    EXPECT_EQ(o.polygon_circles.count, 0u);
    EXPECT_EQ(o.polygon_circles.capacity, 1u);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(Vertex(outline, i).x, want[i].x, 1e-5f) << i;
      EXPECT_NEAR(Vertex(outline, i).y, want[i].y, 1e-5f) << i;
      EXPECT_NEAR(Vertex(outline, i).z, want[i].z, 1e-5f) << i;
      EXPECT_EQ(RayEdge(outline, i), 0u);
    }
  }
};

TEST_F(ObstacleOutlineTest, ABoxGivesItsBottomCornersWithOutwardRays) {
  const uint32_t shape = NewShape(CollisionShapeKind::kBox);
  At<CollisionShape>(shape).low = {1, 2, 3};
  At<CollisionShape>(shape).high = {4, 6, 8};
  const uint32_t outline = OutlineCreate();
  EXPECT_EQ(OutlineFromShape(outline, shape), 1u);
  ExpectCorners(outline, {{1, 2, 3}, {1, 6, 3}, {4, 6, 3}, {4, 2, 3}});
  // s on each corner's high side of x or y, s times the low-side factor on its low side.
  const float s = std::sqrt(kHalfSquare), lo = s * kLowSideFactor;
  const math::Vec3f rays[] = {{lo, lo, 0}, {lo, s, 0}, {s, s, 0}, {s, lo, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(Ray(outline, i).x, rays[i].x) << i;
    EXPECT_FLOAT_EQ(Ray(outline, i).y, rays[i].y) << i;
    EXPECT_FLOAT_EQ(Ray(outline, i).z, s * kRayThirdComponent) << i;
  }
  EXPECT_EQ(float(Outline(outline).max_height), 8.0f);
  EXPECT_EQ(float(Outline(outline).min_height), kOutlineLowestStart);
  // Built again in place: still one polygon of four corners.
  EXPECT_EQ(OutlineFromShape(outline, shape), 1u);
  ExpectCorners(outline, {{1, 2, 3}, {1, 6, 3}, {4, 6, 3}, {4, 2, 3}});
  // A box under the height floor is raised to it; a flat box still gives four corners on a line.
  At<CollisionShape>(shape).high = {1, 6, -4};
  OutlineFromShape(outline, shape);
  ExpectCorners(outline, {{1, 2, 3}, {1, 6, 3}, {1, 6, 3}, {1, 2, 3}});
  EXPECT_EQ(float(Outline(outline).max_height), kHeightFloor);
  OutlineDestroy(outline);
}

TEST_F(ObstacleOutlineTest, AnOrientedBoxIsPlacedByItsPose) {
  const uint32_t shape = NewShape(CollisionShapeKind::kOrientedBox);
  CollisionShape& s = At<CollisionShape>(shape);
  s.half_extents = {2, 1, 3};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) s.pose.m[r][c] = r == c ? 1.0f : 0.0f;
  }
  const uint32_t outline = OutlineCreate();
  OutlineFromShape(outline, shape);
  ExpectCorners(outline, {{-2, -1, -3}, {-2, 1, -3}, {2, 1, -3}, {2, -1, -3}});
  EXPECT_EQ(float(Outline(outline).max_height), kHeightFloor) << "the bottom face sets the top";

  // A quarter turn about z, raised by 10 and moved to (5, 7).
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) s.pose.m[r][c] = 0.0f;
  }
  s.pose.m[0][1] = 1.0f;   // x axis to +y
  s.pose.m[1][0] = -1.0f;  // y axis to -x
  s.pose.m[2][2] = 1.0f;
  s.pose.m[3][0] = 5.0f;
  s.pose.m[3][1] = 7.0f;
  s.pose.m[3][2] = 10.0f;
  OutlineFromShape(outline, shape);
  ExpectCorners(outline, {{6, 5, 7}, {4, 5, 7}, {4, 9, 7}, {6, 9, 7}});
  EXPECT_EQ(float(Outline(outline).max_height), 7.0f) << "the bottom corners' height, not the top face's 13";
  const float k = std::sqrt(kHalfSquare);
  // The first corner's ray (-k, -k) turned: (k, -k).
  EXPECT_NEAR(Ray(outline, 0).x, k, 1e-6f);
  EXPECT_NEAR(Ray(outline, 0).y, -k, 1e-6f);
  EXPECT_EQ(Ray(outline, 0).z, kRayThirdComponent);
}

TEST_F(ObstacleOutlineTest, OtherKindsLeaveAnEmptyOutline) {
  const uint32_t box = NewShape(CollisionShapeKind::kBox);
  At<CollisionShape>(box).high = {1, 1, 1};
  const uint32_t outline = OutlineCreate();
  OutlineFromShape(outline, box);
  EXPECT_EQ(OutlineFromShape(outline, NewShape(7)), 1u);
  const AreaOutline& o = Outline(outline);
  EXPECT_EQ(o.vertices.data, 0u);
  EXPECT_EQ(o.polygon_sizes.count, 0u);
  EXPECT_EQ(o.vertex_rays.data, 0u);
  EXPECT_EQ(float(o.max_height), kHeightFloor);
}

}  // namespace
}  // namespace tarn::areas
