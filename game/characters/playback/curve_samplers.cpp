/*
 * Turns the keys or frames stored in a track into its value at one moment. Each entry point
 * switches on the track's kind and reads elements through TrackElement, whose null result doubles
 * as the test for running off the end of the body. Per-frame kinds find their two neighbours from
 * the time alone and ignore the cursor. Keyed kinds trust the cursor and blend that key with the
 * one after it, so the cursor must have been moved to the time before the call.
 */
#include "game/characters/playback/curve_samplers.h"

#include <algorithm>
#include <cmath>

#include "game/characters/playback/curve_track.h"
#include "game/characters/playback/key_stream.h"
#include "game/math/float_util.h"
#include "game/math/quat_interp.h"

namespace tarn::characters {

namespace {

using orvix::be;

// Frames i and i + 1 of a per-frame kind at a time, and the weight of the second: i is the time
// truncated toward zero, modulo 65,536, and both frames are held to the last one stored.
struct FramePair {
  // Byte offsets into the body, ready for TrackElement, not frame indices.
  uint32_t first;
  uint32_t second;
  // Negative for times between -1 and 0: at -0.25 the truncated frame is 0 and u is -0.25, so the
  // blend runs backwards past frame 0.
  float u;
};

// With 10 frames, time 3.25 gives frames 3 and 4 with u 0.25; time 12.5 gives frame 9 twice, so u
// no longer matters. Time -1 wraps to 65,535 and is also held to frame 9. Once this returns true
// both offsets name whole elements, which is why callers dereference TrackElement without a null
// check.
bool FramesAt(uint32_t track, uint32_t element, float time, FramePair* pair) {
  const uint32_t frames = Track(track).body_size / element;
  if (frames == 0) return false;
  const int32_t i = math::TruncateToInt32Saturated(double(time));
  const uint32_t wrapped = uint16_t(i);
  pair->first = element * std::min(wrapped, frames - 1);
  pair->second = element * std::min(wrapped + 1, frames - 1);
  pair->u = time - float(i);
  return true;
}

float Lerp(float a, float b, float u) { return a + u * (b - a); }

float DenseScalar(uint32_t track, float time) {
  FramePair p;
  if (!FramesAt(track, sizeof(be<float>), time, &p)) return 0.0f;
  return Lerp(*TrackElement<be<float>>(track, p.first), *TrackElement<be<float>>(track, p.second), p.u);
}

// The cursor is widened to 32 bits so that adding a key size cannot wrap back to the start of the
// body. Past the last key the value is held. Keys at frames 10 and 14 sampled at time 11 give d =
// 4 and u = 0.25.
float LinearScalar(uint32_t track, uint32_t cursor, float time) {
  const LinearScalarKey* k0 = TrackElement<LinearScalarKey>(track, cursor);
  if (k0 == nullptr) return 0.0f;
  const LinearScalarKey* k1 = TrackElement<LinearScalarKey>(track, cursor + sizeof(LinearScalarKey));
  if (k1 == nullptr) return k0->value;
  const uint16_t d = uint16_t(k1->frame - k0->frame);
  const float u = (time - float(uint16_t(k0->frame))) * (1.0f / float(d));
  return Lerp(k0->value, k1->value, u);
}

// A tangent that does not lie wholly inside the body counts as flat.
float StoredTangent(uint32_t track, uint32_t offset) {
  const be<float>* t = TrackElement<be<float>>(track, offset);
  return t == nullptr ? 0.0f : float(*t);
}

float HermiteScalar(uint32_t track, uint16_t cursor, float time) {
  // Time 0 reads the first key whatever the cursor says, and returns its value uninterpolated
  // below.
  if (time == 0.0f) cursor = 0;
  const HermiteKey* k0 = TrackElement<HermiteKey>(track, cursor);
  if (k0 == nullptr) return 0.0f;
  const float y0 = k0->value;
  const uint16_t c1 = KeyStreamNextOffset(track, cursor);
  const HermiteKey* k1 = c1 == kKeyStreamEnd ? nullptr : TrackElement<HermiteKey>(track, c1);
  if (k1 == nullptr || time == 0.0f) return y0;
  const float t0 = float(uint16_t(k0->frame));
  const float y1 = k1->value;
  const float D = y1 - y0;
  const float r = 1.0f / (float(uint16_t(k1->frame)) - t0);
  const float slope = D * r;
  const float s = time - t0;
  const uint8_t f0 = k0->flags;
  const uint8_t f1 = k1->flags;
  // Both facing tangents must be linear for the straight line; if just one is, the cubic below
  // runs.
  if (HermiteFlags::OutMode(f0) == TangentMode::kLinear && HermiteFlags::InMode(f1) == TangentMode::kLinear) {
    return y0 + r * (D * s);
  }

  // Stays in force for a linear tangent, and for a smooth one that has no previous key.
  float m0 = slope;
  switch (HermiteFlags::OutMode(f0)) {
    case TangentMode::kStored: m0 = StoredTangent(track, cursor + HermiteFlags::OutTangentOffset(f0)); break;
    case TangentMode::kFlat: m0 = 0.0f; break;
    case TangentMode::kLinear: break;
    case TangentMode::kSmooth: {
      // Hermite keys vary in size, so the step back comes from this key's own flags: low bits 1
      // mean 7 + 4 = 11 bytes. For the first key the distance exceeds the cursor, and the test
      // keeps the unsigned subtraction from wrapping.
      const uint32_t distance = HermiteFlags::PreviousDistance(f0);
      const HermiteKey* kp = distance > cursor ? nullptr : TrackElement<HermiteKey>(track, cursor - distance);
      if (kp != nullptr) m0 = (y1 - kp->value) / (float(uint16_t(k1->frame)) - float(uint16_t(kp->frame)));
      break;
    }
  }
  float m1 = -slope;
  switch (HermiteFlags::InMode(f1)) {
    case TangentMode::kStored: m1 = StoredTangent(track, c1 + HermiteFlags::InTangentOffset()); break;
    case TangentMode::kFlat: m1 = 0.0f; break;
    case TangentMode::kLinear: break;
    case TangentMode::kSmooth: {
      // The smooth in-tangent needs the key after k1; at the end of the track m1 keeps its initial
      // value.
      const uint16_t c2 = KeyStreamNextOffset(track, c1);
      const HermiteKey* k2 = c2 == kKeyStreamEnd ? nullptr : TrackElement<HermiteKey>(track, c2);
      if (k2 != nullptr) m1 = (k2->value - y0) / (float(uint16_t(k2->frame)) - t0);
      break;
    }
  }
  const float u = r * s;
  // Passes through y0 at u = 0 and y1 at u = 1 whatever the tangents are. With y0 = 0, D = 2, both
  // tangents 0 and u = 0.5 it gives 1.
  return y0 + u * (m0 + u * ((3.0f * D - 2.0f * m0 - m1) + u * (m0 + m1 - 2.0f * D)));
}

math::Vec3f LoadVec3(const math::Vec3& v) { return math::Load(v); }

// Normalised linear interpolation along the shorter arc, on the vector unit.
math::Vec4f QuatNlerpShortArc(math::Vec4f q0, const math::Vec4f& q1, float u) {
  math::VectorFpScope vector_mode;
  // q and -q are the same rotation, so negating one input changes just the path taken. It also
  // keeps the sum from cancelling: two unit inputs with u from 0 to 1 leave s at 0.5 or more.
  if (math::QuatDot(q0, q1) < 0.0f) {
    for (float& c : q0) c = -c;
  }
  math::Vec4f r;
  for (int k = 0; k < 4; ++k) r[k] = (1.0f - u) * q0[k] + u * q1[k];
  const float s = math::QuatDot(r, r);
  // Two zero rotations (damaged data) blend to zero rather than to NaNs.
  if (!(s > 0.0f)) return r;
  // s is above zero here; the negated test before this also returns early when s is NaN.
  const float g = math::ReciprocalSqrtRefined(s);
  for (float& c : r) c *= g;
  return r;
}

}  // namespace

float CurveSampleA(uint32_t track, uint16_t cursor, float time) {
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    case CurveTrackKind::kConstScalar: {
      const be<float>* value = TrackElement<be<float>>(track, 0);
      return value == nullptr ? 0.0f : float(*value);
    }
    case CurveTrackKind::kDenseScalar: return DenseScalar(track, time);
    case CurveTrackKind::kKeyedLinearScalar: return LinearScalar(track, cursor, time);
    case CurveTrackKind::kKeyedHermiteScalar: return HermiteScalar(track, cursor, time);
    default: return 0.0f;
  }
}

void CurveSampleB(uint32_t track, uint16_t cursor, float time, math::Vec3* out) {
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    case CurveTrackKind::kConstVector3: {
      const math::Vec3* value = TrackElement<math::Vec3>(track, 0);
      // When the body is too short for the value, *out keeps what the caller put there.
      if (value != nullptr) *out = *value;
      return;
    }
    case CurveTrackKind::kDenseVector3: {
      FramePair p;
      if (!FramesAt(track, sizeof(math::Vec3), time, &p)) return;
      const math::Vec3f a = LoadVec3(*TrackElement<math::Vec3>(track, p.first));
      const math::Vec3f b = LoadVec3(*TrackElement<math::Vec3>(track, p.second));
      math::Store(*out, {Lerp(a.x, b.x, p.u), Lerp(a.y, b.y, p.u), Lerp(a.z, b.z, p.u)});
      return;
    }
    case CurveTrackKind::kKeyedLinearVector3: {
      const LinearVector3Key* k0 = TrackElement<LinearVector3Key>(track, cursor);
      if (k0 == nullptr) return;
      const LinearVector3Key* k1 = TrackElement<LinearVector3Key>(track, cursor + sizeof(LinearVector3Key));
      // On the last key the value is held, not extrapolated.
      if (k1 == nullptr) {
        *out = k0->value;
        return;
      }
      const uint16_t d = uint16_t(k1->frame - k0->frame);
      const float u = (time - float(uint16_t(k0->frame))) * (1.0f / float(d));
      const math::Vec3f a = LoadVec3(k0->value);
      const math::Vec3f b = LoadVec3(k1->value);
      math::Store(*out, {Lerp(a.x, b.x, u), Lerp(a.y, b.y, u), Lerp(a.z, b.z, u)});
      return;
    }
    default: return;
  }
}

void CurveSampleC(uint32_t track, uint16_t cursor, float time, math::Quat* out) {
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    case CurveTrackKind::kConstQuat: {
      const math::Quat* value = TrackElement<math::Quat>(track, 0);
      if (value != nullptr) *out = *value;
      return;
    }
    case CurveTrackKind::kDenseQuat: {
      FramePair p;
      if (!FramesAt(track, sizeof(math::Quat), time, &p)) return;
      // The result is renormalised even when u is 0, so a stored rotation that is not of unit
      // length still comes out as one.
      math::Store(*out, QuatNlerpShortArc(math::Load(*TrackElement<math::Quat>(track, p.first)),
                                          math::Load(*TrackElement<math::Quat>(track, p.second)), p.u));
      return;
    }
    case CurveTrackKind::kDensePackedQuat: {
      FramePair p;
      if (!FramesAt(track, sizeof(PackedRotation), time, &p)) return;
      const PackedRotation& f0 = *TrackElement<PackedRotation>(track, p.first);
      const PackedRotation& f1 = *TrackElement<PackedRotation>(track, p.second);
      // Kinds 9 and 10 share the 8-byte record but not its bit fields, so each must be decoded
      // with its own layout.
      math::Store(*out, QuatNlerpShortArc(PackedRotationDecode(f0, kDensePackedRotation),
                                          PackedRotationDecode(f1, kDensePackedRotation), p.u));
      return;
    }
    case CurveTrackKind::kKeyedPackedQuat: {
      const PackedRotation* k0 = TrackElement<PackedRotation>(track, cursor);
      if (k0 == nullptr) return;
      const PackedRotation* k1 = TrackElement<PackedRotation>(track, cursor + sizeof(PackedRotation));
      if (k1 == nullptr) {
        math::Store(*out, PackedRotationDecode(*k0, kKeyedPackedRotation));
        return;
      }
      // The frame number sits inside the packed key itself. Keys at frames 20 and 24 sampled at
      // time 21 give u = 0.25.
      const uint32_t t0 = PackedKeyFrame(*k0);
      const float u = (time - float(t0)) / float(uint32_t(PackedKeyFrame(*k1)) - t0);
      math::Store(*out, QuatNlerpShortArc(PackedRotationDecode(*k0, kKeyedPackedRotation),
                                          PackedRotationDecode(*k1, kKeyedPackedRotation), u));
      return;
    }
    default: return;
  }
}

float CurveKeyValue(uint32_t track, uint16_t cursor) {
  constexpr uint32_t kFrameIndexMask = 0x3FFF;
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    // The time passed is irrelevant, as a constant track reads neither it nor the cursor.
    case CurveTrackKind::kConstScalar: return CurveSampleA(track, cursor, 0.0f);
    case CurveTrackKind::kKeyedLinearScalar: {
      const LinearScalarKey* k = TrackElement<LinearScalarKey>(track, cursor);
      return k == nullptr ? 0.0f : float(k->value);
    }
    case CurveTrackKind::kKeyedHermiteScalar: {
      const HermiteKey* k = TrackElement<HermiteKey>(track, cursor);
      return k == nullptr ? 0.0f : float(k->value);
    }
    case CurveTrackKind::kDenseScalar: {
      const uint32_t frames = Track(track).body_size / sizeof(be<float>);
      if (frames == 0) return 0.0f;
      // The division binds before the mask. Cursor 42 is frame 10, which a track of 8 frames holds
      // to frame 7.
      const uint32_t i = std::min<uint32_t>(cursor / sizeof(be<float>) & kFrameIndexMask, frames - 1);
      return *TrackElement<be<float>>(track, uint32_t(sizeof(be<float>)) * i);
    }
    default: return 0.0f;
  }
}

}  // namespace tarn::characters
