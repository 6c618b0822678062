#include "game/types/resource_marks.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/object_release.h"
#include "game/types/cell_grid.h"

namespace tarn::types {

using core::GcRelocateField;
using core::GuestRef;
using orvix::be;

void GcMarkGridResource(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  GridResourceRecord& r = GuestRef<GridResourceRecord>(record);
  const uint32_t object = GcRelocateField(r.object);
  if (object >= core::kGcPlainNumberLimit) objects::GcMarkChildren(object);
  GcRelocateCellGrid(record + uint32_t(offsetof(GridResourceRecord, grid)));
  GcRelocateField(r.parts.data);
  const uint32_t count = r.parts.count;
  for (uint32_t i = 0; i < count; ++i) {
    GcRelocateField(GuestRef<GridResourcePart>(r.parts.data + i * uint32_t(sizeof(GridResourcePart))).reference);
  }
  GcRelocateField(r.reference);
}

void GcMarkEntryResource(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  EntryResourceRecord& r = GuestRef<EntryResourceRecord>(record);
  GcRelocateField(r.reference0);
  GcRelocateField(r.reference8);
  GcRelocateField(r.entries.data);
  const uint32_t count = r.entries.count;
  for (uint32_t i = 0; i < count; ++i) GcRelocateTableEntry(r.entries.data + i * uint32_t(sizeof(ResourceTableEntry)));
  GcRelocateField(r.reference20);
  GcRelocateField(r.reference24);
}

void GcRelocateCellGrid(uint32_t slot) {
  const uint32_t grid = GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (grid < core::kGcPlainNumberLimit) return;
  CellGrid& g = GuestRef<CellGrid>(grid);
  GcRelocateField(g.cells.data);
  const uint32_t count = g.cells.count;
  for (uint32_t i = 0; i < count; ++i) {
    // The words of the cell's draw record belong to the vertex builder's cells; the items are the grid's.
    GcRelocateField(GuestRef<GridCell>(g.cells.data + i * uint32_t(sizeof(GridCell))).items.data);
  }
  GcRelocateField(g.reference);
  GcRelocateField(g.owner);
}

void GcRelocateTableEntry(uint32_t entry) {
  ResourceTableEntry& e = GuestRef<ResourceTableEntry>(entry);
  GcRelocateField(e.reference0);
  GcRelocateField(e.words.data);
  const uint32_t count = e.words.count;
  for (uint32_t k = 0; k < count; ++k) GcRelocateField(GuestRef<be<uint32_t>>(e.words.data + 4 * k));
  GcRelocateField(e.reference16);
  GcRelocateField(e.reference24);
  GcRelocateField(e.reference32);
  GcRelocateField(e.reference40);
}

}  // namespace tarn::types
