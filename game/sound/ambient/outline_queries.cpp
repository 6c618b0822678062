/*
 * Tests segments against the outlines of a region, either for a yes or no or for the meeting
 * points. SoundGeometryOutlinesClear asks SoundSegmentCrossesAnchor outline by outline and stops
 * at the first crossing; edges that touch the segment's own ends do not count there.
 * SoundRouteBlocked instead runs SoundAnchorCrossings over the outlines, which makes no such
 * exception and pushes heap nodes into the caller's list. Those nodes then belong to the list and
 * can be freed with SoundWordArrayDeleteAll.
 */
#include "game/sound/ambient/outline_queries.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/apib/path_node_equals.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

uint32_t Corner(const PathPolygon& p, uint32_t i) { return p.first_corner + i * uint32_t(sizeof(PathNode)); }

// The outline's edges in order, the closing one last when it is closed.
template <typename Visit>
bool ForEachEdge(const PathPolygon& p, Visit visit) {
  const uint32_t n = p.corner_count;
  for (uint32_t i = 1; i < n; ++i) {
    if (visit(Corner(p, i - 1), Corner(p, i))) return true;
  }
  // A lone corner has no edge. A closed outline of two corners yields its one side twice, as 0-1
  // and 1-0.
  return n > 1 && p.closed != 0 && visit(Corner(p, n - 1), Corner(p, 0));
}

uint32_t Polygon(const PathRegion& r, uint32_t i) { return GuestRef<be<uint32_t>>(r.polygons.data + 4 * i); }

uint32_t PolygonCount(const PathRegion& r) { return r.polygons.data == 0 ? 0 : uint32_t(r.polygons.count); }

}  // namespace

uint32_t SoundSegmentCrossesAnchor(uint32_t anchor, uint32_t segment) {
  if (SoundAnchorBoxTouchesSegment(anchor, segment) == 0) return 0;
  const PathPolygon& p = GuestRef<PathPolygon>(anchor);
  const PathSegment& s = GuestRef<PathSegment>(segment);
  const uint32_t ends[2] = {s.a, s.b};
  const auto touches = [&](uint32_t node) {
    return PathNodeEquals(node, ends[0]) != 0 || PathNodeEquals(node, ends[1]) != 0;
  };
  const uint32_t n = p.corner_count;
  uint32_t start = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (!touches(Corner(p, i))) {
      start = i;
      break;
    }
  }
  // Either there are no corners or each one coincides with an end, so no edge is left to test.
  // Past this point n is at least 1 and n - 1 cannot wrap.
  if (start == n) return 0;
  // From the first corner that touches neither end, every following edge once.
  bridge::GuestStackFrame frame;
  const uint32_t edge = frame.Allocate(sizeof(PathSegment));
  const uint32_t sides = p.closed != 0 ? n : n - 1;
  uint32_t prev = start;
  for (uint32_t k = 0; k < sides; ++k) {
    const uint32_t cur = prev + 1 == n ? 0 : prev + 1;
    // An open outline ends at its last corner. Nothing is missed before start, as the corners
    // there all touch an end: with start 2 of 5 corners, 2-3 and 3-4 are walked, while 0-1 and 1-2
    // would be skipped anyway.
    if (cur == 0 && p.closed == 0) break;
    if (!touches(Corner(p, prev)) && !touches(Corner(p, cur))) {
      GuestRef<PathSegment>(edge) = PathSegment{Corner(p, prev), Corner(p, cur)};
      if (PathSegmentsIntersect(edge, segment) != 0) return 1;
    }
    prev = cur;
    if (prev == start) break;
  }
  return 0;
}

uint32_t SoundGeometryOutlinesClear(uint32_t region, uint32_t a, uint32_t b) {
  const PathRegion& r = GuestRef<PathRegion>(region);
  bridge::GuestStackFrame frame;
  const uint32_t segment = frame.Allocate(sizeof(PathSegment));
  GuestRef<PathSegment>(segment) = PathSegment{a, b};
  for (uint32_t i = 0; i < PolygonCount(r); ++i) {
    if (SoundSegmentCrossesAnchor(Polygon(r, i), segment) != 0) return 0;
  }
  return 1;
}
TARN_GUEST_FUNCTION(SoundGeometryOutlinesClear);

uint32_t SoundAnchorCrossings(uint32_t anchor, uint32_t segment, uint32_t list) {
  if (SoundAnchorBoxTouchesSegment(anchor, segment) == 0) return 0;
  // One node is kept ready ahead of the walk. A push hands it to the list and a fresh one replaces
  // it, so a node left at the end is a spare and is freed.
  uint32_t point = SoundHeapAlloc(sizeof(PathNode));
  if (point == 0) return 0;
  PathNodeCtor(point);
  uint32_t found = 0;
  bridge::GuestStackFrame frame;
  const uint32_t edge = frame.Allocate(sizeof(PathSegment));
  const uint32_t word = frame.Allocate(4);
  ForEachEdge(GuestRef<PathPolygon>(anchor), [&](uint32_t from, uint32_t to) {
    GuestRef<PathSegment>(edge) = PathSegment{from, to};
    if (PathSegmentIntersectionPoint(edge, segment, point) == 0) return false;
    GuestRef<be<uint32_t>>(word) = point;
    // Success is read from the count: if it has not changed, the list did not take the node, which
    // then still belongs to this routine.
    const uint32_t before = GuestRef<SoundWordArray>(list).count;
    SoundWordArrayPush(list, word);
    if (GuestRef<SoundWordArray>(list).count == before) return true;  // not kept: point is freed below
    found = 1;
    point = SoundHeapAlloc(sizeof(PathNode));
    if (point == 0) {
      ORVIX_LOG_WARN(orvix::log::core(), "sound outline {:08X}: no node for the next crossing", anchor);
      return true;
    }
    PathNodeCtor(point);
    return false;
  });
  if (point != 0) {
    GuestRef<PathNode>(point).class_table = g_path_node_table.address();
    SoundHeapFree(point);
  }
  return found;
}

// Adds to whatever the list already holds and gives no verdict of its own; the caller has to look
// at the list.
void SoundRouteBlocked(uint32_t region, uint32_t a, uint32_t b, uint32_t list) {
  const PathRegion& r = GuestRef<PathRegion>(region);
  bridge::GuestStackFrame frame;
  const uint32_t segment = frame.Allocate(sizeof(PathSegment));
  GuestRef<PathSegment>(segment) = PathSegment{a, b};
  for (uint32_t i = 0; i < PolygonCount(r); ++i) SoundAnchorCrossings(Polygon(r, i), segment, list);
}

uint32_t SoundSegmentsMeetAt(uint32_t v, uint32_t a, uint32_t b, uint32_t c) {
  bridge::GuestStackFrame frame;
  const uint32_t first = frame.Allocate(sizeof(PathSegment));
  const uint32_t second = frame.Allocate(sizeof(PathSegment));
  const uint32_t meeting = frame.Allocate(sizeof(PathNode));
  GuestRef<PathSegment>(first) = PathSegment{a, c};
  GuestRef<PathSegment>(second) = PathSegment{b, v};
  PathNodeCtor(meeting);
  // The comparison at the end relies on the point this call leaves behind when it answers 0.
  if (PathSegmentIntersectionPoint(first, second, meeting) != 0) return 1;
  // Coincidence by position and owner tag; the scratch point has none.
  GuestRef<PathNode>(meeting).owner = 0;
  return PathNodeEquals(meeting, v);
}

uint32_t SoundGeometryLineClear(uint32_t region, uint32_t a, uint32_t b) { return LineQueryIsClear(region, a, b); }
TARN_GUEST_FUNCTION(SoundGeometryLineClear);

// The nodes must be separate engine heap blocks, each listed once, since every non-zero entry is
// freed.
void SoundWordArrayDeleteAll(uint32_t array) {
  SoundWordArray& w = GuestRef<SoundWordArray>(array);
  if (w.data != 0) {
    for (uint32_t i = 0; i < w.count; ++i) {
      const uint32_t node = GuestRef<be<uint32_t>>(w.data + 4 * i);
      if (node == 0) continue;
      // Slot 0 of a node's table is assignment, not deletion, so a node is taken down directly
      // here and not through PathCallDelete.
      GuestRef<PathNode>(node).class_table = g_path_node_table.address();
      SoundHeapFree(node);
    }
  }
  w.count = 0;
}

}  // namespace tarn::sound
