// The physics command list: game code changes kit actors and controllers by posting commands,
// which run at once or, while the list records, are kept as words for a later replay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct PhysicsCommandList {
  uint8_t recording;             // not 0: posts are recorded, not run
  uint8_t saved_recording;       // recording as the frame's step start found it; put back at completion
  uint8_t busy;                  // synchronous mode: every command runs at once
  uint8_t defer_build_commands;  // 1 at creation: body builds record their commands
  // Per command its id, then exactly its payload words (kPhysicsCommandWords).
  core::U32Vector words;
  be<uint32_t> replay_cursor;   // during a replay: the next word to run (inside words' storage)
  be<uint32_t> replayed_count;  // during a replay: commands run so far
};
static_assert(offsetof(PhysicsCommandList, words) == 4 && offsetof(PhysicsCommandList, replay_cursor) == 16);
static_assert(offsetof(PhysicsCommandList, replayed_count) == 20 && sizeof(PhysicsCommandList) == 24);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_command_list;  // PhysicsCommandList, 0 before set-up

// The command ids, 0 to kLast.
struct PhysicsCommandId {
  static constexpr uint32_t kControllerCreate = 0;
  static constexpr uint32_t kControllerRelease = 1;
  static constexpr uint32_t kControllerSetPosition = 2;
  static constexpr uint32_t kControllerSetSize = 3;
  static constexpr uint32_t kControllerSetStepOffset = 4;
  static constexpr uint32_t kShapeSetCollision = 5;
  static constexpr uint32_t kShapeSetMaterial = 6;
  static constexpr uint32_t kShapeSetSphereRadius = 7;
  static constexpr uint32_t kShapeSetBoxSize = 8;
  static constexpr uint32_t kShapeSetCapsuleSize = 9;
  static constexpr uint32_t kShapeSetTrigger = 10;
  static constexpr uint32_t kShapeSetGroup = 11;
  static constexpr uint32_t kShapeSetMasks = 12;
  static constexpr uint32_t kShapeSetGlobalPosition = 13;
  static constexpr uint32_t kShapeSetLocalPosition = 14;
  static constexpr uint32_t kShapeSetGlobalOrientation = 15;
  static constexpr uint32_t kShapeSetLocalOrientation = 16;
  static constexpr uint32_t kShapeSetGlobalPose = 17;
  static constexpr uint32_t kActorRelease = 18;
  static constexpr uint32_t kActorSetPosition = 19;
  static constexpr uint32_t kActorSetOrientation = 20;
  static constexpr uint32_t kActorSetOrientationQuat = 21;
  static constexpr uint32_t kActorSetPose = 22;
  static constexpr uint32_t kActorSetMaxAngularVelocity = 23;
  static constexpr uint32_t kActorRecomputeMass = 24;
  static constexpr uint32_t kActorSetMassFromShapes = 25;
  static constexpr uint32_t kActorSetMass = 26;
  static constexpr uint32_t kActorSetMassOffsetGlobal = 27;
  static constexpr uint32_t kActorSetMassOffsetLocal = 28;
  static constexpr uint32_t kActorAddForce = 29;
  static constexpr uint32_t kActorAddLocalForce = 30;
  static constexpr uint32_t kActorAddForceAtPos = 31;
  static constexpr uint32_t kActorAddForceAtLocalPos = 32;
  static constexpr uint32_t kActorAddLocalForceAtPos = 33;
  static constexpr uint32_t kActorAddLocalForceAtLocalPos = 34;
  static constexpr uint32_t kActorAddTorque = 35;
  static constexpr uint32_t kActorAddLocalTorque = 36;
  static constexpr uint32_t kActorSetLinearDamping = 37;
  static constexpr uint32_t kActorSetAngularDamping = 38;
  static constexpr uint32_t kActorWake = 39;
  static constexpr uint32_t kActorSleep = 40;
  static constexpr uint32_t kActorRaiseBodyFlag = 41;
  static constexpr uint32_t kActorClearBodyFlag = 42;
  static constexpr uint32_t kActorSetCollision = 43;
  static constexpr uint32_t kActorSetContinuousCollision = 44;
  static constexpr uint32_t kActorSetGroup = 45;
  static constexpr uint32_t kActorSetSleepLinearVelocity = 46;
  static constexpr uint32_t kActorSetSleepAngularVelocity = 47;
  static constexpr uint32_t kActorSetLinearVelocity = 48;
  static constexpr uint32_t kActorSetAngularVelocity = 49;
  static constexpr uint32_t kSceneSetGravity = 50;
  static constexpr uint32_t kActorPairSetCollision = 51;
  static constexpr uint32_t kShapePairSetCollision = 52;
  static constexpr uint32_t kDefaultMaterialSetRestitution = 53;
  static constexpr uint32_t kDefaultMaterialSetDynamicFriction = 54;
  static constexpr uint32_t kDefaultMaterialSetStaticFriction = 55;
  static constexpr uint32_t kActorAddShapeEntryMass = 56;
  static constexpr uint32_t kSetContinuousCollision = 57;
  static constexpr uint32_t kObjectSetMatrix = 58;
  static constexpr uint32_t kLast = 58;
  // The landed callers' names.
  static constexpr uint32_t kControllerMove = kControllerSetPosition;
  static constexpr uint32_t kActorPosition = kActorSetPosition;
  static constexpr uint32_t kActorPose = kActorSetPose;
  static constexpr uint32_t kActorCollision = kActorSetCollision;
  static constexpr uint32_t kActorLinearVelocity = kActorSetLinearVelocity;
};

// Payload words per id: what every poster passes (bytes = 4 x words) and what a command consumes.
inline constexpr uint8_t kPhysicsCommandWords[PhysicsCommandId::kLast + 1] = {
    10, 1, 4, 5, 2, 2, 2, 2, 4, 3, 1, 2, 5, 4, 4, 17, 17, 17, 1, 4,   // 0 to 19
    10, 5, 13, 2, 1, 2, 5, 4, 4, 5, 5, 8, 8, 8, 8, 5, 5, 2, 2, 1,     // 20 to 39
    1, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 2, 2, 2, 5, 1, 17,         // 40 to 58
};
// What PhysicsCommandExecute counts for an id past kLast.
inline constexpr uint32_t kPhysicsUnknownCommandWords = 1;

// The largest payload a command carries, in bytes (ids 15 to 17 and 58).
inline constexpr uint32_t kPhysicsPayloadMaxBytes = 68;

// The payload words of id: kPhysicsCommandWords, or kPhysicsUnknownCommandWords past kLast.
constexpr uint32_t PhysicsCommandWords(uint32_t id) {
  return id <= PhysicsCommandId::kLast ? kPhysicsCommandWords[id] : kPhysicsUnknownCommandWords;
}

// Runs command id with the payload at payload when the list is not recording; otherwise appends
// the id and a copy of the payload words (the buffer may be reused at once). Returns bytes / 4.
// Refused (logged, 0, nothing run or recorded): no list, an id past kLast, a byte count other than
// 4 x the id's words (the replay steps by the table, so a wrong size would turn later words into
// commands), and a recording the storage cannot take (the words recorded so far stay whole).
uint32_t PhysicsCommandPost(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes);
// PhysicsCommandPost for a host poster: the payload's bytes lie in host memory, in guest byte order
// (a payload record), and need no guest buffer. The same refusals (a payload of null for one
// outside guest memory).
uint32_t PhysicsCommandPostHost(uint32_t list, uint32_t id, const void* payload, uint32_t bytes);
// Posts a payload record to the global list.
template <typename Payload>
uint32_t PhysicsCommandPostRecord(uint32_t id, const Payload& payload) {
  return PhysicsCommandPostHost(*g_physics_command_list, id, &payload, sizeof(Payload));
}
// Runs every recorded command in posting order with recording cleared (a handler's post runs at
// once instead of growing the storage under the cursor), puts recording back and empties the list,
// keeping its storage. The argument is not read; the list is the global one. Returns 1.
uint32_t PhysicsCommandReplay(uint32_t ignored);
// Runs one command (physics_command_dispatch.cpp): the payload words of the id, which the replay
// steps by; 1 for an id past kLast, which does nothing. list and bytes are not read.
uint32_t PhysicsCommandExecute(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes);
// Runs command id (at most kLast) on its payload words in host memory, in guest byte order.
void PhysicsCommandRun(uint32_t id, const uint8_t* payload);
// Posts command 22: the actor word that actor_record holds now, the upper 3 × 3 block of matrix (a
// Matrix44, rotation in rows 0 to 2) column by column, then its row 3.
void PhysicsCommandPostComputed(uint32_t actor_record, uint32_t matrix);

}  // namespace tarn::physics
