/*
 * Locates points among the map's vertical lines, casts horizontal rays from the located point, and
 * decides whether a segment is blocked by walls. A segment query goes through SegmentTest, which
 * orders the ends and settles misses and vertical segments, then brackets both ends between lines,
 * and Sweep tests the slabs in between. Sweep leaves the query's y at each visited line in that
 * line's scratch field, where the blocking tests read it, so two sweeps over one map must not
 * overlap. The rays depend on the bracket that SlabMapLocatePoint stores.
 */
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

const SlabMap& Map(uint32_t map) { return GuestRef<SlabMap>(map); }
const SlabLine& LineOf(const SlabMap& m, int32_t i) {
  return GuestRef<SlabLine>(m.lines + uint32_t(i) * uint32_t(sizeof(SlabLine)));
}
float LineX(const SlabMap& m, int32_t i) { return LineOf(m, i).x; }
const SlabEntry& EntryOf(const SlabLine& l, uint32_t k) {
  return GuestRef<SlabEntry>(l.entries + k * uint32_t(sizeof(SlabEntry)));
}
const SlabVertical& VerticalOf(const SlabLine& l, uint32_t k) {
  return GuestRef<SlabVertical>(l.verticals + k * uint32_t(sizeof(SlabVertical)));
}
const OutlineEdge& EdgeOf(const SlabMap& m, uint32_t index) {
  return GuestRef<OutlineEdge>(m.edges + index * uint32_t(sizeof(OutlineEdge)));
}

// A map with lines to query; an unbuilt or reset map has none.
bool HasLines(const SlabMap& m) { return m.lines != 0 && m.line_count != 0 && m.slab_count >= 0; }
int32_t Last(const SlabMap& m) { return m.slab_count; }

// The first line from j on that is not below v, or the last line.
int32_t ScanFrom(const SlabMap& m, int32_t j, float v) {
  if (LineX(m, j) < v) {
    while (j < Last(m)) {
      ++j;
      if (!(v > LineX(m, j))) break;
    }
  }
  return j;
}

// Strict on both sides, so a ray through a wall's end does not count and a level wall never
// qualifies.
bool Between(float y, float a, float b) { return (a < y && y < b) || (b < y && y < a); }

bool SameEnd(float ax, float ay, float bx, float by) { return ax == bx && ay == by; }

// Compares coordinates exactly, so two edges share an end only when both hold the same float
// values there.
bool SharesEnd(const OutlineEdge& e, const OutlineEdge& q) {
  return SameEnd(e.x1, e.y1, q.x1, q.y1) || SameEnd(e.x1, e.y1, q.x2, q.y2) || SameEnd(e.x2, e.y2, q.x1, q.y1) ||
         SameEnd(e.x2, e.y2, q.x2, q.y2);
}

// The entry points below take guest addresses; the segment query's steps call these forms over the
// records it already holds, so that no step translates the map and the query again.
void Bracket(const SlabMap& m, const OutlineEdge& key, int32_t& lower, int32_t& upper) {
  if (!HasLines(m)) {
    lower = upper = -1;
    return;
  }
  const float v = key.x1;
  int32_t j = 0;
  while (j < Last(m) && v > LineX(m, j)) ++j;
  upper = j;
  // With lines at x 0, 10 and 20, an x of 15 gives lower 1 and upper 2, and 10 gives 1 and 1.
  // Outside the lines, -5 gives 0 and 0, and 25 gives 1 and 2, the last slab.
  lower = LineX(m, j) != v && j != 0 ? j - 1 : j;
}

// Brackets the key's second end, x2, and hands back upper before lower, the reverse of Bracket.
// The scan only moves right from start, so start must not lie beyond the line wanted.
void BracketFrom(const SlabMap& m, const OutlineEdge& key, int32_t start, int32_t& upper, int32_t& lower) {
  if (!HasLines(m)) {
    upper = lower = -1;
    return;
  }
  const float v = key.x2;
  const int32_t j = ScanFrom(m, start < 0 ? 0 : (start > Last(m) ? Last(m) : start), v);
  upper = j;
  // Outside the lines this differs from Bracket: with lines at 0, 10 and 20 and start 0, an x of
  // 25 gives 2 and 2, and -5 gives upper 0 and lower -1.
  lower = LineX(m, j) > v ? j - 1 : j;
}

}  // namespace

void SlabMapBracket(uint32_t map, uint32_t key, int32_t& lower, int32_t& upper) {
  Bracket(Map(map), GuestRef<OutlineEdge>(key), lower, upper);
}

void SlabMapBracketFrom(uint32_t map, uint32_t key, int32_t start, int32_t& upper, int32_t& lower) {
  BracketFrom(Map(map), GuestRef<OutlineEdge>(key), start, upper, lower);
}

namespace {

bool FindLine(const SlabMap& m, const OutlineEdge& q, int32_t& index) {
  int32_t lower = 0, upper = 0;
  Bracket(m, q, lower, upper);
  index = lower;
  // Equal brackets mean that x is on a line or left of the first one. A map without lines gives -1
  // twice, which is equal too, so SegmentTest settles that case before a query gets here.
  return lower == upper;
}

}  // namespace

uint32_t SlabMapFindLine(uint32_t map, uint32_t query, int32_t& index) {
  return FindLine(Map(map), GuestRef<OutlineEdge>(query), index) ? 1 : 0;
}

void SlabMapLocatePoint(uint32_t map) {
  SlabMap& m = GuestRef<SlabMap>(map);
  bridge::GuestStackFrame frame;
  const uint32_t point = frame.Allocate(sizeof(OutlineEdge));
  const float x = m.point_x, y = m.point_y;
  // The point becomes an edge of zero length because one bracket call reads x1 and the other x2.
  GuestRef<OutlineEdge>(point) = OutlineEdge{0, x, y, x, y, kPathZero, kPathZero, 0, 0, 0};
  int32_t lower = 0, upper = 0;
  SlabMapBracket(map, point, lower, upper);
  m.point_lower = lower;
  m.point_upper = upper;
  // The start is passed by value, so lower can serve as both the start and an output. The two
  // stored brackets differ only for a point outside the lines.
  SlabMapBracketFrom(map, point, lower, upper, lower);
  m.second_upper = upper;
  m.second_lower = lower;
}

namespace {

// The first edge of the line that the horizontal ray from (x, y) meets on the side that qualifies.
template <typename Side>
int32_t RayOnLine(const SlabMap& m, const SlabLine& l, float x, float y, Side side) {
  for (uint32_t k = 0; k < l.vertical_count; ++k) {
    const SlabVertical& v = VerticalOf(l, k);
    if (v.ymin < y && y < v.ymax) return int32_t(uint32_t(v.edge_index));
  }
  for (uint32_t k = 0; k < l.entry_count; ++k) {
    const SlabEntry& en = EntryOf(l, k);
    const OutlineEdge& e = EdgeOf(m, en.edge_index);
    if (!Between(y, e.y1, e.y2)) continue;
    const float slope = e.slope;
    // d is the wall's y at x minus the point's y, and the wall meets the ray at x - d / slope. The
    // sign of -(slope * d) therefore tells the side without a division. For slope 2, intercept 0
    // and point (1, 4), d is -2 and the result 4, so the wall is to the right, at x 2.
    const float d = std::fma(slope, x, -(y - float(e.intercept)));
    if (side(-(slope * d))) return int32_t(uint32_t(en.edge_index));
  }
  return -1;
}

}  // namespace

int32_t SlabMapRayLeft(uint32_t map) {
  const SlabMap& m = Map(map);
  if (!HasLines(m)) return -1;
  int32_t i = m.point_lower;
  if (i != 0 && i == m.point_upper) --i;
  if (i > Last(m)) i = Last(m);
  for (; i >= 0; --i) {
    const int32_t hit = RayOnLine(m, LineOf(m, i), m.point_x, m.point_y, [](float s) { return s < kPathZero; });
    if (hit != -1) return hit;
  }
  return -1;
}

int32_t SlabMapRayRight(uint32_t map) {
  const SlabMap& m = Map(map);
  if (!HasLines(m)) return -1;
  for (int32_t i = m.point_lower < 0 ? 0 : m.point_lower + 1; i <= Last(m); ++i) {
    const int32_t hit = RayOnLine(m, LineOf(m, i), m.point_x, m.point_y, [](float s) { return s > kPathZero; });
    if (hit != -1) return hit;
  }
  return -1;
}

uint32_t SlabMapEdgeSharesEndpoint(uint32_t map, uint32_t index, uint32_t query) {
  return SharesEnd(EdgeOf(Map(map), index), GuestRef<OutlineEdge>(query)) ? 1 : 0;
}

namespace {

uint32_t LineHitsSegment(const SlabMap& m, int32_t line, const OutlineEdge& q) {
  const SlabLine& l = LineOf(m, line);
  const float y1 = q.y1, y2 = q.y2;
  for (uint32_t k = 0; k < l.vertical_count; ++k) {
    const SlabVertical& v = VerticalOf(l, k);
    // Mere contact at a tip is no overlap, and a vertical wall joined to the segment at an end
    // does not block it. The test needs y1 <= y2, which SegmentTest arranges.
    if (v.ymin < y2 && v.ymax > y1 && !SharesEnd(EdgeOf(m, v.edge_index), q)) return 1;
  }
  for (uint32_t k = 0; k < l.entry_count; ++k) {
    const SlabEntry& e = EntryOf(l, k);
    const float y = e.y;
    // A wall passing through the line blocks even at the segment's tips, while one that starts or
    // ends there must lie strictly inside. For y from 2 to 6, a crossing entry at 6 is a hit and a
    // start entry at 6 is not.
    if (e.kind == kSlabEntryCross ? (y1 <= y && y <= y2) : (y1 < y && y < y2)) return 1;
  }
  return 0;
}

uint32_t SlabCrossing(const SlabMap& m, int32_t line, const OutlineEdge& q) {
  const SlabLine& l = LineOf(m, line);
  const float x = q.x1, y1 = q.y1, y2 = q.y2;
  for (uint32_t k = 0; k < l.entry_count; ++k) {
    const SlabEntry& en = EntryOf(l, k);
    // A wall that ends on the left line does not reach into the slab.
    if (en.kind == kSlabEntryEnd) continue;
    const OutlineEdge& e = EdgeOf(m, en.edge_index);
    const float y = std::fma(float(e.slope), x, float(e.intercept));
    if (y1 <= y && y <= y2) return 1;
  }
  return 0;
}

uint32_t SegmentHitsSlab(const SlabMap& m, const OutlineEdge& q) {
  int32_t i = 0;
  if (FindLine(m, q, i)) return LineHitsSegment(m, i, q);
  return SlabCrossing(m, i, q);
}

}  // namespace

uint32_t SlabLineHitsSegment(uint32_t map, int32_t line, uint32_t query) {
  return LineHitsSegment(Map(map), line, GuestRef<OutlineEdge>(query));
}

uint32_t SlabMapSlabCrossing(uint32_t map, int32_t line, uint32_t query) {
  return SlabCrossing(Map(map), line, GuestRef<OutlineEdge>(query));
}

uint32_t SlabMapSegmentHitsSlab(uint32_t map, uint32_t query) {
  return SegmentHitsSlab(Map(map), GuestRef<OutlineEdge>(query));
}

namespace {

// Answers 1 when answer is final and 0 when the caller still has to sweep. The query record itself
// is reordered to run left to right, or upward when vertical, and the caller sees that change.
uint32_t SegmentTest(const SlabMap& m, OutlineEdge& q, uint32_t& answer) {
  if (q.x2 < q.x1 || (q.x1 == q.x2 && q.y2 < q.y1)) {
    const OutlineEdge was = q;
    q.x1 = was.x2;
    q.y1 = was.y2;
    q.x2 = was.x1;
    q.y2 = was.y1;
    // The corner numbers move with their coordinates. Slope and intercept stay, since the line is
    // the same in either direction.
    q.first_end = was.second_end;
    q.second_end = was.first_end;
  }
  if (!HasLines(m) || q.x1 > LineX(m, Last(m)) || q.x2 < LineX(m, 0)) {
    answer = 0;
    return 1;
  }
  if (q.x1 == q.x2) {
    answer = SegmentHitsSlab(m, q);
    return 1;
  }
  return 0;
}

SlabLine& MutableLine(const SlabMap& m, int32_t i) {
  return GuestRef<SlabLine>(m.lines + uint32_t(i) * uint32_t(sizeof(SlabLine)));
}
// The query's line at x, and a wall's, each one fused multiply-add.
float LineAt(const OutlineEdge& e, float x) { return std::fma(float(e.slope), x, float(e.intercept)); }
// Stores the query's line at the line's x into its scratch y.
const SlabLine& Prime(const SlabMap& m, int32_t i, const OutlineEdge& q) {
  SlabLine& l = MutableLine(m, i);
  l.y = LineAt(q, l.x);
  return l;
}
bool ShareNoEnd(const SlabMap& m, uint32_t index, const OutlineEdge& q) { return !SharesEnd(EdgeOf(m, index), q); }

uint32_t BoundaryBlocked(const SlabMap& m, int32_t line, const OutlineEdge& q) {
  const SlabLine& b = LineOf(m, line);
  const float y = b.y;
  for (uint32_t k = 0; k < b.vertical_count; ++k) {
    const SlabVertical& v = VerticalOf(b, k);
    if (v.ymin <= y && y <= v.ymax && ShareNoEnd(m, v.edge_index, q)) return 1;
  }
  return 0;
}

uint32_t FullSlabBlocked(const SlabMap& m, int32_t left, int32_t right, const OutlineEdge& q) {
  // Only the right line is tested here; the left one was covered by the preceding step of the
  // sweep.
  if (BoundaryBlocked(m, right, q) != 0) return 1;
  const SlabLine& l = LineOf(m, left);
  const SlabLine& r = LineOf(m, right);
  for (uint32_t k = 0; k < l.entry_count; ++k) {
    const SlabEntry& e = EntryOf(l, k);
    // A wall without a matching entry on the right line cannot be compared at both sides, so it is
    // skipped.
    if (e.kind == kSlabEntryEnd || e.next_line_index >= r.entry_count) continue;
    const float d_left = float(e.y) - float(l.y);
    const float d_right = float(EntryOf(r, e.next_line_index).y) - float(r.y);
    // Opposite signs, or a zero, mean the two lines meet within the slab. A wall at 4 and 8
    // against a query at 6 and 7 gives -2 and 1, a product of -2, and so a hit.
    if (d_left * d_right <= kPathZero && ShareNoEnd(m, e.edge_index, q)) return 1;
  }
  return 0;
}

uint32_t PartialSlabBlocked(const SlabMap& m, int32_t left, int32_t right, const OutlineEdge& q) {
  const SlabLine& l = LineOf(m, left);
  const SlabLine& r = LineOf(m, right);
  // The reference line is the one the segment reaches; the walls tested are those in the slab.
  const bool first_inside = float(r.x) <= float(q.x2);
  const SlabLine& ref = first_inside ? r : l;
  const SlabLine& other = first_inside ? l : r;
  // Walls that start on the right line, or end on the left one, lie outside this slab.
  const uint32_t skipped = first_inside ? kSlabEntryStart : kSlabEntryEnd;
  const float px = first_inside ? float(q.x1) : float(q.x2);
  const float py = LineAt(q, px);
  // False when the segment starts in the slab and does not reach the right line; its near end then
  // replaces the reference line in the last test.
  const bool entering = first_inside || float(q.x1) < float(l.x);
  const float qx = q.x1;
  const float qy = LineAt(q, qx);
  for (uint32_t k = 0; k < ref.entry_count; ++k) {
    const SlabEntry& e = EntryOf(ref, k);
    if (e.kind == skipped) continue;
    const OutlineEdge& w = EdgeOf(m, e.edge_index);
    const float d_ref = float(e.y) - float(ref.y);
    const float d_other = LineAt(w, other.x) - float(other.y);
    // The full lines must cross within the slab before the segment's own part is looked at.
    // Written as a negation, it also skips a NaN product.
    if (!(d_ref * d_other <= kPathZero)) continue;
    const float d_p = LineAt(w, px) - py;
    const float d_m = entering ? d_ref : LineAt(w, qx) - qy;
    // The crossing must also lie on the segment's part of the slab. With lines at 0 and 10 and a
    // wall from (0, 0) to (10, 10), a query at height 7 from x 5 to 12 gives 3 and -2 and is
    // blocked; from x 8 it gives 3 and 1 and is not.
    if (d_m * d_p <= kPathZero && ShareNoEnd(m, e.edge_index, q)) return 1;
  }
  return 0;
}

uint32_t Sweep(const SlabMap& m, const OutlineEdge& q, int32_t lo1, int32_t hi2, uint32_t hi1_word, int32_t lo2) {
  const int32_t hi1 = int32_t(hi1_word);
  // Brackets handed in through the map's table are checked against its lines.
  const auto valid = [&](int32_t i) { return i >= 0 && i <= Last(m); };
  if (!HasLines(m) || !valid(lo1) || !valid(hi1) || !valid(hi2) || !valid(lo2)) return 0;
  // At least one slab is crossed in full. With lines at 0, 10, 20 and 30, a segment from x 5 to 25
  // has brackets 0, 1 and 2, 3, so slab 1 to 2 is full and the slabs on either side are partial.
  if (hi1 < lo2) {
    Prime(m, hi1, q);
    if (BoundaryBlocked(m, hi1, q) != 0) return 1;
    for (int32_t k = hi1 + 1; k <= lo2; ++k) {
      Prime(m, k, q);
      if (FullSlabBlocked(m, k - 1, k, q) != 0) return 1;
    }
    if (lo2 < hi2) {
      Prime(m, hi2, q);
      if (PartialSlabBlocked(m, lo2, hi2, q) != 0) return 1;
    }
    if (lo1 < hi1) {
      // Line hi1 still holds the query's y from the start of this branch, so only lo1 needs it.
      Prime(m, lo1, q);
      if (PartialSlabBlocked(m, lo1, hi1, q) != 0) return 1;
    }
    return 0;
  }
  const SlabLine& first = Prime(m, lo1, q);
  if (!(float(q.x1) > float(first.x)) && BoundaryBlocked(m, lo1, q) != 0) return 1;
  for (int32_t k = lo1 + 1; k <= hi2; ++k) {
    const SlabLine& b = Prime(m, k, q);
    // A line's vertical walls count only if the segment reaches that line. From x 5 to 15 with
    // lines at 0, 10 and 20, the line at 10 is tested and the one at 20 is not.
    if (float(q.x2) >= float(b.x) && BoundaryBlocked(m, k, q) != 0) return 1;
    if (PartialSlabBlocked(m, k - 1, k, q) != 0) return 1;
  }
  return 0;
}

}  // namespace

uint32_t SlabMapSegmentTest(uint32_t map, uint32_t query, uint32_t& answer) {
  return SegmentTest(Map(map), GuestRef<OutlineEdge>(query), answer);
}

uint32_t WallMapBoundaryBlocked(uint32_t map, int32_t line, uint32_t query) {
  return BoundaryBlocked(Map(map), line, GuestRef<OutlineEdge>(query));
}

uint32_t WallMapFullSlabBlocked(uint32_t map, int32_t left, int32_t right, uint32_t query) {
  return FullSlabBlocked(Map(map), left, right, GuestRef<OutlineEdge>(query));
}

uint32_t WallMapPartialSlabBlocked(uint32_t map, int32_t left, int32_t right, uint32_t query) {
  return PartialSlabBlocked(Map(map), left, right, GuestRef<OutlineEdge>(query));
}

uint32_t SlabMapSegmentSweep(uint32_t map, uint32_t query, int32_t lo1, int32_t hi2, uint32_t hi1_word, int32_t lo2) {
  return Sweep(Map(map), GuestRef<OutlineEdge>(query), lo1, hi2, hi1_word, lo2);
}

uint32_t SlabMapSegmentQuery(uint32_t map, uint32_t query, int32_t start, uint32_t w) {
  const SlabMap& m = Map(map);
  OutlineEdge& q = GuestRef<OutlineEdge>(query);
  uint32_t answer = 0;
  if (SegmentTest(m, q, answer) != 0) return answer;
  int32_t upper = 0, lower = 0;
  BracketFrom(m, q, start, upper, lower);
  return Sweep(m, q, start, upper, w, lower);
}

uint32_t SlabMapSegmentBlocked(uint32_t map, uint32_t query) {
  return SlabMapSegmentBlocked(map, GuestRef<OutlineEdge>(query));
}

uint32_t SlabMapSegmentBlocked(uint32_t map, OutlineEdge& q) {
  const SlabMap& m = Map(map);
  uint32_t answer = 0;
  if (SegmentTest(m, q, answer) != 0) return answer;
  int32_t lower = 0, upper = 0;
  Bracket(m, q, lower, upper);
  int32_t upper2 = 0, lower2 = 0;
  // The second end is never left of the first, so its scan can begin at the first end's lower
  // line.
  BracketFrom(m, q, lower, upper2, lower2);
  return Sweep(m, q, lower, upper2, uint32_t(upper), lower2);
}

}  // namespace tarn::sound
