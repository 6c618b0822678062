// Spherical interpolation of quaternions and the quaternion of an axis and angle. The slerps read
// both inputs before their one store, so out may be q0 or q1; t is not clamped.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Slerp along the shorter arc: q0 is negated first when q0·q1 < 0.
void QuatSlerpShortArc(Quat* out, const Quat* q0, const Quat* q1, float t);
// Slerp along the longer arc: q0 is negated first when q0·q1 > 0.
void QuatSlerpLongArc(Quat* out, const Quat* q0, const Quat* q1, float t);
// (axis·sin(angle/2), cos(angle/2)); the axis is taken as it is.
void QuatFromAxisAngle(Quat* out, const Vec3* axis, float angle);

// The four-term dot product of quaternions, ((x·x' + y·y') + (z·z' + w·w')).
float QuatDot(const Vec4f& a, const Vec4f& b);
// The blend from q0 to q1 at t, d being q0·q1: the plain linear blend (not normalised) for nearly
// equal inputs, else (q0·sin((1 − t)θ) + q1·sin(tθ)) / sin θ with θ = arccos d. Nearly opposite
// inputs, whose sin θ is too small to divide by, follow the same arc in a form that needs no
// division and stays finite at d = −1 and below.
Vec4f QuatBlend(const Vec4f& q0, const Vec4f& q1, float d, float t);

}  // namespace tarn::math
