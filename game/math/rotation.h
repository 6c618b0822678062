// Rotation matrices from angles and back. A positive angle turns X towards Y (about Z), Y towards
// Z (about X) and Z towards X (about Y).
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// All 16 elements: a rotation about X, Y or Z (the last has no axis in its name).
// The identity with the upper 3 x 3 block of source, its rotation. out may be source.
void Matrix44BuildRotation(Matrix44* out, const Matrix44* source);
void Matrix44BuildAxisRotationX(Matrix44* out, float angle);
void Matrix44BuildAxisRotationY(Matrix44* out, float angle);
void Matrix44BuildAxisRotation(Matrix44* out, float angle);

// All 16 elements: the transpose of RotationX(a) × RotationY(b) × Rotation(c).
void Matrix44FromEulerAngles(Matrix44* out, float a, float b, float c);
// The angles (a, b, c) of Matrix44FromEulerAngles; near b = ±π/2, where a and c turn about one
// axis, their combination goes to a and c is 0.
void Matrix44ToEulerAngles(const Matrix44* m, Vec3* out);

// Rows 0 to 2, columns 0 to 2 only: the rotation of the quaternion (axis·sin(angle/2),
// cos(angle/2)), the axis taken as it is.
void Matrix44FromAxisAngle(Matrix44* out, const Vec3* axis, float angle);

// In place, columns 0 to 2 of two rows: m = RotationX(angle) × m (a turn about the matrix's own
// X axis) and m = RotationY(angle) × m (about its own Y axis).
void Matrix44RotateAboutAxisB(Matrix44* m, float angle);
void Matrix44RotateAboutAxis(Matrix44* m, float angle);

}  // namespace tarn::math
