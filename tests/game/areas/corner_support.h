// Fixtures of the corner-turn tests: a square room with a square pillar (its rays computed), a
// search record as the expansion context, and plain and corner route nodes.
#pragma once

#include <cmath>
#include <cstring>

#include "game/areas/path_points.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/vertex_rays.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas::test {

// Room [0, 10]² counter-clockwise (vertices 0 to 3), pillar [4, 6]² clockwise (vertices 4 to 7,
// starting at (4, 4)): the pillar's corners are the ones a route turns around.
inline const std::vector<Polygon> kPillarRoom = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                 {{4, 4}, {4, 6}, {6, 6}, {6, 4}}};
inline constexpr uint32_t kPillarFirst = 4, kPillarCorners = 4;

class CornerTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    room_ = NewRecord(kPillarRoom);
    ASSERT_TRUE(OutlineComputeVertexRays(room_, 0));
    search_ = NewZeroed(sizeof(RouteSearch));
  }

  void SetRadius(float r) { At<RouteSearch>(search_).goal_radius = r; }
  RouteNode& Node(uint32_t node) { return At<RouteNode>(node); }
  PathPoint& Point(uint32_t node) { return At<RouteNode>(node).point; }
  uint32_t Plain(math::Vec3 p, uint32_t area = 0) {
    const uint32_t node = NewZeroed(sizeof(RouteNode));
    Point(node).kind = kPathPlain;
    Point(node).area = area != 0 ? area : room_;
    Point(node).samples.at[0] = p;
    return node;
  }
  const math::Vec3* VertexPtr(uint32_t outline, uint32_t i) {
    return &At<math::Vec3>(Outline(outline).vertices.data + 12 * i);
  }
  const math::Vec3* RayPtr(uint32_t outline, uint32_t i) {
    return &At<math::Vec3>(Outline(outline).vertex_rays.data + 12 * i);
  }
  // The ring neighbours of a pillar corner.
  static uint32_t PillarPrev(uint32_t v) { return v == kPillarFirst ? kPillarFirst + kPillarCorners - 1 : v - 1; }
  static uint32_t PillarNext(uint32_t v) { return v == kPillarFirst + kPillarCorners - 1 ? kPillarFirst : v + 1; }
  // PathCornerBuild at a pillar corner of the room between its ring neighbours.
  uint32_t BuildAt(uint32_t turn, uint32_t v, uint32_t predecessor) {
    return PathCornerBuild(turn, room_, v, RayPtr(room_, v), VertexPtr(room_, PillarPrev(v)),
                           VertexPtr(room_, PillarNext(v)), search_, predecessor);
  }

  uint32_t room_ = 0, search_ = 0;
};

inline float Dot2(const math::Vec3f& a, const math::Vec3f& b) { return a.x * b.x + a.y * b.y; }
inline float Cross2(const math::Vec3f& a, const math::Vec3f& b) { return a.x * b.y - a.y * b.x; }
inline float Length2(const math::Vec3f& a) { return std::sqrt(Dot2(a, a)); }
inline bool SameBytes(const PathPoint& a, const PathPoint& b) { return std::memcmp(&a, &b, sizeof(PathPoint)) == 0; }

}  // namespace tarn::areas::test
