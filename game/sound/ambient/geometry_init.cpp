/*
 * Builds a sound geometry from a description, in steps that each return 0 to end the build.
 * SoundGeometryCreate must have put the block in its empty state first, because the steps take a
 * zero address to mean that an array is absent. Nodes come first, since links and outlines hold
 * addresses into the node array. The links are then thinned and the outlines' straight runs nudged
 * before the edges are collected for the slab map. A refusal does not undo the steps before it, so
 * the arrays they made stay in the geometry's fields.
 */
#include "game/sound/ambient/geometry_init.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// The element count sits in the word just before an array's first element, so freeing an array
// must step back by this much to reach its block.
constexpr uint32_t kCountBytes = 4;

uint32_t Refuse(uint32_t geometry, const char* why) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound geometry {:08X} refused: {}", geometry, why);
  return 0;
}

// The listed geometry with this id, or 0, which SoundGeometryInit reads as a free id and InitStack
// as no neighbour.
uint32_t Listed(uint32_t list, uint32_t id) {
  for (uint32_t n = GuestRef<SoundList>(list).head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    const uint32_t g = GuestRef<SoundListNode>(n).payload;
    if (GuestRef<PathRegion>(g).id == id) return g;
  }
  return 0;
}

// Whether to is met walking from start along one kind of link; the walk takes at most one step
// per listed geometry, so that a ring already there cannot hold it.
bool Reaches(uint32_t start, uint32_t to, size_t link, uint32_t steps) {
  for (uint32_t n = start; n != 0 && steps-- > 0; n = GuestRef<be<uint32_t>>(n + uint32_t(link))) {
    if (n == to) return true;
  }
  return false;
}

uint32_t InitNodes(uint32_t geometry, const SoundGeometryDesc& d) {
  PathRegion& g = GuestRef<PathRegion>(geometry);
  const uint32_t n = d.node_count;
  g.node_count = n;
  // A geometry without nodes passes here, but a link or an outline in it is refused later, since
  // no node number is in range.
  if (n == 0) return 1;
  const uint32_t nodes = SoundCountedArrayNew(n, sizeof(PathNode));
  if (nodes == 0) return Refuse(geometry, "no storage for its nodes");
  g.nodes = nodes;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = nodes + i * uint32_t(sizeof(PathNode));
    PathNodeCtor(node);
    const SoundGeometryDescNode& s = GuestRef<SoundGeometryDescNode>(d.nodes + i * uint32_t(sizeof(SoundGeometryDescNode)));
    PathNode& p = GuestRef<PathNode>(node);
    p.x = float(s.x);
    p.y = float(s.y);
    p.description_word = uint32_t(s.word);
    p.description_float = float(s.value);
    // The index is the node's place in the array. The corner search takes consecutive indexes as
    // outline neighbours, so the numbering must follow the array.
    p.index = int32_t(i);
    p.owner = geometry;
  }
  return 1;
}

uint32_t InitLinks(uint32_t geometry, const SoundGeometryDesc& d) {
  PathRegion& g = GuestRef<PathRegion>(geometry);
  const uint32_t count = d.link_count;
  g.link_count = count;
  if (count == 0) return 1;
  const uint32_t links = SoundCountedArrayNew(count, sizeof(SoundLink));
  if (links == 0) return Refuse(geometry, "no storage for its links");
  g.links = links;
  const uint32_t n = g.node_count;
  for (uint32_t i = 0; i < count; ++i) {
    const SoundGeometryDescLink& s = GuestRef<SoundGeometryDescLink>(d.links + i * uint32_t(sizeof(SoundGeometryDescLink)));
    if (s.id == kSoundGeometryNoId) return Refuse(geometry, "a link without an id");
    // Checked before the numbers become addresses, because nothing after this tests that an end
    // lies in the array.
    if (s.node_a >= n || s.node_b >= n) return Refuse(geometry, "a link names a node it does not have");
    const uint32_t a = g.nodes + s.node_a * uint32_t(sizeof(PathNode));
    const uint32_t b = g.nodes + s.node_b * uint32_t(sizeof(PathNode));
    SoundLinkInit(links + i * uint32_t(sizeof(SoundLink)), a, b, s.value, int32_t(uint32_t(s.id)), s.last);
    // PathRegionRelinkEdges finds a link's ends by this id alone. A node holds one edge id, so of
    // two links that share a node the later one's id stays.
    GuestRef<PathNode>(b).edge_id = int32_t(uint32_t(s.id));
    GuestRef<PathNode>(a).edge_id = int32_t(uint32_t(s.id));
  }
  return 1;
}

uint32_t InitAnchors(uint32_t geometry, const SoundGeometryDesc& d) {
  const uint32_t count = d.anchor_count;
  const uint32_t polygons = geometry + uint32_t(offsetof(PathRegion, polygons));
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  for (uint32_t i = 0; i < count; ++i) {
    const PathRegion& g = GuestRef<PathRegion>(geometry);
    const SoundGeometryDescAnchor& s =
        GuestRef<SoundGeometryDescAnchor>(d.anchors + i * uint32_t(sizeof(SoundGeometryDescAnchor)));
    const uint32_t n = g.node_count;
    if (g.nodes == 0) return Refuse(geometry, "outlines without nodes");
    // Comparing the count with what is left after first_node avoids a sum that could wrap; the
    // test before it keeps the subtraction from going below 0. With 10 nodes and first_node 8, a
    // count of 3 is refused because 2 are left.
    if (s.node_count == 0 || s.first_node >= n || s.node_count > n - s.first_node) {
      return Refuse(geometry, "an outline outside its nodes");
    }
    const uint32_t anchor = SoundHeapAlloc(sizeof(PathPolygon));
    if (anchor == 0) return Refuse(geometry, "no storage for an outline");
    SoundAnchorInit(anchor);
    PathPolygon& p = GuestRef<PathPolygon>(anchor);
    p.corner_count = uint32_t(s.node_count);
    p.closed = uint32_t(s.closed);
    // An outline has no nodes of its own, just the address of its first corner in the geometry's
    // array and a count, so replacing that array means moving this address too.
    p.first_corner = g.nodes + s.first_node * uint32_t(sizeof(PathNode));
    GuestRef<be<uint32_t>>(word) = anchor;
    const uint32_t before = GuestRef<SoundWordArray>(polygons).count;
    SoundWordArrayPush(polygons, word);
    // A failed push shows as an unchanged count. The outline is then in no array, so it has to be
    // freed here.
    if (GuestRef<SoundWordArray>(polygons).count == before) {
      SoundHeapFree(anchor);
      return Refuse(geometry, "no room for an outline");
    }
    SoundAnchorBoundsUpdate(anchor);
  }
  return 1;
}

// The geometries above and below, taken among the listed ones, link back to this one; a pair
// that would put it in a ring is refused before any link changes.
uint32_t InitStack(uint32_t geometry, const SoundGeometryDesc& d, uint32_t list) {
  // An id that is not listed counts as no neighbour. Of two stacked geometries, the one
  // initialised while the other is listed sets the links in both directions.
  const uint32_t above = d.above == kSoundGeometryNoId ? 0 : Listed(list, d.above);
  const uint32_t below = d.below == kSoundGeometryNoId ? 0 : Listed(list, d.below);
  const uint32_t steps = GuestRef<SoundList>(list).count + 1;
  // Going up from above must not meet below, nor going down from below meet above. If 5, 7 and 3
  // lie one over the other, above 5 with below 3 would close the ring 3, new, 5, 7, 3. The same
  // geometry on both sides is refused too, as the walk tests its start first.
  if (above != 0 && below != 0 &&
      (Reaches(above, below, offsetof(PathRegion, above), steps) ||
       Reaches(below, above, offsetof(PathRegion, below), steps))) {
    return Refuse(geometry, "its stack links close a ring");
  }
  PathRegion& g = GuestRef<PathRegion>(geometry);
  g.above = above;
  g.below = below;
  if (above != 0) GuestRef<PathRegion>(above).below = geometry;
  if (below != 0) GuestRef<PathRegion>(below).above = geometry;
  return 1;
}

// Both ends must be set and differ by index. A description link with node_a and node_b both 3
// passes InitLinks but fails here, so it is dropped in SoundGeometryPrepare.
bool LinkQualifies(const SoundLink& l) {
  return l.a != 0 && l.b != 0 && GuestRef<PathNode>(l.a).index != GuestRef<PathNode>(l.b).index;
}

const SoundLink& LinkAt(const PathRegion& g, uint32_t i) {
  return GuestRef<SoundLink>(g.links + i * uint32_t(sizeof(SoundLink)));
}

// The straight-run pass over one outline; true when a vertex moved.
bool NudgeStraightRuns(uint32_t anchor) {
  const PathPolygon& p = GuestRef<PathPolygon>(anchor);
  const uint32_t n = p.corner_count;
  if (n == 0) return false;
  // A closed outline's first edge comes again at the end, so that its first vertex is examined.
  const uint64_t edges = p.closed != 0 ? uint64_t(n) + 1 : uint64_t(n) - 1;
  bridge::GuestStackFrame frame;
  const uint32_t before = frame.Allocate(sizeof(OutlineEdge));
  const uint32_t current = frame.Allocate(sizeof(OutlineEdge));
  bool moved = false;
  for (uint64_t j = 0; j < edges; ++j) {
    // With four corners a closed outline gives the edges 0-1, 1-2, 2-3, 3-0 and 0-1 again, so the
    // corner a shared with the edge before is 1, 2, 3 and lastly 0. An open one stops after 2-3
    // and its two ends are not examined.
    const uint32_t a = uint32_t(j % n), b = uint32_t((j + 1) % n);
    const PathNode& va = GuestRef<PathNode>(p.first_corner + a * uint32_t(sizeof(PathNode)));
    const PathNode& vb = GuestRef<PathNode>(p.first_corner + b * uint32_t(sizeof(PathNode)));
    // On the first round current is not filled yet, so before means nothing until j is 1; the test
    // on j below keeps it from being used.
    GuestRef<OutlineEdge>(before) = GuestRef<OutlineEdge>(current);
    GuestRef<OutlineEdge>(current) =
        OutlineEdge{g_outline_edge_table.address(), va.x, va.y, vb.x, vb.y, kPathZero, kPathZero, 0, 0, 0};
    if (j != 0 && SoundSegmentsContinue(before, current) != 0) {
      SoundVertexNudge(anchor, a, b);
      moved = true;
    }
  }
  return moved;
}

}  // namespace

// Returns the address of the first element, not of the block. The elements are not initialised, so
// the caller must construct or fill each one.
uint32_t SoundCountedArrayNew(uint32_t n, uint32_t size) {
  // Worked out in 64 bits because the 32-bit product can wrap: 2^28 elements of 16 bytes would
  // come to 0 and get a block of 4 bytes.
  if (uint64_t(n) * size + kCountBytes > UINT32_MAX) return 0;
  const uint32_t block = SoundHeapAlloc(n * size + kCountBytes);
  if (block == 0) return 0;
  GuestRef<be<uint32_t>>(block) = n;
  return block + kCountBytes;
}

uint32_t SoundLinksCheck(uint32_t geometry, uint32_t* good) {
  const PathRegion& g = GuestRef<PathRegion>(geometry);
  uint32_t count = 0;
  // A missing array gives 0 good links, so a link count left without an array fails the check and
  // SoundLinksCompact sets it to 0.
  for (uint32_t i = 0; g.links != 0 && i < g.link_count; ++i) count += LinkQualifies(LinkAt(g, i)) ? 1 : 0;
  if (good != nullptr) *good = count;
  return count == g.link_count ? 1 : 0;
}

// good must be the count from SoundLinksCheck, as it sizes the new array and ends the copy. The
// kept links stay in order. The old array is freed after the new one is filled, so a failed
// allocation leaves the geometry unchanged; with good at 0 nothing is allocated and links becomes
// 0.
uint32_t SoundLinksCompact(uint32_t geometry, uint32_t good) {
  PathRegion& g = GuestRef<PathRegion>(geometry);
  uint32_t links = 0;
  if (good != 0) {
    links = SoundCountedArrayNew(good, sizeof(SoundLink));
    if (links == 0) return 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < g.link_count && k < good; ++i) {
      const SoundLink& l = LinkAt(g, i);
      if (LinkQualifies(l)) GuestRef<SoundLink>(links + k++ * uint32_t(sizeof(SoundLink))) = l;
    }
  }
  if (g.links != 0) SoundHeapFree(g.links - kCountBytes);
  g.links = links;
  g.link_count = good;
  return 1;
}

uint32_t SoundGeometryPrepare(uint32_t geometry) {
  uint32_t good = 0;
  if (SoundLinksCheck(geometry, &good) == 0) {
    const uint32_t before = GuestRef<PathRegion>(geometry).link_count;
    if (SoundLinksCompact(geometry, good) == 0) return Refuse(geometry, "no storage to compact its links");
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound geometry {:08X}: {} links without two distinct nodes dropped", geometry,
                    before - good);
  }
  const SoundWordArray& anchors = GuestRef<PathRegion>(geometry).polygons;
  for (uint32_t i = 0; anchors.data != 0 && i < anchors.count; ++i) {
    const uint32_t anchor = GuestRef<be<uint32_t>>(anchors.data + 4 * i);
    // The box is made before the pass; a moved corner may lie outside it.
    if (anchor != 0 && NudgeStraightRuns(anchor)) SoundAnchorBoundsUpdate(anchor);
  }
  return 1;
}

// Works on storage the caller supplies and returns the same address, or 0 for a 0 block. The
// fields that start at other values are set after the clearing, which would wipe them.
uint32_t SoundGeometryCreate(uint32_t block) {
  if (block == 0) return 0;
  orvix::console::GuestMemset(block, 0, sizeof(PathRegion));
  PathRegion& g = GuestRef<PathRegion>(block);
  g.map.class_table = g_slab_map_table.address();
  g.map.slab_count = -1;
  for (NearestWall* w : {&g.map.nearest.above, &g.map.nearest.right}) *w = {kNearestOpenHigh, kNearestOpenHigh, kNearestOpenHigh};
  for (NearestWall* w : {&g.map.nearest.below, &g.map.nearest.left}) *w = {kNearestOpenLow, kNearestOpenLow, kNearestOpenLow};
  g.valid = 1;
  return block;
}

uint32_t SoundGeometryInit(uint32_t geometry, uint32_t desc, uint32_t list) {
  const SoundGeometryDesc& d = GuestRef<SoundGeometryDesc>(desc);
  if (d.id == kSoundGeometryNoId) return Refuse(geometry, "no id");
  // The geometry is not added to the list here; that is left to the caller, and it must not be
  // listed under this id beforehand or it would be refused as its own duplicate.
  if (Listed(list, d.id) != 0) return Refuse(geometry, "its id is in use");
  if (d.node_count > kSoundGeometryMaxNodes || d.link_count > kSoundGeometryMaxLinks) {
    return Refuse(geometry, "more nodes or links than a geometry takes");
  }
  PathRegion& g = GuestRef<PathRegion>(geometry);
  g.id = uint32_t(d.id);
  // The order is fixed: InitLinks and InitAnchors turn node numbers into addresses from the array
  // that InitNodes stores.
  if (InitNodes(geometry, d) == 0 || InitLinks(geometry, d) == 0 || InitAnchors(geometry, d) == 0) return 0;
  g.valid = 1;
  g.stacked = uint32_t(d.stacked);
  g.floor = float(d.floor);
  g.ceiling = float(d.ceiling);
  if (InitStack(geometry, d, list) == 0) return 0;
  if (SoundPairTableAlloc(geometry + uint32_t(offsetof(PathRegion, pair_table)), g.node_count) == 0) {
    return Refuse(geometry, "no storage for its pair table");
  }
  // Runs before the edges are collected so that they come from the corners' nudged places.
  if (SoundGeometryPrepare(geometry) == 0) return 0;
  return OutlineEdgesCollect(geometry) != 0 ? 1 : Refuse(geometry, "its slab map was not built");
}

}  // namespace tarn::sound
