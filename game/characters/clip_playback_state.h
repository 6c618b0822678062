// The state of one playing clip (AnimLeafPlayback): its time in frames, the next event marker, the
// handle of its parameter channel and one cursor block (AnimTrackCursor) per track with the key
// cursors of the track's channels. AnimSegmentEnter fits the state to a clip and sets its time;
// AnimSegmentEvaluate sets the time, AnimSegmentAdvance moves it by a step: both wrap or clamp it
// to the clip, raise the markers it passed as events of frame A, drive the parameter channel and
// move the key cursors. Each answers whether the time stayed inside the clip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint8_t kNoMarker = 255;

struct AnimLeafPlayback {
  be<float> time;
  uint8_t next_marker;  // kNoMarker = none
  uint8_t capacity;     // cursor pointers that follow; never shrinks
  uint8_t unused6[2];
  be<uint32_t> param_handle;  // in the entry handle table, physics::kNoEntryHandle = none
  be<uint32_t> cursors[1];    // capacity AnimTrackCursor pointers (or 0), in track order
};
static_assert(offsetof(AnimLeafPlayback, next_marker) == 4 && offsetof(AnimLeafPlayback, capacity) == 5);
static_assert(offsetof(AnimLeafPlayback, param_handle) == 8 && offsetof(AnimLeafPlayback, cursors) == 12);

inline uint32_t AnimLeafPlaybackSize(uint32_t capacity) {
  return uint32_t(offsetof(AnimLeafPlayback, cursors)) + 4 * capacity;
}

struct AnimTrackCursor {
  be<uint32_t> channel_bytes;  // capacity bytes, 0xFF when made; 0 for a capacity of 0
  uint8_t target;              // the frame entry the track writes, kTrackNotBound = none
  uint8_t capacity;            // channel slots
  be<uint16_t> key_cursors[1];  // capacity key cursors, in channel order
};
static_assert(offsetof(AnimTrackCursor, target) == 4 && offsetof(AnimTrackCursor, capacity) == 5);
static_assert(offsetof(AnimTrackCursor, key_cursors) == 6);

inline uint32_t AnimTrackCursorSize(uint32_t capacity) {
  return uint32_t(offsetof(AnimTrackCursor, key_cursors)) + 2 * capacity;
}

inline constexpr uint8_t kChannelByteUnset = 0xFF;

// A root transform: translation, one unused word, rotation (x, y, z, w). The root-motion
// accumulator has the same form.
struct RootTransform {
  math::Vec3 translation;
  be<uint32_t> unused12;
  math::Quat rotation;
};
static_assert(offsetof(RootTransform, rotation) == 16 && sizeof(RootTransform) == 32);

// How far before the last frame an advancing clip stops (a set time stops kPoseWeightTolerance
// before it), and the values that a set time resets its parameter channel to before it moves the
// channel to the clip position: the start of the sweep, or its end for a time wrapped back to 0.
inline constexpr float kAdvanceEndMargin = 1.0e-3f;
inline constexpr float kParamSweepStart = 0.0f;
inline constexpr float kParamSweepEnd = 1.0f;

// Fits the state at *state_slot to segment (creating or growing it and its cursors), binds its
// parameter channel when collecting, binds the tracks and sets the time at *time (wrapped by the
// last frame when past it). 1 when the time lies inside the clip.
uint8_t AnimSegmentEnter(uint32_t record, uint32_t segment, uint32_t state_slot, uint32_t time,
                         uint8_t collect, uint32_t accumulator, uint32_t root_start, uint32_t root_now);
// Sets the state's time to *time (clamped into the clip; a negative time has the last frame added
// to *time and starts at 0). With an accumulator the markers and the parameter channel are left
// and the root's movement from frame 0 to the time is added to it.
uint8_t AnimSegmentEvaluate(uint32_t record, uint32_t segment, uint32_t state, uint32_t time, uint8_t collect,
                            uint32_t accumulator, uint32_t root_start, uint32_t root_now);
// Advances the state's time by *step; at the end the time stays at the end and *step receives the
// overshoot.
uint8_t AnimSegmentAdvance(uint32_t record, uint32_t segment, uint32_t state, uint32_t step, uint8_t collect);

// The smallest whole frame at or after time (taken as u16; NaN gives 0).
uint16_t ClipFrameNumber(float time);

}  // namespace tarn::characters
