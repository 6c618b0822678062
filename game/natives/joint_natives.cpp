/*
 * Makes joint records in the physics system's element pool and releases them again. Creation
 * answers a slot index, which a script later passes to the release by index; the other release
 * finds its record through the current body. Both releases meet in ReleaseRecord, where the
 * released mark makes a second call on the same record do nothing.
 */
#include "game/natives/joint_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/natives/current_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_accessors.h"

namespace tarn::natives {

namespace {

using physics::FixedPool;
using physics::PhysicsHandle;
using physics::PhysicsSystem;

// Releases a live record's kit objects and marks it, as every release native does.
void ReleaseRecord(uint32_t record) {
  PhysicsHandle& h = core::GuestRef<PhysicsHandle>(record);
  // Without this test a second release would hand the same kit objects back twice.
  if (h.released != 0) return;
  physics::PhysicsHandleReleaseParts(record, *physics::g_physics_system);
  h.released = 1;
}

}  // namespace

int32_t NativeJointCreate(uint32_t kind_word) {
  const uint32_t kind = kind_word & 0xFF;
  core::LeastFormCallRecord("NativeJointCreate", kind);
  const uint32_t system = *physics::g_physics_system;
  if (system == 0) return -1;
  const PhysicsSystem& s = core::GuestRef<PhysicsSystem>(system);
  const uint32_t actor_pool = s.actor_pool;
  // Without an actor pool the slot count is 0, so both bodies stay 0 and the joint is still
  // requested.
  const uint32_t slots = actor_pool != 0 ? uint32_t(core::GuestRef<FixedPool>(actor_pool).slot_count) : 0;
  const uint32_t body_a = slots > 0 ? physics::FixedPoolElement(actor_pool, physics::kActorPoolSlotBytes, 0) : 0;
  const uint32_t body_b = slots > 1 ? physics::FixedPoolElement(actor_pool, physics::kActorPoolSlotBytes, 1) : 0;
  const uint32_t record = physics::PoolAlloc84Init(system, kind, body_a, body_b);
  if (record == 0) return -1;
  const uint32_t pool = s.element_pool;
  // Byte distance from slot 0 divided by the slot size: a record three slot sizes past the start
  // has index 3.
  const uint32_t index = (record - physics::FixedPoolElement(pool, physics::kElementPoolSlotBytes, 0)) /
                         physics::kElementPoolSlotBytes;
  return index < core::GuestRef<FixedPool>(pool).slot_count ? int32_t(index) : -1;
}
TARN_GUEST_FUNCTION(NativeJointCreate);

void NativeJointRelease(uint32_t index_word) {
  // The -1 of a failed create arrives here as 0xFFFF, slot 65,535, which does nothing unless the
  // pool is that large.
  if (const uint32_t record = physics::ElementPoolRecord(uint16_t(index_word))) ReleaseRecord(record);
}
TARN_GUEST_FUNCTION(NativeJointRelease);

void NativeBodyJointRelease(uint32_t slot) {
  if (const uint32_t record = physics::GetVariantSlotC(CurrentBody(), uint8_t(slot))) ReleaseRecord(record);
}
TARN_GUEST_FUNCTION(NativeBodyJointRelease);

}  // namespace tarn::natives
