// Least forms of the creation from entries and of the element pool's return, until they land:
// each records its call (game/core/least_form_calls.h). An actor entry gets a bare actor record
// owned by the object; shape and joint entries make nothing; a joint record's slot is returned to
// the element pool (it has no kit joint to release).
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_entry_creation.h"

namespace tarn::physics {

uint32_t ActorEntryCreateActor(uint32_t slots, uint32_t entry, uint32_t object) {
  core::LeastFormCallRecord("ActorEntryCreateActor", slots, entry, object);
  const uint32_t record = PhysicsActorRecordCreateBare(0, 0);
  if (record != 0) core::GuestRef<PhysicsActorRecord>(record).owner = object;
  return record;
}

uint32_t VariantShapeCreate(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count) {
  core::LeastFormCallRecord("VariantShapeCreate", slots, entry, object);
  static_cast<void>(actor_count);
  return 0;
}

uint32_t JointEntryCreateJoint(uint32_t slots, uint32_t entry, uint32_t object, uint8_t actor_count) {
  core::LeastFormCallRecord("JointEntryCreateJoint", slots, entry, object);
  static_cast<void>(actor_count);
  return 0;
}

void PoolFree84(uint32_t ignored, uint32_t record) {
  core::LeastFormCallRecord("PoolFree84", ignored, record);
  const uint32_t system = *g_physics_system;
  const uint32_t pool = system != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(system).element_pool) : 0;
  if (pool != 0) FixedPoolReturn(pool, kElementPoolSlotBytes, record);
}

}  // namespace tarn::physics
