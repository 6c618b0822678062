#include "game/natives/polygon_vertex_natives.h"

#include <algorithm>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/area_agent.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

uint32_t HeldCount(const areas::AreaVector& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

// The object's area record, 0 when the object or its link is not readable.
uint32_t AreaOf(uint32_t object) {
  const uint32_t area = objects::GetOwnerLinkChecked(object);
  return GuestReadable(area, sizeof(areas::TableRecord)) ? area : 0u;
}

// The polygon an id names: its first vertex and size in the derived outline, none when the outline
// has no such polygon or its vertices run past the vertex array.
struct PolygonSpan {
  uint32_t outline, first, size;
};
std::optional<PolygonSpan> Polygon(uint32_t object, uint32_t id) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return std::nullopt;
  const uint32_t i = areas::TableRecordLocalIndex(area, id);
  const uint32_t outline = areas::ForwardOrSelf(area);
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(outline);
  if (i >= HeldCount(o.polygon_sizes)) return std::nullopt;
  uint32_t first = 0;
  for (uint32_t p = 0; p < i; ++p) first += GuestRef<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * p);
  const uint32_t size = GuestRef<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * i);
  if (first + size > HeldCount(o.vertices)) return std::nullopt;
  return PolygonSpan{outline, first, size};
}

// 1 << (bit's low six bits), 0 for shifts of 32 or more.
uint32_t FlagMask(uint32_t bit) {
  const uint32_t shift = bit & 63u;
  return shift < 32 ? 1u << shift : 0u;
}

template <typename T>
void Apply(T& flags, uint32_t mask, uint8_t set) {
  flags = set != 0 ? T(flags | mask) : T(flags & ~mask);
}

// The link table of own polygon index of the object's area, 0 past them or for an empty slot.
uint32_t PolygonObject(uint32_t object, uint32_t index) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return 0;
  const areas::AreaVector& tables = GuestRef<areas::TableRecord>(area).link_tables;
  if (index >= HeldCount(tables)) return 0;
  return GuestRef<orvix::be<uint32_t>>(tables.data + 4 * index);
}

uint32_t LastVertex(uint32_t object, uint32_t id) {
  const std::optional<PolygonSpan> p = Polygon(object, id);
  return p && p->size != 0 ? p->size - 1 : 0u;
}

}  // namespace

uint32_t NativePrevPolygonVertex(uint32_t object, uint32_t id, uint32_t k) {
  return k != 0 ? k - 1 : LastVertex(object, id);
}
TARN_GUEST_FUNCTION(NativePrevPolygonVertex);

uint32_t NativeNextPolygonVertex(uint32_t object, uint32_t id, uint32_t k) {
  const std::optional<PolygonSpan> p = Polygon(object, id);
  return p && p->size != 0 && k == p->size - 1 ? 0u : k + 1;
}
TARN_GUEST_FUNCTION(NativeNextPolygonVertex);

void NativeGetPolygonVertex(uint32_t result, uint32_t object, uint32_t id, uint32_t k) {
  if (!Vec3Writable(result)) return;
  const std::optional<PolygonSpan> p = Polygon(object, id);
  if (!p || k >= p->size) {
    VecAt(result) = {kZero, kZero, kZero};
    return;
  }
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(p->outline);
  VecAt(result) = GuestRef<math::Vec3>(o.vertices.data + (p->first + k) * uint32_t(sizeof(math::Vec3)));
}
TARN_GUEST_FUNCTION(NativeGetPolygonVertex);

uint32_t NativeAreaHasPolygon(uint32_t object, uint32_t id) {
  const uint32_t area = AreaOf(object);
  return area != 0 ? areas::TableRecordHasId(area, id) : 0u;
}
TARN_GUEST_FUNCTION(NativeAreaHasPolygon);

uint32_t NativeGetEdgeRecord(uint32_t object, uint32_t id, uint32_t j, uint32_t k) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<objects::AreaEdgeInfo> record = frame.Local<objects::AreaEdgeInfo>();  // zeroed
  const uint32_t area = AreaOf(object);
  const std::optional<PolygonSpan> p =
      area != 0 && areas::TableRecordHasId(area, id) != 0 ? Polygon(object, id) : std::nullopt;
  if (p && j < p->size && k < p->size &&
      objects::CountedRecord40EdgeQuery(object, areas::TableRecordLocalIndex(area, id), j, k, record.address()) == 0) {
    *record = {};  // only its first bytes were cleared
  }
  return NativePushWords(record.address(), uint32_t(sizeof(objects::AreaEdgeInfo)) / 4)
             ? uint32_t(sizeof(objects::AreaEdgeInfo))
             : 0u;
}
TARN_GUEST_FUNCTION(NativeGetEdgeRecord);

void NativeSetPolygonFlag(uint32_t object, uint32_t id, uint32_t bit, uint8_t set) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return;
  const uint32_t base = HeldCount(GuestRef<areas::TableRecord>(area).link_tables);
  const uint32_t mask = FlagMask(bit);
  if (id < base) {
    if (const uint32_t table = PolygonObject(object, id); table != 0) {
      Apply(GuestRef<objects::CountedRecord40>(table).current_byte, mask, set);
    }
    return;
  }
  if (id == base || !GuestReadable(id, sizeof(objects::GameObject))) return;
  if (const uint32_t agent = objects::AreaSideRecord(id); agent != 0) {
    Apply(GuestRef<areas::AreaAgent>(agent).parameter_byte, mask, set);
  }
}
TARN_GUEST_FUNCTION(NativeSetPolygonFlag);

void NativeSetEdgeFlag(uint32_t object, uint32_t index, uint32_t j, uint32_t bit, uint8_t set) {
  const uint32_t table = PolygonObject(object, index);
  if (table == 0) return;
  const core::ShortArray& edges = GuestRef<objects::CountedRecord40>(table).edges;
  if (edges.data == 0 || j >= std::min<uint32_t>(edges.count, edges.capacity)) return;
  const uint32_t entry = GuestRef<orvix::be<uint32_t>>(edges.data + 4 * j);
  if (entry == 0) return;
  Apply(GuestRef<objects::CountedRecord40Entry>(entry).current_state, FlagMask(bit), set);
}
TARN_GUEST_FUNCTION(NativeSetEdgeFlag);

}  // namespace tarn::natives
