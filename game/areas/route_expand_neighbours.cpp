#include "game/areas/route_expand_neighbours.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/corner_successor.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_expansion.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search_run.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

uint32_t ConnectionAt(uint32_t area, uint32_t k) {
  return GuestRef<TableRecord>(area).connections + k * uint32_t(sizeof(AreaConnection));
}

// The chain list of every connection of area, all flagged: each connection as it stands in lists
// (itself, or its partner when the partner stands for it).
void ListAllConnections(uint32_t list, uint32_t area, uint32_t n) {
  U32VectorReserve64(list, n);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t c = ConnectionAt(area, k);
    if (!(GuestRef<AreaConnection>(c).flags & ConnectionBits::kStandsForPassage)) {
      ConnectionFindPartner(c);
      c = GuestRef<AreaConnection>(c).partner;
    }
    const uint32_t element = U32VectorPush64(list);
    if (element == 0) return;
    GuestRef<ChainListElement>(element) = {c, 1, {}};
  }
}

// The work of one expansion toward the neighbours, over the merged outline of the area and its
// neighbours.
class NeighbourExpansion {
 public:
  NeighbourExpansion(const MergedOutline& merged, uint32_t node, uint32_t context, uint32_t search,
                     bridge::GuestStackFrame& frame)
      : merged_(merged),
        node_(node),
        context_(context),
        search_(search),
        has_radius_(ExpansionHasRadius(context)),
        ignore_(merged.OwnCornerVertex(node)),
        candidate_(frame.Local<RouteNode>().address()),
        turn_(frame.Local<RouteNode>().address()) {}

  // Offers the approach point of every connection that the node reaches straight, or the turn
  // around the vertex the mover's disc would brush there. False when interrupted.
  bool Approaches(uint32_t area, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      if (RouteSearchInterruptCheck(context_) != 0) return false;
      const uint32_t c = ConnectionAt(area, k);
      ConnectionFindPartner(c);
      const uint32_t q = GuestRef<AreaConnection>(c).partner;
      if (q == 0) continue;
      math::Vec3 a;
      if (!ConnectionApproachPoint(q, &a)) continue;
      ExpansionPlainNode(candidate_, GuestRef<AreaConnection>(q).area, a, node_);
      const math::Vec3 p = ExpansionPoint(node_);
      if (math::OutlineSegmentCrosses(&merged_.info(), &p, &a) != 0) continue;
      math::CorridorCornerResult blocking{};
      if (has_radius_) FindBlocking(&blocking, p, a);
      if (blocking.found == 0) {
        RouteAddDetours(node_, context_, search_, candidate_, 1);
        offered_.push_back(q);
      } else if (OfferTurnAround(blocking, p)) {
        turned_.push_back(blocking.vertex);
      }
    }
    return true;
  }

  // Every connection was resolved by its approach point or by a turn on the way.
  bool AllResolved(uint32_t n) const { return offered_.size() + turned_.size() == n; }

  // Offers the turns at the merged outline's visible corners, but neither those offered for a
  // blocked approach nor the ends of a passage whose approach point was offered. False when
  // interrupted.
  bool Corners() {
    ExpansionSetLeavingIndex(node_);
    const math::Vec3 p = ExpansionPoint(node_);
    std::vector<math::SilhouetteRecord>& records = CornerScratch(merged_.info());
    const uint32_t k = VisibleCorners(merged_.info(), p, records);
    for (uint32_t j = 0; j < k; ++j) {
      if (RouteSearchInterruptCheck(context_) != 0) return false;
      const math::SilhouetteRecord rec = records[j];
      if (std::find(turned_.begin(), turned_.end(), uint32_t(rec.vertex)) != turned_.end()) continue;
      be<uint32_t> own = 0;
      const uint32_t owner = merged_.Owner(rec.vertex, &own);
      if (owner == 0 || PassageEnd(own)) continue;
      if (CornerSuccessorBySide(candidate_, owner, own, &rec, merged_.record(), context_, node_) == 0) continue;
      // The build linked the turn after the node: the move leaves by the exit that link chose.
      math::CorridorCornerResult blocking{};
      if (!ExpansionMoveBlocked(merged_.record(), &blocking, ExpansionPoint(node_),
                                GuestRef<math::Vec3>(PathPointEntryPosition(candidate_)), ignore_, context_)) {
        RouteAddDetours(node_, context_, search_, candidate_, 1);
      } else if (blocking.found != 0) {
        OfferTurnAround(blocking, p);
      }
    }
    return true;
  }

 private:
  void FindBlocking(math::CorridorCornerResult* out, const math::Vec3& p, const math::Vec3& target) const {
    math::OutlineCorridorNearestCorner(&merged_.info(), out, &p, &target, nullptr, ignore_.get(),
                                       ExpansionRadius(context_));
  }

  // Offers the turn around the blocking vertex; false when it has no owner or cannot be built.
  bool OfferTurnAround(const math::CorridorCornerResult& blocking, const math::Vec3& p) {
    be<uint32_t> own = 0;
    const uint32_t owner = merged_.Owner(blocking.vertex, &own);
    if (owner == 0) return false;
    if (CornerSuccessorOriented(turn_, owner, own, &blocking, merged_.record(), &p, context_, node_) == 0) return false;
    RouteAddDetours(node_, context_, search_, turn_, 1);
    return true;
  }

  // An end vertex of a passage whose approach point was offered (the partner's stretch is in the
  // node's area; the owning area is not compared).
  bool PassageEnd(uint32_t own) const {
    return std::any_of(offered_.begin(), offered_.end(), [&](uint32_t q) {
      const AreaConnection& c = GuestRef<AreaConnection>(q);
      return own == c.other_first || own == c.other_second;
    });
  }

  const MergedOutline& merged_;
  uint32_t node_, context_, search_;
  bool has_radius_;
  IgnoredVertex ignore_;  // the node's own corner in the merged outline
  uint32_t candidate_, turn_;
  std::vector<uint32_t> offered_;  // partner connections whose approach point was offered
  std::vector<uint32_t> turned_;   // merged vertices turned around on the way to an approach
};

}  // namespace

uint32_t RouteExpandNeighbours(uint32_t node, uint32_t context, uint32_t search) {
  const uint32_t area = RouteNodeArea(node);
  const uint32_t n = GuestRef<TableRecord>(area).connection_count;
  if (n == 0) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t list = frame.Local<AreaVector>().address();
  ListAllConnections(list, area, n);
  uint32_t result = 0;
  {
    const MergedOutline merged(frame, list, area);
    NeighbourExpansion expansion(merged, node, context, search, frame);
    if (expansion.Approaches(area, n) && !expansion.AllResolved(n) && expansion.Corners()) result = 1;
  }
  U32VectorFree(list);
  return result;
}

}  // namespace tarn::areas
