// The driven body's element actors: their build on entering the simulated state and the per-step
// routines that run on them (overlap mask, velocity clamp, impulse). The routines themselves are
// declared with the record (driven_body.h); these are the values of the game's data they use.
#pragma once

#include <cstdint>

#include "orvix/physics/kit.h"

namespace tarn::physics {

// The overlap query of the element shapes: every shape kind, every collision group, this mask.
inline constexpr uint32_t kDrivenOverlapShapes = orvix::physics::KitShapesType::kAll;
inline constexpr uint32_t kDrivenOverlapGroups = 0xFFFFFFFF;
inline constexpr orvix::physics::KitGroupsMask kDrivenOverlapMask{0, 0, 2, 0};

// The velocity clamp: x and y share one pair of bounds, z has its own (falls may be faster).
inline constexpr float kDrivenVelocityMinXY = -10.0f;
inline constexpr float kDrivenVelocityMaxXY = 10.0f;
inline constexpr float kDrivenVelocityMinZ = -20.0f;
inline constexpr float kDrivenVelocityMaxZ = 10.0f;

// An impulse goes to the element actor nearest to its point, when nearer than this (squared).
inline constexpr float kDrivenImpulseReachSquared = 1.0e6f;

// The body description of a new element actor.
inline constexpr float kDrivenActorAngularDamping = 0.5f;
inline constexpr float kDrivenActorWakeCounter = orvix::physics::kKitDefaultWakeUpCounter;
inline constexpr float kDrivenActorKitDefault = orvix::physics::kKitDefaultMarker;  // max angular and sleep velocities
inline constexpr uint32_t kDrivenActorBodyFlags = orvix::physics::KitBodyFlag::kVisualization;
inline constexpr uint32_t kDrivenActorSolverIterations = 4;
// Set or cleared by the record's body option; the two rotation locks are always cleared.
inline constexpr uint32_t kDrivenActorOptionBodyFlag = orvix::physics::KitBodyFlag::kDisableGravity;
inline constexpr uint32_t kDrivenActorClearedBodyFlags =
    orvix::physics::KitBodyFlag::kFrozenRotX | orvix::physics::KitBodyFlag::kFrozenRotY;
// What the element actor's record hands out as its push limit.
inline constexpr float kDrivenActorPushLimit = 20.0f;

// The element shape's filtering: its groups mask and collision group.
inline constexpr orvix::physics::KitGroupsMask kDrivenElementGroupsMask{0x21, 0, 0x22, 0};
inline constexpr uint16_t kDrivenElementGroup = 0;

}  // namespace tarn::physics
