/*
 * Keeps a route clear of an agent's circles by deciding which nodes are offered to the search as
 * the next step from a node. RouteAddDetours tests the straight way against the circles of the
 * context's list and, for each one it cuts, has OfferSidePoints try a point on either side. One
 * cut circle is enough to withhold the successor itself, even when neither side point turns out
 * usable. Nodes go out through Offer, so that opening a node and counting it stay together.
 */
#include "game/areas/route_detours.h"

#include <algorithm>
#include <cmath>

#include "game/areas/area_agent.h"
#include "game/areas/corner_turn.h"
#include "game/areas/path_points.h"
#include "game/areas/route_node.h"
#include "game/areas/route_node_open.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "game/math/segment_distance.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

constexpr float kUnit = 1.0f;

void Offer(uint32_t search, uint32_t node) {
  RouteNodeOpen(search, node, 1);
  RouteSearch& s = GuestRef<RouteSearch>(search);
  s.detour_count = s.detour_count + 1;
}

// The two points beside the circle, each offered when its own way from node is clear.
void OfferSidePoints(uint32_t node, uint32_t context, uint32_t search, uint32_t successor, const AgentObstacle& circle,
                     const math::Vec3& a, const math::Vec3& b) {
  const float dx = float(b.x) - float(a.x), dy = float(b.y) - float(a.y);
  const float length_sq = dx * dx + dy * dy;
  // A way straight up or down has no side to pass on (the points would be NaN).
  if (!(length_sq > kRouteNullThreshold)) return;
  // The offset is the way's direction in x and y, turned a quarter and scaled to reach. For a way
  // from (0, 0) to (10, 0) and a circle of radius 2 at (5, 0), reach is 2.1 and s is 0.1, which
  // gives the points (5, 2.1) and (5, -2.1).
  const float reach = float(circle.radius) + kDetourMargin;
  const float s = std::sqrt(kUnit / length_sq);
  const float ox = -dy * s * reach, oy = dx * s * reach, oz = kRouteNullThreshold * reach;
  const math::Vec3f c = math::Load(circle.centre);
  const uint32_t area = RouteNodeArea(successor);
  const core::HeapScratch side(sizeof(RouteNode));
  if (!side) {
    ORVIX_LOG_WARN(core::CoreLog(), "RouteAddDetours: no room for the side points of search {:#010x}", search);
    return;
  }
  for (const float sign : {1.0f, -1.0f}) {
    PathPoint& p = GuestRef<PathPoint>(side.address());
    p.kind = kPathPlain;
    p.area = area;
    p.samples.at[0] = {c.x + sign * ox, c.y + sign * oy, c.z + sign * oz};
    PathCornerRefine(side.address(), node);
    if (PathSegmentBlocked(node, context, side.address()) == 0) Offer(search, side.address());
  }
}

}  // namespace

void RouteAddDetours(uint32_t node, uint32_t context, uint32_t search, uint32_t successor, uint32_t /*flag*/) {
  bool direct = true;
  const uint32_t list = GuestRef<RouteSearch>(context).obstacles;
  // Without a list the empty vector gives a count of 0, so the loop is skipped and the successor
  // is offered as it is.
  const AreaVector circles = list != 0 ? GuestRef<AreaVector>(list) : AreaVector{};
  // A full-width index: a byte would never reach past circle 255.
  const uint32_t count = circles.data != 0 ? std::min<uint32_t>(circles.count, circles.capacity) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const AgentObstacle circle = GuestRef<AgentObstacle>(circles.data + i * uint32_t(sizeof(AgentObstacle)));
    const float r = circle.radius;
    if (r == kAgentZero) continue;
    const math::Vec3 a = GuestRef<math::Vec3>(RouteNodePoint(node));
    const math::Vec3 b = GuestRef<math::Vec3>(RouteNodePoint(successor));
    const float r_sq = r * r;
    // Squared distances avoid a root. A way that just touches the rim counts as a miss.
    if (!(math::PointSegmentDistanceSq(&circle.centre, &a, &b) < r_sq)) continue;
    const float bx = float(b.x) - float(circle.centre.x), by = float(b.y) - float(circle.centre.y),
                bz = float(b.z) - float(circle.centre.z);
    // The rim counts as inside here: with radius 2, a successor at distance 2 gives 4 <= 4 and
    // this circle is ignored.
    if (bx * bx + by * by + bz * bz <= r_sq) continue;  // the successor stands in the circle
    OfferSidePoints(node, context, search, successor, circle, a, b);
    direct = false;
  }
  if (direct) Offer(search, successor);
}

}  // namespace tarn::areas
