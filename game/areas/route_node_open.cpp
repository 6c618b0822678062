#include "game/areas/route_node_open.h"

#include <cmath>

#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kNodeBytes = uint32_t(sizeof(RouteNode));
constexpr uint32_t kOpenEntryBytes = uint32_t(sizeof(uint16_t));

uint32_t NodeAddress(const RouteSearch& s, uint32_t index) { return s.nodes.data + index * kNodeBytes; }
RouteNode& NodeAt(const RouteSearch& s, uint32_t index) { return GuestRef<RouteNode>(NodeAddress(s, index)); }
be<uint16_t>& OpenEntry(const RouteSearch& s, uint32_t position) {
  return GuestRef<be<uint16_t>>(s.open_list.data + position * kOpenEntryBytes);
}

float TotalCost(const RouteNode& n) { return float(n.cost) + float(n.estimate); }

// Straight 3D distance from a to b, the planar part fused as the console sums it.
float Distance(const math::Vec3& a, const math::Vec3& b) {
  const float dx = float(b.x) - float(a.x);
  const float dy = float(b.y) - float(a.y);
  const float dz = float(b.z) - float(a.z);
  float sum = dx * dx;
  sum = std::fma(dy, dy, sum);
  sum = std::fma(dz, dz, sum);
  return std::sqrt(sum);
}

// Cost of the route to the candidate through node `from`: a link's length is paid on leaving it.
float CostThrough(uint32_t from, uint32_t candidate) {
  const RouteNode& k = GuestRef<RouteNode>(from);
  const float link = k.point.kind == kPathLink ? float(k.point.samples.link.length) : kRouteNullThreshold;
  const float d = Distance(GuestRef<math::Vec3>(RouteNodePoint(from)),
                           GuestRef<math::Vec3>(PathPointEntryPosition(candidate)));
  const float through = float(k.cost) + link;
  return through + d;
}

uint32_t FindKnown(const RouteSearch& s, uint32_t candidate) {
  const uint32_t count = s.nodes.count;
  for (uint32_t i = 0; i < count; ++i)
    if (RouteNodeEquals(NodeAddress(s, i), candidate) != 0) return i;
  return kNoRouteNode;
}

void LogDropped(uint32_t search) {
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "RouteNodeOpen: search {:#010x} is full; candidates are dropped", search);
}

// Writes the node's 128-byte point, leaving its cost, estimate, parent and open position.
void CopyPoint(RouteNode& node, uint32_t candidate) { node.point = GuestRef<PathPoint>(candidate); }

// Exchanges the open entries at p and q and their nodes' positions.
void SwapOpen(const RouteSearch& s, uint32_t p, uint32_t q) {
  be<uint16_t>& a = OpenEntry(s, p);
  be<uint16_t>& b = OpenEntry(s, q);
  const uint16_t ia = a, ib = b;
  a = ib;
  b = ia;
  NodeAt(s, ib).open_position = uint16_t(p);
  NodeAt(s, ia).open_position = uint16_t(q);
}

// Moves node t's open entry into place: the list is sorted by descending total cost, and among
// equal costs a node moving forward stays behind them, one moving back stays in front of them.
void Reorder(const RouteSearch& s, uint32_t t) {
  const float f = TotalCost(NodeAt(s, t));
  const uint32_t count = s.open_list.count;
  uint32_t p = NodeAt(s, t).open_position;
  if (p >= count) return;
  while (p > 0 && TotalCost(NodeAt(s, OpenEntry(s, p - 1))) < f) {
    SwapOpen(s, p - 1, p);
    --p;
  }
  while (p + 1 < count && TotalCost(NodeAt(s, OpenEntry(s, p + 1))) > f) {
    SwapOpen(s, p, p + 1);
    ++p;
  }
}

// Puts node t at the end of the open list; false, the list unchanged, when it cannot grow.
bool PushOpen(uint32_t search, uint32_t t) {
  RouteSearch& s = GuestRef<RouteSearch>(search);
  const uint16_t position = s.open_list.count;
  if (core::ShortArrayAppend(search + uint32_t(offsetof(RouteSearch, open_list)), kOpenEntryBytes) == 0)
    return false;
  OpenEntry(s, position) = uint16_t(t);
  NodeAt(s, t).open_position = position;
  return true;
}

}  // namespace

void RouteNodeOpen(uint32_t search, uint32_t candidate, uint32_t /*flag*/) {
  RouteSearch& s = GuestRef<RouteSearch>(search);
  const uint16_t c = s.current_node;
  if (c >= s.nodes.count) return;
  const uint32_t current = NodeAddress(s, c);
  const uint16_t parent = GuestRef<RouteNode>(current).parent;
  if (parent != kNoRouteNode && parent < s.nodes.count && RouteNodeEquals(NodeAddress(s, parent), candidate) != 0)
    return;
  const float g = CostThrough(current, candidate);

  uint32_t t = FindKnown(s, candidate);
  if (t != kNoRouteNode) {
    if (float(NodeAt(s, t).cost) <= g) return;
    if (NodeAt(s, t).open_position == kNoRouteNode && !PushOpen(search, t)) {
      LogDropped(search);
      return;
    }
    CopyPoint(NodeAt(s, t), candidate);
  } else {
    t = s.nodes.count;
    // The node array moves when it grows: no node address is held across the append.
    if (RouteNodeArrayEmplace(search + uint32_t(offsetof(RouteSearch, nodes))) == 0) {
      LogDropped(search);
      return;
    }
    RouteNode& fresh = NodeAt(s, t);
    CopyPoint(fresh, candidate);
    fresh.estimate = RouteNodeHeuristic(candidate, &s.goal, s.context);
    if (!PushOpen(search, t)) {
      s.nodes.count = uint16_t(t);  // withdraw the node the open list cannot hold
      LogDropped(search);
      return;
    }
  }
  RouteNode& node = NodeAt(s, t);
  node.cost = g;
  node.parent = c;
  Reorder(s, t);
}

}  // namespace tarn::areas
