// Edge cursors: a place on an area outline (a link table's contour, a vertex of it and a point),
// the vertex's two ring neighbours and the flags that the link table's edge information gives
// there, and the cursor that looks the other way along the contour. The area queries of the
// scripts collect them (area_query_collect.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// What the world's area-edge query lists: a link table standing on an area outline (its area is
// objects::GetOwnerLink(object)), the outline id of its contour, a vertex of that contour (0 = the
// contour's first) and a point on the outline.
struct PlacementItem {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> contour_id;
  orvix::be<uint32_t> vertex;
  math::Vec3 position;
};
static_assert(offsetof(PlacementItem, vertex) == 8 && offsetof(PlacementItem, position) == 12);
static_assert(sizeof(PlacementItem) == 24);

// The flag bytes, each 0 or 1, from the edge information's value x.
struct EdgeCursorFlags {
  uint8_t bit1;
  uint8_t bit3;
  uint8_t bit4;
  uint8_t bits1_and_2;
  uint8_t reserved;
  uint8_t blocked;  // AreaResultFacing answered 0 when the cursor was made
  uint8_t bit5;
  uint8_t bit0;  // the place is meaningful
};
static_assert(sizeof(EdgeCursorFlags) == 8);

struct AreaEdgeCursor {
  math::Vec3 position;
  orvix::be<uint32_t> vertex;  // contour-local
  math::Vec3 previous_position;
  orvix::be<uint32_t> previous_vertex;
  math::Vec3 next_position;
  orvix::be<uint32_t> next_vertex;
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> contour_id;
  math::Vec3 edge_vector;  // the edge's unit normal in the plane
  orvix::be<uint32_t> reserved;
  EdgeCursorFlags flags;
  orvix::be<float> scale;
  // Working fields, not handed to the scripts.
  orvix::be<uint32_t> area;
  orvix::be<uint32_t> contour_length;
  orvix::be<uint32_t> contour_index;
  orvix::be<uint32_t> contour_start;  // the contour's first vertex in the outline's vertex array
};
static_assert(offsetof(AreaEdgeCursor, vertex) == 12 && offsetof(AreaEdgeCursor, previous_position) == 16 &&
              offsetof(AreaEdgeCursor, previous_vertex) == 28 && offsetof(AreaEdgeCursor, next_position) == 32 &&
              offsetof(AreaEdgeCursor, next_vertex) == 44 && offsetof(AreaEdgeCursor, object) == 48 &&
              offsetof(AreaEdgeCursor, contour_id) == 52 && offsetof(AreaEdgeCursor, edge_vector) == 56 &&
              offsetof(AreaEdgeCursor, flags) == 72 && offsetof(AreaEdgeCursor, flags.blocked) == 77 &&
              offsetof(AreaEdgeCursor, flags.bit0) == 79 && offsetof(AreaEdgeCursor, scale) == 80 &&
              offsetof(AreaEdgeCursor, area) == 84 && offsetof(AreaEdgeCursor, contour_start) == 96);
static_assert(sizeof(AreaEdgeCursor) == 100);

// The part of a cursor that the scripts receive.
inline constexpr uint32_t kAreaEdgeCursorPublicSize = offsetof(AreaEdgeCursor, area);
static_assert(kAreaEdgeCursorPublicSize == 84);

// What a cleared cursor holds in its float fields and its scale.
inline constexpr float kEdgeCursorClearValue = 0.0f;
inline constexpr float kEdgeCursorScale = 1.0f;

// Fills the cursor at cursor from the item at item: the vertex and its ring neighbours within the
// contour, the edge information of the edge to the next vertex and the blocked mark. false, with
// the cursor left cleared but for the item's fields, when the object stands in no area, the id
// names no contour of the derived outline or the vertex lies past its contour: the item is
// dropped.
bool AreaEdgeCursorInit(uint32_t cursor, uint32_t item);
// out := in looking the other way: previous and next swapped, the flags and the edge vector from
// the edge to the new next vertex; the blocked mark and the working fields stay. out may be in.
void AreaEdgeCursorReverse(uint32_t out, uint32_t in);
// The collection's test: the place is meaningful and either blocked or flagged by bits 1 and 2.
bool AreaEdgeCursorAccepted(const AreaEdgeCursor& cursor);

}  // namespace tarn::areas
