// Key tracks: the piecewise-linear properties of a batch source that the particle code samples at
// a particle's normalised age, with their four key layouts; and the clamped rate curve of a child
// emitter (a KeyArray). Tracks extrapolate along their first and last segment; rate curves clamp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

struct ScalarKey {
  orvix::be<float> value;
  orvix::be<float> time;
};
static_assert(sizeof(ScalarKey) == 8 && offsetof(ScalarKey, time) == 4);

struct Vec2Key {
  orvix::be<float> x, y;
  orvix::be<float> time;
};
static_assert(sizeof(Vec2Key) == 12 && offsetof(Vec2Key, time) == 8);

struct Vec3Key {
  orvix::be<float> x, y, z;
  orvix::be<float> time;
};
static_assert(sizeof(Vec3Key) == 16 && offsetof(Vec3Key, time) == 12);

// Starts on a 16-byte boundary; the last three words are not read.
struct Vec4Key {
  orvix::be<float> x, y, z, w;
  orvix::be<float> time;
  orvix::be<uint32_t> unread[3];
};
static_assert(sizeof(Vec4Key) == 32 && offsetof(Vec4Key, time) == 16);

// A track of a source: its keys in ascending time order (at least two in well-formed data).
struct KeyTrack {
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> keys;  // ScalarKey, Vec2Key, Vec3Key or Vec4Key array
};
static_assert(sizeof(KeyTrack) == 8 && offsetof(KeyTrack, keys) == 4);

// Samplers of a track at t (t's bit pattern selects the segment). A track with one key gives that
// key's value and one without keys gives 0. The vector samplers write a four-float vector at out
// (16-byte aligned); the lanes past the track's components are written 0.
float TrackSampleScalar(uint32_t track, float t);
void TrackSampleVec2(uint32_t out, uint32_t track, float t);
void TrackSampleVec3(uint32_t out, uint32_t track, float t);
void TrackSampleVec4(uint32_t out, uint32_t track, float t);
// The same four floats for a host caller, which would only read them back from out.
std::array<float, 4> TrackSampleVec2Value(uint32_t track, float t);
std::array<float, 4> TrackSampleVec3Value(uint32_t track, float t);
std::array<float, 4> TrackSampleVec4Value(uint32_t track, float t);

// The first value component of a KeyArray's keys over their times, clamped to the end keys.
float RateCurveEvaluate(uint32_t curve, float t);

}  // namespace tarn::scene
