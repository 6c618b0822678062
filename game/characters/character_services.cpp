#include "game/characters/character_services.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<IdTablesRecord> g_id_tables_record{"characters.id_tables_record"};
bridge::PlacedGuestGlobal<PhysicsCounterRecord> g_physics_counter_record{"characters.physics_counter_record"};
PhysicsWorldResetHook g_physics_world_reset_hook = nullptr;

void PhysicsWorldReset(uint32_t world, uint8_t final_destroy) {
  core::LeastFormCallRecord("PhysicsWorldReset", world, final_destroy);
  if (g_physics_world_reset_hook != nullptr) g_physics_world_reset_hook(world, final_destroy);
}

void RefCounted16ReleaseKB(uint32_t record) {
  core::LeastFormCallRecord("RefCounted16ReleaseKB", record);
  core::RefCounted16Release(record);
}

void RefCounted16ReleaseI(uint32_t record) {
  core::LeastFormCallRecord("RefCounted16ReleaseI", record);
  core::RefCounted16Release(record);
}

void SharedRecordDestroy(uint32_t record) { core::LeastFormCallRecord("SharedRecordDestroy", record); }

void GcMarkCharacterRecord(uint32_t record) { core::GcVisitObject(record); }

void GcMarkValue(uint32_t slot, uint32_t mode_a, uint32_t mode_b) {
  core::LeastFormCallRecord("GcMarkValue", slot, mode_a, mode_b);
  const uint32_t value = core::GcRelocateField(core::GuestRef<orvix::be<uint32_t>>(slot));
  if (value >= core::kGcPlainNumberLimit) core::GcVisitObject(value);
}

}  // namespace tarn::characters
