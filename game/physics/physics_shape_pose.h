// The pose of a physics handle as a 4×4 matrix, for the surface marks that ride on a physics
// shape.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The fourth column of a pose: the game data's constants.
inline constexpr float kPoseColumnAxes = 0.0f;         // rows 0 to 2
inline constexpr float kPoseColumnTranslation = 1.0f;  // row 3

// handle: a PhysicsActorRecord (its actor 0 for none); matrix: a Matrix44, row-vector convention.
// Writes the fourth column always; with an actor, rows 0 to 2 receive its world orientation as
// axis rows and row 3 its world position. Without an actor the other entries stay as they were.
void PhysicsShapePose(uint32_t handle, uint32_t matrix);

}  // namespace tarn::physics
