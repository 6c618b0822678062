/*
 * Offers the search the corner turns that a node can make inside its own area. The visible
 * vertices of the area's outline are gathered first, then each is built as a turn and tested for a
 * free move from the node. When another vertex blocks that move, the turn around the blocking one
 * is offered instead. Both kinds go through RouteAddDetours, so circles are still respected.
 */
#include "game/areas/route_expand_corners.h"

#include "bridge/guest_stack_frame.h"
#include "game/areas/corner_turn.h"
#include "game/areas/path_points.h"
#include "game/areas/record_geometry.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_expansion.h"
#include "game/areas/route_node.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;

void RouteExpandCorners(uint32_t node, uint32_t context, uint32_t search) {
  const uint32_t area = RouteNodeArea(node);
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(area), &info, ChangeTable::kWith);
  std::vector<math::SilhouetteRecord>& records = CornerScratch(info);
  // This must precede the read of p: for a corner-turn node it changes which of its points the
  // view is taken from.
  ExpansionSetLeavingIndex(node);
  const math::Vec3 p = ExpansionPoint(node);
  const uint32_t k = VisibleCorners(info, p, records);
  const IgnoredVertex ignore = OwnCornerVertex(node);
  bridge::GuestStackFrame frame;
  const uint32_t turn = frame.Local<RouteNode>().address();
  const uint32_t near_turn = frame.Local<RouteNode>().address();
  const auto vertex = [&](uint32_t i) { return &GuestRef<math::Vec3>(info.vertices + 12 * i); };
  for (uint32_t j = 0; j < k; ++j) {
    const math::SilhouetteRecord rec = records[j];
    // Orders the neighbours so that the chosen one comes second. With prev 3 and next 5, chosen 5
    // gives first 3, second 5, and chosen 3 gives first 5, second 3.
    const bool forward = rec.chosen == rec.next;
    const uint32_t first = forward ? uint32_t(rec.prev) : uint32_t(rec.next);
    const uint32_t second = forward ? uint32_t(rec.next) : uint32_t(rec.prev);
    const math::Vec3* ray = &GuestRef<math::Vec3>(info.vertex_records + 12 * rec.vertex);
    if (PathCornerBuild(turn, area, rec.vertex, ray, vertex(first), vertex(second), context, node) == 0) continue;
    // The build linked the turn after the node: the move leaves by the exit that link chose.
    math::CorridorCornerResult blocking{};
    if (!ExpansionMoveBlocked(area, &blocking, ExpansionPoint(node), GuestRef<math::Vec3>(PathPointEntryPosition(turn)),
                              ignore, context)) {
      RouteAddDetours(node, context, search, turn, 1);
    } else if (blocking.found != 0 && PathCornerBuildFromEdge(near_turn, area, &blocking, &p, context, node) != 0) {
      RouteAddDetours(node, context, search, near_turn, 1);
    }
  }
}

}  // namespace tarn::areas
