// The physics job's half of the frame: the character controllers' moves, then the start of the kit's
// step. The step runs on until EnterLockArray fetches its results under the six locks.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

// Values of the game's data.
inline constexpr float kControllerFloorHeight = -1000.0f;  // a controller below it fell out of the world
inline constexpr float kPhysicsFixedStepLength = 1.0f / 60.0f;
inline constexpr uint32_t kPhysicsFixedStepSubSteps = 50;
inline constexpr float kPhysicsTimeScale = 1.0f;
inline constexpr uint32_t kPhysicsDefaultSubSteps = 8;

// Not 0: every step is cut into whole sub-steps of kPhysicsFixedStepLength.
extern bridge::PlacedGuestGlobal<uint8_t> g_physics_fixed_step;
// The sub-step limit that a step not cut into fixed sub-steps passes the scene: 1 to 10, set by the
// scripts; kPhysicsDefaultSubSteps from start-up on (0 before it, which means the default too).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_physics_step_count;

// Moves every active controller record whose object is eligible (ObjectFlagBits::kBoundsEligible)
// by its target over step; a record found below the floor height is deactivated for good. The
// system argument is not read: the global system is.
void ControllerMovePass(uint32_t system, float step);
// Sets the scene's timing for step, starts the step, sets the simulation-running flag, flushes the
// scene's stream and empties the per-step pool.
void PhysicsSimulateStep(uint32_t system, float step);

// The results job's two scene calls: the stream flushed, and a poll of the running step that never
// waits and never fetches (only EnterLockArray does, under the six locks). The poll answers whether
// a step is recorded.
void PhysicsSceneFlush(uint32_t scene);
uint32_t PhysicsScenePoll(uint32_t scene, uint32_t status);

}  // namespace tarn::physics
