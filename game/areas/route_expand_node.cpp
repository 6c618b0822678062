/*
 * Expands one node of a route search by offering the places that can be reached from it.
 * RouteExpandNode picks the strategy: straight to a goal in the same area, over a merged outline
 * toward a goal area that a chain search finds, or out to the neighbours. Outside the goal's area,
 * link objects are then tried as well, and the area's own corners serve as the fallback. Interrupt
 * checks between the stages let a stopped search return early.
 */
#include "game/areas/route_expand_node.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/areas/area_connections.h"
#include "game/areas/area_reach.h"
#include "game/areas/area_vectors.h"
#include "game/areas/corner_turn.h"
#include "game/areas/record_geometry.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_expand_corners.h"
#include "game/areas/route_expand_into_goal_area.h"
#include "game/areas/route_expand_neighbours.h"
#include "game/areas/route_expansion.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search_run.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/object_transform.h"
#include "game/objects/counted_record40.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

const math::Vec3& ObjectPosition(uint32_t object) { return GuestRef<math::Vec3>(math::ObjectPositionPtr(object)); }

// The object standing at element i of a chain's element array, or 0.
uint32_t ChainElementObject(const core::ShortArray& elements, uint32_t i) {
  const uint32_t entry = GuestRef<be<uint32_t>>(elements.data + 4 * i);
  return entry != 0 ? uint32_t(GuestRef<objects::CountedRecord40Entry>(entry).object) : 0u;
}

// The elements a chain's array holds.
uint32_t ChainElementCount(const core::ShortArray& elements) {
  // Limits the count to the capacity, so that a walk stays within the array; an array without data
  // counts as empty.
  return elements.data == 0 ? 0u : std::min<uint32_t>(elements.count, elements.capacity);
}

// The length walked along the chain from its first element to its last, summed in single precision.
float ChainLength(uint32_t chain) {
  // Element 0 is read before any count check, so the chain must hold an element; LinkNodeBuild
  // looks for the exit first for that reason.
  const core::ShortArray& elements = GuestRef<objects::CountedRecord40>(chain).edges;
  float length = kRouteNullThreshold;
  uint32_t previous = ChainElementObject(elements, 0);
  for (uint32_t k = 1; k < ChainElementCount(elements); ++k) {
    const uint32_t object = ChainElementObject(elements, k);
    // A gap is not bridged: an element without an object drops the stretches on both sides of it.
    // Objects at (0, 0, 0), (3, 4, 0) and (3, 4, 2) add 5 and then 2.
    if (previous != 0 && object != 0) {
      const math::Vec3 a = ObjectPosition(previous), b = ObjectPosition(object);
      const float dx = float(b.x) - float(a.x), dy = float(b.y) - float(a.y), dz = float(b.z) - float(a.z);
      length = length + std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    previous = object;
  }
  return length;
}

}  // namespace

bool LinkNodeBuild(uint32_t link_node, uint32_t link_object, uint32_t entry, uint32_t predecessor) {
  const uint32_t chain = LinkObjectChain(link_object);
  // A chain without elements has no end to leave by.
  const uint32_t exit = chain != 0 ? ChainExitObject(chain, link_object) : 0u;
  // Leaves before anything is written, so a failed build does not touch link_node.
  if (exit == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "LinkNodeBuild: link object {:#010x} has no chain end to leave by", link_object);
    return false;
  }
  PathPoint& p = GuestRef<RouteNode>(link_node).point;
  p.kind = kPathLink;
  p.samples.link.entry = GuestRef<math::Vec3>(entry);
  p.samples.link.object = link_object;
  // The node belongs to the area where the link object stands, while target_area is that of the
  // chain's far end, where the route goes on.
  p.area = ObjectStandingArea(link_object);
  p.samples.link.target_area = ObjectStandingArea(exit);
  p.samples.link.exit = ObjectPosition(exit);
  p.samples.link.length = ChainLength(chain);
  PathCornerRefine(link_node, predecessor);
  return true;
}

// Returns 1 only when the straight move is free and the candidate was handed on. A turn offered
// around a blocking vertex still gives 0, which tells the caller that the target itself was not
// reached.
uint32_t RouteAddDirectSuccessor(uint32_t node, uint32_t target, uint32_t link_object, uint32_t context,
                                 uint32_t search) {
  bridge::GuestStackFrame frame;
  const uint32_t area = RouteNodeArea(node);
  const uint32_t candidate = frame.Local<RouteNode>().address();
  if (link_object == 0) {
    ExpansionPlainNode(candidate, area, GuestRef<math::Vec3>(target), node);
  } else if (!LinkNodeBuild(candidate, link_object, target, node)) {
    return 0;
  }
  // The candidate's link chose the node's exit: the move leaves from there.
  const math::Vec3 p = ExpansionPoint(node);
  math::CorridorCornerResult blocking{};
  if (!ExpansionMoveBlocked(area, &blocking, p, GuestRef<math::Vec3>(target), OwnCornerVertex(node), context)) {
    RouteAddDetours(node, context, search, candidate, 1);
    return 1;
  }
  const uint32_t turn = frame.Local<RouteNode>().address();
  if (blocking.found != 0 && PathCornerBuildFromEdge(turn, area, &blocking, &p, context, node) != 0) {
    RouteAddDetours(node, context, search, turn, 1);
  }
  return 0;
}

// The result is 1 when at least one link could not be reached straight, and so may need corners.
// Two links reached and one blocked give 1; an area without link objects gives 0.
uint32_t RouteExpandLinks(uint32_t node, uint32_t /*goal*/, uint32_t context, uint32_t search) {
  const uint32_t area = RouteNodeArea(node);
  const math::Vec3 p = ExpansionPoint(node);
  uint32_t result = 0;
  for (uint32_t i = 0; i < GuestRef<TableRecord>(area).object_count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<TableRecord>(area).objects + 4 * i);
    // Objects without a chain are not links and leave the result alone.
    if (LinkObjectChain(object) == 0) continue;
    const uint32_t q = math::ObjectPositionPtr(object);
    if (TableRecordSegmentQuery(area, &p, &GuestRef<math::Vec3>(q)) != 0) {
      result = 1;
    } else if (RouteAddDirectSuccessor(node, q, object, context, search) == 0) {
      result = 1;
    }
  }
  return result;
}

void RouteExpandNode(uint32_t node, uint32_t goal, uint32_t context, uint32_t search) {
  const uint32_t area = RouteNodeArea(node);
  // The clip comes before any ExpansionPoint read below, so that the expansion works from the
  // clipped node.
  PathCornerClip(node, area);
  const uint32_t goal_area = GuestRef<PathGoal>(goal).area;
  if (goal_area == area) {
    const math::Vec3 p = ExpansionPoint(node);
    // A way that crosses the outline settles the matter at once: the goal is then not tried as a
    // direct successor and the corners are expanded.
    const uint32_t more = TableRecordSegmentQuery(area, &p, &GuestRef<math::Vec3>(goal)) != 0 ||
                                  RouteAddDirectSuccessor(node, goal, 0, context, search) == 0
                              ? 1u
                              : 0u;
    if (RouteSearchInterruptCheck(context) != 0) return;
    if (more != 0) RouteExpandCorners(node, context, search);
    return;
  }
  uint32_t covered = 0;
  {
    bridge::GuestStackFrame frame;
    const uint32_t chain = frame.Local<AreaVector>().address();
    if (AreaChainSearch(chain, goal_area, area) != 0) {
      // Once the goal itself has been offered, links and corners are not tried. The chain list has
      // to be freed here as well, because this return skips the common release below.
      if (RouteExpandIntoGoalArea(node, goal, chain, context, search) != 0 || RouteSearchInterruptCheck(context) != 0) {
        U32VectorFree(chain);
        return;
      }
      covered = 1;
    } else {
      // Stays 0 when there are no connections or all were resolved straight, since no merged
      // corners were expanded then.
      covered = RouteExpandNeighbours(node, context, search);
    }
    U32VectorFree(chain);
  }
  if (RouteSearchInterruptCheck(context) != 0) return;
  // The links stand on the left of the && because they must be expanded whatever covered holds.
  // The area's own corners follow only if a link stayed out of reach and no merged outline has
  // supplied corners: with no connections and one blocked link, covered is 0, the links give 1 and
  // the corners run.
  if (RouteExpandLinks(node, goal, context, search) == 1 && covered == 0) RouteExpandCorners(node, context, search);
}

}  // namespace tarn::areas
