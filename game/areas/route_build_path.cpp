#include "game/areas/route_build_path.h"

#include <algorithm>

#include "game/areas/corner_turn.h"
#include "game/areas/link_tables.h"
#include "game/areas/path_points.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/math/object_transform.h"
#include "game/objects/counted_record40.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kNodeBody = sizeof(PathPoint);  // the part of a node that a path keeps

uint16_t ReadableCount(const core::ShortArray& a) {
  return a.data == 0 ? uint16_t(0) : std::min<uint16_t>(a.count, a.capacity);
}

uint32_t NodeAt(const RouteSearch& s, uint16_t i) { return s.nodes.data + uint32_t(i) * uint32_t(sizeof(RouteNode)); }

uint32_t ListAt(const core::ShortArray& list, uint16_t i) { return list.data + uint32_t(i) * kNodeBody; }

// The node the path ends at: the one found, else the best open one; kNoRouteNode when neither names
// a node of the array.
uint16_t PathEndNode(const RouteSearch& s) {
  uint16_t e = s.found_node;
  if (e == kNoRouteNode) {
    const uint16_t open = ReadableCount(s.open_list);
    if (open == 0) return kNoRouteNode;
    e = GuestRef<be<uint16_t>>(s.open_list.data + 2u * (open - 1u));
  }
  return e < ReadableCount(s.nodes) ? e : kNoRouteNode;
}

// The nodes on the parent chain from e. A chain cannot hold more nodes than the array, so a parent
// index past the array or a walk longer than it (a cycle) ends the chain.
uint16_t ChainLength(const RouteSearch& s, uint16_t e) {
  const uint16_t count = ReadableCount(s.nodes);
  uint16_t n = 0;
  for (uint16_t i = e; i < count && n < count; i = GuestRef<RouteNode>(NodeAt(s, i)).parent) ++n;
  return n;
}

// The area tag of a step: the area's first outline object, 0 when it has none.
uint32_t AreaTag(uint32_t area) {
  if (area == 0) return 0;
  const AreaVector& tables = GuestRef<TableRecord>(area).link_tables;
  if (tables.data == 0 || tables.count == 0 || tables.capacity == 0) return 0;
  return GuestRef<be<uint32_t>>(tables.data);
}

void LogStepsFull(uint32_t steps) {
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "RouteBuildPath: the steps at {:#010x} cannot grow; the path ends early",
                          steps);
}

// A new step, cleared; 0 when the array cannot take one more (logged, counted).
uint32_t NewStep(uint32_t steps) {
  const uint32_t step = PathStepPush(steps);
  if (step == 0) {
    LogStepsFull(steps);
    return 0;
  }
  GuestRef<PathStep>(step) = PathStep{};
  return step;
}

void AppendStep(uint32_t steps, PathPointKind kind, const math::Vec3& position, uint32_t object, uint32_t second,
                uint16_t tag) {
  const uint32_t step = NewStep(steps);
  if (step == 0) return;
  PathStep& s = GuestRef<PathStep>(step);
  s.kind = kind;
  s.position = position;
  s.object = object;
  s.second = second;
  s.tag = tag;
}

// Looks the corner's vertex up in its area's current polygons; a vertex no longer found makes the
// node a point at its entry.
void ResolveCornerPolygon(uint32_t node) {
  PathPoint& p = GuestRef<PathPoint>(node);
  if (p.kind != kPathCorner) return;
  p.polygon = FindCumulativeIndex(ForwardOrSelf(p.area), p.vertex, &p.polygon_first);
  if (p.polygon != kNoPolygon) return;
  const math::Vec3 entry = GuestRef<math::Vec3>(PathPointEntryPosition(node));
  p.kind = kPathPlain;
  p.samples.at[0] = entry;
}

void AppendLink(uint32_t steps, uint32_t node) {
  const uint32_t link_object = GuestRef<PathPoint>(node).samples.link.object;
  const uint32_t chain = CornerLinkTable(link_object);
  if (chain == 0) return;
  const core::ShortArray elements = GuestRef<LinkTable>(chain).edges;
  const uint16_t m = ReadableCount(elements);
  auto element = [&](uint16_t j) -> uint32_t { return GuestRef<be<uint32_t>>(elements.data + 4u * j); };
  const uint32_t first = m != 0 ? element(0) : 0u;
  const bool forward = first != 0 && GuestRef<objects::CountedRecord40Entry>(first).object == link_object;
  for (uint16_t k = 0; k < m; ++k) {
    const uint16_t j = forward ? k : uint16_t(m - 1u - k);
    const uint32_t e = element(j);
    // An element without an object has no position to walk to.
    const uint32_t object = e != 0 ? uint32_t(GuestRef<objects::CountedRecord40Entry>(e).object) : 0u;
    if (object == 0) continue;
    const math::Vec3 position = GuestRef<math::Vec3>(math::ObjectPositionPtr(object));
    AppendStep(steps, kPathLink, position, 0, e, j);
  }
}

}  // namespace

bool PathStepArrayReserve(uint32_t steps, uint16_t count) { return core::ShortArrayGrow(steps, count, sizeof(PathStep)); }

uint32_t PathStepPush(uint32_t steps) {
  const uint16_t count = GuestRef<core::ShortArray>(steps).count;
  // At 0xFFFF steps the count would wrap and the step land past the block.
  if (count == core::kShortArrayCapacityLimit || !PathStepArrayReserve(steps, uint16_t(count + 1))) return 0;
  core::ShortArray& a = GuestRef<core::ShortArray>(steps);
  a.count = uint16_t(count + 1);
  return a.data + uint32_t(count) * uint32_t(sizeof(PathStep));
}

void RouteCollectNodes(uint32_t search, uint32_t list) {
  const RouteSearch& s = GuestRef<RouteSearch>(search);
  core::ShortArray& l = GuestRef<core::ShortArray>(list);
  const uint16_t e = PathEndNode(s);
  const uint16_t n = e == kNoRouteNode ? uint16_t(0) : ChainLength(s, e);
  if (n > l.capacity && !core::ShortArrayResize(list, n, kNodeBody)) {
    l.count = 0;
    return;
  }
  l.count = n;
  uint16_t i = e;
  for (uint16_t k = n; k > 0; --k) {
    const uint32_t node = NodeAt(s, i);
    GuestRef<PathPoint>(ListAt(l, uint16_t(k - 1u))) = GuestRef<PathPoint>(node);
    i = GuestRef<RouteNode>(node).parent;
  }
}

void PathAppendCorner(uint32_t /*search*/, uint32_t steps, uint32_t node, uint32_t /*flag*/) {
  const PathPoint& p = GuestRef<PathPoint>(node);
  const uint32_t entry = p.entry_index;
  const uint32_t current = p.exit_index;
  const uint32_t tag = AreaTag(p.area);
  const uint32_t vertex = p.vertex;
  // From the entry sample to the one after it, the turn runs straight on: one step does.
  if (entry != current && !(entry == 0 && current == 1)) {
    AppendStep(steps, kPathCorner, GuestRef<math::Vec3>(PathPointEntryPosition(node)), tag, vertex, 0);
  }
  AppendStep(steps, kPathCorner, GuestRef<math::Vec3>(RouteNodePoint(node)), tag, vertex, 0);
}

void PathAppendNode(uint32_t search, uint32_t steps, uint32_t /*previous*/, uint32_t node) {
  const PathPoint& p = GuestRef<PathPoint>(node);
  switch (uint32_t(p.kind)) {
    case kPathPlain:
      return AppendStep(steps, kPathPlain, p.samples.at[0], 0, 0, 0);
    case kPathCorner:
      return PathAppendCorner(search, steps, node, 0);
    case kPathLink:
      return AppendLink(steps, node);
    default:
      return;
  }
}

void RouteBuildPath(uint32_t search, uint32_t steps) {
  const uint32_t list = core::NewLockedZeroed(sizeof(core::ShortArray));
  if (list == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "RouteBuildPath: no room to collect the path of {:#010x}", search);
    return;
  }
  RouteCollectNodes(search, list);
  const core::ShortArray& l = GuestRef<core::ShortArray>(list);
  const uint16_t n = l.count;
  // A search that ends with a node has at least its start; nothing is built without one.
  if (n != 0) {
    for (uint16_t i = 1; i < n; ++i) {
      ResolveCornerPolygon(ListAt(l, i));
      PathCornerRefine(ListAt(l, i), ListAt(l, uint16_t(i - 1u)));
    }
    const uint32_t start = ListAt(l, 0);
    AppendStep(steps, kPathPlain, GuestRef<math::Vec3>(PathPointEntryPosition(start)), AreaTag(RouteNodeArea(start)),
               0, 0);
    for (uint16_t i = 1; i < n; ++i) PathAppendNode(search, steps, ListAt(l, uint16_t(i - 1u)), ListAt(l, i));
  }
  if (l.data != 0) core::HeapFreeLocked(l.data);
  core::HeapFreeLocked(list);
}

}  // namespace tarn::areas
