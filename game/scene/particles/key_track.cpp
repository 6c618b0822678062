#include "game/scene/particles/key_track.h"

#include <array>
#include <bit>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/particle_constants.h"

namespace tarn::scene {
namespace {

// The segment's end index i (keys i − 1 and i) of t's pattern over n ≥ 2 keys: the first key whose
// time pattern is not below it, kept inside [1, n − 1] so that both ends extrapolate.
template <typename Key>
uint32_t SegmentEnd(const Key* keys, uint32_t n, uint32_t pattern) {
  uint32_t i = 0;
  if (std::bit_cast<uint32_t>(float(keys[0].time)) < pattern) {
    i = 1;
    while (i < n && std::bit_cast<uint32_t>(float(keys[i].time)) < pattern) ++i;
  }
  if (i == n) i = n - 1;
  if (i == 0) i = 1;
  return i;
}

// The track's keys and count, with the fraction f of t along its segment; false for fewer than two
// keys (the caller answers those itself).
template <typename Key>
bool Segment(uint32_t track, float t, const Key** k0, const Key** k1, float* f, uint32_t* n) {
  const KeyTrack& tr = core::GuestRef<KeyTrack>(track);
  *n = tr.count;
  if (*n == 0) return false;
  const Key* keys = &core::GuestRef<Key>(tr.keys);
  *k0 = keys;
  if (*n == 1) return false;
  const uint32_t i = SegmentEnd(keys, *n, std::bit_cast<uint32_t>(t));
  *k0 = &keys[i - 1];
  *k1 = &keys[i];
  const float t0 = (*k0)->time;
  *f = (t - t0) / (float((*k1)->time) - t0);
  return true;
}

inline float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// The components a key holds, kZeroConstant past them.
std::array<float, 4> Components(const Vec2Key& k) { return {k.x, k.y, kZeroConstant, kZeroConstant}; }
std::array<float, 4> Components(const Vec3Key& k) { return {k.x, k.y, k.z, kZeroConstant}; }
std::array<float, 4> Components(const Vec4Key& k) { return {k.x, k.y, k.z, k.w}; }

// Four floats: the first `used` between the segment's keys at f, the rest kZeroConstant; before,
// past or without a segment, the one key's components (zeros with none).
template <uint32_t used, typename Key>
std::array<float, 4> SampleVector(uint32_t track, float t) {
  const Key *k0 = nullptr, *k1 = nullptr;
  float f = 0;
  uint32_t n = 0;
  std::array<float, 4> v{kZeroConstant, kZeroConstant, kZeroConstant, kZeroConstant};
  if (Segment(track, t, &k0, &k1, &f, &n)) {
    const std::array<float, 4> a = Components(*k0), b = Components(*k1);
    for (uint32_t i = 0; i < used; ++i) v[i] = Lerp(a[i], b[i], f);
  } else if (n != 0) {
    v = Components(*k0);
  }
  return v;
}

void Store(uint32_t out, const std::array<float, 4>& v) {
  orvix::be<float>* o = &core::GuestRef<orvix::be<float>>(out);
  for (uint32_t i = 0; i < 4; ++i) o[i] = v[i];
}

}  // namespace

float TrackSampleScalar(uint32_t track, float t) {
  const ScalarKey *k0 = nullptr, *k1 = nullptr;
  float f = 0;
  uint32_t n = 0;
  if (!Segment(track, t, &k0, &k1, &f, &n)) return n == 0 ? kZeroConstant : float(k0->value);
  const float v0 = k0->value;
  return std::fma(float(k1->value) - v0, f, v0);
}

std::array<float, 4> TrackSampleVec2Value(uint32_t track, float t) { return SampleVector<2, Vec2Key>(track, t); }
std::array<float, 4> TrackSampleVec3Value(uint32_t track, float t) { return SampleVector<3, Vec3Key>(track, t); }
std::array<float, 4> TrackSampleVec4Value(uint32_t track, float t) { return SampleVector<4, Vec4Key>(track, t); }

void TrackSampleVec2(uint32_t out, uint32_t track, float t) { Store(out, TrackSampleVec2Value(track, t)); }

void TrackSampleVec3(uint32_t out, uint32_t track, float t) { Store(out, TrackSampleVec3Value(track, t)); }

void TrackSampleVec4(uint32_t out, uint32_t track, float t) { Store(out, TrackSampleVec4Value(track, t)); }

float RateCurveEvaluate(uint32_t curve, float t) {
  const KeyArray& a = core::GuestRef<KeyArray>(curve);
  const uint32_t n = a.count;
  if (n == 0) return kZeroConstant;
  const TrackKey* keys = &core::GuestRef<TrackKey>(a.keys);
  const float first = keys[0].value[0];
  if (n == 1 || t <= float(keys[0].time)) return first;
  if (t >= float(keys[n - 1].time)) return keys[n - 1].value[0];
  // A t that is not a number passes no test and takes the first segment.
  uint32_t j = 0;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    if (t <= float(keys[k + 1].time)) {
      j = k;
      break;
    }
  }
  const float t0 = keys[j].time, v0 = keys[j].value[0];
  float d = float(keys[j + 1].time) - t0;
  if (d == 0) d = kCurveSpanFallback;
  const float f = (t - t0) / d;
  return std::fma(float(keys[j + 1].value[0]) - v0, f, v0);
}

}  // namespace tarn::scene
