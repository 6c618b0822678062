/*
 * Resets the physics side for a world and gives the collector its handling of script values and
 * physics roots. PhysicsWorldReset silences command recording before it releases bodies or
 * restarts the system, and puts the flag back once the buffer record is empty; the playback side
 * is reset last. GcMarkValue works on a single slot and relies on the collector's visited state to
 * treat a shared record once.
 */
#include "game/characters/character_services.h"

#include <algorithm>
#include <cstring>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/engine_setup.h"
#include "game/characters/physics_world.h"
#include "game/characters/playback/anim_manager.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/objects/object_release.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_system.h"

namespace tarn::characters {

namespace {

// The bodies of the world's physics list that no step is building (their first byte 0).
void ReleaseWorldBodies(uint32_t world) {
  app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListPhysics), [](uint32_t object) {
    const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
    // The type bit is tested before the physics word is read as a body's address, so objects of
    // other types never reach the release.
    if (o == nullptr || (o->type & objects::ObjectTypeBits::kPhysicsRep) == 0) return;
    const physics::PhysicsBody* body = core::GuestRecordOrNull<physics::PhysicsBody>(o->physics);
    if (body != nullptr && body->kind == 0) physics::PhysicsBodyRelease(o->physics);
  });
}

}  // namespace

bridge::PlacedGuestGlobal<IdTablesRecord> g_id_tables_record{"characters.id_tables_record"};
bridge::PlacedGuestGlobal<PhysicsCounterRecord> g_physics_counter_record{"characters.physics_counter_record"};

void PhysicsWorldReset(uint32_t world, uint32_t restart) {
  const uint32_t list = *physics::g_physics_command_list;
  uint8_t recording = 0;
  if (list != 0) {
    physics::PhysicsCommandList& l = core::GuestRef<physics::PhysicsCommandList>(list);
    // Zeroing the count is enough to drop the queued commands. The flag is saved before it is
    // cleared, since the releases below must not be recorded into the list just emptied.
    l.words.count = 0;
    recording = l.recording;
    l.recording = 0;
  }
  if (world != 0) ReleaseWorldBodies(world);
  if (restart != 0) {
    const uint32_t system = *physics::g_physics_system;
    if (system == 0) {
      *physics::g_physics_system = physics::PhysicsSystemCreate(physics::kActorPoolSlots, physics::kShapePoolSlots,
                                                                physics::kElementPoolSlots);
    } else {
      physics::EnterLockArray(system);
      physics::PhysicsStateDestroy(system);
      // Startup gets the same address whose state was just destroyed, so g_physics_system keeps
      // its value on this path.
      physics::PhysicsStartup(system, physics::kActorPoolSlots, physics::kShapePoolSlots, physics::kElementPoolSlots);
    }
  }
  if (const uint32_t buffer = *g_physics_buffer_record; buffer != 0) {
    PhysicsBufferRecord& b = core::GuestRef<PhysicsBufferRecord>(buffer);
    b.record_count = 0;
    std::memset(b.records, 0, sizeof(b.records));
  }
  if (list != 0) core::GuestRef<physics::PhysicsCommandList>(list).recording = recording;
  AnimPlaybackWorldReset();
}

void SharedRecordDestroy(uint32_t) {}

void GcMarkValue(uint32_t slot) {
  orvix::be<uint32_t>& value = core::GuestRef<orvix::be<uint32_t>>(slot);
  if (value < core::kGcPlainNumberLimit) return;
  const uint32_t record = core::GcRelocateField(value);
  // Two slots may name one record. Each slot's own word is relocated above, but the data word only
  // on the first visit; a second pass over it would start from an address already relocated.
  if (!core::GcVisitObject(record)) return;
  core::GcRelocateField(core::GuestRef<ScriptValueRecord>(record).data);
}

void WorldCollectorHook() {
  GcMarkPhysicsWorldRoots();
}

}  // namespace tarn::characters
