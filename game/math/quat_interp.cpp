#include "game/math/quat_interp.h"

#include <cmath>

#include "game/math/float_util.h"
#include "game/math/geom_constants.h"
#include "game/math/trig.h"

namespace tarn::math {
namespace {

// At or above this cosine the blend is linear; at or below its negative the inputs count as
// opposite for the division by sin θ.
constexpr float kLinearBlendThreshold = 0.9999f;
// The sign threshold of the arc choice.
constexpr float kArcSignThreshold = 0.0f;
// Below this squared length, the part of q1 perpendicular to q0 is rounding noise.
constexpr float kNoDirectionTolerance = 1.0e-12f;

Vec4f Splat(float v) { return {v, v, v, v}; }
Vec4f Negated(const Vec4f& q) { return {FlipSign(q[0]), FlipSign(q[1]), FlipSign(q[2]), FlipSign(q[3])}; }
Vec4f Combine(const Vec4f& a, float ka, const Vec4f& b, float kb) {
  Vec4f out;
  for (int i = 0; i < 4; ++i) out[i] = a[i] * ka + b[i] * kb;
  return out;
}

// q0·cos(tθ) + p·sin(tθ), p the unit direction of q1 perpendicular to q0: the slerp's arc without
// the division by sin θ. θ is past a quarter turn here, so it is π − asin(|p| / |q1|), which unlike
// the arc-cosine of the dot product stays well conditioned next to π (and q and −q come out exactly
// half a circle apart). When q1 is opposite to q0 within rounding the arc is undetermined; then it
// is a full turn about q0's own z axis (p = q0 ⊗ −k).
Vec4f OppositeBlend(const Vec4f& q0, const Vec4f& q1, float t) {
  const float q0_length_squared = QuatDot(q0, q0);
  // Two Gram–Schmidt passes, fused so that the small difference keeps its precision.
  Vec4f p = q1;
  for (int pass = 0; pass < 2; ++pass) {
    const float along = QuatDot(p, q0) / q0_length_squared;
    for (int i = 0; i < 4; ++i) p[i] = FusedMultiplyAdd(q0[i], -along, p[i]);
  }
  float n = QuatDot(p, p);
  const float theta = kPi - ArcSinApprox(std::sqrt(n / QuatDot(q1, q1)));
  if (!(n >= kNoDirectionTolerance)) {
    p = {-q0[1], q0[0], -q0[3], q0[2]};
    n = QuatDot(p, p);
  }
  const float k = ReciprocalSqrtRefined(n) * std::sqrt(q0_length_squared);
  const SinCos sc = SinCosValues(t * theta);
  return Combine(q0, sc.cos, p, sc.sin * k);
}

void Slerp(Quat* out, const Quat* q0, const Quat* q1, float t, bool long_arc) {
  VectorFpScope vector_mode;
  Vec4f a = Load(*q0);
  const Vec4f b = Load(*q1);
  const float d = QuatDot(a, b);
  if (long_arc ? d > kArcSignThreshold : d < kArcSignThreshold) a = Negated(a);
  Store(*out, QuatBlend(a, b, QuatDot(a, b), t));
}

}  // namespace

float QuatDot(const Vec4f& a, const Vec4f& b) { return (a[0] * b[0] + a[1] * b[1]) + (a[2] * b[2] + a[3] * b[3]); }

Vec4f QuatBlend(const Vec4f& q0, const Vec4f& q1, float d, float t) {
  VectorFpScope vector_mode;
  const float u = 1.0f - t;
  if (d >= kLinearBlendThreshold) return Combine(q0, u, q1, t);
  if (d <= -kLinearBlendThreshold) return OppositeBlend(q0, q1, t);
  const float theta = VecArcCos(Splat(d))[0];  // a NaN d goes this way and stays NaN
  const Vec4f s = VecSin({u * theta, t * theta, theta, theta});
  const float r = ReciprocalRefined(s[2]);
  const Vec4f sum = Combine(q0, s[0], q1, s[1]);
  return {sum[0] * r, sum[1] * r, sum[2] * r, sum[3] * r};
}

void QuatSlerpShortArc(Quat* out, const Quat* q0, const Quat* q1, float t) { Slerp(out, q0, q1, t, false); }
void QuatSlerpLongArc(Quat* out, const Quat* q0, const Quat* q1, float t) { Slerp(out, q0, q1, t, true); }

void QuatFromAxisAngle(Quat* out, const Vec3* axis, float angle) {
  const SinCos half = SinCosValues(angle * kGeomHalf);
  Store(*out, {axis->x * half.sin, axis->y * half.sin, axis->z * half.sin, half.cos});
}

}  // namespace tarn::math
