/*
 * Turns the sides of a region's polygons into line records sorted by left end and gives them to
 * the slab map build. OutlineEdgesCollect pushes side after side into a scratch set, takes the
 * sorted array out of it and leaves that array with the region. Edge arrays keep their length in
 * the word before the first edge, and allocation, release and deletion agree on that word. Release
 * also goes through the first edge's class table, so the tables must be filled before a non-empty
 * array is given back.
 */
#include "game/sound/ambient/outline_edge_set.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kCountBytes = 4;
constexpr uint32_t kEdgeBytes = sizeof(OutlineEdge);
// The edge fields after the class table, which pushes and sorting copy.
constexpr uint32_t kEdgeBody = kEdgeBytes - 4;
// Arrays past this many edges are refused: their size would not fit 32 bits.
constexpr uint32_t kEdgeArrayMax = (UINT32_MAX - kCountBytes) / kEdgeBytes;

uint32_t EdgeAt(uint32_t array, uint32_t i) { return array + i * kEdgeBytes; }

void EdgeInit(uint32_t edge) {
  GuestRef<OutlineEdge>(edge) = OutlineEdge{g_outline_edge_table.address(),
                                            kPathZero, kPathZero, kPathZero, kPathZero, kPathZero, kPathZero, 0, 0, 0};
}

// The target keeps its own class table, so it must already be an initialised edge; 36 of the 40
// bytes are copied.
void CopyBody(uint32_t to, uint32_t from) { SoundMemCopy(to + 4, from + 4, kEdgeBody); }

// Clearing the word keeps a later sort or the destructor from releasing the same array twice.
void ReleaseAndClear(be<uint32_t>& word) {
  if (word != 0) OutlineEdgeArrayRelease(word);
  word = 0;
}

}  // namespace

uint32_t OutlineEdgeArrayNew(uint32_t n) {
  if (n > kEdgeArrayMax) {
    ORVIX_LOG_ERROR(orvix::log::core(), "outline edges: an array of {} edges is too large", n);
    return 0;
  }
  // Three edges take 3 * 40 + 4 = 124 bytes and start at block + 4. An empty array is the count
  // word alone, and the stored count later tells the release which heap to use.
  const uint32_t block = n == 0 ? orvix::console::GuestOperatorNew(kCountBytes) : SoundHeapAlloc(n * kEdgeBytes + kCountBytes);
  if (block == 0) return 0;
  GuestRef<be<uint32_t>>(block) = n;
  const uint32_t array = block + kCountBytes;
  for (uint32_t i = 0; i < n; ++i) EdgeInit(EdgeAt(array, i));
  return array;
}

// The word in front is read unchecked, so callers test for 0 first. An empty array has no edge to
// dispatch through, hence the separate path.
void OutlineEdgeArrayRelease(uint32_t array) {
  if (GuestRef<be<uint32_t>>(array - kCountBytes) == 0) {
    orvix::console::GuestOperatorDelete(array - kCountBytes);
    return;
  }
  PathCallDelete(array, kPathArrayFlag | kPathFreeFlag);
}

uint32_t OutlineEdgeDelete(uint32_t edge, uint32_t flags) {
  if (flags & kPathArrayFlag) {
    const uint32_t block = edge - kCountBytes;
    for (uint32_t i = GuestRef<be<uint32_t>>(block); i-- > 0;) {
      GuestRef<OutlineEdge>(EdgeAt(edge, i)).class_table = g_outline_edge_table.address();
    }
    if (flags & kPathFreeFlag) SoundHeapFree(block);
    return block;
  }
  GuestRef<OutlineEdge>(edge).class_table = g_outline_edge_table.address();
  if (flags & kPathFreeFlag) SoundHeapFree(edge);
  return edge;
}

void OutlineEdgeSetCtor(uint32_t set) {
  GuestRef<OutlineEdgeSet>(set) = OutlineEdgeSet{g_outline_edge_set_table.address(), 0, 0, 0, 0, 0};
}

void OutlineEdgeSetDtor(uint32_t set) {
  OutlineEdgeSet& s = GuestRef<OutlineEdgeSet>(set);
  s.class_table = g_outline_edge_set_table.address();
  if (s.edges != 0) OutlineEdgeArrayRelease(s.edges);
  if (s.sorted != 0) OutlineEdgeArrayRelease(s.sorted);
}

uint32_t OutlineEdgeSetDelete(uint32_t set, uint32_t flags) {
  OutlineEdgeSetDtor(set);
  if (flags & kPathFreeFlag) SoundHeapFree(set);
  return set;
}

void OutlineEdgeSetPush(uint32_t set, uint32_t edge) {
  OutlineEdgeSet& s = GuestRef<OutlineEdgeSet>(set);
  const uint32_t count = s.count;
  // With ten slots per step the first push allocates 10 and the eleventh moves the set to 20.
  if (count >= s.capacity) {
    // The capacity is raised only once the larger array exists.
    const uint32_t capacity = s.capacity > kEdgeArrayMax - kOutlineEdgeGrowth ? 0 : s.capacity + kOutlineEdgeGrowth;
    const uint32_t grown = capacity == 0 ? 0 : OutlineEdgeArrayNew(capacity);
    if (grown == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "outline edges: no array for {} edges; the edge is dropped", count + 1);
      return;
    }
    if (s.edges != 0) {
      SoundMemCopy(grown, s.edges, count * kEdgeBytes);
      OutlineEdgeArrayRelease(s.edges);
    }
    s.edges = grown;
    s.capacity = capacity;
  }
  CopyBody(EdgeAt(s.edges, count), edge);
  s.count = count + 1;
}

// A selection sort: each pass scans the whole set, so the work grows with the square of n. The
// previous sorted array goes first, which invalidates an address taken earlier without detach.
uint32_t OutlineEdgeSetSort(uint32_t set) {
  OutlineEdgeSet& s = GuestRef<OutlineEdgeSet>(set);
  ReleaseAndClear(s.sorted);
  // A set that handed its arrays over keeps its count but has no edges left to sort.
  const uint32_t n = s.edges == 0 ? 0 : uint32_t(s.count);
  s.sorted_count = n;
  if (n == 0) return 1;
  const uint32_t sorted = OutlineEdgeArrayNew(n);
  const uint32_t taken = n > UINT32_MAX / 4 ? 0 : orvix::console::GuestOperatorNew(n * 4);
  if (sorted == 0 || taken == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "outline edges: no room to sort {} edges", n);
    if (sorted != 0) OutlineEdgeArrayRelease(sorted);
    if (taken != 0) orvix::console::GuestOperatorDelete(taken);
    s.sorted_count = 0;
    return 0;
  }
  s.sorted = sorted;
  orvix::console::GuestMemset(taken, 0, n * 4);
  const uint32_t edges = s.edges;
  for (uint32_t i = 0; i < n; ++i) {
    OutlineEdge& e = GuestRef<OutlineEdge>(EdgeAt(edges, i));
    // An edge from (5, 1) to (2, 3) with corners 0 and 1 becomes (2, 3) to (5, 1) with corners 1
    // and 0. The collected edge itself is changed; a vertical one stays as it was.
    if (e.x1 > e.x2) {
      const OutlineEdge was = e;
      e.x1 = was.x2;
      e.y1 = was.y2;
      e.x2 = was.x1;
      e.y2 = was.y1;
      e.first_end = was.second_end;
      e.second_end = was.first_end;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t best = n;
    float min_x = 0, min_y = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (GuestRef<be<uint32_t>>(taken + 4 * k) != 0) continue;
      const OutlineEdge& e = GuestRef<OutlineEdge>(EdgeAt(edges, k));
      const float x = e.x1, y = e.y1;
      // While best is n nothing is chosen yet, so the first untaken edge is accepted and best ends
      // below n. Strict comparisons leave ties with the earlier edge. Left ends (2, 5), (1, 4),
      // (2, 3) come out in the order 1, 2, 0.
      if (best == n || x < min_x || (x == min_x && y < min_y)) {
        best = k;
        min_x = x;
        min_y = y;
      }
    }
    GuestRef<be<uint32_t>>(taken + 4 * best) = 1;
    const uint32_t out = EdgeAt(sorted, i);
    CopyBody(out, EdgeAt(edges, best));
    OutlineEdge& o = GuestRef<OutlineEdge>(out);
    const float x1 = o.x1, y1 = o.y1;
    const float slope = (o.y2 - y1) / (o.x2 - x1);
    o.slope = slope;
    // This is y1 - slope * x1 with a single rounding: (2, 3) to (6, 5) has slope 0.5 and intercept
    // 2.
    o.intercept = -std::fma(slope, x1, -y1);
  }
  orvix::console::GuestOperatorDelete(taken);
  return 1;
}

uint32_t OutlineEdgeSetTakeSorted(uint32_t set, uint32_t count_out, uint32_t detach) {
  be<uint32_t>& out = GuestRef<be<uint32_t>>(count_out);
  if (OutlineEdgeSetSort(set) == 0) {
    out = 0;
    return 0;
  }
  OutlineEdgeSet& s = GuestRef<OutlineEdgeSet>(set);
  out = s.sorted_count;
  const uint32_t sorted = s.sorted;
  // Without detach the set still owns the array, which lasts until the next sort or the
  // destructor.
  if (detach != 0) {
    ReleaseAndClear(s.edges);
    s.capacity = 0;
    s.sorted_count = 0;
    s.sorted = 0;
  }
  return sorted;
}

uint32_t OutlineEdgesCollect(uint32_t region) {
  PathRegion& r = GuestRef<PathRegion>(region);
  const uint32_t polygons = r.polygons.data;
  const uint32_t polygon_count = r.polygons.count;
  if (polygon_count == 0 || polygons == 0) return 1;
  bridge::GuestStackFrame frame;
  const uint32_t set = frame.Allocate(sizeof(OutlineEdgeSet));
  const uint32_t edge = frame.Allocate(sizeof(OutlineEdge));
  OutlineEdgeSetCtor(set);
  for (uint32_t i = 0; i < polygon_count; ++i) {
    const uint32_t polygon = GuestRef<be<uint32_t>>(polygons + 4 * i);
    const PathPolygon& p = GuestRef<PathPolygon>(polygon);
    const uint32_t n = p.corner_count;
    const uint32_t first = p.first_corner;
    // Testing n == 0 first keeps n - 1 from wrapping; the quotient keeps the last corner's address
    // within 32 bits.
    if (n == 0 || n - 1 > (UINT32_MAX - first) / sizeof(PathNode)) {
      if (n != 0) ORVIX_LOG_ERROR(orvix::log::core(), "path polygon {:08X}: {} corners run past memory", polygon, n);
      continue;
    }
    // Four corners give the sides 0-1, 1-2, 2-3 and, when closed, 3-0.
    const uint32_t sides = p.closed != 0 ? n : n - 1;
    for (uint32_t j = 0; j < sides; ++j) {
      const uint32_t k = (j + 1) % n;
      const PathNode& a = GuestRef<PathNode>(first + j * uint32_t(sizeof(PathNode)));
      const PathNode& b = GuestRef<PathNode>(first + k * uint32_t(sizeof(PathNode)));
      GuestRef<OutlineEdge>(edge) =
          OutlineEdge{g_outline_edge_table.address(), a.x, a.y, b.x, b.y, kPathZero, kPathZero, polygon, j, k};
      OutlineEdgeSetPush(set, edge);
    }
  }
  const uint32_t count_out = region + uint32_t(offsetof(PathRegion, sorted_edge_count));
  const uint32_t sorted = OutlineEdgeSetTakeSorted(set, count_out, 1);
  r.sorted_edges = sorted;
  const uint32_t result = SlabMapBuild(region, sorted, r.sorted_edge_count);
  // After a successful take both array words are 0 and nothing is freed; after a failed sort the
  // collected edges still belong to the set and are released here.
  OutlineEdgeSetDtor(set);
  return result;
}

}  // namespace tarn::sound
