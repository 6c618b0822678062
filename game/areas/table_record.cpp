/*
 * Creates, empties and queries area records and stand-alone outlines, which live in the game heap
 * and refer to each other by 32-bit address. A TableRecord begins with its AreaOutline, so the
 * outline functions take the address of either. TableRecordRelease frees what a record holds but
 * leaves the record's own block to its owner, while OutlineDestroy frees the block as well. The
 * point tests check the height range first and then pass the planar part to the math library,
 * through an info block filled from the derived outline.
 */
#include "game/areas/table_record.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/path_request_queue.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/creation/link_records.h"
#include "game/objects/game_object.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// The heap lock is held for the allocation alone; callers fill in the block after it is released.
uint32_t NewBlock(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

}  // namespace

uint32_t OutlineCreate() {
  const uint32_t outline = NewBlock(sizeof(AreaOutline));
  // A refused block is address 0, which must not be written through, so it is returned as it is.
  if (outline != 0) TableRecordInit(outline, 0, 0);
  return outline;
}

void OutlineDestroy(uint32_t outline) {
  // The arrays go first, because their addresses are kept in the block that is freed next.
  FreeRecordArrays(outline);
  core::HeapFreeLocked(outline);
}

uint32_t TableRecordCreate() {
  const uint32_t record = NewBlock(sizeof(TableRecord));
  if (record == 0) return 0;
  TableRecord& r = GuestRef<TableRecord>(record);
  // TableRecordInit stops at the end of the outline part, so the record's own fields get their
  // starting values one by one here.
  r.objects = 0;
  r.object_capacity = 0;
  r.object_count = 0;
  r.area_id = 0xFFFF;
  r.reference100 = 0;
  r.link_tables = {0, 0, 0};
  r.change_entries = {0, 0, 0};
  r.connections = 0;
  r.connection_capacity = 0;
  r.connection_count = 0;
  TableRecordInit(record, 0, 0);
  // With derived naming the record, ForwardOrSelf leads back to it, and TableRecordRelease knows
  // that there is no separate outline to free.
  r.derived = record;
  r.queued = 0;
  r.contours_renumbered = 0;
  r.visit_stamp = 0;
  return record;
}

void TableRecordInit(uint32_t outline, uint16_t vertex_capacity, uint16_t polygon_capacity) {
  const auto at = [outline](size_t field) { return outline + uint32_t(field); };
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  // Each header is zeroed before its array is reserved, so that the reserve starts from an empty
  // vector and not from whatever the words held before.
  o.vertices = {0, 0, 0};
  if (vertex_capacity != 0) Vec3VectorReserve(at(offsetof(AreaOutline, vertices)), vertex_capacity);
  o.polygon_sizes = {0, 0, 0};
  if (polygon_capacity != 0) U16VectorReserve(at(offsetof(AreaOutline, polygon_sizes)), polygon_capacity);
  // The index list gets no storage here, whatever capacities are asked for.
  o.index_list = {0, 0, 0};
  o.vertex_rays = {0, 0, 0};
  if (vertex_capacity != 0) Vec3VectorReserve(at(offsetof(AreaOutline, vertex_rays)), vertex_capacity);
  o.ray_edges = {0, 0, 0};
  if (vertex_capacity != 0) U16VectorReserve(at(offsetof(AreaOutline, ray_edges)), vertex_capacity);
  o.polygon_circles = {0, 0, 0};
  if (polygon_capacity != 0) Vec3VectorReserve(at(offsetof(AreaOutline, polygon_circles)), polygon_capacity);
  o.change_table = 0;
  o.change_first = 0;
  o.min_height = kOutlineLowestStart;
  o.max_height = kOutlineHighestStart;
}

void FreeRecordArrays(uint32_t outline) {
  for (size_t field : {offsetof(AreaOutline, index_list), offsetof(AreaOutline, polygon_sizes),
                       offsetof(AreaOutline, vertices), offsetof(AreaOutline, vertex_rays),
                       offsetof(AreaOutline, ray_edges), offsetof(AreaOutline, polygon_circles)}) {
    // One call serves Vec3, u16 and circle arrays alike, since freeing needs only the header and
    // not the element size.
    U32VectorFree(outline + uint32_t(field));
  }
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  // The change entries belong to a record and not to this outline, so the reference is dropped
  // without freeing them.
  o.change_table = 0;
  o.change_first = 0;
}

namespace {

// The agent of an object that owns one (type bits kAreaQuery and kExtension), else 0.
uint32_t ObjectAgent(uint32_t object) {
  constexpr uint32_t kAgentBits = objects::ObjectTypeBits::kAreaQuery | objects::ObjectTypeBits::kExtension;
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  // Both bits must be set; an object with only one of them has no agent here, and its ext is not
  // looked at.
  if (o == nullptr || (o->type & kAgentBits) != kAgentBits) return 0;
  const objects::ObjectExtension* ext = core::GuestRecordOrNull<objects::ObjectExtension>(o->ext);
  return ext != nullptr ? uint32_t(ext->area_side) : 0u;
}

// Takes record out of the agent's areas, keeping the order of the others; the freed slots are
// cleared so that none still names the record.
void AgentForgetArea(uint32_t agent, uint32_t record) {
  AreaVector& areas = GuestRef<AreaAgent>(agent).areas;
  if (areas.data == 0) return;
  be<uint32_t>* words = &GuestRef<be<uint32_t>>(areas.data);
  // The count is cut to the capacity, so that a header with too large a count does not lead the
  // scan past the storage.
  const uint32_t count = std::min<uint32_t>(areas.count, areas.capacity);
  // For areas A, R, B, R with R the record, the remove moves A, B to the front, the fill zeroes
  // the last two slots and the count becomes 2.
  be<uint32_t>* end = std::remove(words, words + count, be<uint32_t>(record));
  std::fill(end, words + count, be<uint32_t>(0));
  areas.count = uint32_t(end - words);
}

// For the lists whose capacity and count are u16; their headers do not have the layout of
// AreaVector, so U32VectorFree cannot take them.
void FreeShortList(be<uint32_t>& data, be<uint16_t>& capacity, be<uint16_t>& count) {
  if (data != 0) core::HeapFreeLocked(data);
  data = 0;
  capacity = 0;
  count = 0;
}

}  // namespace

// Works in two stages: the agents are detached while the object list and the change entries can
// still be read, and only then are the arrays freed. Freeing first would leave no way to find the
// agents that still name the record.
void TableRecordRelease(uint32_t record) {
  TableRecord& r = GuestRef<TableRecord>(record);
  // Members are told to find a new area; no agent keeps this record in its areas once it is
  // gone, nor does the refresh queue.
  const uint32_t members = r.objects == 0 ? 0u : std::min<uint32_t>(r.object_count, r.object_capacity);
  for (uint32_t i = 0; i < members; ++i) {
    const uint32_t agent = ObjectAgent(GuestRef<be<uint32_t>>(r.objects + 4 * i));
    if (agent == 0) continue;
    AreaAgent& a = GuestRef<AreaAgent>(agent);
    a.current_area = 0;
    // The flag is added with an or, so the agent's other parameter bits stay as they were.
    a.parameter_word = a.parameter_word | kAgentReevaluate;
    AgentForgetArea(agent, record);
  }
  const AreaVector& entries = r.change_entries;
  const uint32_t occupants = entries.data == 0 ? 0u : std::min<uint32_t>(entries.count, entries.capacity);
  // Occupants only lose the record from their areas; unlike the members above, they keep their
  // current area and are not flagged.
  for (uint32_t i = 0; i < occupants; ++i) {
    const uint32_t object = GuestRef<AreaChangeEntry>(entries.data + i * uint32_t(sizeof(AreaChangeEntry))).object;
    if (const uint32_t agent = ObjectAgent(object); agent != 0) AgentForgetArea(agent, record);
  }
  PathRequestQueueDropRefresh(record);

  FreeShortList(r.objects, r.object_capacity, r.object_count);
  U32VectorFree(record + uint32_t(offsetof(TableRecord, link_tables)));
  U32VectorFree(record + uint32_t(offsetof(TableRecord, change_entries)));
  FreeShortList(r.connections, r.connection_capacity, r.connection_count);
  FreeRecordArrays(record);
  // The attached record is counted, so this gives up one reference, and the field is cleared so
  // that the same reference is not given up twice.
  if (r.reference100 != 0) {
    objects::CountedAreaRecordRelease(r.reference100);
    r.reference100 = 0;
  }
  // A separate derived outline belongs to the record, so its arrays and its block both go. When
  // derived is the record itself, its arrays were freed above and its block is the owner's to
  // free.
  const uint32_t derived = r.derived;
  if (derived != record && derived != 0) {
    FreeRecordArrays(derived);
    core::HeapFreeLocked(derived);
  }
  r.derived = record;
  r.queued = 0;
}

// The info holds the addresses of the outline's arrays and no copies, so it must be filled again
// once one of those arrays has been moved or freed.
void TableRecordGetInfo(uint32_t outline, math::OutlineInfo* info, ChangeTable change_table) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  const bool with = change_table == ChangeTable::kWith;
  info->contour_count = uint16_t(o.polygon_sizes.count);
  info->vertex_count = uint16_t(o.vertices.count);
  info->vertices = o.vertices.data;
  info->contour_sizes = o.polygon_sizes.data;
  info->vertex_records = o.vertex_rays.data;
  info->contour_circles = o.polygon_circles.data;
  info->status_table = with ? uint32_t(o.change_table) : 0u;
  info->status_first = with ? uint32_t(o.change_first) : 0u;
}

// Walks the running totals of the polygon sizes. With sizes 4, 3, 5 and v = 5, polygon 0 ends at 4
// and polygon 1 at 7, so the answer is 1 with *first = 4; v = 12 gives kNoPolygon with *first =
// 12. A polygon of size 0 is never the answer, as its end equals its start.
uint32_t FindCumulativeIndex(uint32_t outline, uint32_t v, be<uint32_t>* first) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  const uint32_t n = uint16_t(o.polygon_sizes.count);
  uint32_t start = 0;
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t end = start + GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * p);
    if (v < end) {
      *first = start;
      return p;
    }
    start = end;
  }
  *first = start;
  return kNoPolygon;
}

namespace {

// The height test of both point tests: a NaN z fails it.
bool WithinHeights(uint32_t record, const math::Vec3* point) {
  const AreaOutline& o = GuestRef<AreaOutline>(record);
  const float z = point->z;
  return z >= float(o.min_height) && z <= float(o.max_height);
}

}  // namespace

uint32_t TableRecordContainsPoint(uint32_t record, const math::Vec3* point) {
  // The heights are read from the record itself and the polygons from its derived outline, so the
  // height range of a separate derived outline plays no part.
  if (!WithinHeights(record, point)) return 0;
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWith);
  return math::OutlineContainsPoint(&info, point);
}

uint32_t TableRecordContainsPointOuter(uint32_t record, const math::Vec3* point) {
  if (!WithinHeights(record, point)) return 0;
  math::OutlineInfo info;
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWithout);
  // A count of 1 leaves only the outer boundary, so the holes drop out of the test; an outline
  // without polygons stays at 0, as it has no first size to read.
  info.contour_count = info.contour_count != 0 ? 1 : 0;
  return math::OutlineContainsPoint(&info, point);
}

}  // namespace tarn::areas
