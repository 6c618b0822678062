/*
 * Stores circles in guest memory and finds those whose area of the tree meets a rectangle. A
 * refresh works in three stages: it grows one box over the circles, builds nodes beneath that box
 * with children named by index, then turns the indices into addresses so that a query can walk
 * them. Nodes hold addresses into the circle storage, so a refresh has to come between an append
 * and the next query. Clear, destroy and add act on the map in g_obstacle_map_instance and do
 * nothing when it is 0.
 */
#include "game/core/obstacle_map.h"

#include <array>
#include <limits>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::core {
namespace {

// Start corners of a box of circles: no circle's box lies below the low one or above the high one.
constexpr float kBoxStartLow = std::numeric_limits<float>::max();
constexpr float kBoxStartHigh = -std::numeric_limits<float>::max();
constexpr float kMidpointFactor = 0.5f;

ObstacleBox Load(const ObstacleRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
void Store(ObstacleRect& r, const ObstacleBox& b) {
  r.x0 = b.x0;
  r.y0 = b.y0;
  r.x1 = b.x1;
  r.y1 = b.y1;
}

ObstacleMap& MapAt(uint32_t map) { return GuestRef<ObstacleMap>(map); }
// Worked out afresh from the vector header, since an append may move the node storage and leave an
// older address dangling.
uint32_t NodeAddress(uint32_t map, uint32_t index) { return MapAt(map).nodes.data + index * sizeof(ObstacleNode); }

void FreeLocked(uint32_t block) {
  if (block == 0) return;
  HeapLockScope lock;
  HeapFree(block);
}

// Frees a vector's storage and zeroes its header.
void Discard(U32Vector& v) {
  FreeLocked(v.data);
  v = U32Vector{0, 0, 0};
}

// Frees the item storage of the nodes below nodes.count and zeroes their words.
void DiscardNodeItems(uint32_t map) {
  const int32_t count = MapAt(map).nodes.count;
  for (int32_t i = 0; i < count; ++i) {
    ObstacleNode& node = GuestRef<ObstacleNode>(NodeAddress(map, uint32_t(i)));
    Discard(node.items);
    for (auto& c : node.child) c = 0;
  }
}

// Returns the node's address, or 0 when the vector cannot supply one. The slot may be raw or
// reused storage, so its words are zeroed before a push relies on the items header.
uint32_t AppendZeroNode(uint32_t map) {
  const uint32_t node = Vector28Emplace(map + offsetof(ObstacleMap, nodes));
  if (node != 0) GuestRef<ObstacleNode>(node) = ObstacleNode{{0, 0, 0}, {0, 0, 0, 0}};
  return node;
}

// The order is part of the tree: low x high y, high x high y, low x low y, high x low y. BuildNode
// and Query both derive rectangles here instead of storing them, so a change must suit both. For
// {0, 0, 8, 4} the centre is (4, 2) and child 0 is {0, 2, 4, 4}.
std::array<ObstacleBox, 4> ChildRects(const ObstacleBox& r) {
  const float mx = (r.x0 + r.x1) * kMidpointFactor;
  const float my = (r.y0 + r.y1) * kMidpointFactor;
  return {{{r.x0, my, mx, r.y1}, {mx, my, r.x1, r.y1}, {r.x0, r.y0, mx, my}, {mx, r.y0, r.x1, my}}};
}

bool CircleTouches(const ObstacleCircle& c, const ObstacleBox& r) {
  const float x = c.x, y = c.y, radius = c.radius;
  return x - radius <= r.x1 && y - radius <= r.y1 && r.x0 <= x + radius && r.y0 <= y + radius;
}

bool RectsTouch(const ObstacleBox& q, const ObstacleBox& r) {
  return q.x0 <= r.x1 && q.y0 <= r.y1 && r.x0 <= q.x1 && r.y0 <= q.y1;
}

uint32_t ItemAt(const U32Vector& v, int32_t i) { return GuestRef<orvix::be<uint32_t>>(v.data + uint32_t(i) * 4); }

void BuildNode(uint32_t map, uint32_t index, const ObstacleBox& rect, uint32_t items, int32_t limit, int32_t depth,
               int32_t max_depth) {
  const int32_t count = GuestRef<U32Vector>(items).count;
  const auto node_items = [&] { return NodeAddress(map, index) + offsetof(ObstacleNode, items); };
  // A leaf keeps the whole list. With limit 3 and max_depth 5, four circles at depth 0 are split
  // and three are not; a negative max_depth stops at the root.
  if (count <= limit || depth >= max_depth) {
    for (int32_t i = 0; i < count; ++i) {
      VectorPush32(node_items(), GuestRef<U32Vector>(items).data + uint32_t(i) * 4);
    }
    for (auto& c : GuestRef<ObstacleNode>(NodeAddress(map, index)).child) c = kObstacleNoChildIndex;
    return;
  }
  const std::array<ObstacleBox, 4> child_rects = ChildRects(rect);
  bridge::GuestStackFrame frame;
  std::array<uint32_t, 4> lists{};
  for (uint32_t& list : lists) {
    list = frame.Local<U32Vector>().address();
    if (count != 0) VectorGrow32(list, uint32_t(count));
    GuestRef<U32Vector>(list).count = 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t item_address = GuestRef<U32Vector>(items).data + uint32_t(i) * 4;
    const ObstacleCircle& circle = GuestRef<ObstacleCircle>(ItemAt(GuestRef<U32Vector>(items), i));
    int touched = 0, only = 0;
    for (int k = 0; k < 4; ++k) {
      if (CircleTouches(circle, child_rects[k])) {
        ++touched;
        only = k;
      }
    }
    // A circle touching exactly one quarter goes down to it; one that straddles a dividing line,
    // or touches no quarter, stays here. Being stored in one place, it cannot be reported twice by
    // a query.
    VectorPush32(touched == 1 ? lists[only] : node_items(), item_address);
  }
  for (int k = 0; k < 4; ++k) {
    U32Vector& list = GuestRef<U32Vector>(lists[k]);
    uint32_t child = kObstacleNoChildIndex;
    if (list.count != 0) {
      // The count before the append is the new node's index. An index stays valid when the
      // recursion below makes the node storage move.
      const uint32_t child_index = uint32_t(int32_t(MapAt(map).nodes.count));
      if (AppendZeroNode(map) != 0) {
        child = child_index;
        BuildNode(map, child, child_rects[k], lists[k], limit, depth + 1, max_depth);
      }
    }
    // The parent is looked up again because appends in the recursion may have moved it. The list
    // goes afterwards, as the child was built from it.
    GuestRef<ObstacleNode>(NodeAddress(map, index)).child[k] = child;
    Discard(GuestRef<U32Vector>(lists[k]));
  }
}

// Reports a node's items without testing each circle, so callers do the exact test. Child words
// must already be addresses, with 0 for none.
void Query(uint32_t out, const ObstacleBox& q, uint32_t node, const ObstacleBox& nr) {
  if (!RectsTouch(q, nr)) return;
  const ObstacleNode& n = GuestRef<ObstacleNode>(node);
  for (int32_t i = 0; i < n.items.count; ++i) VectorPush32(out, n.items.data + uint32_t(i) * 4);
  const std::array<ObstacleBox, 4> child_rects = ChildRects(nr);
  for (int k = 0; k < 4; ++k) {
    const uint32_t child = GuestRef<ObstacleNode>(node).child[k];
    if (child != 0) Query(out, q, child, child_rects[k]);
  }
}

}  // namespace

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_obstacle_map_instance{"core.obstacle_map_instance"};

ObstacleBox ObstacleBoxStart() { return {kBoxStartLow, kBoxStartLow, kBoxStartHigh, kBoxStartHigh}; }

// Each side moves separately and only outwards; a NaN fails the comparison and leaves the side
// alone. From the start box, centre (2, 3) with radius 1 gives {1, 2, 3, 4}.
void ObstacleBoxAdd(ObstacleBox& box, float x, float y, float r) {
  if (box.x0 - (x - r) >= 0.0f) box.x0 = x - r;
  if (box.y0 - (y - r) >= 0.0f) box.y0 = y - r;
  if (box.x1 - (x + r) < 0.0f) box.x1 = x + r;
  if (box.y1 - (y + r) < 0.0f) box.y1 = y + r;
}

uint32_t ObstacleMapCreate() {
  uint32_t map;
  {
    HeapLockScope lock;
    map = HeapNew(sizeof(ObstacleMap));
  }
  if (map == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "ObstacleMapCreate: no room for the obstacle map");
    return 0;
  }
  // bounds stays unset here. The queries look at it only when the map has nodes, and a refresh
  // writes it before building them.
  ObstacleMap& m = MapAt(map);
  m.circles = U32Vector{0, 0, 0};
  m.nodes = U32Vector{0, 0, 0};
  m.dirty = 0;
  Vector12Reserve(map + offsetof(ObstacleMap, circles), kObstacleReservedCircles);
  Vector28Reserve(map + offsetof(ObstacleMap, nodes), kObstacleReservedNodes);
  return map;
}

void ObstacleMapClear() {
  const uint32_t map = *g_obstacle_map_instance;
  if (map == 0) return;
  MapAt(map).circles.count = 0;
  // Must run before the node count is reset, or the item storage of the old nodes could no longer
  // be found.
  DiscardNodeItems(map);
  MapAt(map).nodes.count = 0;
  MapAt(map).dirty = 0;
}

void ObstacleMapDestroy() {
  const uint32_t map = *g_obstacle_map_instance;
  if (map == 0) return;
  Discard(MapAt(map).circles);
  DiscardNodeItems(map);
  Discard(MapAt(map).nodes);
  MapAt(map).dirty = 0;
  FreeLocked(map);
}

void ObstacleMapAddCircle(float x, float y, float radius) {
  const uint32_t map = *g_obstacle_map_instance;
  if (map == 0) return;
  const uint32_t circle = Vector12Emplace(map + offsetof(ObstacleMap, circles));
  if (circle == 0) {
    ORVIX_LOG_WARN(CoreLog(), "ObstacleMapAddCircle: circle ({}, {}, {}) dropped: no room", x, y, radius);
    return;
  }
  GuestRef<ObstacleCircle>(circle) = ObstacleCircle{x, y, radius};
  // The append may have moved the circle storage, leaving the addresses in the tree stale until
  // the rebuild that this forces.
  MapAt(map).dirty = 1;
}

void ObstacleMapRefresh(uint32_t map) {
  if (MapAt(map).dirty == 0) return;
  ObstacleBox bounds = ObstacleBoxStart();
  const U32Vector& circles = MapAt(map).circles;
  for (int32_t i = 0; i < circles.count; ++i) {
    const ObstacleCircle& c = GuestRef<ObstacleCircle>(circles.data + uint32_t(i) * sizeof(ObstacleCircle));
    ObstacleBoxAdd(bounds, c.x, c.y, c.radius);
  }
  // Stored before the build, which reads it as the root's rectangle.
  Store(MapAt(map).bounds, bounds);
  ObstacleMapBuildTree(map);
  const U32Vector& nodes = MapAt(map).nodes;
  for (int32_t i = 0; i < nodes.count; ++i) {
    for (auto& c : GuestRef<ObstacleNode>(NodeAddress(map, uint32_t(i))).child) {
      // Waits until the node storage has stopped moving: index 2 becomes nodes.data + 56. It must
      // run once per build, since it would take an address for an index.
      c = c == kObstacleNoChildIndex ? 0u : uint32_t(nodes.data + c * sizeof(ObstacleNode));
    }
  }
  MapAt(map).dirty = 0;
}

void ObstacleMapBuildTree(uint32_t map) {
  bridge::GuestStackFrame frame;
  const uint32_t list = frame.Local<U32Vector>().address();
  const U32Vector circles = MapAt(map).circles;
  if (circles.count != 0) VectorGrow32(list, uint32_t(int32_t(circles.count)));
  // VectorPush32 reads its value from guest memory: each address is staged in the frame.
  auto value = frame.Local<orvix::be<uint32_t>>();
  for (int32_t i = 0; i < circles.count; ++i) {
    *value = circles.data + uint32_t(i) * sizeof(ObstacleCircle);
    VectorPush32(list, value.address());
  }
  DiscardNodeItems(map);
  MapAt(map).nodes.count = 0;
  // With the count at 0 this append becomes node 0, the root. If it fails, the map has no nodes
  // and queries find nothing.
  if (AppendZeroNode(map) != 0) {
    ObstacleTreeBuildNode(map, 0, map + offsetof(ObstacleMap, bounds), list, kObstacleLeafLimit, 0, kObstacleMaxDepth);
  }
  Discard(GuestRef<U32Vector>(list));
}

void ObstacleTreeBuildNode(uint32_t map, uint32_t index, uint32_t rect, uint32_t items, int32_t limit, int32_t depth,
                           int32_t max_depth) {
  BuildNode(map, index, Load(GuestRef<ObstacleRect>(rect)), items, limit, depth, max_depth);
}

void ObstacleTreeQuery(uint32_t /*map*/, uint32_t out, uint32_t query_rect, uint32_t node, uint32_t node_rect) {
  Query(out, Load(GuestRef<ObstacleRect>(query_rect)), node, Load(GuestRef<ObstacleRect>(node_rect)));
}

}  // namespace tarn::core
