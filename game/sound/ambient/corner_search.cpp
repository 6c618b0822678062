#include "game/sound/ambient/corner_search.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

struct Planar {
  float x, y;
};

Planar At(uint32_t node) {
  const PathNode& n = GuestRef<PathNode>(node);
  return {n.x, n.y};
}
Planar Minus(Planar p, Planar q) { return {p.x - q.x, p.y - q.y}; }
// p.x·q.y − p.y·q.x with both products rounded: a side on the sight line (q = −p) gives exactly 0,
// where a fused form would leave the rounding of one product to decide the side.
float Cross(Planar p, Planar q) { return p.x * q.y - p.y * q.x; }

uint32_t CornerAt(const PathPolygon& a, uint32_t i) { return a.first_corner + i * uint32_t(sizeof(PathNode)); }

// The turn at b from a to c, as the nudge's sign factor makes it a cross product; its sign.
int TurnSign(Planar a, Planar b, Planar c) {
  const float t = std::fma(b.x - a.x, c.y - b.y, (kSoundNudgeSign * (c.x - b.x)) * (b.y - a.y));
  return t < kPathZero ? -1 : 1;
}

// Whether the outline turns the same way at the corner v and at its outline neighbour w (the
// vertex j of the outline); other pairs pass.
bool TurnsAgree(const PathPolygon& p, uint32_t j, uint32_t v, uint32_t w) {
  const int32_t vi = GuestRef<PathNode>(v).index, wi = GuestRef<PathNode>(w).index;
  const uint32_t n = p.corner_count;
  const Planar pv = At(v), pw = At(w);
  if (vi == wi - 1 && j >= 2 && j + 2 <= n) {
    return TurnSign(At(CornerAt(p, j - 2)), pv, pw) == TurnSign(pv, pw, At(CornerAt(p, j + 1)));
  }
  if (vi == wi + 1 && j >= 1 && j + 3 <= n) {
    return TurnSign(At(CornerAt(p, j - 1)), pw, pv) == TurnSign(pw, pv, At(CornerAt(p, j + 2)));
  }
  return true;
}

bool InSight(const SoundWordArray& anchors, uint32_t segment) {
  for (uint32_t i = 0; i < anchors.count; ++i) {
    const uint32_t anchor = GuestRef<orvix::be<uint32_t>>(anchors.data + 4 * i);
    if (anchor != 0 && SoundSegmentCrossesAnchor(anchor, segment) != 0) return false;
  }
  return true;
}

}  // namespace

uint32_t SoundCornerTest(uint32_t anchor, uint32_t index, uint32_t point) {
  const PathPolygon& a = GuestRef<PathPolygon>(anchor);
  const uint32_t n = a.corner_count;
  if (a.closed == 0 && (index == 0 || index == n - 1)) return 1;
  const uint32_t prev = index == 0 ? n - 1 : index - 1;
  const uint32_t next = index == n - 1 ? 0 : index + 1;
  const Planar v = At(CornerAt(a, index));
  const Planar u = Minus(v, At(point));
  const Planar to_prev = Minus(At(CornerAt(a, prev)), v);
  const Planar to_next = Minus(At(CornerAt(a, next)), v);
  const float side_prev = Cross(u, to_prev);
  if (-side_prev * Cross(u, to_next) <= kPathZero) return 1;
  return Cross(to_prev, to_next) * side_prev <= kPathZero ? 1 : 0;
}

void SoundCornersVisible(uint32_t geometry, uint32_t point, float radius_squared, uint32_t out) {
  const SoundWordArray& anchors = GuestRef<PathRegion>(geometry).polygons;
  if (anchors.data == 0) return;
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  for (uint32_t i = 0; i < anchors.count; ++i) {
    const uint32_t anchor = GuestRef<orvix::be<uint32_t>>(anchors.data + 4 * i);
    if (anchor == 0) continue;
    const PathPolygon& p = GuestRef<PathPolygon>(anchor);
    for (uint32_t j = 0; j < p.corner_count; ++j) {
      const uint32_t v = CornerAt(p, j);
      // The squared distance first: the wall query only for near corners.
      if (!(SoundPointDistanceSquared(point, v) < radius_squared)) continue;
      if (SoundCornerTest(anchor, j, point) == 0 || LineQueryIsClear(geometry, point, v) == 0) continue;
      GuestRef<orvix::be<uint32_t>>(word) = v;
      SoundWordArrayPush(out, word);
    }
  }
}

void SoundCornerNeighbours(uint32_t geometry, uint32_t corner, uint32_t out) {
  const SoundWordArray& anchors = GuestRef<PathRegion>(geometry).polygons;
  if (anchors.data == 0) return;
  const int32_t id = GuestRef<PathNode>(corner).index;
  bridge::GuestStackFrame frame;
  const uint32_t segment = frame.Allocate(sizeof(PathSegment));
  const uint32_t word = frame.Allocate(4);
  for (uint32_t i = 0; i < anchors.count; ++i) {
    const uint32_t anchor = GuestRef<orvix::be<uint32_t>>(anchors.data + 4 * i);
    if (anchor == 0) continue;
    const PathPolygon& p = GuestRef<PathPolygon>(anchor);
    for (uint32_t j = 0; j < p.corner_count; ++j) {
      const uint32_t w = CornerAt(p, j);
      if (SoundCornerTest(anchor, j, corner) == 0) continue;
      // A corner whose own vertex is not found has no route to it.
      if (id != kPathNodeNoIndex && SoundGeometryFindVertex(geometry, id, w) != 1) continue;
      if (!TurnsAgree(p, j, corner, w)) continue;
      GuestRef<PathSegment>(segment) = PathSegment{corner, w};
      if (!InSight(anchors, segment)) continue;
      GuestRef<orvix::be<uint32_t>>(word) = w;
      SoundWordArrayPush(out, word);
    }
  }
}

}  // namespace tarn::sound
