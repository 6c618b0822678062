// A driven body: up to sixteen rigid elements of a game object, each bound to one bone of its
// skeleton, that either follow the animated skeleton (element shapes of the object's own physics
// body) or are simulated as kit actors of their own, joined by kit joints, and drive the skeleton.
// The record hangs off the object's PhysicsBody (its `part` word).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint32_t kDrivenElementCount = 16;
inline constexpr uint32_t kDrivenJointCount = 16;
inline constexpr uint8_t kDrivenNone = 0xFF;  // carrier, impulse element id, pending carrier id

// 640 bytes from the game heap. Element i of every per-element array is valid below
// element_count; joint slot j below the kind record's joint count.
struct DrivenBodyRecord {
  be<uint32_t> kit_shapes[kDrivenElementCount];     // animated state: the element's kit shape
  be<uint32_t> shape_holders[kDrivenElementCount];  // animated state: its PhysicsShapeRecord
  be<uint32_t> nodes[kDrivenElementCount];          // the element's node (a ShapeEntry)
  be<uint32_t> joints[kDrivenJointCount];           // kit joints, slot j = joint entry j
  be<uint32_t> actors[kDrivenElementCount];         // simulated states: the kit actor, 0 = none
  uint8_t element_ids[kDrivenElementCount];
  math::Vec3 previous_positions[kDrivenElementCount];  // world positions at the last animated step
  uint8_t element_count;
  uint8_t kind_index;    // into the element kind table
  uint8_t state;         // DrivenBodyState: high nibble current, low nibble requested
  uint8_t flags;         // DrivenBodyFlags
  uint8_t carrier;       // element whose actor carries the object's position; kDrivenNone
  uint8_t impulse_element_id;  // kDrivenNone: the impulse names no element
  uint8_t spare534;
  uint8_t pending_carrier_id;  // element id to become the carrier; kDrivenNone
  math::Vec3 impulse_vector;
  math::Vec3 impulse_point;    // world point the impulse acts at
  be<float> joint_angles[kDrivenJointCount];  // revolute rest angles
  be<float> step_time;         // seconds between the last two frame updates
  be<float> settle_factor;     // scales the settle threshold
  be<uint32_t> last_stamp[2];  // game clock count of the last frame update, high word first
};
static_assert(offsetof(DrivenBodyRecord, shape_holders) == 64 && offsetof(DrivenBodyRecord, nodes) == 128);
static_assert(offsetof(DrivenBodyRecord, joints) == 192 && offsetof(DrivenBodyRecord, actors) == 256);
static_assert(offsetof(DrivenBodyRecord, element_ids) == 320);
static_assert(offsetof(DrivenBodyRecord, previous_positions) == 336);
static_assert(offsetof(DrivenBodyRecord, element_count) == 528 && offsetof(DrivenBodyRecord, kind_index) == 529);
static_assert(offsetof(DrivenBodyRecord, state) == 530 && offsetof(DrivenBodyRecord, flags) == 531);
static_assert(offsetof(DrivenBodyRecord, carrier) == 532 && offsetof(DrivenBodyRecord, impulse_element_id) == 533);
static_assert(offsetof(DrivenBodyRecord, spare534) == 534 && offsetof(DrivenBodyRecord, pending_carrier_id) == 535);
static_assert(offsetof(DrivenBodyRecord, impulse_vector) == 536 && offsetof(DrivenBodyRecord, impulse_point) == 548);
static_assert(offsetof(DrivenBodyRecord, joint_angles) == 560 && offsetof(DrivenBodyRecord, step_time) == 624);
static_assert(offsetof(DrivenBodyRecord, settle_factor) == 628 && offsetof(DrivenBodyRecord, last_stamp) == 632);
static_assert(sizeof(DrivenBodyRecord) == 640);

// The state byte's nibbles.
struct DrivenBodyState {
  static constexpr uint8_t kAnimated = 0;   // the element shapes follow the skeleton
  static constexpr uint8_t kSimulated = 1;  // the actors move freely and drive the skeleton
  static constexpr uint8_t kSettling = 2;   // simulated, with the settle test every step
  static constexpr uint8_t kSettled = 3;    // joints and actors released
  static constexpr uint8_t kInitial = 4;    // what a new record is in; no routine acts on it
  static constexpr uint8_t kNewRecord = 0x40;  // current 4, requested 0
  static constexpr uint8_t kNibbleMask = 0x0F;
  static constexpr uint32_t kCurrentShift = 4;
};
inline uint8_t DrivenStateCurrent(uint8_t state) { return static_cast<uint8_t>(state >> DrivenBodyState::kCurrentShift); }
inline uint8_t DrivenStateRequested(uint8_t state) { return state & DrivenBodyState::kNibbleMask; }
inline uint8_t DrivenStateByte(uint8_t current, uint8_t requested) {
  return static_cast<uint8_t>((current << DrivenBodyState::kCurrentShift) | (requested & DrivenBodyState::kNibbleMask));
}

struct DrivenBodyFlags {
  static constexpr uint8_t kImpulsePending = 0x80;
  static constexpr uint8_t kJointsBuilt = 0x40;
  static constexpr uint8_t kActorBodyOption = 0x20;  // chooses the body flag of new actors
  static constexpr uint8_t kOption4 = 0x10;          // set by the state native, read by nobody here
  static constexpr uint8_t kOption3 = 0x08;          // likewise
  static constexpr uint8_t kOverlapWanted = 0x04;
  static constexpr uint8_t kOverlapFound = 0x02;     // written each step while kOverlapWanted is set
  // What creation clears; the state native writes the creation options after it.
  static constexpr uint8_t kClearedAtCreation = kImpulsePending | kJointsBuilt | kOverlapWanted | kOverlapFound;
  static constexpr uint8_t kCreationOptions = kActorBodyOption | kOption4 | kOption3;
};

// The element node is the element's ShapeEntry (shape_entry.h): its kind byte, then the element
// id (ShapeEntry::variant), then the bone index (ShapeEntry::node); its mass is the entry's
// half-precision mass.
uint8_t DrivenNodeElementId(uint32_t node);
uint8_t DrivenNodeBoneIndex(uint32_t node);

// ---- Record, dispatch and lifecycle (driven_body.cpp, driven_body_lifecycle.cpp) ----

// Once per simulation step after the command replay: the overlap mask when wanted, the per-step
// routines of the current state (1 and 2), the settle request, and the entry into state 1.
void DrivenBodyPostStep(uint32_t record, uint32_t object);
// A new record for kind index (the block cleared first): state 0x40, no elements, no carrier.
// 0 when the heap gives up.
uint32_t DrivenBodyCreate(uint8_t kind_index);
// Releases the joints, then the actors, then the block.
void DrivenBodyFree(uint32_t record);
void DrivenBodyReleaseJoints(uint32_t record);
void DrivenBodyReleaseActors(uint32_t record);
// Once per frame: the step time, the changes to states 0, 2 and 3, the animated step in state 0.
void DrivenBodyUpdate(uint32_t record, uint32_t object);
// The collector's walk of the record block: its shape, node and holder words, and per actor the
// actor record and the first shape's record.
void DrivenBodyGcRelocate(uint32_t record);
// Switches the object's body and the element actors between the two slot modes (command 45).
void DrivenBodySetSlotMode(uint32_t record, uint32_t object, uint8_t on);

// ---- Pose (driven_body_pose.cpp) ----

// One world matrix per element, min(element count, max_count) of them, from the current skeleton
// pose; a bone whose product is not finite gives the identity.
void DrivenBodyBoneMatrices(uint32_t record, uint32_t object, math::Matrix44* out, uint32_t max_count);
// The element's pose from its bone's matrix and back, by the node's shape offset and kind.
void ElementPoseFromBone(math::Matrix44* out, const math::Matrix44& bone, uint32_t node);
void BoneFromElementPose(math::Matrix44* out, const math::Matrix44& pose, uint32_t node);
// The kit actor's global pose as a row-vector matrix.
void ActorPoseMatrix(math::Matrix44* out, uint32_t actor);
// Simulated states: the skeleton pose (and the carrier's object position) from the actors.
void DrivenBodyWritePose(uint32_t record, uint32_t object);
// Keeps the owning object with the body: its position, or commands 48 and 49 for its own actors.
void DrivenBodyDriveOwner(uint32_t record, uint32_t object);

// ---- Animated state (driven_body_animated.cpp) ----

// Matches the kind's elements with the body's shapes: 1 when every element was found, else 0.
uint8_t DrivenBodyEnterAnimated(uint32_t record, uint32_t object);
// Moves the element shapes (and their dynamic actors) to where their bones put them.
void DrivenBodyAnimatedStep(uint32_t record, uint32_t object);

// ---- Per-step actor routines (driven_body_actors.cpp) ----

// Bit i set when element i's shape overlaps another shape of the scene.
uint32_t DrivenBodyOverlapMask(uint32_t record, uint32_t object);
void DrivenBodyClampVelocity(uint32_t record);
void DrivenBodyApplyImpulse(uint32_t record);
// Entering state 1: one dynamic kit actor per element (sphere and capsule shapes only; an element
// the kit refuses keeps no actor).
void DrivenBodyBuildActors(uint32_t record, uint32_t object);

}  // namespace tarn::physics
