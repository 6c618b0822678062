/*
 * Lets scripts create and steer the driven body hanging from the current object's physics body.
 * CurrentBody checks the object and the body's kind, CurrentDrivenBody follows the body's part
 * link, and the natives then edit that record in place. States and impulses are left in the record
 * as requests, so a create must come before them: without a record they are dropped.
 */
#include "game/natives/driven_body_natives.h"

#include "bridge/guest_function.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_body.h"

namespace tarn::natives {

namespace {

using physics::DrivenBodyFlags;
using physics::DrivenBodyRecord;

constexpr uint8_t kBodyKind = 0;

// The current object's physics body, 0 when it has none.
uint32_t CurrentBody() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const objects::GameObject& o = Object(object);
  // The type bit and the link must both be there before the body's kind is read.
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) == 0 || o.physics == 0) return 0;
  const uint32_t body = o.physics;
  return core::GuestRef<physics::PhysicsBody>(body).kind == kBodyKind ? body : 0;
}


// Returns flags with one bit set or cleared and the rest kept; any nonzero on sets it. Flags 0x05
// with bit 0x04 and on = 0 give 0x01.
uint8_t WithFlag(uint8_t flags, uint8_t bit, uint8_t on) {
  return uint8_t(on != 0 ? flags | bit : flags & ~bit);
}

}  // namespace

uint32_t CurrentDrivenBody() {
  const uint32_t body = CurrentBody();
  return body != 0 ? uint32_t(core::GuestRef<physics::PhysicsBody>(body).part) : 0;
}

void NativeDrivenBodyCreate(uint8_t kind_index) {
  const uint32_t body = CurrentBody();
  if (body == 0) return;
  physics::PhysicsBody& b = core::GuestRef<physics::PhysicsBody>(body);
  // The link is the only owner of the old record: replacing it without a release would leak its
  // block and kit objects.
  if (b.part != 0) physics::DrivenBodyFree(b.part);
  b.part = physics::DrivenBodyCreate(kind_index);
}
TARN_GUEST_FUNCTION(NativeDrivenBodyCreate);

void NativeDrivenBodySetState(uint8_t state, uint8_t actor_body_option, uint8_t option3, uint8_t option4) {
  const uint32_t record = CurrentDrivenBody();
  if (record == 0) return;
  DrivenBodyRecord& r = core::GuestRef<DrivenBodyRecord>(record);
  // Only the requested half of the byte changes; the current state is put back as it was, so a
  // request does not itself move the body on.
  r.state = physics::DrivenStateByte(physics::DrivenStateCurrent(r.state), state);
  uint8_t flags = WithFlag(r.flags, DrivenBodyFlags::kActorBodyOption, actor_body_option);
  flags = WithFlag(flags, DrivenBodyFlags::kOption3, option3);
  r.flags = WithFlag(flags, DrivenBodyFlags::kOption4, option4);
}
TARN_GUEST_FUNCTION(NativeDrivenBodySetState);

uint8_t NativeDrivenBodyIsStarted() {
  const uint32_t record = CurrentDrivenBody();
  if (record == 0) return 0;
  // Compares the current state, not the requested one, so the answer stays 0 after
  // NativeDrivenBodySetState until the current state changes.
  return physics::DrivenStateCurrent(core::GuestRef<DrivenBodyRecord>(record).state) != physics::DrivenBodyState::kInitial;
}
TARN_GUEST_FUNCTION(NativeDrivenBodyIsStarted);

void NativeDrivenBodyImpulse(uint32_t vector, uint32_t point, uint8_t element_id) {
  const uint32_t record = CurrentDrivenBody();
  // Both vectors are checked before the first store, so a bad address cannot leave half an impulse
  // behind.
  if (record == 0 || !GuestReadable(vector, sizeof(math::Vec3)) || !GuestReadable(point, sizeof(math::Vec3))) return;
  DrivenBodyRecord& r = core::GuestRef<DrivenBodyRecord>(record);
  r.impulse_vector = VecAt(vector);
  r.impulse_point = VecAt(point);
  r.impulse_element_id = element_id;
  // There is room for one impulse: a second call before the first is consumed overwrites it.
  r.flags = uint8_t(r.flags | DrivenBodyFlags::kImpulsePending);
}
TARN_GUEST_FUNCTION(NativeDrivenBodyImpulse);

void NativeDrivenBodySetSlotMode(uint8_t on) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint32_t body = CurrentBody();
  if (body == 0) return;
  physics::DrivenBodySetSlotMode(core::GuestRef<physics::PhysicsBody>(body).part, object, on);
}
TARN_GUEST_FUNCTION(NativeDrivenBodySetSlotMode);

}  // namespace tarn::natives
