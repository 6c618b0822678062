// CurveTrack: a keyframe track (kind-4 curve data). Keys of time, value and incoming and outgoing
// slopes, interpolated by cubic Hermite segments, optionally repeating over the span of its keys,
// with optional limits on time and value; evaluation keeps the segment it last used as a search
// cache, so rising times cost the keys passed.
//
// Stream form (the load stream, little-endian): s16 key count, u16 flags (TrackFlag), per key four
// f32 (time, value, incoming slope, outgoing slope) and one skipped byte, then the limits whose
// flags are set (time minimum, value minimum, time maximum, value maximum), then 2 skipped bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/aabb.h"
#include "orvix/memory/byte_order.h"

namespace tarn::math {

// Defaults of the unset limits.
inline constexpr float kTrackLimitLow = -kAabbEmptyExtent;
inline constexpr float kTrackLimitHigh = kAabbEmptyExtent;
// The time solver's tolerance.
inline constexpr float kTrackSolveTolerance = 1.0e-4f;
// Halvings after which the solver gives up: any bracket of finite floats has shrunk to an end by
// then (an infinite end never does).
inline constexpr uint32_t kTrackSolveIterationLimit = 320;
inline constexpr int32_t kTrackNoCache = -1;

struct TrackFlag {
  static constexpr uint16_t kTimeMinimum = 0x1;
  static constexpr uint16_t kValueMinimum = 0x2;
  static constexpr uint16_t kTimeMaximum = 0x4;
  static constexpr uint16_t kValueMaximum = 0x8;
  static constexpr uint16_t kRepeats = 0x10;
};

struct CurveTrackKey {
  orvix::be<float> time;
  orvix::be<float> value;
  orvix::be<float> in_slope;   // used at the segment's end key
  orvix::be<float> out_slope;  // used at the segment's start key
  orvix::be<float> inverse_interval;  // 1/(next time − time); 0 for the last key and empty intervals
};
static_assert(sizeof(CurveTrackKey) == 20);

struct CurveTrack {
  orvix::be<int32_t> count;
  orvix::be<uint32_t> keys;  // count CurveTrackKey, 0 when count is 0
  uint8_t has_time_minimum;
  uint8_t has_value_minimum;
  uint8_t has_time_maximum;
  uint8_t has_value_maximum;
  orvix::be<float> time_minimum;
  orvix::be<float> value_minimum;
  orvix::be<float> time_maximum;
  orvix::be<float> value_maximum;
  orvix::be<float> span;          // last key time − first key time, 0 when the track does not repeat
  orvix::be<float> inverse_span;  // 0: the track does not repeat
  orvix::be<int32_t> cache;       // key that starts the segment last used, kTrackNoCache for none
};
static_assert(offsetof(CurveTrack, has_time_minimum) == 8 && offsetof(CurveTrack, time_minimum) == 12);
static_assert(offsetof(CurveTrack, value_maximum) == 24 && offsetof(CurveTrack, span) == 28);
static_assert(offsetof(CurveTrack, cache) == 36 && sizeof(CurveTrack) == 40);

// The state of a freshly prepared track: no keys, no limits set, no repeat, no cache.
void CurveTrackPrepare(uint32_t track);
float CurveTrackEvaluate(uint32_t track, float t);
// 1 with *out set to the time in [a, b] at which the track reaches y (within the tolerance), 0
// when it does not (a ≥ b, a flat or non-monotonic bracket, or a bracket that never narrows).
uint32_t CurveTrackSolveTime(uint32_t track, uint32_t out, float y, float a, float b);
// Replaces the keys by n uninitialised ones; a count the heap cannot supply leaves none.
void CurveTrackSetKeyCount(uint32_t track, int32_t n);
void CurveTrackRead(uint32_t track);

}  // namespace tarn::math
