#include "game/natives/joint_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/joint_settings.h"
#include "game/physics/physics_system.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

namespace {

using physics::FixedPool;
using physics::PhysicsHandle;
using physics::PhysicsSystem;

namespace kit = orvix::physics;

// The kit joint of a record that is not released, 0 for none (a never used slot holds status 0 and
// joint 0).
uint32_t LiveKitJoint(uint32_t record) {
  if (record == 0) return 0;
  const PhysicsHandle& h = core::GuestRef<PhysicsHandle>(record);
  return h.released == 0 ? uint32_t(h.joint) : 0u;
}

// Releases a live record's kit objects and marks it, as every release native does.
void ReleaseRecord(uint32_t record) {
  PhysicsHandle& h = core::GuestRef<PhysicsHandle>(record);
  if (h.released != 0) return;
  physics::PhysicsHandleReleaseParts(record, *physics::g_physics_system);
  h.released = 1;
}

}  // namespace

int32_t NativeCreateJoint(uint32_t kind_word) {
  const uint32_t system = PhysicsState();
  if (system == 0) return -1;
  const uint32_t record = physics::PoolAlloc84Init(system, kind_word & 0xFF, ActorPoolRecord(0), ActorPoolRecord(1));
  if (record == 0) return -1;
  return PoolIndexOf(core::GuestRef<PhysicsSystem>(system).element_pool, physics::kElementPoolSlotBytes, record);
}
TARN_GUEST_FUNCTION(NativeCreateJoint);

void NativeJointSetGlobalAnchor(uint32_t index, uint32_t v) {
  const uint32_t record = JointPoolRecord(index);
  if (LiveKitJoint(record) != 0 && ScriptVecReadable(v)) physics::PhysicsHandleSetVectorB(record, v);
}
TARN_GUEST_FUNCTION(NativeJointSetGlobalAnchor);

uint32_t NativeJointQueryActors(uint32_t index) {
  if (const uint32_t joint = LiveKitJoint(JointPoolRecord(index))) {
    uint32_t a = 0, b = 0;
    kit::KitJointGetActors(joint, &a, &b);  // asked and dropped, as the game does
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeJointQueryActors);

void NativeJointRelease(uint32_t index_word) {
  if (const uint32_t record = JointPoolRecord(index_word)) ReleaseRecord(record);
}
TARN_GUEST_FUNCTION(NativeJointRelease);

void NativeBodyJointRelease(uint32_t slot) {
  if (const uint32_t record = physics::GetVariantSlotC(CurrentBody(), uint8_t(slot))) ReleaseRecord(record);
}
TARN_GUEST_FUNCTION(NativeBodyJointRelease);

}  // namespace tarn::natives
