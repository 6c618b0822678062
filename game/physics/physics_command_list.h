// The physics command list: game code changes kit actors and controllers by posting commands,
// which run at once or, while the list records, are kept as words for a later replay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct PhysicsCommandList {
  uint8_t recording;  // not 0: posts are recorded, not run
  uint8_t previous_recording;  // last frame's recording
  uint8_t busy;
  uint8_t force_recording;
  // The recorded words, a U32Vector {data, capacity, count}: per command its id, then its payload
  // words.
  be<uint32_t> words;
  be<uint32_t> capacity;
  be<uint32_t> count;
};
static_assert(offsetof(PhysicsCommandList, words) == 4 && offsetof(PhysicsCommandList, capacity) == 8);
static_assert(offsetof(PhysicsCommandList, count) == 12);
static_assert(sizeof(PhysicsCommandList) == 16);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_command_list;  // PhysicsCommandList

// The commands that the routines here post or run.
struct PhysicsCommandId {
  static constexpr uint32_t kControllerMove = 2;      // {index, x, y, z}
  static constexpr uint32_t kActorPosition = 19;      // {actor, x, y, z}
  static constexpr uint32_t kActorPose = 22;          // {actor, 3 × 3 block by columns, x, y, z}
  static constexpr uint32_t kActorCollision = 43;     // {actor record, on}
  static constexpr uint32_t kActorLinearVelocity = 48;  // {actor, x, y, z}
  // The posting wrappers' commands (game/physics/physics_posting.h).
  static constexpr uint32_t kControllerSetPosition = 2;
  static constexpr uint32_t kActorSetPosition = 19;
  static constexpr uint32_t kActorSetOrientation = 20;
  static constexpr uint32_t kActorSetPose = 22;
  static constexpr uint32_t kActorSetMass = 26;
  static constexpr uint32_t kActorAddForce = 29;
  static constexpr uint32_t kActorAddForceAtPos = 31;
  static constexpr uint32_t kActorAddForceAtLocalPos = 32;
  static constexpr uint32_t kActorAddLocalForceAtPos = 33;
  static constexpr uint32_t kActorAddLocalForceAtLocalPos = 34;
  static constexpr uint32_t kActorAddTorque = 35;
  static constexpr uint32_t kActorAddLocalTorque = 36;
  static constexpr uint32_t kActorWake = 39;
  static constexpr uint32_t kActorSleep = 40;
  static constexpr uint32_t kActorRaiseBodyFlag = 41;
  static constexpr uint32_t kActorClearBodyFlag = 42;
  static constexpr uint32_t kActorSetCollision = 43;
  static constexpr uint32_t kActorSetGroup = 45;
  static constexpr uint32_t kActorSetLinearVelocity = 48;
  static constexpr uint32_t kActorSetAngularVelocity = 49;
  static constexpr uint32_t kLast = 58;
};

// The largest payload a command carries, in bytes.
inline constexpr uint32_t kPhysicsPayloadMaxBytes = 64;

// The height the kit puts a moved controller above the position it is given.
inline constexpr float kControllerMoveLift = 0.0f;

// Runs or records command id with the bytes at payload (copied, so the buffer may be reused): the
// command's result when run, its payload words when recorded. A payload past
// kPhysicsPayloadMaxBytes, or a recording the heap has no room for, is refused (logged) with 0.
uint32_t PhysicsCommandPost(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes);
// Runs one command: the payload words it consumed. Ids past kLast do nothing; ids whose handlers
// belong to parts of the physics side not built yet are logged once and consume their payload.
uint32_t PhysicsCommandExecute(uint32_t list, uint32_t id, uint32_t payload, uint32_t bytes);
// Posts command 22: the actor word that actor_record holds now, the upper 3 × 3 block of matrix (a
// Matrix44, rotation in rows 0 to 2) column by column, then its row 3.
void PhysicsCommandPostComputed(uint32_t actor_record, uint32_t matrix);

// The handler of command 43: switches the collision of the record's kit actor, as it is when the
// command runs (on = 0 turns it off).
void ActorCollisionCommand(uint32_t actor_record, uint8_t on);

}  // namespace tarn::physics
