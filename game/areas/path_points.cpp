/*
 * Reads positions and areas out of path points, appends points to an array, and tests a straight
 * move against the agent's obstacle spheres. Which sample or area applies depends on the point's
 * kind. The block test takes both ends of the move from RouteNodePoint and reaches the obstacles
 * through the search record.
 */
#include "game/areas/path_points.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/segment_distance.h"

namespace tarn::areas {

using core::GuestRef;

uint32_t PathPointEntryPosition(uint32_t point) {
  const PathPoint& p = GuestRef<PathPoint>(point);
  // entry_index has a meaning only for a corner and must be below kPathCornerSamples. Entry 2
  // gives point + 8 + 2 * 12 = point + 32; other kinds give point + 8.
  const uint32_t sample = p.kind == kPathCorner ? uint32_t(p.entry_index) : 0u;
  return point + uint32_t(offsetof(PathPoint, samples)) + sample * uint32_t(sizeof(math::Vec3));
}

uint32_t PathPointTargetArea(uint32_t point) {
  const PathPoint& p = GuestRef<PathPoint>(point);
  return p.kind == kPathLink ? p.samples.link.target_area : p.area;
}

bool PathPointArrayAppend(uint32_t array, uint32_t point) {
  // The point may lie in the array's own storage, which the growth can move.
  const PathPoint copy = GuestRef<PathPoint>(point);
  const uint32_t slot = core::ShortArrayAppend(array, sizeof(PathPoint));
  if (slot == 0) return false;
  GuestRef<PathPoint>(slot) = copy;
  return true;
}

namespace {

float DistanceSq(const math::Vec3& p, const math::Vec3& q) {
  const float dx = float(p.x) - float(q.x);
  const float dy = float(p.y) - float(q.y);
  const float dz = float(p.z) - float(q.z);
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

uint8_t PathSegmentBlocked(uint32_t a, uint32_t search, uint32_t b) {
  const AreaVector& obstacles = GuestRef<AreaVector>(GuestRef<RouteSearch>(search).obstacles);
  if (obstacles.data == 0) return 0;
  const math::Vec3& from = GuestRef<math::Vec3>(RouteNodePoint(a));
  const math::Vec3& to = GuestRef<math::Vec3>(RouteNodePoint(b));
  // A full-width index: an agent may carry more obstacles than a byte counts.
  const uint32_t count = std::min<uint32_t>(obstacles.count, obstacles.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const AgentObstacle& o = GuestRef<AgentObstacle>(obstacles.data + i * uint32_t(sizeof(AgentObstacle)));
    const float radius = o.radius;
    if (radius == kAgentZero) continue;
    const float radius_sq = radius * radius;
    if (DistanceSq(from, o.centre) <= radius_sq) continue;  // a stands inside: moving out is free
    // The comparison is strict, so a move that just touches a sphere is free. From (0, 0, 0) to
    // (10, 0, 0) with radius 2, a centre at (5, 1, 0) blocks (1 < 4) and one at (5, 2, 0) does
    // not.
    if (math::PointSegmentDistanceSq(&o.centre, &from, &to) < radius_sq) return 1;
  }
  return 0;
}

}  // namespace tarn::areas
