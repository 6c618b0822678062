/*
 * Measures elapsed seconds with small heap records that hold a start count, a hold count and a
 * state. A running timer reads from start to now, a held one from start to hold. Counts and
 * frequency come through g_sound_time_source, so changing its two pointers changes the clock for
 * every timer. No function here takes a lock.
 */
#include "game/sound/core/sound_timer.h"

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/chrono/clock.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The console's counter and frequency, read as the platform's query routines read them.
uint32_t ConsoleCounter(int64_t& value) {
  value = int64_t(orvix::chrono::Clock::QueryGuestTickCount());
  return 1;
}
uint32_t ConsoleFrequency(int64_t& value) {
  value = int64_t(orvix::chrono::Clock::guest_tick_frequency());
  return 1;
}

// Turns away both 0 and the value a failed create returns, so callers may pass that result on
// unchecked: a read then gives kSoundZero.
bool Valid(uint32_t timer) { return timer != 0 && timer != kSoundNoTimer; }

// One query; false when the source refuses.
bool Query(uint32_t (*source)(int64_t&), int64_t& value) { return source(value) != 0; }

}  // namespace

SoundTimeSource g_sound_time_source{ConsoleCounter, ConsoleFrequency};

uint32_t SoundTimerCreate() {
  const uint32_t timer = SoundHeapAlloc(sizeof(SoundTimer));
  if (timer == 0) return kSoundNoTimer;
  int64_t now = 0;
  if (!Query(g_sound_time_source.counter, now)) {
    SoundHeapFree(timer);  // the record is never handed out
    return kSoundNoTimer;
  }
  SoundTimer& t = GuestRef<SoundTimer>(timer);
  // The hold count is not set here; SoundTimerHold writes it before the state says held.
  t.start = now;
  t.state = kSoundTimerRunning;
  return timer;
}

float SoundTimerRead(uint32_t timer) {
  if (!Valid(timer)) return kSoundZero;
  int64_t frequency = 0;
  if (!Query(g_sound_time_source.frequency, frequency)) return kSoundZero;
  const SoundTimer& t = GuestRef<SoundTimer>(timer);
  int64_t elapsed = 0;
  if (t.state == kSoundTimerRunning) {
    int64_t now = 0;
    if (!Query(g_sound_time_source.counter, now)) return kSoundZero;
    elapsed = now - int64_t(t.start);
  } else {
    elapsed = int64_t(t.hold) - int64_t(t.start);
  }
  // With a frequency of 50,000,000, a difference of 25,000,000 counts reads as 0.5 seconds.
  return float(double(elapsed)) / float(double(frequency));
}

void SoundTimerRestart(uint32_t timer) {
  if (!Valid(timer)) return;
  int64_t now = 0;
  if (!Query(g_sound_time_source.counter, now)) return;
  SoundTimer& t = GuestRef<SoundTimer>(timer);
  t.start = now;
  t.state = kSoundTimerRunning;
}

void SoundTimerHold(uint32_t timer) {
  if (!Valid(timer)) return;
  SoundTimer& t = GuestRef<SoundTimer>(timer);
  // A second hold keeps the first hold count, so the reading does not move.
  if (t.state != kSoundTimerRunning) return;
  int64_t now = 0;
  if (!Query(g_sound_time_source.counter, now)) return;
  t.hold = now;
  t.state = kSoundTimerHeld;
}

void SoundTimerResume(uint32_t timer) {
  if (!Valid(timer)) return;
  SoundTimer& t = GuestRef<SoundTimer>(timer);
  if (t.state == kSoundTimerRunning) return;
  t.state = kSoundTimerRunning;
  int64_t now = 0;
  if (!Query(g_sound_time_source.counter, now)) return;
  // Moves start forward by the time spent held. With start 100, hold 150 and now 400, start
  // becomes 350 and the timer goes on from 50 counts.
  t.start = now - (int64_t(t.hold) - int64_t(t.start));
}

int32_t SoundTimerElapsedInt(uint32_t timer) { return SoundFixedFromFloat(SoundTimerRead(timer)); }

int32_t SoundFixedFromFloat(float value) { return math::TruncateToInt32Saturated(double(value * kSoundFixedScale)); }

void SoundHandleFree(uint32_t block) {
  if (!Valid(block)) return;
  SoundHeapFree(block);
}

}  // namespace tarn::sound
