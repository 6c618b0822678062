// Joint records: the game-side owner of one connection between two bodies, a kit joint and, for
// the sliding kinds, a kit spring-and-damper effector beside it. A record is the element of a slot
// of the physics system's element pool; the kit joint's user data points back to it.
//
// Everything here calls the kit at once on the caller's thread, not through the command list: the
// callers run where the kit accepts changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "game/physics/fixed_pool.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// The element of an 84-byte element-pool slot: the 80 bytes after the slot's links, so that the
// last slot's record ends with the pool's block.
struct PhysicsHandle {
  uint8_t released;  // 1 once a release native or the rebuild pass released the kit objects
  uint8_t padding1[3];
  be<uint32_t> joint;     // the kit joint, or 0
  be<uint32_t> effector;  // the kit spring-and-damper effector, or 0 (kinds 0, 2 and 4 only)
  uint8_t owner_index;    // the index in its body's joint array; kNoOwnerIndex until stored
  uint8_t fixed;          // 1 for a kind-8 connection: relative holds the fixed relation
  uint8_t padding14[2];
  math::Matrix44 relative;  // kind 8: body B's pose in body A's frame at creation; else identity
};
static_assert(offsetof(PhysicsHandle, joint) == 4 && offsetof(PhysicsHandle, effector) == 8);
static_assert(offsetof(PhysicsHandle, owner_index) == 12 && offsetof(PhysicsHandle, fixed) == 13);
static_assert(offsetof(PhysicsHandle, relative) == 16);
static_assert(sizeof(PhysicsHandle) == kElementPoolSlotBytes - sizeof(FixedPoolSlot));

inline constexpr uint8_t kNoOwnerIndex = 0xFF;

// The joint kinds a record is made with: the kit's joint types, except 7 (nothing) and 8 (a kit
// prismatic joint without effector that keeps the bodies' relative pose). 7 and above 9 make
// nothing.
struct PhysicsJointKind {
  static constexpr uint32_t kPrismatic = 0;
  static constexpr uint32_t kRevolute = 1;
  static constexpr uint32_t kCylindrical = 2;
  static constexpr uint32_t kSpherical = 3;
  static constexpr uint32_t kPointOnLine = 4;
  static constexpr uint32_t kPointInPlane = 5;
  static constexpr uint32_t kDistance = 6;
  static constexpr uint32_t kNone = 7;
  static constexpr uint32_t kFixedConnection = 8;
  static constexpr uint32_t kSixDegrees = 9;
};

// Values of the game's data: the neutral and unit entries of matrices and descriptors.
inline constexpr float kJointNeutral = 0.0f;
inline constexpr float kJointOne = 1.0f;

// Takes a slot of system's element pool and builds the connection of kind between the kit actors
// that body_a and body_b refer to (actor references, 0 for none): the record, or 0 when the pool
// has no free slot (nothing changes).
uint32_t PoolAlloc84Init(uint32_t system, uint32_t kind, uint32_t body_a, uint32_t body_b);
// The build of a taken record; called only by PoolAlloc84Init.
void PhysicsHandleInit(uint32_t record, uint32_t kind, uint32_t system, uint32_t body_a, uint32_t body_b);
// Releases the record's kit joint and effector through system's scene and clears both fields; the
// released byte is the caller's.
void PhysicsHandleReleaseParts(uint32_t record, uint32_t system);
// Releases the kit objects and returns the record's slot to the global system's element pool. The
// first argument is not read; a null record does nothing; an address that is not a used element of
// the pool has its kit objects released and the pool unchanged (logged).
void PoolFree84(uint32_t ignored, uint32_t record);
// The list move of the element pool (head fields given as guest addresses in its header).
uint16_t PoolListMove84(uint32_t pool, uint16_t index, uint32_t from_head, uint32_t to_head);

// The record of slot index of the global system's element pool, 0 when the index is not below the
// slot count, the slot is on the free list (its record may name freed kit objects), or there is no
// pool.
uint32_t ElementPoolRecord(uint32_t index);

}  // namespace tarn::physics
