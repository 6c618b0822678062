#include "game/physics/physics_rep.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/math/types.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"

namespace tarn::physics {

using orvix::be;

uint32_t PhysicsRepBuild(uint32_t description, uint32_t object) {
  core::LeastFormCallRecord("PhysicsRepBuild", description, object);
  return 0;
}

uint32_t PhysicsRepCreate(uint32_t source, uint32_t owner) {
  core::LeastFormCallRecord("PhysicsRepCreate", source, owner);
  return 0;
}

void PhysicsRepDestroy(uint32_t representation) { core::LeastFormCallRecord("PhysicsRepDestroy", representation); }

namespace {

struct PositionPayload {
  be<uint32_t> actor;
  math::Vec3 position;
};
static_assert(sizeof(PositionPayload) == 16);

}  // namespace

void PhysicsRepPostPosition(uint32_t representation, uint32_t position) {
  core::LeastFormCallRecord("PhysicsRepPostPosition", representation, position);
  if (core::GuestRef<PhysicsBody>(representation).kind != 0) return;
  const uint8_t actors = GetVariantSlotA0(representation);
  for (uint32_t i = 0; i < actors; ++i) {
    const uint32_t record = BodyActorSlot(representation, i);
    if (record == 0) continue;
    bridge::GuestStackFrame frame;
    auto payload = frame.Local<PositionPayload>();
    payload->actor = core::GuestRef<PhysicsActorRecord>(record).actor;
    payload->position = core::GuestRef<math::Vec3>(position);
    PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kActorSetPosition, payload.address(),
                       sizeof(PositionPayload));
  }
}

void PhysicsBodyRelease(uint32_t representation) {
  core::LeastFormCallRecord("PhysicsBodyRelease", representation);
}

void GcMarkPhysicsRepKind0(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind0", representation);
  core::GcVisitRecordBlock(representation);
}

void GcMarkPhysicsRepKind1(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind1", representation);
  core::GcVisitRecordBlock(representation);
}

}  // namespace tarn::physics
