/*
 * Converts rotations between quaternions and other forms, and combines or applies them. Inputs are
 * loaded into host floats, worked on there and stored at the end. QuatFromTwoVectors leaves the
 * final step to QuatFromAxisAngle, while QuatSlerp and QuatConcatFraction share QuatBlend, which
 * expects the caller to pass the dot product and to have settled the signs.
 */
#include "game/math/quat.h"

#include <cmath>

#include "game/math/float_util.h"
#include "game/math/quat_interp.h"
#include "game/math/trig.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {
namespace {

// QuatToEulerAngles: the middle angle is asin(s) with s = −2(yz − xw); beyond |s| > the gimbal
// threshold it is taken as s times a quarter turn.
constexpr float kPitchFactor = -2.0f;
constexpr float kGimbalThreshold = 0.99999f;
constexpr float kQuarterTurn = kHalfPi;

constexpr Vec4f kIdentityQuat = {0, 0, 0, 1};

Vec4f Splat(float v) { return {v, v, v, v}; }
float Dot3(const Vec3f& a, const Vec3f& b) { return a.z * b.z + (a.x * b.x + a.y * b.y); }
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vec3f& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
float Atan2(float y, float x) { return float(orvix::console::GuestAtan2(y, x)); }

// A perpendicular of a built from its largest component (ties go to the later one).
Vec3f PerpendicularAxis(const Vec3f& a) {
  // Swapping two components and negating one makes the dot product cancel: (1, -3, 2) has i = 1
  // and gives (0, -2, -3), so 6 - 6 = 0. Starting from the largest component keeps the result from
  // being zero for a non-zero a.
  const float v[3] = {a.x, a.y, a.z};
  int i = std::fabs(v[0]) > std::fabs(v[1]) ? 0 : 1;
  if (!(std::fabs(v[i]) > std::fabs(v[2]))) i = 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  float axis[3];
  axis[i] = -v[j];
  axis[j] = v[i];
  axis[k] = 0.0f;
  return {axis[0], axis[1], axis[2]};
}

}  // namespace

void QuatFromTwoVectors(Quat* out, const Vec3* from, const Vec3* to) {
  const Vec3f a = Load(*from);
  const Vec3f b = Load(*to);
  const float length_product = Length(b) * Length(a);
  if (MagnitudeBelow(length_product, kDirectionTolerance)) {
    Store(*out, kIdentityQuat);
    return;
  }
  float c = Dot3(a, b) / length_product;
  // Rounding can carry the cosine slightly past ±1, where the arc-cosine has no value, so it is
  // clamped first.
  c = SelectNonNegative(-1.0f - c, -1.0f, c);
  c = SelectNonNegative(1.0f - c, c, 1.0f);  // a NaN cosine becomes 1
  if (MagnitudeAtMost(c - 1.0f, kDirectionTolerance)) {
    Store(*out, kIdentityQuat);
    return;
  }
  // For opposite directions the cross product vanishes and names no axis, so any perpendicular
  // serves for the half turn.
  Vec3f axis = MagnitudeAtMost(c + 1.0f, kDirectionTolerance) ? PerpendicularAxis(a) : Cross(a, b);
  const float k = std::sqrt(1.0f / ((axis.x * axis.x + axis.y * axis.y) + axis.z * axis.z));
  // QuatFromAxisAngle takes the axis as it is, so it must have unit length here. From X to Y, c is
  // 0, the axis is (0, 0, 1) and the angle is π/2.
  axis = {axis.x * k, axis.y * k, axis.z * k};
  Vec3 axis_record;
  Store(axis_record, axis);
  QuatFromAxisAngle(out, &axis_record, VecArcCos(Splat(c))[0]);
}

void QuatToAxisAngle(const Quat* q, Vec3* axis, orvix::be<float>* angle) {
  VectorFpScope vector_mode;
  const Vec4f v = Load(*q);
  const float half_angle = VecArcCos(Splat(v[3]))[0];
  // For a unit q this is the squared sine of the half angle. With q = (0, 0, 0.6, 0.8), s is 0.36,
  // the axis (0, 0, 1) and the angle 2·arccos 0.8, about 1.287.
  const float s = v[2] * v[2] + (v[0] * v[0] + v[1] * v[1]);
  const float k = ReciprocalSqrtRefined(s);
  if (s == 0.0f) {
    Store(*axis, {0.0f, 0.0f, 0.0f});
  } else {
    Store(*axis, {v[0] * k, v[1] * k, v[2] * k});
  }
  *angle = half_angle + half_angle;
}

void QuatToMatrix(const Quat* q, Matrix44* matrix, uint32_t clear_translation) {
  const Vec4f v = Load(*q);
  const float x = v[0], y = v[1], z = v[2], w = v[3];
  const float xx2 = (x * x) * 2.0f, yy2 = (y * y) * 2.0f, zz2 = (z * z) * 2.0f;
  const float xy2 = (x * y) * 2.0f, xz2 = (x * z) * 2.0f, yz2 = (y * z) * 2.0f;
  const float xw2 = (x * w) * 2.0f, yw2 = (y * w) * 2.0f, zw2 = (z * w) * 2.0f;
  auto& m = matrix->m;
  // Each row is the image of one axis: q = (0, 0, 0.6, 0.8) gives row 0 = (1 - 0.72, 0.96, 0), X
  // turned towards Y.
  m[0][0] = (1.0f - yy2) - zz2;
  m[0][1] = xy2 + zw2;
  m[0][2] = xz2 - yw2;
  m[0][3] = 0.0f;
  m[1][0] = xy2 - zw2;
  m[1][1] = (1.0f - xx2) - zz2;
  m[1][2] = yz2 + xw2;
  m[1][3] = 0.0f;
  m[2][0] = xz2 + yw2;
  m[2][1] = yz2 - xw2;
  m[2][2] = (1.0f - xx2) - yy2;
  m[2][3] = 0.0f;
  m[3][3] = 1.0f;
  if (clear_translation != 0) m[3][0] = m[3][1] = m[3][2] = 0.0f;
}

void QuatConcatFraction(Quat* q, const Quat* r, float t) {
  VectorFpScope vector_mode;
  Vec4f a = Load(*q);
  const Vec4f rv = Load(*r);
  // The identity on r's side of the hemisphere (a NaN w counts as positive).
  const Vec4f e = {0.0f, 0.0f, 0.0f, rv[3] < 0.0f ? -1.0f : 1.0f};
  // The dot product equals |w| of r, so it is not negative and the blend takes the short way from
  // the identity.
  const Vec4f f = QuatBlend(e, rv, QuatDot(rv, e), t);
  // A quaternion and its negative are the same rotation, so the flip changes only the sign of the
  // result.
  if (QuatDot(a, f) < 0.0f)
    for (float& c : a) c = FlipSign(c);
  const Vec4f p = QuatProduct(a, f);
  // The product needs scaling to unit length, since QuatBlend's linear branch does not normalise f
  // and q may have drifted.
  const float n = QuatDot(p, p);
  if (n == 0.0f) {
    Store(*q, {0.0f, 0.0f, 0.0f, 0.0f});
    return;
  }
  const float k = ReciprocalSqrtRefined(n);
  Store(*q, {p[0] * k, p[1] * k, p[2] * k, p[3] * k});
}

void QuatRotateVector3(const Quat* q, Vec3* vector) {
  const Vec4f qv = Load(*q);
  const Vec3f v = Load(*vector);
  const Vec3f u = {qv[0], qv[1], qv[2]};
  const float w = qv[3];
  // For q = (0, 0, 0.6, 0.8) and v = (1, 0, 0), d is 0, c is (0, 0.6, 0) and uc is (-0.36, 0, 0),
  // so the result is (0.64 - 0.36, 1.6 · 0.6, 0) = (0.28, 0.96, 0), which is row 0 of
  // QuatToMatrix.
  const float d = Dot3(u, v);
  const Vec3f c = Cross(u, v);
  const Vec3f uc = Cross(u, c);
  const float w2 = w * w, two_w = 2.0f * w;
  Store(*vector, {((w2 * v.x + d * u.x) + uc.x) + two_w * c.x, ((w2 * v.y + d * u.y) + uc.y) + two_w * c.y,
                  ((w2 * v.z + d * u.z) + uc.z) + two_w * c.z});
}

void QuatToEulerAngles(const Quat* q, orvix::be<float>* first, orvix::be<float>* second,
                       orvix::be<float>* third) {
  const Vec4f v = Load(*q);
  const float x = v[0], y = v[1], z = v[2], w = v[3];
  // In QuatToMatrix's terms s is -m[2][1]. The arc-tangents below take halves of matrix elements,
  // and the factor cancels between their two arguments.
  const float s = kPitchFactor * (y * z - x * w);
  // At a quarter turn, as for x = w = √½, both arguments of the usual formula for first are 0, so
  // this case reads other elements.
  if (std::fabs(s) > kGimbalThreshold) {
    *second = s * kQuarterTurn;
    *first = Atan2(y * w - z * x, (0.5f - y * y) - z * z);
    *third = 0.0f;
    return;
  }
  *second = ArcSinApprox(s);  // also a NaN s
  *first = Atan2(x * z + y * w, (0.5f - x * x) - y * y);
  *third = Atan2(x * y + z * w, (0.5f - x * x) - z * z);
}

void QuatSlerp(Quat* out, const Quat* q0, const Quat* q1, float t) {
  const Vec4f a = Load(*q0);
  const Vec4f b = Load(*q1);
  Store(*out, QuatBlend(a, b, QuatDot(a, b), t));
}

}  // namespace tarn::math
