/*
 * Gives back the heap storage a geometry owns and clears the fields that led to it, and answers
 * two questions about outlines: how a point lies to the vertex with a given index, and whether one
 * edge runs straight on into another. Counted arrays are freed from the count word in front of
 * their first record, other blocks from their own address.
 */
#include "game/sound/ambient/geometry_teardown.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/api_a/sound_heap.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kCountBytes = 4;

}  // namespace

uint32_t SoundPositionDelete(uint32_t nodes, uint32_t flags) {
  // Without the array flag nodes is a single node with no count in front, so its own address is
  // what gets freed.
  if ((flags & kPathArrayFlag) == 0) {
    GuestRef<PathNode>(nodes).class_table = g_path_node_table.address();
    if ((flags & kPathFreeFlag) != 0) SoundHeapFree(nodes);
    return nodes;
  }
  // An array at 0x1004 has its count at 0x1000, and that is the address the heap must get back and
  // the one returned, even once freed.
  const uint32_t block = nodes - kCountBytes;
  for (uint32_t i = GuestRef<be<uint32_t>>(block); i-- > 0;) {
    GuestRef<PathNode>(nodes + i * uint32_t(sizeof(PathNode))).class_table = g_path_node_table.address();
  }
  if ((flags & kPathFreeFlag) != 0) SoundHeapFree(block);
  return block;
}

void SoundAnchorsRelease(uint32_t polygons) {
  SoundWordArray& a = GuestRef<SoundWordArray>(polygons);
  const uint32_t data = a.data;
  for (uint32_t i = 0; data != 0 && i < a.count; ++i) {
    const uint32_t anchor = GuestRef<be<uint32_t>>(data + 4 * i);
    if (anchor == 0) continue;
    PathPolygon& p = GuestRef<PathPolygon>(anchor);
    // The corners are not freed here; the outline only drops its pointer to them.
    p.first_corner = 0;
    p.low.class_table = g_path_node_table.address();
    p.high.class_table = g_path_node_table.address();
    SoundHeapFree(anchor);
  }
  // The array keeps its storage, which still holds the freed addresses; a count of 0 stops a later
  // walk from following them.
  a.count = 0;
}

// Also has to take a geometry whose initialisation stopped halfway, so each pointer is tested
// before it is freed and set to 0 afterwards, which keeps a second call from freeing it again.
void SoundGeometryDestroy(uint32_t geometry) {
  PathRegion& g = GuestRef<PathRegion>(geometry);
  // The outlines must go while the array of their addresses still exists, since its storage is
  // freed further down.
  SoundAnchorsRelease(geometry + uint32_t(offsetof(PathRegion, polygons)));
  if (g.nodes != 0) SoundPositionDelete(g.nodes, kPathArrayFlag | kPathFreeFlag);
  g.nodes = 0;
  if (g.links != 0) SoundHeapFree(g.links - kCountBytes);
  g.links = 0;
  if (g.sorted_edges != 0) OutlineEdgeArrayRelease(g.sorted_edges);
  g.sorted_edges = 0;
  if (g.portals.data != 0) SoundHeapFree(g.portals.data);
  g.portals.data = 0;
  g.portals.count = 0;
  if (g.polygons.data != 0) SoundHeapFree(g.polygons.data);
  g.polygons.data = 0;
  g.polygons.count = 0;
  g.polygons.capacity = 0;
  if (g.pair_table.storage != 0) SoundHeapFree(g.pair_table.storage);
  // With no storage, PairRun answers every pair as unreached instead of reading freed elements.
  g.pair_table.storage = 0;
  g.pair_table.order = 0;
  SlabMapReset(geometry);
}

uint32_t SoundGeometryFindVertex(uint32_t geometry, int32_t id, uint32_t point) {
  const SoundWordArray& anchors = GuestRef<PathRegion>(geometry).polygons;
  for (uint32_t i = 0; anchors.data != 0 && i < anchors.count; ++i) {
    const uint32_t anchor = GuestRef<be<uint32_t>>(anchors.data + 4 * i);
    if (anchor == 0) continue;
    const PathPolygon& p = GuestRef<PathPolygon>(anchor);
    for (uint32_t j = 0; j < p.corner_count; ++j) {
      if (GuestRef<PathNode>(p.first_corner + j * uint32_t(sizeof(PathNode))).index == id) {
        // The corner test takes the vertex's place in its own outline, not its id: a match on an
        // outline's third corner passes 2. The first match in outline order ends the search.
        return SoundCornerTest(anchor, j, point);
      }
    }
  }
  return kSoundVertexNotFound;
}

uint32_t SoundSegmentsContinue(uint32_t a, uint32_t b) {
  const OutlineEdge& s = GuestRef<OutlineEdge>(a);
  const OutlineEdge& t = GuestRef<OutlineEdge>(b);
  // The shared point must match exactly, and the order counts: b has to start where a ends.
  if (!(t.x1 == s.x2 && t.y1 == s.y2)) return 0;
  if (s.x2 == s.x1 && t.x2 == t.x1) return 1;
  // Slopes are compared by cross-multiplying, so an upright edge causes no division by zero. For a
  // from (0,0) to (2,1) and b on to (6,3), r = 2·2 and u = 4·1 agree, giving 1. The tolerance
  // applies to these products, so it is stricter in angle for longer edges.
  const float r = (float(s.x2) - float(s.x1)) * (float(t.y2) - float(t.y1));
  const float u = (float(t.x2) - float(t.x1)) * (float(s.y2) - float(s.y1));
  return r - kSoundCollinearTolerance <= u && u <= r + kSoundCollinearTolerance ? 1 : 0;
}

}  // namespace tarn::sound
