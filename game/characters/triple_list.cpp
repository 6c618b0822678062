/*
 * Makes the engine state record, the lookup natives object and the id vector's storage, frees the
 * first two at exit, and relocates the words that refer to them during collection. Creation
 * differs between them: EngineStateCreate only returns its record, leaving the caller to store it
 * in g_engine_state, while the other two fill their globals themselves.
 */
#include "game/characters/triple_list.h"

#include <cstring>

#include "game/characters/engine_setup.h"
#include "game/characters/physics_world.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/bounds_manager.h"
#include "game/physics/object_id_list.h"
#include "orvix/console/memory_routines.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<be<uint32_t>> g_engine_state{"characters.engine_state"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_lookup_natives_object{"characters.lookup_natives_object"};
bridge::PlacedGuestGlobal<LookupNativesClassTable> g_lookup_natives_class_table{
    "characters.lookup_natives_class_table"};

namespace {

uint32_t HeapNewHeld(uint32_t size) {
  // The scope holds the heap lock for the allocation alone; the callers fill the new block after
  // it has been released.
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

// The lookup natives object has no mark routine of its own yet; its word moves with its block.
void NativeSingletonsGcRelocate() {
  core::GcRelocateField(*g_lookup_natives_object);
  // The id list is itself placed, so its own address is passed rather than a word that points to
  // it.
  physics::IdListGcMark(physics::g_object_id_list.address());
}

}  // namespace

uint32_t EngineStateCreate() {
  const uint32_t record = HeapNewHeld(sizeof(EngineStateRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "EngineStateCreate: no room for the engine state record");
    return 0;
  }
  EngineStateRecordInit(record);
  return record;
}

void EngineStateRelease() {
  if (const uint32_t record = *g_engine_state; record != 0) {
    EngineStateRecord& r = core::GuestRef<EngineStateRecord>(record);
    // The buffers go first because their addresses are read from the record, which is freed last.
    core::HeapFreeLocked(r.first_buffer);
    core::HeapFreeLocked(r.second_buffer);
    core::HeapFreeLocked(record);
  }
  *g_engine_state = 0;
}

void LookupNativesObjectRelease() {
  core::HeapFreeLocked(*g_lookup_natives_object);
  *g_lookup_natives_object = 0;
}

void LookupNativesObjectCreate() {
  const uint32_t object = HeapNewHeld(sizeof(LookupNativesObject));
  if (object == 0) {
    *g_lookup_natives_object = 0;
    return;
  }
  // The global receives the address only after the fields below are filled, so it does not refer
  // to a half-made object.
  LookupNativesObject& o = core::GuestRef<LookupNativesObject>(object);
  o.class_table = g_lookup_natives_class_table.address();
  o.word4 = 0;
  // Ten letters and the terminating zero fill the 11 bytes exactly.
  std::memcpy(o.name, kLookupNativesName, sizeof(o.name));
  o.list_a = 0;
  o.list_a_capacity = 0;
  o.list_a_count = 0;
  o.list_b = 0;
  o.list_b_capacity = 0;
  o.list_b_count = 0;
  o.word36 = 0;
  for (be<uint32_t>& w : o.words40) w = 0;
  o.word68 = 0;
  // GuestMemset takes a guest address, hence the object's address plus the field's offset; it
  // clears bytes 72 to 379.
  orvix::console::GuestMemset(object + uint32_t(offsetof(LookupNativesObject, table)), 0, kLookupNativesTableBytes);
  for (be<uint32_t>& w : o.words380) w = 0;
  o.last_byte = 0;
  *g_lookup_natives_object = object;
}

// The vector is placed, so it always exists; without its storage it stays empty with no room.
void IdVectorCreate() {
  physics::IdList& v = *physics::g_object_id_list;
  v = physics::IdList{};
  v.growth = objects::kBoundsGrowthFactor;
  // Reallocating from 0 asks for a new block, here 256 words of 4 bytes, or 1024 bytes.
  v.data = core::HeapReallocLocked(0, kIdVectorCapacity * 4);
  if (v.data == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "IdVectorCreate: no room for the id vector's {} words", kIdVectorCapacity);
    return;
  }
  v.capacity = kIdVectorCapacity;
}

void TripleListGcMark() {
  objects::GcRelocateBoundsManagerRoot();
  if (*g_engine_state >= core::kGcPlainNumberLimit) {
    // The buffer fields are reached through the address that GcRelocateField returns, not the word
    // read before the call, as the record may have moved. The test above keeps a plain number from
    // being used as a record address.
    EngineStateRecord& r = core::GuestRef<EngineStateRecord>(core::GcRelocateField(*g_engine_state));
    core::GcRelocateField(r.first_buffer);
    core::GcRelocateField(r.second_buffer);
  }
  NativeSingletonsGcRelocate();
}

}  // namespace tarn::characters
