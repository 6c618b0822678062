#include "game/render/lights/light_slots.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

namespace {

// A new slot's matrix: the identity in the game data's unit and zero values.
void MatrixSetIdentity(math::Matrix44& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = i == j ? kLightUnitValue : kLightZeroValue;
}

// The last released slot that still lies inside both tables, taken off the free list; kNoRecordSlot
// when the list holds none.
uint16_t FreeListPop() {
  core::ShortArray& free_list = *g_record_slot_free_list;
  const uint16_t slots = g_record_slot_table->count;
  const uint16_t matrices = g_record_matrix_table->count;
  while (free_list.count != 0) {
    const uint16_t last = uint16_t(free_list.count - 1);
    free_list.count = last;
    const uint16_t slot = GuestRef<be<uint16_t>>(free_list.data + last * sizeof(uint16_t));
    if (slot < slots && slot < matrices) return slot;
    ORVIX_LOG_WARN(core::CoreLog(), "the record slot free list names slot {} outside the tables of {}", slot, slots);
  }
  return kNoRecordSlot;
}

// Grows both tables by one slot; kNoRecordSlot, logged, when they cannot grow. The tables keep one
// count: a matrix appended for a slot that cannot be had is taken back.
uint16_t TablesGrow() {
  const uint16_t slot = g_record_matrix_table->count;
  if (slot != g_record_slot_table->count || slot >= kNoRecordSlot) {
    ORVIX_LOG_WARN(core::CoreLog(), "no record slot: the tables hold {} slots and {} matrices",
                   uint16_t(g_record_slot_table->count), slot);
    return kNoRecordSlot;
  }
  const uint32_t matrix = RecordMatrixTablePush();
  if (matrix == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "no record slot: the matrix table cannot grow past {}", slot);
    return kNoRecordSlot;
  }
  MatrixSetIdentity(GuestRef<math::Matrix44>(matrix));
  if (RecordSlotTablePush() == 0) {
    g_record_matrix_table->count = slot;
    ORVIX_LOG_WARN(core::CoreLog(), "no record slot: the slot table cannot grow past {}", slot);
    return kNoRecordSlot;
  }
  return slot;
}

}  // namespace

uint32_t RecordSlotTablePush() { return core::ShortArrayAppend(g_record_slot_table.address(), sizeof(uint32_t)); }

uint32_t RecordMatrixTablePush() {
  return core::ShortArrayAppend(g_record_matrix_table.address(), sizeof(math::Matrix44));
}

uint32_t RecordSlotMatrix(uint16_t slot) {
  const core::ShortArray& matrices = *g_record_matrix_table;
  if (matrices.data == 0 || slot >= std::min(matrices.count, matrices.capacity)) return 0;
  return matrices.data + uint32_t(slot) * uint32_t(sizeof(math::Matrix44));
}

void LoadedRecordAcquireSlot(uint32_t record) {
  LoadedRecord& r = GuestRef<LoadedRecord>(record);
  if (r.slot != kNoRecordSlot) return;
  uint16_t slot = FreeListPop();
  if (slot == kNoRecordSlot) slot = TablesGrow();
  if (slot == kNoRecordSlot) return;
  r.slot = slot;
  GuestRef<be<uint32_t>>(g_record_slot_table->data + slot * sizeof(uint32_t)) = record;
}

}  // namespace tarn::render
