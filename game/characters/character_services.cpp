#include "game/characters/character_services.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_system.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<IdTablesRecord> g_id_tables_record{"characters.id_tables_record"};
bridge::PlacedGuestGlobal<PhysicsCounterRecord> g_physics_counter_record{"characters.physics_counter_record"};

void PhysicsWorldReset(uint32_t world, uint8_t restart) {
  core::LeastFormCallRecord("PhysicsWorldReset", world, restart);
  const uint32_t list = *physics::g_physics_command_list;
  uint8_t recording = 0;
  if (list != 0) {
    physics::PhysicsCommandList& l = core::GuestRef<physics::PhysicsCommandList>(list);
    l.words.count = 0;
    recording = l.recording;
    l.recording = 0;
  }
  if (restart != 0) {
    const uint32_t system = *physics::g_physics_system;
    if (system == 0) {
      *physics::g_physics_system = physics::PhysicsSystemCreate(physics::kActorPoolSlots, physics::kShapePoolSlots,
                                                                physics::kElementPoolSlots);
    } else {
      physics::EnterLockArray(system);
      physics::PhysicsStateDestroy(system);
      physics::PhysicsStartup(system, physics::kActorPoolSlots, physics::kShapePoolSlots, physics::kElementPoolSlots);
    }
  }
  if (list != 0) core::GuestRef<physics::PhysicsCommandList>(list).recording = recording;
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
