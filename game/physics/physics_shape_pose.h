// The pose of a physics handle as a 4×4 matrix, for the surface marks that ride on a physics
// shape.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::physics {

// The fourth column of a pose: the game data's constants.
inline constexpr float kPoseColumnAxes = 0.0f;         // rows 0 to 2
inline constexpr float kPoseColumnTranslation = 1.0f;  // row 3

// handle: a shape slot's PhysicsShapeRecord (its kit shape 0 for none); matrix: a Matrix44,
// row-vector convention. Writes the fourth column always; when the kit shape's actor exists, rows
// 0 to 2 receive its world orientation as axis rows and row 3 its world position, and the result
// is true. Without a shape or actor the other entries stay as they were and the result is false.
bool PhysicsShapePose(uint32_t handle, uint32_t matrix);
// The same into a matrix the caller holds.
bool PhysicsShapePoseInto(uint32_t handle, math::Matrix44* out);

}  // namespace tarn::physics
