#include "game/areas/route_expand_into_goal_area.h"

#include "bridge/guest_stack_frame.h"
#include "game/areas/corner_successor.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_expand_merged_corners.h"
#include "game/areas/route_expansion.h"
#include "game/areas/route_node.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// Offers the goal when the mover's way to it brushes no vertex of the merged outline (1), else the
// turn around the vertex that it brushes (0).
uint32_t OfferGoal(const MergedOutline& merged, uint32_t node, uint32_t goal, uint32_t context, uint32_t search,
                   bridge::GuestStackFrame& frame) {
  const math::Vec3& target = GuestRef<math::Vec3>(goal);
  const uint32_t goal_node = frame.Local<RouteNode>().address();
  ExpansionPlainNode(goal_node, GuestRef<PathGoal>(goal).area, target, node);
  // The goal's link chose the node's exit: the move leaves from there.
  const math::Vec3 p = ExpansionPoint(node);
  math::CorridorCornerResult blocking{};
  if (!ExpansionMoveBlocked(merged.record(), &blocking, p, target, merged.OwnCornerVertex(node), context)) {
    RouteAddDetours(node, context, search, goal_node, 1);
    return 1;
  }
  be<uint32_t> own = 0;
  // A vertex that no area owns would give a turn on area 0.
  const uint32_t owner = blocking.found != 0 ? merged.Owner(blocking.vertex, &own) : 0u;
  const uint32_t turn = frame.Local<RouteNode>().address();
  if (owner != 0 &&
      CornerSuccessorOriented(turn, owner, own, &blocking, merged.record(), &p, context, node) != 0) {
    RouteAddDetours(node, context, search, turn, 1);
  }
  return 0;
}

}  // namespace

uint32_t RouteExpandIntoGoalArea(uint32_t node, uint32_t goal, uint32_t chain, uint32_t context, uint32_t search) {
  bridge::GuestStackFrame frame;
  const MergedOutline merged(frame, chain, 0);
  const math::Vec3 p = ExpansionPoint(node);
  uint32_t result = 0;
  if (math::OutlineSegmentCrosses(&merged.info(), &p, &GuestRef<math::Vec3>(goal)) == 0) {
    result = OfferGoal(merged, node, goal, context, search, frame);
  }
  if (result == 0) RouteExpandMergedCorners(node, merged.record(), merged.chains(), merged.areas(), context, search);
  return result;
}

}  // namespace tarn::areas
