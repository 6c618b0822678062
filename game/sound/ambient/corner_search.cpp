#include "game/sound/ambient/corner_search.h"

#include <cmath>

#include "game/core/guest_ref.h"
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
// p.x·q.y − p.y·q.x, the product summed fused.
float Cross(Planar p, Planar q) { return std::fma(p.x, q.y, -(p.y * q.x)); }

uint32_t CornerAt(const PathPolygon& a, uint32_t i) { return a.first_corner + i * uint32_t(sizeof(PathNode)); }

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

}  // namespace tarn::sound
