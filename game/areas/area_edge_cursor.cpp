#include "game/areas/area_edge_cursor.h"

#include <algorithm>

#include "game/areas/area_query_collect.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_scratch.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// The bits of the edge information's value x that the flag bytes report.
struct EdgeValueBits {
  static constexpr uint16_t kBit0 = 1u << 0;
  static constexpr uint16_t kBit1 = 1u << 1;
  static constexpr uint16_t kBit2 = 1u << 2;
  static constexpr uint16_t kBit3 = 1u << 3;
  static constexpr uint16_t kBit4 = 1u << 4;
  static constexpr uint16_t kBit5 = 1u << 5;
};

uint32_t ReadableCount(const AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

uint8_t Bit(uint16_t x, uint16_t bit) { return (x & bit) != 0 ? 1 : 0; }

// The flags and edge vector from the edge information of the cursor's edge to its next vertex.
// The blocked mark is left alone. An edge the query cannot describe leaves every flag 0 and the
// vector the cleared value.
void ApplyEdgeInfo(AreaEdgeCursor& c) {
  core::HeapScratch block(sizeof(objects::AreaEdgeInfo));
  uint16_t x = 0;
  math::Vec3 vector{kEdgeCursorClearValue, kEdgeCursorClearValue, kEdgeCursorClearValue};
  if (block && objects::CountedRecord40EdgeQuery(c.object, c.contour_index, c.vertex, c.next_vertex, block.address())) {
    const objects::AreaEdgeInfo& info = GuestRef<objects::AreaEdgeInfo>(block.address());
    x = uint16_t((info.from_occupant != 0 ? uint16_t(info.entry_state) : 0u) ^ info.neighbour_byte);
    vector = {info.normal[0], info.normal[1], info.normal[2]};
  }
  c.flags.bit1 = Bit(x, EdgeValueBits::kBit1);
  c.flags.bit3 = Bit(x, EdgeValueBits::kBit3);
  c.flags.bit4 = Bit(x, EdgeValueBits::kBit4);
  c.flags.bits1_and_2 = (x & (EdgeValueBits::kBit1 | EdgeValueBits::kBit2)) == (EdgeValueBits::kBit1 | EdgeValueBits::kBit2);
  c.flags.reserved = 0;
  c.flags.bit5 = Bit(x, EdgeValueBits::kBit5);
  c.flags.bit0 = Bit(x, EdgeValueBits::kBit0);
  c.edge_vector = vector;
}

void Clear(AreaEdgeCursor& c) {
  const math::Vec3 clear{kEdgeCursorClearValue, kEdgeCursorClearValue, kEdgeCursorClearValue};
  c = AreaEdgeCursor{};
  c.position = clear;
  c.previous_position = clear;
  c.next_position = clear;
  c.edge_vector = clear;
  c.scale = kEdgeCursorScale;
}

}  // namespace

bool AreaEdgeCursorInit(uint32_t cursor, uint32_t item) {
  AreaEdgeCursor& c = GuestRef<AreaEdgeCursor>(cursor);
  const PlacementItem& p = GuestRef<PlacementItem>(item);
  Clear(c);
  c.position = p.position;
  c.vertex = p.vertex;
  c.object = p.object;
  c.contour_id = p.contour_id;

  // The item comes from the world's query: its contour and vertex are checked against the outline
  // before anything is read at them.
  const uint32_t area = p.object != 0 ? objects::GetOwnerLink(p.object) : 0u;
  if (area == 0) return false;
  // An id that names no polygon would stand for polygon 0: the cursor is refused instead.
  if (TableRecordHasId(area, p.contour_id) == 0) return false;
  const uint32_t contour = TableRecordLocalIndex(area, p.contour_id);
  const AreaOutline& r = GuestRef<AreaOutline>(ForwardOrSelf(area));
  if (contour >= ReadableCount(r.polygon_sizes)) return false;
  uint32_t start = 0;
  for (uint32_t i = 0; i < contour; ++i) start += GuestRef<be<uint16_t>>(r.polygon_sizes.data + 2 * i);
  const uint32_t length = GuestRef<be<uint16_t>>(r.polygon_sizes.data + 2 * contour);
  if (p.vertex >= length || start + length > ReadableCount(r.vertices)) return false;

  c.area = area;
  c.contour_index = contour;
  c.contour_length = length;
  c.contour_start = start;
  c.previous_vertex = p.vertex == 0 ? length - 1 : p.vertex - 1;
  c.next_vertex = p.vertex == length - 1 ? 0u : p.vertex + 1;
  c.previous_position = GuestRef<math::Vec3>(r.vertices.data + 12 * (start + c.previous_vertex));
  c.next_position = GuestRef<math::Vec3>(r.vertices.data + 12 * (start + c.next_vertex));
  ApplyEdgeInfo(c);
  if (AreaResultFacing(cursor) == 0) c.flags.blocked = 1;
  return true;
}

void AreaEdgeCursorReverse(uint32_t out, uint32_t in) {
  AreaEdgeCursor c = GuestRef<AreaEdgeCursor>(in);
  std::swap(c.previous_position, c.next_position);
  std::swap(c.previous_vertex, c.next_vertex);
  ApplyEdgeInfo(c);
  GuestRef<AreaEdgeCursor>(out) = c;
}

bool AreaEdgeCursorAccepted(const AreaEdgeCursor& c) {
  return c.flags.bit0 != 0 && (c.flags.blocked != 0 || (c.flags.bit1 != 0 && c.flags.bits1_and_2 != 0));
}

}  // namespace tarn::areas
