#include "game/physics/physics_actor_records.h"

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_extension.h"
#include "game/physics/contact_report.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_system.h"
#include "game/render/render_layer_table.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_hold.h"
#include "orvix/physics/kit_records.h"

namespace tarn::physics {

namespace kit = orvix::physics;

bridge::PlacedGuestGlobal<uint8_t> g_sleep_new_actors{"physics.sleep_new_actors"};

namespace {

struct ActorReleasePayload {  // command 18
  be<uint32_t> actor;
};
static_assert(sizeof(ActorReleasePayload) == 4);

PhysicsActorRecord& Record(uint32_t record) { return core::GuestRef<PhysicsActorRecord>(record); }

// A running step must not see the scene change under it: wait it out when the list says one may run.
void FinishRunningStep(uint32_t system) {
  const uint32_t list = *g_physics_command_list;
  if (list != 0 && core::GuestRef<PhysicsCommandList>(list).busy != 0) EnterLockArray(system);
}

uint32_t TakeRecord(uint32_t system) {
  if (system == 0) return 0;
  const uint32_t pool = core::GuestRef<PhysicsSystem>(system).actor_pool;
  return pool != 0 ? PoolAlloc24(pool) : 0;
}

// The game's row-vector matrix as the kit's pose: the 3 × 3 block transposed, row 3 the position.
kit::KitPose PoseFromMatrix(uint32_t matrix) {
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  kit::KitPose pose;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) pose.rotation[r][c] = m.m[c][r];
  }
  pose.position = {m.m[3][0], m.m[3][1], m.m[3][2]};
  return pose;
}

// An owner with a touch record forgets the touch: the actor that made it is going.
void ClearOwnerTouch(uint32_t owner) {
  objects::ObjectRecord216* t = ObjectTouchRecord(owner);
  if (t == nullptr) return;
  t->touching = 0;
  t->touched = 0;
}

}  // namespace

void PhysicsActorInit(uint32_t record, uint32_t system, kit::KitShapeDesc& shape, uint8_t dynamic, uint32_t pose) {
  PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  shape.flags &= ~kit::KitShapeFlag::kVisualization;
  kit::KitActorDesc desc;
  desc.shapes.push_back(shape);
  if (pose != 0) desc.global_pose = PoseFromMatrix(pose);
  // The kit has no dynamic mesh actors.
  if (shape.type == kit::KitShapeType::kMesh) dynamic = 0;
  if (dynamic != 0) desc.body = kit::KitBodyDesc{};
  desc.density = kActorDensity;
  const uint32_t actor = kit::KitSceneCreateActor(s.scene, desc);
  PhysicsActorRecord& r = Record(record);
  r.actor = actor;
  s.world_changed = 1;
  if (actor != 0) {
    kit::KitActorSetGroup(actor, kActorGroupDefault);
    kit::KitActorSetUserData(actor, record);
    if (desc.body) {
      // The game lets a dynamic actor go through posted commands once its body is built.
      kit::KitActorRaiseBodyFlag(actor, kit::KitBodyFlag::kKinematic);
      kit::KitActorRaiseActorFlag(actor, kit::KitActorFlag::kDisableCollision);
      if (*g_sleep_new_actors != 0) kit::KitActorPutToSleep(actor);
    }
  }
  r.owner = 0;
  r.slot_index = kActorRecordNoIndex;
  r.byte_b = kActorRecordNoIndex;
}

void PhysicsActorInitBare(uint32_t record, uint32_t system, uint32_t pose) {
  PhysicsActorRecord& r = Record(record);
  r.push_limit = kBareActorPushLimit;
  r.push_frame = 0;
  // The actor weighs what its sphere gave it, with its settings in the description: no sphere is
  // made, filed and released. It is made kinematic after, so that the world files it as a moving
  // body, which it becomes once the game lets it go (a body made kinematic is filed as one that
  // never moves).
  kit::KitBodyDesc body;
  body.mass = kBareActorMass;
  body.mass_space_inertia = {kBareActorInertia, kBareActorInertia, kBareActorInertia};
  kit::KitActorDesc desc;
  if (pose != 0) desc.global_pose = PoseFromMatrix(pose);
  desc.body = body;
  desc.density = kActorDensity;
  desc.flags = kit::KitActorFlag::kDisableCollision;
  desc.group = kActorGroupDefault;
  desc.user_data = record;
  PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  {
    kit::KitHold hold;
    const uint32_t actor = kit::KitSceneCreateActor(s.scene, desc);
    r.actor = actor;
    s.world_changed = 1;
    if (actor != 0) {
      kit::KitActorRaiseBodyFlag(actor, kit::KitBodyFlag::kKinematic);
      if (*g_sleep_new_actors != 0) kit::KitActorPutToSleep(actor);
    }
  }
  r.owner = 0;
  r.slot_index = kActorRecordNoIndex;
  r.byte_b = kActorRecordNoIndex;
}

uint32_t PhysicsActorRecordCreate(uint32_t system, kit::KitShapeDesc& shape, uint32_t pose) {
  const uint32_t record = TakeRecord(system);
  if (record == 0) return 0;
  FinishRunningStep(system);
  PhysicsActorInit(record, system, shape, 0, pose);
  return record;
}

uint32_t PhysicsActorRecordCreateBare(uint32_t /*ignored*/, uint32_t pose) {
  const uint32_t system = *g_physics_system;
  const uint32_t record = TakeRecord(system);
  if (record == 0) return 0;
  FinishRunningStep(system);
  PhysicsActorInitBare(record, system, pose);
  return record;
}
TARN_GUEST_FUNCTION(PhysicsActorRecordCreateBare);

void PhysicsActorRecordFree(uint32_t /*ignored*/, uint32_t record) {
  const uint32_t system = *g_physics_system;
  if (record == 0) return;
  if (system != 0) FinishRunningStep(system);
  PhysicsActorRecord& r = Record(record);
  if (r.owner != 0) ClearOwnerTouch(r.owner);
  if (const uint32_t actor = r.actor; actor != 0) {
    PhysicsCommandPostRecord(PhysicsCommandId::kActorRelease, ActorReleasePayload{actor});
  }
  r.actor = 0;
  r.owner = 0;
  const uint32_t pool = system != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(system).actor_pool) : 0;
  if (pool == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "actor record {:#x} released without an actor pool", record);
    return;
  }
  FixedPoolReturn(pool, kActorPoolSlotBytes, record);
}
TARN_GUEST_FUNCTION(PhysicsActorRecordFree);

void GcRelocateActorRecord(uint32_t record) {
  PhysicsActorRecord& r = Record(record);
  // Both words may point inside a block: the owner is a record, the user data a pool slot.
  core::GcRelocateField(r.owner, 1);
  if (const uint32_t actor = r.actor; actor != 0) {
    kit::KitObjectRecord* kit_record = core::GuestRecordOrNull<kit::KitObjectRecord>(actor);
    if (kit_record != nullptr) core::GcRelocateField(kit_record->user_data, 1);
  }
}
TARN_GUEST_FUNCTION(GcRelocateActorRecord);

uint32_t ContactRecordAppend(uint32_t array) {
  core::ByteArray& a = core::GuestRef<core::ByteArray>(array);
  // A byte count cannot go past 255: the next index would wrap onto the first record.
  if (a.count == core::kByteArrayCapacityLimit) return 0;
  if (!render::ByteArrayEnsure(array, uint8_t(a.count + 1), kContactRecordBytes)) return 0;
  const uint8_t count = a.count;  // the growth lowers a count past the capacity
  if (count >= a.capacity) return 0;
  a.count = uint8_t(count + 1);
  return a.data + kContactRecordBytes * count;
}
TARN_GUEST_FUNCTION(ContactRecordAppend);

}  // namespace tarn::physics
