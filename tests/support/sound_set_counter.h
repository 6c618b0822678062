// The sound timers' counter as one that moves only when told, for tests and benches that read
// fades and ramps at positions of their choosing. Free of the test framework, so benches can use
// it too.
#pragma once

#include <cstdint>

#include "game/sound/core/sound_timer.h"

namespace tarn::test {

// Holds the timers' time source for its scope: a counter at `now` ticks of `frequency` a second.
class SoundSetCounter {
 public:
  SoundSetCounter(int64_t frequency, int64_t now) : saved_(sound::g_sound_time_source) {
    frequency_ = frequency;
    now_ = now;
    sound::g_sound_time_source = sound::SoundTimeSource{Counter, Frequency};
  }
  ~SoundSetCounter() { sound::g_sound_time_source = saved_; }
  SoundSetCounter(const SoundSetCounter&) = delete;
  SoundSetCounter& operator=(const SoundSetCounter&) = delete;

  static void Advance(int64_t ticks) { now_ += ticks; }

 private:
  static uint32_t Counter(int64_t& value) {
    value = now_;
    return 1;
  }
  static uint32_t Frequency(int64_t& value) {
    value = frequency_;
    return 1;
  }
  static inline int64_t now_ = 0;
  static inline int64_t frequency_ = 1;
  sound::SoundTimeSource saved_;
};

}  // namespace tarn::test
