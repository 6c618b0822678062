// The posting wrappers: each packs its arguments into one command's payload record and posts it to
// the command list, which runs it at once or copies its words.
#include <cstddef>
#include <optional>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_posting.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace {

using orvix::physics::KitBodyFlag;
using orvix::physics::KitForceMode;

// The collision groups that PhysicsPostGroupCommand chooses between.
constexpr uint32_t kGroupFlagClear = 1;
constexpr uint32_t kGroupFlagSet = 2;

// The whole payload of the commands that name an actor and nothing else: wake, sleep and recompute
// mass.
struct ActorPayload {
  be<uint32_t> actor;
};
static_assert(sizeof(ActorPayload) == 4);

// An actor and one word: a body flag or a group.
struct ActorWordPayload {
  be<uint32_t> actor;
  be<uint32_t> word;
};
static_assert(offsetof(ActorWordPayload, word) == 4 && sizeof(ActorWordPayload) == 8);

// A controller index or an actor, and a vector.
struct TargetVectorPayload {
  be<uint32_t> target;
  math::Vec3 v;
};
static_assert(offsetof(TargetVectorPayload, v) == 4 && sizeof(TargetVectorPayload) == 16);

// Forces and torques share this record: the command id tells them apart, and world from local,
// while mode tells a force from an impulse.
struct ActorForcePayload {
  be<uint32_t> actor;
  math::Vec3 v;
  be<uint32_t> mode;  // KitForceMode
};
static_assert(offsetof(ActorForcePayload, mode) == 16 && sizeof(ActorForcePayload) == 20);

// Neither vector is marked as world or local here; the command id alone carries that. The fields
// take 4 + 12 + 12 + 4 = 32 bytes.
struct ActorForceAtPointPayload {
  be<uint32_t> actor;
  math::Vec3 force;
  math::Vec3 point;
  be<uint32_t> mode;  // KitForceMode
};
static_assert(offsetof(ActorForceAtPointPayload, point) == 16 && offsetof(ActorForceAtPointPayload, mode) == 28);
static_assert(sizeof(ActorForceAtPointPayload) == 32);

// The inertia values are stored already multiplied by the mass (PhysicsPostMassCommand).
struct ActorMassPayload {
  be<uint32_t> actor;
  be<float> mass;
  be<float> inertia[3];  // mass-space, all 0: the mass alone is set
};
static_assert(offsetof(ActorMassPayload, inertia) == 8 && sizeof(ActorMassPayload) == 20);

// The kit's orientation: its rows are the game matrix's columns.
struct ActorOrientationPayload {
  be<uint32_t> actor;
  be<float> rows[3][3];
};
static_assert(offsetof(ActorOrientationPayload, rows) == 4 && sizeof(ActorOrientationPayload) == 40);

// The kit actor that the word at actor_ref holds now; none for a reference of 0, which names no
// word (logged).
std::optional<uint32_t> ActorAt(uint32_t actor_ref, std::string_view routine) {
  if (actor_ref == 0) {
    ORVIX_LOG_ERROR(PhysicsLog(), "{}: no actor reference; nothing posted", routine);
    return std::nullopt;
  }
  // The word is read now, so callers get the actor's value and not the reference. A word of 0
  // comes back as an optional that holds 0, which is not the same as an empty one: unguarded
  // wrappers post it.
  return uint32_t(core::GuestRef<be<uint32_t>>(actor_ref));
}

// The actor of a guarded wrapper: none also for an actor word of 0, which is not logged (records
// without an actor are common).
std::optional<uint32_t> GuardedActorAt(uint32_t actor_ref, std::string_view routine) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, routine);
  // An empty optional does not compare equal to 0u, so a missing reference falls through to the
  // return below and stays empty; this test turns only an actor word of 0 into none.
  if (actor == 0u) return std::nullopt;
  return actor;
}

// The cast drops the upper 24 bits: 0x101 is set through its low byte 0x01, while 0x200 is clear.
bool FlagSet(uint32_t flag) { return uint8_t(flag) != 0; }

// Serves the position and both velocity commands, whose payloads have the same layout. The vector
// is copied from guest memory during this call. The actor is not tested here, so the wrapper must
// have settled first whether to post.
void PostActorVector(uint32_t id, uint32_t actor, uint32_t vector) {
  TargetVectorPayload payload{};
  payload.target = actor;
  payload.v = core::GuestRef<math::Vec3>(vector);
  PhysicsCommandPostRecord(id, payload);
}

// Takes id and mode separately because the same command goes out in two modes: kActorAddTorque is
// posted with kForce by PhysicsPostTorqueCommand and with kImpulse by
// PhysicsPostForceOrTorqueCommand.
void PostActorForce(uint32_t id, uint32_t actor, uint32_t vector, uint32_t mode) {
  ActorForcePayload payload{};
  payload.actor = actor;
  payload.v = core::GuestRef<math::Vec3>(vector);
  payload.mode = mode;
  PhysicsCommandPostRecord(id, payload);
}

// Copies both vectors before it returns, which lets PhysicsPostForceOrTorqueCommand pass a point
// that lives only in its stack frame.
void PostActorForceAtPoint(uint32_t id, uint32_t actor, uint32_t force, uint32_t point, uint32_t mode) {
  ActorForceAtPointPayload payload{};
  payload.actor = actor;
  payload.force = core::GuestRef<math::Vec3>(force);
  payload.point = core::GuestRef<math::Vec3>(point);
  payload.mode = mode;
  PhysicsCommandPostRecord(id, payload);
}

void PostActor(uint32_t id, uint32_t actor) {
  ActorPayload payload{};
  payload.actor = actor;
  PhysicsCommandPostRecord(id, payload);
}

void PostActorWord(uint32_t id, uint32_t actor, uint32_t word) {
  ActorWordPayload payload{};
  payload.actor = actor;
  payload.word = word;
  PhysicsCommandPostRecord(id, payload);
}

}  // namespace

void PhysicsPostCommand2(uint32_t /*state*/, uint32_t index, uint32_t position) {
  const uint32_t system = *g_physics_system;
  // A system of 0 yields a table of 0 without reading through it, so the one table test below
  // covers both cases.
  const uint32_t table = system != 0 ? uint32_t(core::GuestRef<PhysicsSystem>(system).record_table) : 0;
  if (table == 0 || index >= kControllerCount) {
    ORVIX_LOG_ERROR(PhysicsLog(), "controller {} cannot move: system {:#x}, controller table {:#x}", index, system,
                    table);
    return;
  }
  // The index enters the address only after the range check above, so it lies between 0 and
  // kControllerCount - 1 here. The record starts index whole records past the table's start.
  ControllerRecord& c = core::GuestRef<ControllerRecord>(table + index * uint32_t(sizeof(ControllerRecord)));
  // Masking with the complement drops kAirborne alone and keeps the record's other flags.
  c.flags = c.flags & ~ControllerFlags::kAirborne;
  const math::Vec3& p = core::GuestRef<math::Vec3>(position);
  TargetVectorPayload payload{};
  payload.target = index;
  // The sum is formed in the payload, and the Vec3 at position stays unchanged: position (1, 2, 3)
  // with offset (0, 0.5, 0) posts (1, 2.5, 3). The offset is the one held now; a later change to
  // it does not reach a command already recorded.
  payload.v.x = p.x + c.offset.x;
  payload.v.y = p.y + c.offset.y;
  payload.v.z = p.z + c.offset.z;
  PhysicsCommandPostRecord(PhysicsCommandId::kControllerSetPosition, payload);
}
TARN_GUEST_FUNCTION(PhysicsPostCommand2);

void PhysicsPostPositionCommand(uint32_t actor_ref, uint32_t vector) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostPositionCommand");
  // This tests whether there is an optional value, not whether the actor is non-zero: an actor of
  // 0 passes.
  if (actor) PostActorVector(PhysicsCommandId::kActorSetPosition, *actor, vector);
}
TARN_GUEST_FUNCTION(PhysicsPostPositionCommand);

// Reads only the upper 3 × 3 block; the matrix's translation row has no place in the payload. The
// matrix is not touched when the guard finds no actor.
void PhysicsPostOrientationCommand(uint32_t actor_ref, uint32_t matrix) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostOrientationCommand");
  if (!actor) return;
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  ActorOrientationPayload payload{};
  payload.actor = *actor;
  for (int row = 0; row < 3; ++row) {
    // The swapped indexes transpose the block: rows[0][1] takes m[1][0], and a matrix whose first
    // row is (0, 1, 0) fills the payload's first column with 0, 1, 0.
    for (int column = 0; column < 3; ++column) payload.rows[row][column] = m.m[column][row];
  }
  PhysicsCommandPostRecord(PhysicsCommandId::kActorSetOrientation, payload);
}
TARN_GUEST_FUNCTION(PhysicsPostOrientationCommand);

void PhysicsPostMassCommand(uint32_t actor_ref, float mass, float a, float b, float c) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostMassCommand");
  if (!actor) return;
  ActorMassPayload payload{};
  payload.actor = *actor;
  payload.mass = mass;
  // The factors a, b and c are inertia per unit of mass: mass 10 with a = 0.4 posts 4. When a, b
  // and c are all 0 the products are too, and the command then sets the mass alone.
  payload.inertia[0] = mass * a;
  payload.inertia[1] = mass * b;
  payload.inertia[2] = mass * c;
  PhysicsCommandPostRecord(PhysicsCommandId::kActorSetMass, payload);
}
TARN_GUEST_FUNCTION(PhysicsPostMassCommand);

void PhysicsPostVectorCommand(uint32_t actor_ref, uint32_t force) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostVectorCommand");
  if (actor) PostActorForce(PhysicsCommandId::kActorAddForce, *actor, force, KitForceMode::kForce);
}
TARN_GUEST_FUNCTION(PhysicsPostVectorCommand);

void PhysicsPostForceAtPosCommand(uint32_t actor_ref, uint32_t force, uint32_t position) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostForceAtPosCommand");
  if (actor) {
    PostActorForceAtPoint(PhysicsCommandId::kActorAddForceAtPos, *actor, force, position, KitForceMode::kForce);
  }
}
TARN_GUEST_FUNCTION(PhysicsPostForceAtPosCommand);

// The sum relies on commands 31 to 34 having consecutive ids: a local force at a world point gives
// 31 + 2 + 0 = 33. With both flags clear this posts the same command as
// PhysicsPostForceAtPosCommand, but as an impulse rather than a force.
void PhysicsPostForceAtPointCommand(uint32_t actor_ref, uint32_t force, uint32_t force_local, uint32_t point,
                                    uint32_t point_local) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostForceAtPointCommand");
  if (!actor) return;
  // 31 world force at a world point, 32 at a local point, 33 local force at a world point, 34 both.
  const uint32_t id = PhysicsCommandId::kActorAddForceAtPos + (FlagSet(force_local) ? 2 : 0) +
                      (FlagSet(point_local) ? 1 : 0);
  PostActorForceAtPoint(id, *actor, force, point, KitForceMode::kImpulse);
}
TARN_GUEST_FUNCTION(PhysicsPostForceAtPointCommand);

void PhysicsPostForceOrTorqueCommand(uint32_t actor_ref, uint32_t vector, uint32_t local, uint32_t torque) {
  if (torque == 0) {
    // The wrapper called below takes the point as a guest address, so the point is built in a
    // guest stack frame. The frame must stay open until that call returns; by then the coordinates
    // are in the payload.
    bridge::GuestStackFrame frame;
    auto point = frame.Local<math::Vec3>();
    point->x = kForceOrTorqueLocalPoint;
    point->y = kForceOrTorqueLocalPoint;
    point->z = kForceOrTorqueLocalPoint;
    // With point_local fixed at 1 the id is 32 for a world vector and 34 for a local one. The
    // callee does the actor check itself, so this branch needs none, and a missing reference is
    // logged under the callee's name.
    PhysicsPostForceAtPointCommand(actor_ref, vector, local, point.address(), 1);
    return;
  }
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostForceOrTorqueCommand");
  if (!actor) return;
  const uint32_t id = local != 0 ? PhysicsCommandId::kActorAddLocalTorque : PhysicsCommandId::kActorAddTorque;
  PostActorForce(id, *actor, vector, KitForceMode::kImpulse);
}
TARN_GUEST_FUNCTION(PhysicsPostForceOrTorqueCommand);

void PhysicsPostTorqueCommand(uint32_t actor_ref, uint32_t vector) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostTorqueCommand");
  if (actor) PostActorForce(PhysicsCommandId::kActorAddTorque, *actor, vector, KitForceMode::kForce);
}
TARN_GUEST_FUNCTION(PhysicsPostTorqueCommand);

void PhysicsPostWakeCommand(uint32_t actor_ref, uint32_t awake) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostWakeCommand");
  // The flag only picks the id and is not part of the payload.
  if (actor) PostActor(FlagSet(awake) ? PhysicsCommandId::kActorWake : PhysicsCommandId::kActorSleep, *actor);
}
TARN_GUEST_FUNCTION(PhysicsPostWakeCommand);

void PhysicsPostGravityCommand(uint32_t actor_ref, uint32_t gravity) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostGravityCommand");
  if (!actor) return;
  // Gravity on clears the flag that turns it off.
  const uint32_t id = FlagSet(gravity) ? PhysicsCommandId::kActorClearBodyFlag : PhysicsCommandId::kActorRaiseBodyFlag;
  // The word names the flag to change and the id gives the direction: gravity 1 posts command 42
  // and gravity 0 command 41, both with kDisableGravity.
  PostActorWord(id, *actor, KitBodyFlag::kDisableGravity);
}
TARN_GUEST_FUNCTION(PhysicsPostGravityCommand);

void PhysicsPostKinematicCommand(uint32_t actor_ref, uint32_t kinematic) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostKinematicCommand");
  if (!actor) return;
  // The choice runs opposite to the one in PhysicsPostGravityCommand, since this flag names the
  // state being asked for: kinematic 1 raises it with command 41, 0 clears it with command 42.
  const uint32_t id =
      FlagSet(kinematic) ? PhysicsCommandId::kActorRaiseBodyFlag : PhysicsCommandId::kActorClearBodyFlag;
  PostActorWord(id, *actor, KitBodyFlag::kKinematic);
}
TARN_GUEST_FUNCTION(PhysicsPostKinematicCommand);

void PhysicsPostRecomputeMassCommand(uint32_t actor_ref) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostRecomputeMassCommand");
  if (actor) PostActor(PhysicsCommandId::kActorRecomputeMass, *actor);
}

void PhysicsPostGroupCommand(uint32_t actor_ref, uint32_t flag) {
  const std::optional<uint32_t> actor = ActorAt(actor_ref, "PhysicsPostGroupCommand");
  // The flag is turned into a group number here and does not travel itself: 1 posts group 2, 0
  // posts group 1.
  if (actor) PostActorWord(PhysicsCommandId::kActorSetGroup, *actor, FlagSet(flag) ? kGroupFlagSet : kGroupFlagClear);
}
TARN_GUEST_FUNCTION(PhysicsPostGroupCommand);

void PhysicsPostVectorCommand48(uint32_t actor_ref, uint32_t vector) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostVectorCommand48");
  // The payload has the position command's 16-byte layout, so the id alone makes the vector a
  // linear velocity.
  if (actor) PostActorVector(PhysicsCommandId::kActorSetLinearVelocity, *actor, vector);
}
TARN_GUEST_FUNCTION(PhysicsPostVectorCommand48);

void PhysicsPostVectorCommand49(uint32_t actor_ref, uint32_t vector) {
  const std::optional<uint32_t> actor = GuardedActorAt(actor_ref, "PhysicsPostVectorCommand49");
  // An actor word of 0 ends here, before the vector is read.
  if (actor) PostActorVector(PhysicsCommandId::kActorSetAngularVelocity, *actor, vector);
}
TARN_GUEST_FUNCTION(PhysicsPostVectorCommand49);

}  // namespace tarn::physics
