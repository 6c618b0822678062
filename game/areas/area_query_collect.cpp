/*
 * Turns listed placement items into edge cursors for a query, and judges the facing of a single
 * cursor. Both cursors of an item are built in one scratch block, the second by reversing the
 * first, so the first must be initialized before it. Only the public leading bytes of accepted
 * cursors reach the caller's buffer.
 */
#include "game/areas/area_query_collect.h"

#include <algorithm>
#include <cmath>

#include "game/areas/area_edge_cursor.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/math/dot.h"
#include "orvix/console/memory_routines.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

// Below this a neighbour counts as lying at the cursor's point.
constexpr float kFacingTolerance = 1.0e-4f;
constexpr float kFacingUnit = 1.0f;
// The cosine above which the two neighbour directions count as one.
constexpr float kFacingConeLimit = 0.9f;
constexpr float kFacingZero = 0.0f;


}  // namespace

uint32_t AreaResultFacing(uint32_t cursor) {
  const AreaEdgeCursor& c = GuestRef<AreaEdgeCursor>(cursor);
  const math::Vec3f a = math::Load(c.position);
  const math::Vec3f d = Sub(math::Load(c.previous_position), a);
  const float l = std::sqrt(Dot(d, d));
  if (l < kFacingTolerance) return 1;
  const math::Vec3f w = Sub(math::Load(c.next_position), a);
  const float m = std::sqrt(Dot(w, w));
  if (m < kFacingTolerance) return 1;
  const math::Vec3f u = Scale(d, kFacingUnit / l);
  const math::Vec3f v = Scale(w, kFacingUnit / m);
  // Negated so that a NaN cosine also answers 1.
  if (!(Dot(u, v) > kFacingConeLimit)) return 1;
  // With the cursor at the origin, its neighbours at (2, 0, 0) and (5, 0, 0) and an edge vector of
  // (-1, 0, 0), the cosine is 1 and this product -1, so the answer is 0.
  return Dot(v, math::Load(c.edge_vector)) < kFacingZero ? 0u : 1u;
}

uint32_t AreaQueryCollect(uint32_t out, uint32_t candidates) {
  const AreaVector& list = GuestRef<AreaVector>(candidates);
  const uint32_t count = list.data == 0 ? 0u : std::min<uint32_t>(list.count, list.capacity);
  if (count == 0) return 0;
  core::HeapScratch scratch(2 * uint32_t(sizeof(AreaEdgeCursor)));
  if (!scratch) return 0;
  const uint32_t first = scratch.address();
  const uint32_t second = first + uint32_t(sizeof(AreaEdgeCursor));
  uint32_t n = 0;
  const auto keep = [&](uint32_t cursor) {
    if (!AreaEdgeCursorAccepted(GuestRef<AreaEdgeCursor>(cursor))) return;
    // n counts accepted cursors only, so the output has no gaps: if the first item's own cursor is
    // refused, its reversal lands at out itself.
    orvix::console::GuestMemcpy(out + n * kAreaEdgeCursorPublicSize, cursor, kAreaEdgeCursorPublicSize);
    ++n;
  };
  for (uint32_t i = 0; i < count; ++i) {
    // An item that yields no cursor has nothing to reverse either, so both are skipped.
    if (!AreaEdgeCursorInit(first, list.data + i * uint32_t(sizeof(PlacementItem)))) continue;
    keep(first);
    AreaEdgeCursorReverse(second, first);
    keep(second);
  }
  return n;
}

}  // namespace tarn::areas
