/*
 * Script calls reach the driven body's record in two ways. The select, scale and flag setters only
 * write fields of the record and post nothing, while the shape and mass setters go through its
 * element actors and post commands. Elements are held in parallel arrays, so index i names the
 * same element in element_ids and actors. Every native looks the record up again and does nothing
 * to it when there is none.
 */
#include "game/natives/body_set_natives.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/driven_body_natives.h"
#include "game/natives/guest_range.h"
#include "game/physics/actor_queries.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "orvix/physics/kit.h"

namespace tarn::natives {

using core::GuestRef;
using orvix::be;
using physics::DrivenBodyFlags;
using physics::DrivenBodyRecord;

namespace {

// For natives that only use fields. Those that need the address of an actor word start from
// CurrentDrivenBody() instead, as ActorWord works on guest addresses.
DrivenBodyRecord* Record() {
  const uint32_t record = CurrentDrivenBody();
  return record != 0 ? &GuestRef<DrivenBodyRecord>(record) : nullptr;
}

// The word of element i's kit actor: what the actor queries take.
uint32_t ActorWord(uint32_t record, uint32_t i) {
  // Gives the address of the word, not the actor in it, at 4 bytes an element: element 3 lies 12
  // bytes past the start of actors. There is no bound check, so i must be below
  // kDrivenElementCount.
  return record + uint32_t(offsetof(DrivenBodyRecord, actors)) + 4 * i;
}

}  // namespace

void NativeSetBodySetSelect(uint32_t select) {
  DrivenBodyRecord* r = Record();
  if (r == nullptr) return;
  r->pending_carrier_id = uint8_t(select);
  // Reset together with the new pending id, so the record does not keep the earlier carrier beside
  // it.
  r->carrier = physics::kDrivenNone;
}
TARN_GUEST_FUNCTION(NativeSetBodySetSelect);

void NativeGetBodyPose(uint32_t out, uint32_t part) {
  if (!GuestWritable(out, sizeof(math::Matrix44))) return;
  const uint32_t record = CurrentDrivenBody();
  const uint32_t i = uint8_t(part);
  // The range test must precede the read, since ActorWord would form an address past the array for
  // a larger i.
  if (record == 0 || i >= physics::kDrivenElementCount || GuestRef<be<uint32_t>>(ActorWord(record, i)) == 0) {
    math::Store(GuestRef<math::Matrix44>(out), math::kIdentity);
    return;
  }
  physics::ObjectVectorQuery(ActorWord(record, i), out);
}
TARN_GUEST_FUNCTION(NativeGetBodyPose);

void NativeSetBodySetShapeValue(uint32_t value) {
  const uint32_t record = CurrentDrivenBody();
  if (record == 0) return;
  const DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  bridge::GuestStackFrame frame;
  // One payload serves all the posts. It is reset and refilled for each shape, so nothing carries
  // over from the one before.
  auto payload = frame.Local<physics::TargetHalfPayload>();
  // Clamped so that a larger count in the record cannot lead the loop past the end of actors.
  const uint32_t count = r.element_count < physics::kDrivenElementCount ? r.element_count : physics::kDrivenElementCount;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t actor = r.actors[i];
    if (actor == 0) continue;
    const uint8_t shapes = uint8_t(orvix::physics::KitActorGetNbShapes(actor));
    for (uint8_t t = 0; t < shapes; ++t) {
      *payload = physics::TargetHalfPayload{};
      payload->target = physics::ActorShapeUserData(ActorWord(record, i), t);
      payload->value = uint16_t(value);
      physics::PhysicsCommandPost(*physics::g_physics_command_list, physics::PhysicsCommandId::kShapeSetGroup,
                                  payload.address(), sizeof(physics::TargetHalfPayload));
    }
  }
}
TARN_GUEST_FUNCTION(NativeSetBodySetShapeValue);

void NativeSetBodySetScale(float scale) {
  if (DrivenBodyRecord* r = Record()) r->settle_factor = scale;
}
TARN_GUEST_FUNCTION(NativeSetBodySetScale);

// Despite its name this sets a mass. Only the low byte of part_id is compared with the element
// ids.
void NativeSetBodySetJointValue(uint32_t part_id, float mass) {
  const DrivenBodyRecord* r = Record();
  if (r == nullptr) return;
  const uint32_t count = r->element_count < physics::kDrivenElementCount ? r->element_count : physics::kDrivenElementCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (r->element_ids[i] != uint8_t(part_id)) continue;
    const uint32_t actor = r->actors[i];
    if (actor == 0) return;
    bridge::GuestStackFrame frame;
    auto payload = frame.Local<physics::TargetFloatPayload>();
    // This command targets the kit actor itself, whereas the actor queries take the address of the
    // word that holds it.
    payload->target = actor;
    payload->value = mass;
    physics::PhysicsCommandPost(*physics::g_physics_command_list, physics::PhysicsCommandId::kActorSetMassFromShapes,
                                payload.address(), sizeof(physics::TargetFloatPayload));
    return;
  }
}
TARN_GUEST_FUNCTION(NativeSetBodySetJointValue);

void NativeSetBodySetFlag(uint32_t flag) {
  DrivenBodyRecord* r = Record();
  if (r == nullptr) return;
  // Changes the request bit alone and keeps the others. The whole of flag is tested, not its low
  // byte, so 0x100 also sets the bit.
  r->flags = uint8_t(flag != 0 ? (r->flags | DrivenBodyFlags::kOverlapWanted) : (r->flags & ~DrivenBodyFlags::kOverlapWanted));
}
TARN_GUEST_FUNCTION(NativeSetBodySetFlag);

uint32_t NativeGetBodySetFlag() {
  const DrivenBodyRecord* r = Record();
  // Reads a different bit from the one NativeSetBodySetFlag writes, so it does not echo the last
  // value set.
  return r != nullptr && (r->flags & DrivenBodyFlags::kOverlapFound) != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeGetBodySetFlag);

void NativeNoOpC() {}
TARN_GUEST_FUNCTION(NativeNoOpC);

}  // namespace tarn::natives
