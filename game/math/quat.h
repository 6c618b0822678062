// Quaternion routines: from two directions, to an axis and angle, to a matrix and to Euler
// angles, slerp, the fraction of a rotation applied to an orientation and the rotation of a
// vector. All read their inputs before they write, so outputs may overlap inputs.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Bound on the length product and on the distance of the cosine from ±1 in QuatFromTwoVectors; the
// segment contact tests take it as their length tolerance.
inline constexpr float kDirectionTolerance = 1.0e-6f;

// The turn about the common normal of a and b that takes direction a to direction b; the identity
// for parallel or zero-length inputs, a half turn about a perpendicular of a for opposite ones.
void QuatFromTwoVectors(Quat* out, const Vec3* a, const Vec3* b);
// The unit axis and the angle in radians; the identity gives the zero axis and angle 0.
void QuatToAxisAngle(const Quat* q, Vec3* axis, orvix::be<float>* angle);
// Rows 0 to 2, columns 0 to 2 from q (not normalised first), column 3 = (0, 0, 0, 1); row 3's
// first three elements are cleared only when clear_translation is non-zero.
void QuatToMatrix(const Quat* q, Matrix44* m, uint32_t clear_translation);
// q becomes the normalised product q ⊗ f with f the fraction t of rotation r (slerp from the
// identity on r's side), q negated first when q·f < 0; zero when the product is zero.
void QuatConcatFraction(Quat* q, const Quat* r, float t);
// v = q v q* for a unit q (w²v + (u·v)u + u×(u×v) + 2w(u×v) in general).
void QuatRotateVector3(const Quat* q, Vec3* v);
// The angles about Y, X and Z of the rotation RotationZ(third) × RotationX(second) ×
// RotationY(first); near a quarter turn about X, third is 0 and first takes the combination.
void QuatToEulerAngles(const Quat* q, orvix::be<float>* first, orvix::be<float>* second,
                       orvix::be<float>* third);
// The Hamilton product a ⊗ b of host quaternions (x, y, z, w): b's rotation first, then a's.
inline Vec4f QuatProduct(const Vec4f& a, const Vec4f& b) {
  const float ax = a[0], ay = a[1], az = a[2], aw = a[3];
  const float bx = b[0], by = b[1], bz = b[2], bw = b[3];
  return {((aw * bx + ax * bw) + ay * bz) - az * by, ((aw * by + ay * bw) + az * bx) - ax * bz,
          ((aw * bz + az * bw) + ax * by) - ay * bx, ((aw * bw - ax * bx) - ay * by) - az * bz};
}
inline Vec4f QuatConjugate(const Vec4f& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// Slerp from q0 to q1 with no shortest-arc correction: a negative q0·q1 takes the long way.
void QuatSlerp(Quat* out, const Quat* q0, const Quat* q1, float t);

}  // namespace tarn::math
