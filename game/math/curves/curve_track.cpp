/*
 * Evaluates keyframe tracks, searches them for the time at which they reach a value, and loads
 * them from the stream. Evaluation folds the time for a repeating track, finds the segment,
 * computes its cubic and applies the value limits. It also stores the segment in the track's
 * cache, so even a query writes to the track, and the solver does so at every halving. Loading
 * works out the inverse intervals and the inverse span in advance, and evaluation multiplies by
 * them instead of dividing.
 */
#include "game/math/curves/curve_track.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/math/float_util.h"
#include "game/math/math_log.h"

namespace tarn::math {

using core::GuestRef;

namespace {

constexpr uint32_t kStreamKeySize = 17;  // four floats and a skipped byte
constexpr uint32_t kStreamTrailerSize = 2;
constexpr float kHermite3 = 3.0f;

CurveTrack& Track(uint32_t track) { return GuestRef<CurveTrack>(track); }
CurveTrackKey& Key(const CurveTrack& t, int32_t i) {
  return GuestRef<CurveTrackKey>(t.keys + uint32_t(i) * sizeof(CurveTrackKey));
}

// t folded into the span of the keys, one extra span below for times before the first key.
float FoldIntoSpan(const CurveTrack& track, float t) {
  const float time0 = Key(track, 0).time;
  const float r = t - time0;
  // k is the number of whole spans to take off. Truncation rounds towards zero, so times before
  // the first key need the extra -1. With a first key at 2 and a span of 4, t = 11 gives k = 2 and
  // folds to 3, while t = 1 gives k = -1 and folds to 5.
  const int32_t k = TruncateToInt32Saturated(FusedMultiplyAdd(track.inverse_span, r, r < 0.0f ? -1.0f : -0.0f));
  const float d = FusedNegativeMultiplySubtract(float(k), track.span, time0);
  return r + d;
}

float TrackSegment(const CurveTrackKey& a, const CurveTrackKey& b, float t) {
  // s runs from 0 to 1 over the segment. An empty interval has an inverse of 0, so s is 0 and the
  // result is a.value.
  const float s = (t - a.time) * a.inverse_interval;
  const float length = b.time - a.time;
  // Slopes are per unit of time, and multiplying by the length makes them per unit of s. For keys
  // (0, 0) and (2, 4) with slopes of 2, m0, m1 and dv are all 4, c2 and c3 vanish, and t = 1 gives
  // 2.
  const float m0 = length * a.out_slope;
  const float m1 = length * b.in_slope;
  const float dv = b.value - a.value;
  const float c2 = ((FusedMultiplyAdd(kHermite3, dv, -m0)) - m0) - m1;
  const float c3 = ((m0 + m1) - dv) - dv;
  return FusedMultiplyAdd(s, FusedMultiplyAdd(s, FusedMultiplyAdd(s, c3, c2), m0), a.value);
}

}  // namespace

// Overwrites the key pointer without freeing anything, so it is for a block that holds no keys
// yet.
void CurveTrackPrepare(uint32_t track) {
  CurveTrack& t = Track(track);
  t.count = 0;
  t.keys = 0;
  t.has_time_minimum = t.has_value_minimum = t.has_time_maximum = t.has_value_maximum = 0;
  t.time_minimum = kTrackLimitLow;
  t.value_minimum = kTrackLimitLow;
  t.time_maximum = kTrackLimitHigh;
  t.value_maximum = kTrackLimitHigh;
  t.span = 0.0f;
  t.inverse_span = 0.0f;
  t.cache = kTrackNoCache;
}

float CurveTrackEvaluate(uint32_t track, float t) {
  CurveTrack& tr = Track(track);
  const int32_t n = tr.count;
  if (n <= 0 || tr.keys == 0) {
    tr.cache = kTrackNoCache;
    return 0.0f;
  }
  if (tr.inverse_span != 0.0f) t = FoldIntoSpan(tr, t);
  const int32_t cached = tr.cache;
  // The search resumes after the cached key only if t lies beyond that key, and otherwise starts
  // at 0. The unsigned comparison also rejects a cache of -1, which becomes a huge number, and it
  // has to come first because it guards the key access.
  int32_t i = uint32_t(n) <= uint32_t(cached) || t <= Key(tr, cached).time ? 0 : cached + 1;
  while (i < n && Key(tr, i).time < t) ++i;
  const int32_t c = i - 1;
  tr.cache = c;
  // At or before the first key, and past the last one, the end key's value is returned without the
  // value limits below.
  if (c < 0) return Key(tr, 0).value;
  if (c >= n - 1) return Key(tr, n - 1).value;
  const float v = TrackSegment(Key(tr, c), Key(tr, c + 1), t);
  // No flag is tested here, because an unset limit holds its wide default.
  if (v < tr.value_minimum) return tr.value_minimum;
  if (v > tr.value_maximum) return tr.value_maximum;
  return v;
}

uint32_t CurveTrackSolveTime(uint32_t track, uint32_t out, float y, float a, float b) {
  // Written as a negation so that a NaN bound is refused as well.
  if (!(a < b)) return 0;
  {
    const CurveTrack& tr = Track(track);
    if (tr.has_time_minimum) a = std::max<float>(a, tr.time_minimum);
    if (tr.has_time_maximum) b = std::min<float>(b, tr.time_maximum);
    if (tr.has_value_minimum) y = std::max<float>(y, tr.value_minimum);
    if (tr.has_value_maximum) y = std::min<float>(y, tr.value_maximum);
  }
  float va = CurveTrackEvaluate(track, a);
  float vb = CurveTrackEvaluate(track, b);
  if (va == vb) return 0;
  // From here on a is the end with the lower value, which may be the later time. A track falling
  // from 5 at time 0 to 1 at time 2 is searched with a = 2 and b = 0.
  if (vb < va) {
    std::swap(a, b);
    std::swap(va, vb);
  }
  for (uint32_t pass = 0; pass < kTrackSolveIterationLimit; ++pass) {
    const float mid = (a + b) * 0.5f;
    if (MagnitudeAtMost(mid - a, kTrackSolveTolerance) || MagnitudeAtMost(mid - b, kTrackSolveTolerance)) {
      GuestRef<orvix::be<float>>(out) = mid;
      return 1;
    }
    const float v = CurveTrackEvaluate(track, mid);
    // A value outside the two end values shows that the track is not monotonic in the bracket, so
    // halving could lose the solution.
    if (v < va - kTrackSolveTolerance || v > vb + kTrackSolveTolerance) return 0;
    if (v < y) {
      a = mid;
      va = v;
    } else {
      b = mid;
      vb = v;
    }
  }
  ORVIX_LOG_REPEATED_WARN(MathLog(), "CurveTrackSolveTime: the bracket [{}, {}] for {} does not narrow", a, b, y);
  return 0;
}

void CurveTrackSetKeyCount(uint32_t track, int32_t n) {
  CurveTrack& t = Track(track);
  if (t.count != 0) {
    t.count = 0;
    if (t.keys != 0) core::HeapFreeLocked(t.keys);
    t.keys = 0;
  }
  if (n == 0) return;
  // The size is computed in 64 bits because 214748365 keys of 20 bytes would wrap to 4 in 32 bits.
  if (n < 0 || uint64_t(n) * sizeof(CurveTrackKey) > UINT32_MAX) {
    ORVIX_LOG_ERROR(MathLog(), "CurveTrackSetKeyCount: {} keys refused", n);
    return;
  }
  const uint32_t keys = core::NewLocked(uint32_t(n) * sizeof(CurveTrackKey));
  if (keys == 0) return;
  t.keys = keys;
  t.count = n;
}

void CurveTrackRead(uint32_t track) {
  core::LoadStream s = core::LoadStream::Open();
  int32_t n = int16_t(s.U16());
  const uint16_t flags = s.U16();
  if (n < 0) {
    ORVIX_LOG_ERROR(MathLog(), "CurveTrackRead: a key count of {} in the stream", n);
    s.End("a keyframe track with a negative key count");
    n = 0;
  } else if (!s.Holds(uint32_t(n), kStreamKeySize, "a keyframe track's keys")) {
    n = 0;
  }
  CurveTrackSetKeyCount(track, n);
  const CurveTrack& t = Track(track);
  const int32_t stored = t.count;
  // Runs over all n keys of the stream even if none could be stored, so that the limits after them
  // are read from the right place.
  for (int32_t i = 0; i < n; ++i) {
    const float time = s.F32();
    const float value = s.F32();
    const float in_slope = s.F32();
    const float out_slope = s.F32();
    s.Skip(1);
    if (i < stored) Key(t, i) = {time, value, in_slope, out_slope, 0.0f};
  }
  // Needs a second pass, since an interval depends on the time of the following key.
  for (int32_t i = 0; i < stored; ++i) {
    const float d = i < stored - 1 ? Key(t, i + 1).time - Key(t, i).time : 0.0f;
    Key(t, i).inverse_interval = d != 0.0f ? 1.0f / d : 0.0f;
  }
  CurveTrack& w = Track(track);
  w.has_time_minimum = (flags & TrackFlag::kTimeMinimum) != 0;
  w.has_value_minimum = (flags & TrackFlag::kValueMinimum) != 0;
  w.has_time_maximum = (flags & TrackFlag::kTimeMaximum) != 0;
  w.has_value_maximum = (flags & TrackFlag::kValueMaximum) != 0;
  w.time_minimum = w.has_time_minimum ? s.F32() : kTrackLimitLow;
  w.value_minimum = w.has_value_minimum ? s.F32() : kTrackLimitLow;
  w.time_maximum = w.has_time_maximum ? s.F32() : kTrackLimitHigh;
  w.value_maximum = w.has_value_maximum ? s.F32() : kTrackLimitHigh;
  if ((flags & TrackFlag::kRepeats) != 0 && stored >= 2) {
    const float span = Key(t, stored - 1).time - Key(t, 0).time;
    w.span = span;
    if (span != 0.0f) w.inverse_span = 1.0f / span;
  }
  s.Skip(kStreamTrailerSize);
  s.Commit();
}

}  // namespace tarn::math
