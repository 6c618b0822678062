// Engine timers: heap records stamped from the performance counter that run, hold and resume,
// and read as seconds or as the engine's integer time form. A timer is named by its record's
// address; 0 and kSoundNoTimer are no timer and every routine ignores them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundTimer {
  be<uint32_t> state;  // kSoundTimerRunning or kSoundTimerHeld
  be<uint32_t> unused4;
  be<int64_t> start;  // count at the (re)start, moved on by every resume by the time held
  be<int64_t> hold;   // count at the last hold
};
static_assert(offsetof(SoundTimer, start) == 8 && offsetof(SoundTimer, hold) == 16 && sizeof(SoundTimer) == 24);

inline constexpr uint32_t kSoundNoTimer = 0xFFFFFFFE;  // -2
inline constexpr uint32_t kSoundTimerRunning = 0;
inline constexpr uint32_t kSoundTimerHeld = 1;

// The engine's constants: what a missing timer reads as, and seconds times the scale are the
// engine's time units (16.16 fixed point).
inline constexpr float kSoundZero = 0.0f;
inline constexpr float kSoundFixedScale = 65536.0f;

// Where the timers read the performance counter and its frequency (each stores the count in its
// argument and answers non-zero on success); tests set a counter of their own. The values come
// back in host words: a read takes no guest block, since the update passes read timers per area.
struct SoundTimeSource {
  uint32_t (*counter)(int64_t& value);
  uint32_t (*frequency)(int64_t& value);
};
extern SoundTimeSource g_sound_time_source;

uint32_t SoundTimerCreate();
float SoundTimerRead(uint32_t timer);
void SoundTimerRestart(uint32_t timer);
void SoundTimerHold(uint32_t timer);
void SoundTimerResume(uint32_t timer);
int32_t SoundTimerElapsedInt(uint32_t timer);
// Seconds or levels in the engine's signed 32-bit units: the value times the scale in single
// precision, truncated toward zero and saturated (a NaN gives the most negative value).
int32_t SoundFixedFromFloat(float value);
// Frees a timer record (or any engine block); 0 and kSoundNoTimer are ignored.
void SoundHandleFree(uint32_t block);

}  // namespace tarn::sound
