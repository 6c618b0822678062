// A game clock for runs that start the game's frames without its core start-up.
#pragma once

#include <cstdint>

#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "orvix/chrono/clock.h"

namespace tarn::test {

// Fills rate and clock (zeroed blocks of their records' sizes) as a clock at the counter's rate,
// started now, with a frame interval of 1/60 s, and makes it the game's clock.
inline void GameClockStartNow(uint32_t rate, uint32_t clock) {
  core::GuestRef<core::ClockRate>(rate).rate = float(orvix::chrono::Clock::kGuestTickFrequency);
  core::GameClock& c = core::GuestRef<core::GameClock>(clock);
  c.rate = rate;
  const uint64_t now = orvix::chrono::Clock::QueryGuestTickCount();
  c.base_high = uint32_t(now >> 32);
  c.base_low = uint32_t(now);
  c.frame_delta = 1.0f / 60.0f;
  *core::g_game_clock = clock;
}

}  // namespace tarn::test
