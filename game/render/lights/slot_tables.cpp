/*
 * Owns the storage of three growable arrays: record references, their matrices and a free list of
 * 16-bit slot numbers. SlotTablesInit allocates them and SlotTablesFree releases them; in between,
 * the heap collector's relocation step corrects their addresses and SlotFreeListPush adds to the
 * free list.
 */
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_table{"render.record_slot_table"};
bridge::PlacedGuestGlobal<core::ShortArray> g_record_matrix_table{"render.record_matrix_table"};
bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_free_list{"render.record_slot_free_list"};

namespace {

void TableInit(core::ShortArray& table, uint16_t capacity, uint32_t element_size) {
  // Emptied first, so a failed allocation leaves no data and no capacity. Storage already held is
  // not released here; TableFree has to come before a second init.
  table = core::ShortArray{};
  const uint32_t data = core::HeapReallocLocked(0, uint32_t(capacity) * element_size);
  if (data == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SlotTablesInit: no room for a table of {} entries", capacity);
    return;
  }
  table.data = data;
  table.capacity = capacity;
}

// Clearing the array makes a repeated call find no data and free nothing.
void TableFree(core::ShortArray& table) {
  if (table.data != 0) core::HeapFreeLocked(table.data);
  table = core::ShortArray{};
}

}  // namespace

void SlotTablesInit() {
  TableInit(*g_record_matrix_table, kRecordSlotCapacity, sizeof(math::Matrix44));
  TableInit(*g_record_slot_table, kRecordSlotCapacity, sizeof(uint32_t));
  TableInit(*g_record_slot_free_list, kRecordFreeListCapacity, sizeof(uint16_t));
}

void SlotTablesFree() {
  TableFree(*g_record_matrix_table);
  TableFree(*g_record_slot_table);
  TableFree(*g_record_slot_free_list);
}

void GcRelocateSlotTables() {
  core::ShortArray& slots = *g_record_slot_table;
  const uint32_t data = core::GcRelocateField(slots.data);
  if (data != 0) {
    // The entries are themselves references, so they are relocated too, through the table's new
    // address. The other two tables hold plain values and need only their data field corrected.
    for (uint32_t i = 0; i < slots.count; ++i) core::GcRelocateField(GuestRef<be<uint32_t>>(data + i * 4));
  }
  core::GcRelocateField(g_record_matrix_table->data);
  core::GcRelocateField(g_record_slot_free_list->data);
}

// index is the guest address of a 16-bit slot number, not the number itself.
bool SlotFreeListPush(uint32_t index) {
  const uint16_t slot = GuestRef<be<uint16_t>>(index);
  // The append only makes room and returns the new entry's address, or 0 when it cannot; the slot
  // is stored afterwards.
  const uint32_t entry = core::ShortArrayAppend(g_record_slot_free_list.address(), sizeof(uint16_t));
  if (entry == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "the record slot free list cannot take slot {} past {} entries", slot,
                   uint16_t(g_record_slot_free_list->count));
    return false;
  }
  GuestRef<be<uint16_t>>(entry) = slot;
  return true;
}

}  // namespace tarn::render
