/*
 * Turns a request on a whole body into posted commands for the records of its current variant. The
 * ForEach helpers narrow the walk step by step: filled slots, then those with a kit actor, then
 * those a velocity may move; the callers pass a lambda that posts the command. State is read from
 * the kit at once, while the changes posted here go through the command list. The controller
 * record is the exception and is written directly.
 */
#include "game/physics/body_commands.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_pose_sync.h"
#include "game/physics/body_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

using core::GuestRef;
namespace kit = orvix::physics;

const PhysicsActorRecord& Rec(uint32_t record) { return GuestRef<PhysicsActorRecord>(record); }

// Calls post(record, index) for each actor record of the current variant.
template <typename Post>
void ForEachRecord(uint32_t body, Post post) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint8_t i = 0; i < count; ++i) {
    if (const uint32_t record = GetVariantSlotA(body, i); record != 0) post(record, i);
  }
}

// The same for the records that hold a kit actor.
template <typename Post>
void ForEachKitActor(uint32_t body, Post post) {
  ForEachRecord(body, [&](uint32_t record, uint8_t i) {
    if (Rec(record).actor != 0) post(record, i);
  });
}

// The actors a whole-body velocity moves: dynamic, not kinematic, not kept out.
template <typename Post>
void ForEachVelocityActor(uint32_t body, Post post) {
  ForEachKitActor(body, [&](uint32_t record, uint8_t) {
    if (Rec(record).flags & PhysicsActorFlags::kNoBodyVelocity) return;
    // The record's address serves as the actor reference, since its first word is the kit actor.
    if (ActorIsStaticOrKinematic(record) == 0) post(record);
  });
}

// The body's controller record while it is active, else null.
ControllerRecord* ActiveController(uint32_t body) {
  if (body == 0) return nullptr;
  const uint32_t controller = GuestRef<PhysicsBody>(body).controller;
  if (controller == 0) return nullptr;
  ControllerRecord& c = GuestRef<ControllerRecord>(controller);
  return (c.flags & ControllerFlags::kActive) ? &c : nullptr;
}

// The payload carries the shape record's address, not the kit shape whose group was read.
void PostShapeGroup(uint32_t shape_record, uint16_t group) {
  TargetHalfPayload payload{};
  payload.target = shape_record;
  payload.value = group;
  PhysicsCommandPostRecord(PhysicsCommandId::kShapeSetGroup, payload);
}

}  // namespace

void ObjectActorsPostCommand48(uint32_t body, uint32_t vector) {
  ForEachVelocityActor(body, [&](uint32_t record) { PhysicsPostVectorCommand48(record, vector); });
  if (ControllerRecord* c = ActiveController(body)) {
    // The vector is copied at once, not posted, and the controller gets it even when no actor
    // qualified for the command.
    c->target = GuestRef<math::Vec3>(vector);
    c->flags = c->flags & ~ControllerFlags::kTargetModeMask;
  }
}
TARN_GUEST_FUNCTION(ObjectActorsPostCommand48);

void ObjectActorsPostCommand49(uint32_t body, uint32_t vector) {
  ForEachVelocityActor(body, [&](uint32_t record) { PhysicsPostVectorCommand49(record, vector); });
  if (ControllerRecord* c = ActiveController(body)) c->angular_rates = GuestRef<math::Vec3>(vector);
}
TARN_GUEST_FUNCTION(ObjectActorsPostCommand49);

void PhysicsBodySetPosition(uint32_t body, uint32_t vector) {
  // The vector goes unchanged to each actor, so a body with several has them all sent to the same
  // position.
  ForEachKitActor(body, [&](uint32_t record, uint8_t) { PhysicsPostPositionCommand(record, vector); });
}
TARN_GUEST_FUNCTION(PhysicsBodySetPosition);

void PhysicsBodyAddForce(uint32_t body, uint32_t vector) {
  // Each actor gets the whole force, not a share: a body with three kit actors receives three
  // times the vector in total.
  ForEachKitActor(body, [&](uint32_t record, uint8_t) { PhysicsPostVectorCommand(record, vector); });
}
TARN_GUEST_FUNCTION(PhysicsBodyAddForce);

void PhysicsBodyMakeKinematic(uint32_t body) {
  // The collision command carries the record, which the command reads when it runs.
  const auto make_kinematic = [](uint32_t record) {
    if (Rec(record).actor != 0) PhysicsPostKinematicCommand(record, 1);
    PhysicsPostCollisionCommand(record, 0);
  };
  ForEachRecord(body, [&](uint32_t record, uint8_t) { make_kinematic(record); });
  // ForEachRecord passes over a null body by itself, but the extra actor is read straight from the
  // body, so null is tested again here. Without an actor array the extra actor is left alone too.
  if (body == 0 || GuestRef<PhysicsBody>(body).actor_slots == 0) return;
  if (const uint32_t extra = GuestRef<PhysicsBody>(body).extra_actor; extra != 0) make_kinematic(extra);
}
TARN_GUEST_FUNCTION(PhysicsBodyMakeKinematic);

void PhysicsBodyResetKinematic(uint32_t body) {
  ForEachKitActor(body, [&](uint32_t record, uint8_t i) {
    const ActorDescriptor* entry = BodyActorEntry(body, i);
    // Without an actor entry the flag counts as clear, so the actor is taken out of the kinematic
    // state.
    const uint8_t flags = entry != nullptr ? entry->flags : 0;
    PhysicsPostKinematicCommand(record, flags & ActorDescriptorFlags::kKinematic);
  });
}
TARN_GUEST_FUNCTION(PhysicsBodyResetKinematic);

void PhysicsBodySelectActor(uint32_t body, uint8_t index) {
  if (body == 0) return;
  const PhysicsBody& b = GuestRef<PhysicsBody>(body);
  // The drive reads the owner's flags: without one there is nothing to drive after.
  if (b.definition != 0 && b.actor_slots != 0) {
    // The first slot alone supplies the owner: when it is empty or has no owner the drive is left
    // out, but the selection below still goes on.
    const uint32_t first = GetVariantSlotA(body, 0);
    const uint32_t owner = first != 0 ? uint32_t(Rec(first).owner) : 0u;
    if (owner != 0) PhysicsBodyDrive(body + kBodyVariantSlotsOffset, owner, b.definition, b.controller);
  }
  ForEachRecord(body, [&](uint32_t record, uint8_t i) {
    // With index 1 of three actors the collision values posted are 0, 1, 0; the wake values are
    // the same, for records that hold a kit actor.
    PhysicsPostCollisionCommand(record, i == index ? 1 : 0);
    if (Rec(record).actor != 0) PhysicsPostWakeCommand(record, i == index ? 1 : 0);
  });
}
TARN_GUEST_FUNCTION(PhysicsBodySelectActor);

void PhysicsBodySetShapeGroups(uint32_t body, uint8_t flag) {
  if (body == 0) return;
  const uint8_t count = GetVariantSlotCountB(body);
  for (uint8_t j = 0; j < count; ++j) {
    const uint32_t record = GetVariantSlotB(body, j);
    if (record == 0) continue;
    const uint32_t shape = GuestRef<PhysicsShapeRecord>(record).kit_shape;
    if (shape == 0) continue;
    const uint16_t group = kit::KitShapeGetGroup(shape);
    if (flag != 0 && group == kActorGroupDefault) {
      PostShapeGroup(record, kActorGroupReporting);
    } else if (flag == 0 && group == kActorGroupReporting) {
      PostShapeGroup(record, kActorGroupDefault);
    }
  }
}
TARN_GUEST_FUNCTION(PhysicsBodySetShapeGroups);

uint8_t PhysicsBodyHasGravityActor(uint32_t body) {
  if (body == 0) return 0;
  const uint8_t count = GetVariantSlotA0(body);
  for (uint8_t i = 0; i < count; ++i) {
    const uint32_t record = GetVariantSlotA(body, i);
    const uint32_t actor = record != 0 ? uint32_t(Rec(record).actor) : 0u;
    // Static actors are passed over before their body flag is read. Kinematic ones are not sorted
    // out, so one that the kit reports as dynamic counts when its gravity is on.
    if (actor == 0 || !kit::KitActorIsDynamic(actor)) continue;
    if (!kit::KitActorReadBodyFlag(actor, kit::KitBodyFlag::kDisableGravity)) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsBodyHasGravityActor);

}  // namespace tarn::physics
