// What the world's life needs of the character side: the physics world's reset, the release of a
// controller table's shared record, the script values' collector mark, and the record of the id
// tables whose world flag a world's destruction clears, with the physics side's counter record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

struct IdTablesRecord {
  uint8_t world_flag;
  uint8_t padding1[3];
};
extern bridge::PlacedGuestGlobal<IdTablesRecord> g_id_tables_record;

// Two 16-bit counters of the physics side that a final world destruction zeroes.
struct PhysicsCounterRecord {
  orvix::be<uint16_t> counters[2];
};
extern bridge::PlacedGuestGlobal<PhysicsCounterRecord> g_physics_counter_record;

// Drops the recorded physics commands; releases the bodies of world's physics list (world may be
// 0) whose first byte is 0; with restart set, finishes a running step and starts the physics
// system again in its record (or creates it); empties the buffer record. The reset's own commands
// run at once; the list's recording flag is put back at the end.
void PhysicsWorldReset(uint32_t world, uint32_t restart);

// The object set's release, RefCounted16ReleaseKB, is in object_sets.h; the variant set's,
// RefCounted16ReleaseI, in variant_records.h.
// What a controller table's shared record runs when its count reaches 0. The record holds nothing
// of its own yet: a caller may rely on it being left as it is, and frees its block itself.
void SharedRecordDestroy(uint32_t record);
// A heap record that a script value names: its third word is its separate data block (an
// EventList's entries, a script array's elements).
struct ScriptValueRecord {
  orvix::be<uint32_t> words[2];
  orvix::be<uint32_t> data;
};
static_assert(offsetof(ScriptValueRecord, data) == 8);
// The collector's mark of the script value in the slot: a value of 8192 or more is relocated, the
// record it names marked once, and on that first visit its data word relocated (the data block
// itself is not marked).
void GcMarkValue(uint32_t slot);
// The world's collector hook, once per collection: the physics world's roots.
void WorldCollectorHook();

}  // namespace tarn::characters
