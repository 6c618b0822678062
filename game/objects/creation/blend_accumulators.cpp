/*
 * Folds one weighted source transform into an accumulated one in guest memory. A mode is turned
 * into the guest address of one of three routines, which is then invoked. Each routine updates the
 * destination's translation first and its rotation after that, with the same weight. Both the
 * destination and the length total are read as well as written, so they need their starting values
 * before the first source.
 */
#include "game/objects/creation/blend_accumulators.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/clip_playback_state.h"
#include "game/core/guest_ref.h"
#include "game/math/quat.h"

namespace tarn::objects {

namespace {

using characters::RootTransform;
using core::GuestRef;
using orvix::be;

void AddWeighted(RootTransform& d, const RootTransform& s, float w) {
  d.translation.x = std::fma(float(s.translation.x), w, float(d.translation.x));
  d.translation.y = std::fma(float(s.translation.y), w, float(d.translation.y));
  d.translation.z = std::fma(float(s.translation.z), w, float(d.translation.z));
}

// (v, 0) scaled to unit length when its length l is above zero; l comes from the caller, whose
// sums are ordered as the routine orders them.
math::Quat Direction(const math::Vec3& v, float l) {
  math::Quat q{v.x, v.y, v.z, kBlendZero};
  // A zero vector skips the division and stays all zero instead of becoming NaN.
  if (l > kBlendZero) {
    const float r = kBlendOne / l;
    q = {float(q.x) * r, float(q.y) * r, float(q.z) * r, float(q.w) * r};
  }
  return q;
}

}  // namespace

void BlendAddLinear(uint32_t dst, uint32_t src, uint32_t, uint32_t, float w) {
  RootTransform& d = GuestRef<RootTransform>(dst);
  const RootTransform& s = GuestRef<RootTransform>(src);
  AddWeighted(d, s, w);
  math::QuatConcatFraction(&d.rotation, &s.rotation, w);
}
TARN_GUEST_FUNCTION(BlendAddLinear);

void BlendAddLinearLength(uint32_t dst, uint32_t src, uint32_t, uint32_t length, float w) {
  RootTransform& d = GuestRef<RootTransform>(dst);
  const RootTransform& s = GuestRef<RootTransform>(src);
  const float x = s.translation.x, y = s.translation.y, z = s.translation.z;
  const float l = std::sqrt(std::fma(z, z, std::fma(x, x, y * y)));
  be<float>& acc = GuestRef<be<float>>(length);
  // The absolute weight keeps the total from shrinking: w = -0.5 with the vector (3, 0, 4) still
  // adds 2.5.
  acc = std::fma(std::fabs(w), l, float(acc));
  AddWeighted(d, s, w);
  math::QuatConcatFraction(&d.rotation, &s.rotation, w);
}
TARN_GUEST_FUNCTION(BlendAddLinearLength);

void BlendSlerpDirection(uint32_t dst, uint32_t src, uint32_t, uint32_t length, float w) {
  RootTransform& d = GuestRef<RootTransform>(dst);
  const RootTransform& s = GuestRef<RootTransform>(src);
  const float dx = d.translation.x, dy = d.translation.y, dz = d.translation.z;
  // The squares are grouped differently here and for the source below; regrouping either sum can
  // change the last bits of the result.
  const float la = std::sqrt((dy * dy + dz * dz) + dx * dx);
  const math::Quat a = Direction(d.translation, la);
  const float sx = s.translation.x, sy = s.translation.y, sz = s.translation.z;
  const float lb = std::sqrt(sx * sx + (sy * sy + sz * sz));
  const math::Quat b = Direction(s.translation, lb);
  math::Quat r;
  math::QuatSlerp(&r, &a, &b, w);
  be<float>& acc = GuestRef<be<float>>(length);
  // The weight keeps its sign here, so w = -0.5 with a source of length 5 takes 2.5 off the total.
  acc = std::fma(lb, w, float(acc));
  // The translation takes only the slerp's vector part; its former length la is not carried over.
  d.translation = {r.x, r.y, r.z};
  math::QuatConcatFraction(&d.rotation, &s.rotation, w);
}
TARN_GUEST_FUNCTION(BlendSlerpDirection);

// Mode 3 and anything larger fall to the default, and BlendAccumulate takes the 0 as nothing to
// call.
uint32_t BlendAccumulatorRoutine(uint32_t mode) {
  switch (mode) {
    case kBlendAddLinear:
      return TARN_GUEST_ADDRESS(BlendAddLinear);
    case kBlendAddLinearLength:
      return TARN_GUEST_ADDRESS(BlendAddLinearLength);
    case kBlendSlerpDirection:
      return TARN_GUEST_ADDRESS(BlendSlerpDirection);
    default:
      return 0;
  }
}

void BlendAccumulate(uint32_t mode, uint32_t dst, uint32_t src, uint32_t length, float w) {
  const uint32_t routine = BlendAccumulatorRoutine(mode);
  if (routine == 0) return;
  bridge::GuestInvoke<void>(routine, dst, src, 0u, length, w);
}

}  // namespace tarn::objects
