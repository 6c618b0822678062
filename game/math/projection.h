// View-to-clip matrices of the game's cameras. View space has +y forward, +z up and +x right;
// depth runs from 0 at the near plane to 1 at the far plane, with w in column 3. Each builds the
// projection for a viewer looking along +z and puts the y/z swap in front of it. No argument is
// checked: near = far or a zero size give infinities and NaNs.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// The field of view times this is the half angle whose tangent scales y.
inline constexpr float kFieldOfViewFactor = 0.5f;

// fov is the full vertical field of view in radians; aspect is width over height.
void BuildPerspectiveMatrixFov(Matrix44* out, float fov, float aspect, float near, float far);
// width and height are the extents of the view volume at the near plane.
void BuildPerspectiveMatrix(Matrix44* out, float width, float height, float near, float far);
void BuildOrthographicMatrix(Matrix44* out, float width, float height, float near, float far);

}  // namespace tarn::math
