#include "game/natives/polygon_vertex_natives.h"

#include <algorithm>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/area_agent.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_rebuild.h"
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
uint32_t HeldCount(const core::ShortArray& v) { return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity); }

template <typename Array>
bool HeldReadable(const Array& v, uint32_t size) {
  return GuestElementsReadable(v.data, HeldCount(v), size);
}
uint32_t WordAt(uint32_t data, uint32_t i) { return GuestRef<orvix::be<uint32_t>>(data + 4 * i); }

// The area record of an owner link (objects::GetOwnerLink), 0 unless every record on the way, the
// area and the arrays the natives walk (its link tables, its change entries, its outline's polygon
// sizes and vertices) are readable.
uint32_t CheckedOwnerLink(uint32_t record) {
  const uint32_t area = objects::GetOwnerLinkChecked(record);
  const auto* r = core::GuestRecordOrNull<const areas::TableRecord>(area);
  if (r == nullptr || !HeldReadable(r->link_tables, 4) ||
      !HeldReadable(r->change_entries, uint32_t(sizeof(areas::AreaChangeEntry)))) {
    return 0;
  }
  const auto* o = core::GuestRecordOrNull<const areas::AreaOutline>(areas::ForwardOrSelf(area));
  if (o == nullptr || !HeldReadable(o->polygon_sizes, 2) || !HeldReadable(o->vertices, uint32_t(sizeof(math::Vec3)))) {
    return 0;
  }
  return area;
}

// The object's area record, 0 when the object's link heads, its link or the area is not readable.
uint32_t AreaOf(uint32_t object) { return CheckedOwnerLink(object); }

// The polygon at local index i of an area's derived outline: its first vertex and size, none when
// the outline has no such polygon or its vertices run past the vertex array.
struct PolygonSpan {
  uint32_t outline, first, size;
};
std::optional<PolygonSpan> PolygonAt(uint32_t area, uint32_t i) {
  const uint32_t outline = areas::ForwardOrSelf(area);
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(outline);
  if (i >= HeldCount(o.polygon_sizes)) return std::nullopt;
  uint32_t first = 0;
  for (uint32_t p = 0; p < i; ++p) first += GuestRef<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * p);
  const uint32_t size = GuestRef<orvix::be<uint16_t>>(o.polygon_sizes.data + 2 * i);
  if (first + size > HeldCount(o.vertices)) return std::nullopt;
  return PolygonSpan{outline, first, size};
}
std::optional<PolygonSpan> Polygon(uint32_t object, uint32_t id) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return std::nullopt;
  return PolygonAt(area, areas::TableRecordLocalIndex(area, id));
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

// The link table (polygon object) whose contour is own polygon index of an area, 0 past them, for
// an empty slot or one that cannot be read whole with its edge and link lists.
uint32_t PolygonObjectOf(uint32_t area, uint32_t index) {
  const uint32_t table = areas::OutlineObjectOfContour(area, index);
  const auto* t = core::GuestRecordOrNull<const objects::CountedRecord40>(table);
  return t != nullptr && HeldReadable(t->edges, 4) && HeldReadable(t->links, 4) ? table : 0u;
}
uint32_t PolygonObject(uint32_t object, uint32_t index) {
  const uint32_t area = AreaOf(object);
  return area != 0 ? PolygonObjectOf(area, index) : 0u;
}

// Edge j of a polygon object (its edge record), 0 past its edge list, for an empty slot or a record
// that cannot be read.
uint32_t EdgeOf(uint32_t table, uint32_t j) {
  const core::ShortArray& edges = GuestRef<objects::CountedRecord40>(table).edges;
  if (j >= HeldCount(edges)) return 0;
  const uint32_t edge = WordAt(edges.data, j);
  return GuestReadable(edge, sizeof(objects::CountedRecord40Entry)) ? edge : 0u;
}

// The connection of edge j of the polygon of id: the edge's entry word names it in the polygon
// object's link list (0xFFFF: no neighbour).
constexpr uint16_t kNoConnection = 0xFFFF;
struct EdgeConnection {
  uint32_t edge = 0, link = 0;
};
EdgeConnection ConnectionOf(uint32_t object, uint32_t id, uint32_t j) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return {};
  const uint32_t table = PolygonObjectOf(area, areas::TableRecordLocalIndex(area, id));
  const uint32_t edge = table != 0 ? EdgeOf(table, j) : 0u;
  if (edge == 0) return {};
  const uint16_t slot = GuestRef<objects::CountedRecord40Entry>(edge).entry_word;
  const core::ShortArray& links = GuestRef<objects::CountedRecord40>(table).links;
  if (slot == kNoConnection || slot >= HeldCount(links)) return {};
  const uint32_t link = WordAt(links.data, slot);
  if (!GuestReadable(link, sizeof(areas::LinkRecord))) return {};
  return {edge, link};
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

uint32_t NativeEdgeHasNeighbour(uint32_t object, uint32_t id, uint32_t j) {
  return ConnectionOf(object, id, j).link != 0 ? 1u : 0u;
}
TARN_GUEST_FUNCTION(NativeEdgeHasNeighbour);

uint32_t NativeGetEdgeNeighbour(uint32_t, uint32_t object, uint32_t id, uint32_t j) {
  const EdgeConnection c = ConnectionOf(object, id, j);
  if (c.link == 0) return 0;
  // The far node: the link's second end when its first is this edge's node (only the first is
  // compared).
  const areas::LinkRecord& link = GuestRef<areas::LinkRecord>(c.link);
  const uint32_t near_node = GuestRef<objects::CountedRecord40Entry>(c.edge).object;
  const uint32_t far_node = link.end_a == near_node ? uint32_t(link.end_b) : uint32_t(link.end_a);
  // The polygon object that lists the far node, its owner (the table whose area it shares) and
  // that area.
  const auto* node = core::GuestRecordOrNull<const objects::GameObject>(far_node);
  const auto* ext = node != nullptr ? core::GuestRecordOrNull<const objects::ObjectExtension>(node->ext) : nullptr;
  const uint32_t polygon = ext != nullptr ? uint32_t(ext->counted_record) : 0u;
  const auto* q = core::GuestRecordOrNull<const objects::CountedRecord40>(polygon);
  if (q == nullptr || !HeldReadable(q->edges, 4) || (q->flags & objects::ObjectLinkBits::kOwnersLink) == 0) return 0;
  const uint32_t owner = q->area_link;
  const uint32_t far_area = CheckedOwnerLink(owner);
  if (far_area == 0) return 0;
  const areas::AreaVector& tables = GuestRef<areas::TableRecord>(far_area).link_tables;
  uint32_t slot = 0;
  while (slot < HeldCount(tables) && WordAt(tables.data, slot) != polygon) ++slot;
  if (slot == HeldCount(tables)) return 0;
  const uint32_t index = areas::ContourOfLinkTable(far_area, slot);
  if (index == areas::kNoContour) return 0;
  // The far node's edge in its polygon (FindChildIndexById over entries that can be read).
  uint32_t k = 0;
  while (k < HeldCount(q->edges)) {
    const uint32_t entry = WordAt(q->edges.data, k);
    const auto* e = core::GuestRecordOrNull<const objects::CountedRecord40Entry>(entry);
    if (e != nullptr && e->object == far_node) break;
    ++k;
  }
  if (k == HeldCount(q->edges)) return 0;
  const std::optional<PolygonSpan> p = PolygonAt(far_area, index);
  if (!p || k >= p->size) return 0;
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(p->outline);
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<EdgeNeighbourRecord> record = frame.Local<EdgeNeighbourRecord>();
  record->owner = owner;
  record->polygon = index;
  record->edge = k;
  record->vertex = GuestRef<math::Vec3>(o.vertices.data + (p->first + k) * uint32_t(sizeof(math::Vec3)));
  return NativePushWords(record.address(), uint32_t(sizeof(EdgeNeighbourRecord)) / 4)
             ? uint32_t(sizeof(EdgeNeighbourRecord))
             : 0u;
}
TARN_GUEST_FUNCTION(NativeGetEdgeNeighbour);

void NativeSetPolygonFlag(uint32_t object, uint32_t id, uint32_t bit, uint8_t set) {
  const uint32_t area = AreaOf(object);
  if (area == 0) return;
  const uint32_t base = areas::OwnContourCount(area);
  const uint32_t mask = FlagMask(bit);
  if (id < base) {
    if (const uint32_t table = PolygonObject(object, id); GuestWritable(table, sizeof(objects::CountedRecord40))) {
      Apply(GuestRef<objects::CountedRecord40>(table).current_byte, mask, set);
    }
    return;
  }
  const auto* o = core::GuestRecordOrNull<const objects::GameObject>(id);
  if (id == base || o == nullptr || (o->ext != 0 && !GuestReadable(o->ext, sizeof(objects::ObjectExtension)))) return;
  if (const uint32_t agent = objects::AreaSideRecord(id); GuestWritable(agent, sizeof(areas::AreaAgent))) {
    Apply(GuestRef<areas::AreaAgent>(agent).parameter_byte, mask, set);
  }
}
TARN_GUEST_FUNCTION(NativeSetPolygonFlag);

void NativeSetEdgeFlag(uint32_t object, uint32_t index, uint32_t j, uint32_t bit, uint8_t set) {
  const uint32_t table = PolygonObject(object, index);
  const uint32_t edge = table != 0 ? EdgeOf(table, j) : 0u;
  if (!GuestWritable(edge, sizeof(objects::CountedRecord40Entry))) return;
  Apply(GuestRef<objects::CountedRecord40Entry>(edge).current_state, FlagMask(bit), set);
}
TARN_GUEST_FUNCTION(NativeSetEdgeFlag);

}  // namespace tarn::natives
