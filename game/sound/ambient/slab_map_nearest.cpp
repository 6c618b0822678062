/*
 * Finds the walls nearest the map's current point above, below, left and right, and records each
 * one's position and how far its outline closes off that direction. SlabMapUpdateNearestWalls
 * resets the four results to open, then runs the searches that apply at the point's x. A search
 * picks one wall, by scanning the point's lower line or casting a ray, and follows the owning
 * polygon's corners both ways from it to widen the extents. The searches read the point and its
 * bracket from the map, so SlabMapLocatePoint has to run after the point moves.
 */
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SlabMap& Map(uint32_t map) { return GuestRef<SlabMap>(map); }
const SlabLine& LineOf(const SlabMap& m, int32_t i) {
  return GuestRef<SlabLine>(m.lines + uint32_t(i) * uint32_t(sizeof(SlabLine)));
}
const OutlineEdge& EdgeOf(const SlabMap& m, uint32_t index) {
  return GuestRef<OutlineEdge>(m.edges + index * uint32_t(sizeof(OutlineEdge)));
}
// Lines are numbered 0 to slab_count inclusive, so slab_count doubles as the index of the last
// line and may be 0.
bool HasLines(const SlabMap& m) { return m.lines != 0 && m.line_count != 0 && m.slab_count >= 0; }

void Reset(NearestWall& w, float value) { w = NearestWall{value, value, value}; }

// Walks the wall's outline from corner `from` by `step` corners at a time, within the run and at
// most once over it, while visit answers true.
template <typename Visit>
void WalkOutline(const OutlineEdge& wall, uint32_t from, int32_t step, Visit visit) {
  const uint32_t polygon = wall.owner;
  if (polygon == 0 || step == 0) return;
  const PathPolygon& p = GuestRef<PathPolygon>(polygon);
  const int64_t n = p.corner_count;
  // The index is signed and 64-bit so that stepping below corner 0 ends the loop instead of
  // wrapping to a huge index.
  int64_t j = from;
  for (int64_t steps = 0; j >= 0 && j < n && steps < n; j += step, ++steps) {
    const PathNode& v = GuestRef<PathNode>(p.first_corner + uint32_t(j) * uint32_t(sizeof(PathNode)));
    if (!visit(float(v.x), float(v.y))) return;
  }
}

// Points from the second end to the first, so a walk from first_end leaves the wall behind. With
// ends 2 and 3 in a run of six corners the step is -1: the walk from first_end visits 2, 1, 0 and
// the opposite walk from second_end visits 3, 4, 5.
int32_t Step(const OutlineEdge& w) { return int32_t(uint32_t(w.first_end)) - int32_t(uint32_t(w.second_end)); }

// The entries of the point's lower line that are not end entries, with the wall's y at x.
template <typename Visit>
int32_t ScanLowerLine(const SlabMap& m, Visit visit) {
  if (!HasLines(m) || m.point_lower < 0 || m.point_lower > m.slab_count) return -1;
  const SlabLine& l = LineOf(m, m.point_lower);
  const float x = m.point_x;
  for (uint32_t k = 0; k < l.entry_count; ++k) {
    const SlabEntry& e = GuestRef<SlabEntry>(l.entries + k * uint32_t(sizeof(SlabEntry)));
    if (e.kind == kSlabEntryEnd) continue;
    const OutlineEdge& w = EdgeOf(m, e.edge_index);
    // A visit answers -2 to go on, and any other value ends the scan. Running out of entries gives
    // -3 and having no line gives -1, so neither is mistaken for an edge index.
    const int32_t result = visit(int32_t(uint32_t(e.edge_index)), std::fma(float(w.slope), x, float(w.intercept)));
    if (result != -2) return result;
  }
  return -3;
}

}  // namespace

int32_t SlabMapFirstWallAbove(uint32_t map) {
  const SlabMap& m = Map(map);
  const float qy = m.point_y;
  // The first hit is the nearest wall only because the line's entries run upward in y. A wall
  // exactly through the point is passed over.
  const int32_t found = ScanLowerLine(m, [&](int32_t index, float y) { return qy < y ? index : -2; });
  return found < 0 ? -1 : found;
}

int32_t SlabMapLastWallBelow(uint32_t map) {
  const SlabMap& m = Map(map);
  const float qy = m.point_y;
  int32_t last = -1;
  // Relies on the same upward order: it keeps the latest wall below the point and stops at the
  // first one level with it or higher.
  ScanLowerLine(m, [&](int32_t index, float y) {
    if (qy <= y) return last;
    last = index;
    return -2;
  });
  return last;
}

void SlabMapNearestWallAbove(uint32_t map) {
  SlabMap& m = Map(map);
  const int32_t i = SlabMapFirstWallAbove(map);
  if (i == -1) return;
  const OutlineEdge& w = EdgeOf(m, uint32_t(i));
  const float qx = m.point_x, qy = m.point_y;
  const float top = w.y1 > w.y2 ? float(w.y1) : float(w.y2);
  float left = w.x1, right = w.x2;
  WalkOutline(w, w.first_end, Step(w), [&](float x, float y) {
    // The corner that drops below the point opens this side, and the next corner then ends the
    // walk. For point (5, 2) and wall (3, 4) to (8, 6), a corner at (1, 3) moves left from 3 to 1,
    // and a following one at (0, 1) makes it open.
    if (left == kNearestOpenLow || x >= qx || y > top) return false;
    if (x < left) left = x;
    if (y < qy) left = kNearestOpenLow;
    return true;
  });
  WalkOutline(w, w.second_end, -Step(w), [&](float x, float y) {
    if (right == kNearestOpenHigh || x <= qx || y > top) return false;
    if (x > right) right = x;
    if (y < qy) right = kNearestOpenHigh;
    return true;
  });
  m.nearest.above = NearestWall{top, left, right};
}

void SlabMapNearestWallBelow(uint32_t map) {
  SlabMap& m = Map(map);
  const int32_t i = SlabMapLastWallBelow(map);
  // With no wall found the value from the reset stays, which reads as open.
  if (i == -1) return;
  const OutlineEdge& w = EdgeOf(m, uint32_t(i));
  const float qx = m.point_x, qy = m.point_y;
  const float top = w.y1 > w.y2 ? float(w.y1) : float(w.y2);
  float left = w.x1, right = w.x2;
  WalkOutline(w, w.first_end, Step(w), [&](float x, float y) {
    if (left == kNearestOpenLow || x >= qx || y < top) return false;
    if (x < left) left = x;
    if (y > qy) left = kNearestOpenLow;
    return true;
  });
  WalkOutline(w, w.second_end, -Step(w), [&](float x, float y) {
    if (right == kNearestOpenHigh || x <= qx || y < top) return false;
    if (x > right) right = x;
    if (y > qy) right = kNearestOpenHigh;
    return true;
  });
  m.nearest.below = NearestWall{top, left, right};
}

namespace {

// The right and left searches: the wall's x and how far its outline reaches down and up while it
// stays on the wall's side of the point.
void NearestSideways(SlabMap& m, int32_t i, bool right_side, NearestWall& out) {
  if (i == -1) return;
  const OutlineEdge& w = EdgeOf(m, uint32_t(i));
  const float qx = m.point_x, qy = m.point_y;
  const float wall = right_side ? float(w.x2) : float(w.x1);
  const bool first_lower = w.y1 < w.y2;
  float lower = first_lower ? float(w.y1) : float(w.y2);
  float upper = first_lower ? float(w.y2) : float(w.y1);
  const uint32_t lower_end = first_lower ? w.first_end : w.second_end;
  const uint32_t upper_end = first_lower ? w.second_end : w.first_end;
  // Steps away from the wall at its lower end; the upper walk takes the negated step. Which end is
  // lower varies, so the sign follows first_lower.
  const int32_t away = first_lower ? Step(w) : -Step(w);
  const auto beyond = [&](float x) { return right_side ? x > wall : x < wall; };
  const auto behind = [&](float x) { return right_side ? x < qx : x > qx; };
  WalkOutline(w, lower_end, away, [&](float x, float y) {
    if (lower == kNearestOpenLow || y >= qy || beyond(x)) return false;
    if (y < lower) lower = y;
    // An outline that passes under the point to its other side no longer bounds it from below, so
    // the extent becomes open.
    if (behind(x)) lower = kNearestOpenLow;
    return true;
  });
  WalkOutline(w, upper_end, -away, [&](float x, float y) {
    if (upper == kNearestOpenHigh || y <= qy || beyond(x)) return false;
    if (y > upper) upper = y;
    if (behind(x)) upper = kNearestOpenHigh;
    return true;
  });
  out = NearestWall{wall, lower, upper};
}

}  // namespace

void SlabMapNearestWallRight(uint32_t map) {
  SlabMap& m = Map(map);
  NearestSideways(m, SlabMapRayRight(map), true, m.nearest.right);
}

void SlabMapNearestWallLeft(uint32_t map) {
  SlabMap& m = Map(map);
  NearestSideways(m, SlabMapRayLeft(map), false, m.nearest.left);
}

void SlabMapUpdateNearestWalls(uint32_t map) {
  SlabMap& m = Map(map);
  // The searches write only when they find a wall, so without this reset the results for an
  // earlier point would remain.
  Reset(m.nearest.above, kNearestOpenHigh);
  Reset(m.nearest.right, kNearestOpenHigh);
  Reset(m.nearest.below, kNearestOpenLow);
  Reset(m.nearest.left, kNearestOpenLow);
  if (!HasLines(m)) return;
  const float qx = m.point_x;
  const float first = LineOf(m, 0).x;
  const float last = LineOf(m, m.slab_count).x;
  // A point on or past the last line has no wall to search for on its right, and likewise on the
  // left at the first line.
  if (qx < last) SlabMapNearestWallRight(map);
  if (qx > first) SlabMapNearestWallLeft(map);
  if (qx <= last && first <= qx) {
    SlabMapNearestWallAbove(map);
    SlabMapNearestWallBelow(map);
  }
}

}  // namespace tarn::sound
