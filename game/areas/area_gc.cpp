#include "game/areas/area_gc.h"

#include <algorithm>

#include "game/areas/area_connections.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/physics/link_records.h"

namespace tarn::areas {

using core::GcRelocateField;
using core::GuestRef;
using orvix::be;

namespace {

// Elements a list can be read at: none without storage, never past its capacity.
template <typename Count>
uint32_t Readable(uint32_t data, Count capacity, Count count) {
  return data == 0 ? 0u : uint32_t(std::min<Count>(count, capacity));
}

be<uint32_t>& Word(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + i * 4u); }

// The word of a referenced record that GcMarkReference relocates.
inline constexpr uint32_t kReferenceSecondWord = 4;

// Relocates a link reference and lets the link record relocate what it holds.
void RelocateLinkReference(be<uint32_t>& field) {
  if (field < core::kGcPlainNumberLimit) return;
  physics::GcRelocateLinkRecord(GcRelocateField(field));
}

}  // namespace

void TableRecordGcRelocate(uint32_t outline) {
  AreaOutline& o = GuestRef<AreaOutline>(outline);
  GcRelocateField(o.change_table);
  for (AreaVector* v : {&o.vertices, &o.polygon_sizes, &o.index_list, &o.vertex_rays, &o.ray_edges, &o.polygon_circles}) {
    GcRelocateField(v->data);
  }
}

void AreaLinkGcRelocate(uint32_t link) {
  AreaConnection& c = GuestRef<AreaConnection>(link);
  GcRelocateField(c.other_side);
  GcRelocateField(c.area);
  // The partner lies inside the other area's connection block.
  GcRelocateField(c.partner, /*interior=*/1);
  RelocateLinkReference(c.first_link);
  RelocateLinkReference(c.second_link);
}

void GcMarkReference(uint32_t field) {
  be<uint32_t>& f = GuestRef<be<uint32_t>>(field);
  if (f < core::kGcPlainNumberLimit) return;
  const uint32_t record = GcRelocateField(f);
  if (!core::GcVisitObject(record)) return;
  GcRelocateField(GuestRef<be<uint32_t>>(record + kReferenceSecondWord));
}

void AreaCollect(uint32_t area) {
  if (!core::GcVisitObject(area)) return;
  TableRecord& r = GuestRef<TableRecord>(area);
  TableRecordGcRelocate(area);

  const uint32_t objects = GcRelocateField(r.objects);
  for (uint32_t i = 0, n = Readable(objects, r.object_capacity.get(), r.object_count.get()); i < n; ++i) {
    GcRelocateField(Word(objects, i));
  }
  const uint32_t tables = GcRelocateField(r.link_tables.data);
  for (uint32_t i = 0, n = Readable(tables, r.link_tables.capacity.get(), r.link_tables.count.get()); i < n; ++i) {
    // A link table stands in no world's list: unvisited, its edge and link lists and its corners
    // would keep the addresses of blocks the collection moved.
    const uint32_t table = GcRelocateField(Word(tables, i));
    if (table >= core::kGcPlainNumberLimit) objects::GcMarkObjectKind23609(table);
  }
  const uint32_t entries = GcRelocateField(r.change_entries.data);
  for (uint32_t i = 0, n = Readable(entries, r.change_entries.capacity.get(), r.change_entries.count.get()); i < n;
       ++i) {
    GcRelocateField(GuestRef<AreaChangeEntry>(entries + i * uint32_t(sizeof(AreaChangeEntry))).object);
  }
  const uint32_t connections = GcRelocateField(r.connections);
  for (uint32_t i = 0, n = Readable(connections, r.connection_capacity.get(), r.connection_count.get()); i < n; ++i) {
    AreaLinkGcRelocate(connections + i * uint32_t(sizeof(AreaConnection)));
  }
  // A record that is its own derived outline had its outline relocated above.
  const uint32_t derived = GcRelocateField(r.derived);
  if (derived != area && derived >= core::kGcPlainNumberLimit) TableRecordGcRelocate(derived);
  GcMarkReference(area + uint32_t(offsetof(TableRecord, reference100)));
}

}  // namespace tarn::areas
