// The slot a light holds in the record slot table and the record matrix table: released slots are
// reused first (their matrix as the last light left it), otherwise both tables grow by one and the
// new matrix is the identity.
#pragma once

#include <cstdint>

namespace tarn::render {

// Appends one element to the record slot table (4 bytes) or the record matrix table (64 bytes),
// contents as they are; the element's address, or 0 when the table already holds 0xFFFF elements
// or the heap cannot grow it.
uint32_t RecordSlotTablePush();
uint32_t RecordMatrixTablePush();

// The guest address of the slot's Matrix44 in the record matrix table; 0 for kNoRecordSlot and for
// any slot past the table.
uint32_t RecordSlotMatrix(uint16_t slot);

// Gives a light (LoadedRecord) without a slot one, and points the slot's table entry at it. A light
// that holds a slot keeps it. When every one of the 65,535 slots is taken the light stays without
// one (logged); a free-list entry outside the tables is dropped (logged) and the next one tried.
void LoadedRecordAcquireSlot(uint32_t record);

}  // namespace tarn::render
