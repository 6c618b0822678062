/*
 * Builds a shorter node array without the marked nodes and puts it in place of the region's own.
 * The checks and the allocation come before the first write to an outline, so a refusal leaves the
 * region as it was. PathRegionCompactNodes moves the outlines into the new array while the region
 * still names the old one, so its caller must go on to install the array and relink, as
 * PathRegionRemoveMarkedNodes does. Link ends are node addresses and are not carried over; they
 * are found again through the nodes' edge ids.
 */
#include "game/sound/ambient/geometry_compaction.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kNodeBytes = sizeof(PathNode);

uint32_t Refuse(uint32_t region, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound geometry {:08X}: nodes not compacted: {}", region, why);
  return 0;
}

uint32_t NodeAt(uint32_t nodes, uint32_t i) { return nodes + i * kNodeBytes; }

// The mark takes the place of the node's index, so the passes here count positions themselves
// instead of reading them.
bool Marked(uint32_t node) { return GuestRef<PathNode>(node).index == kPathNodeRemoved; }

// The outlines' addresses, one per word of the region's outline array.
template <typename Visit>
void ForEachPolygon(const PathRegion& g, Visit visit) {
  const SoundWordArray& polygons = g.polygons;
  for (uint32_t i = 0; polygons.data != 0 && i < polygons.count; ++i) {
    const uint32_t polygon = GuestRef<be<uint32_t>>(polygons.data + 4 * i);
    if (polygon != 0) visit(GuestRef<PathPolygon>(polygon));
  }
}

// The number of marked nodes, or why the nodes cannot be compacted: a marked node that ends a
// link would leave the link's end behind, and an outline whose corners are not a run of unmarked
// nodes of the array would be moved wrong. Checked before anything changes.
const char* CheckMarks(const PathRegion& g, uint32_t* removed) {
  const uint32_t nodes = g.nodes, n = nodes == 0 ? 0 : uint32_t(g.node_count);
  uint32_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!Marked(NodeAt(nodes, i))) continue;
    if (GuestRef<PathNode>(NodeAt(nodes, i)).edge_id != kPathNodeNoEdge) return "a removed node still ends a link";
    r = r + 1;
  }
  // The visitor cannot stop the walk, so the last outline at fault decides the reason given.
  const char* why = nullptr;
  ForEachPolygon(g, [&](const PathPolygon& p) {
    const uint32_t first = p.first_corner, count = p.corner_count;
    // An address below the array wraps here, but the first test below rejects it. In 64 bits the
    // start position plus the corner count cannot wrap.
    const uint64_t offset = uint64_t(first) - nodes;
    if (first < nodes || offset % kNodeBytes != 0 || offset / kNodeBytes + count > n) {
      why = "an outline's corners lie outside the nodes";
      return;
    }
    for (uint32_t c = 0; c < count; ++c) {
      if (Marked(first + c * kNodeBytes)) why = "an outline has a removed corner";
    }
  });
  *removed = r;
  return why;
}

}  // namespace

uint32_t PathRegionCompactNodes(uint32_t region, uint32_t out_array, uint32_t out_count) {
  if (out_array == 0) return 0;
  be<uint32_t>& array_word = GuestRef<be<uint32_t>>(out_array);
  array_word = 0;
  const PathRegion& g = GuestRef<PathRegion>(region);
  uint32_t removed = 0;
  if (const char* why = CheckMarks(g, &removed)) return Refuse(region, why);
  const uint32_t old = g.nodes, n = old == 0 ? 0 : uint32_t(g.node_count);
  const uint32_t m = n - removed;
  if (out_count != 0) GuestRef<be<uint32_t>>(out_count) = m;
  // With m at 0 this still gives a non-zero address, so removing all nodes is not taken for a
  // failed allocation.
  const uint32_t fresh = SoundCountedArrayNew(m, kNodeBytes);
  if (fresh == 0) return Refuse(region, "no storage for the new node array");
  for (uint32_t j = 0; j < m; ++j) PathNodeCtor(NodeAt(fresh, j));
  uint32_t k = 0, j = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = NodeAt(old, i);
    if (Marked(node)) {
      // Outlines that start after the removed node move back by one node.
      ForEachPolygon(g, [&](PathPolygon& p) {
        const int32_t d = int32_t(uint32_t(p.first_corner) - old) / int32_t(kNodeBytes);
        // i - k is the removed node's place once the k earlier removals are taken out, the scale
        // first_corner is on by now. With nodes 1 and 3 marked, an outline starting at node 4
        // moves to 3 (1 < 4), then to 2 (3 - 1 = 2 < 3), node 4's place among the survivors.
        if (int32_t(i - k) < d) p.first_corner = p.first_corner - kNodeBytes;
      });
      k = k + 1;
      continue;
    }
    const uint32_t target = NodeAt(fresh, j);
    PathCallAssign(target, node);
    // Set after the assignment, so that the index is the new position whatever the assignment left
    // there.
    GuestRef<PathNode>(target).index = int32_t(j);
    j = j + 1;
  }
  ForEachPolygon(g, [&](PathPolygon& p) {
    // Until here first_corner is an old-array address standing for a new position, so the old base
    // is still the one to subtract.
    const int32_t d = int32_t(uint32_t(p.first_corner) - old) / int32_t(kNodeBytes);
    p.first_corner = fresh + uint32_t(d) * kNodeBytes;
  });
  array_word = fresh;
  return 1;
}

uint32_t PathRegionRemoveMarkedNodes(uint32_t region, uint32_t out_removed) {
  bridge::GuestStackFrame frame;
  auto array = frame.Local<be<uint32_t>>();
  auto count = frame.Local<be<uint32_t>>();
  if (PathRegionCompactNodes(region, array.address(), count.address()) == 0) return 0;
  PathRegion& g = GuestRef<PathRegion>(region);
  const uint32_t before = g.nodes == 0 ? 0 : uint32_t(g.node_count);
  if (out_removed != 0) GuestRef<be<uint32_t>>(out_removed) = before - uint32_t(*count);
  // The links still hold addresses in the deleted array until the relink, which clears them
  // without reading through them.
  if (g.nodes != 0) SoundPositionDelete(g.nodes, kPathArrayFlag | kPathFreeFlag);
  g.node_count = uint32_t(*count);
  g.nodes = uint32_t(*array);
  PathRegionRelinkEdges(region);
  return 1;
}

void PathRegionRelinkEdges(uint32_t region) {
  const PathRegion& g = GuestRef<PathRegion>(region);
  const uint32_t links = g.links, count = links == 0 ? 0 : uint32_t(g.link_count);
  const uint32_t nodes = g.nodes, n = nodes == 0 ? 0 : uint32_t(g.node_count);
  for (uint32_t l = 0; l < count; ++l) {
    SoundLink& link = GuestRef<SoundLink>(links + l * uint32_t(sizeof(SoundLink)));
    link.a = 0;
    link.b = 0;
    // The id that marks a node on no link names no link either.
    if (link.id == kPathNodeNoEdge) continue;
    // Array order decides which node becomes a, not the ends the link had before. A link with
    // fewer than two matching nodes keeps a 0 end, which SoundLinksCheck does not count as good.
    for (uint32_t i = 0; i < n && link.b == 0; ++i) {
      const uint32_t node = NodeAt(nodes, i);
      if (GuestRef<PathNode>(node).edge_id != link.id) continue;
      if (link.a == 0) {
        link.a = node;
      } else {
        link.b = node;
      }
    }
  }
}

}  // namespace tarn::sound
