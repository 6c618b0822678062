// What the engine core asks a source's sound object while it plays: where the sound appears to
// come from and along which routes it reaches the listener, both taken from the worker's results
// and smoothed over time so that a jump in them does not jump the sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundRouteInfoEntries = 5;
struct SoundRouteEntry {
  orvix::be<uint32_t> id;
  orvix::be<float> value;
};
struct SoundRouteSection {
  orvix::be<float> weight;
  orvix::be<uint32_t> count;
  SoundRouteEntry entries[kSoundRouteInfoEntries];
};
static_assert(sizeof(SoundRouteSection) == 48);
struct SoundRouteInfo {
  orvix::be<uint32_t> sections;  // 1, or 2 with route B
  SoundRouteSection a;
  SoundRouteSection b;
  orvix::be<float> route_value;
};
static_assert(offsetof(SoundRouteInfo, b) == 52 && offsetof(SoundRouteInfo, route_value) == 100);
static_assert(sizeof(SoundRouteInfo) == 104);

// The smoothing's tolerance (also the step by which the blends grow) and the blend after a jump.
inline constexpr float kSoundSmoothTolerance = 0.05f;
inline constexpr float kSoundSmoothJump = 0.2f;
// Their words in the engine's callback table.
inline constexpr uint32_t kSoundProcPositionSlot = 0;
inline constexpr uint32_t kSoundProcRoutesSlot = 6;
// The client's words: where the sound is placed, and its extra route pairs (optional).
inline constexpr uint32_t kSoundClientPlaceSlot = 7;
inline constexpr uint32_t kSoundClientRoutesSlot = 8;

// Under the API group's section: the smoothed image of the source's routes handed to its client's
// word 7, which writes the three floats the core uses into out. With processing off, the source's
// own place at height zero, and the client is not asked.
void SoundSourcePositionGet(uint32_t source, uint32_t out);
// Under the API group's section: route A (and B when it exists) with at most five entries each,
// the client's extra pairs appended where there is room, and the smoothed route value.
void SoundSourceRoutesGet(uint32_t source, uint32_t info);

}  // namespace tarn::sound
