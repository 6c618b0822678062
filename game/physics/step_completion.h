// The one place where a kit step's results reach the game: under all six physics locks the
// results are fetched, the controller records applied, the commands recorded during the step
// replayed, and every body read back and rebuilt as asked.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"

namespace tarn::physics {

// The ray cast after a step that changed the scene (data of the game).
struct WorldChangedRay {
  math::Vec3 origin;
  math::Vec3 direction;
};
static_assert(sizeof(WorldChangedRay) == 24);
extern bridge::PlacedGuestGlobal<WorldChangedRay> g_world_changed_ray;

// Completes the step started by PhysicsSimulateStep for the world (its physics list, kind list 0)
// and stores step_length as the system's step length. Without a running step nothing is fetched
// and the rest runs the same.
void PhysicsStepComplete(uint32_t world, float step_length);
// The per-object pass: the read-back of a built body (unless the object asks for none or its
// joints are pending) and its driven part's update.
void PhysicsBodyPostStep(uint32_t body, uint32_t object);

}  // namespace tarn::physics
