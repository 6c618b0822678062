/*
 * Frees a variant's row table, which is two heap blocks, and handles the same pair in the
 * collector's mark step.
 */
#include "game/physics/variant_row_table.h"

#include "game/characters/variant_records.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/ref_counted16.h"
#include "game/core/heap_collector.h"

namespace tarn::physics {

void VariantRowTableFree(uint32_t table, uint32_t) {
  if (table == 0) return;
  characters::VariantRowTable& t = core::GuestRef<characters::VariantRowTable>(table);
  // The rows address is copied out first because the clear below wipes the field; the table goes
  // last.
  const uint32_t rows = t.rows;
  t = characters::VariantRowTable{};
  if (rows != 0) core::HeapFreeLocked(rows);
  core::HeapFreeLocked(table);
}

void VariantRowTableGcMark(uint32_t table) {
  if (!core::GcVisitObject(table)) return;
  core::GcRelocateField(core::GuestRef<characters::VariantRowTable>(table).rows);
}

}  // namespace tarn::physics
