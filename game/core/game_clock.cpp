/*
 * Turns the console's 64-bit performance counter into seconds since a stored base count and into a
 * frame delta for each tick. Readings are held as high and low words, and their differences are
 * divided by the clock's rate. GameClockTick stores the delta together with the reading it ended
 * on, from which the next tick measures, and ClampedFrameStep reads that delta back. The
 * elapsed-time functions and the tick need g_game_clock to be set; the other two functions test it
 * for 0.
 */
#include "game/core/game_clock.h"

#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "orvix/console/performance_counter.h"
#include "orvix/cvar.h"

ORVIX_FLAG(double, tarn_fixed_frame_step, 0.0, "TARN",
           "Seconds every frame advances the game's clock by, whatever time passed, so that runs repeat frame "
           "for frame (frame dumps compared with references); 0: the real time",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0.0, 1.0)});

namespace tarn::core {

using orvix::be;

bridge::PlacedGuestGlobal<orvix::guest_ptr<GameClock>> g_game_clock{"core.game_clock"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_game_clock_clamp_switch{"core.game_clock_clamp_switch"};

namespace {

constexpr double kTwoTo32 = 4294967296.0;

struct Count {
  uint32_t high;
  uint32_t low;
};

// What the performance counter writes: the 64-bit count, high word first.
struct CounterBuffer {
  be<uint32_t> high;
  be<uint32_t> low;
};

Count ReadCounter() {
  bridge::GuestStackFrame frame;
  auto counter = frame.Local<CounterBuffer>();
  orvix::console::GuestQueryPerformanceCounter(counter.address());
  return {counter->high, counter->low};
}

// a - b over (high, low) word pairs, borrowing from the high word.
Count Difference(Count a, Count b) { return {a.high - b.high - (a.low < b.low ? 1u : 0u), a.low - b.low}; }

double ToDouble(Count c) { return double(c.high) * kTwoTo32 + double(c.low); }
float ToFloat(Count c) { return float((uint64_t(c.high) << 32) | c.low); }

GameClock& Clock() { return GuestRef<GameClock>(*g_game_clock); }
float Rate(const GameClock& clock) { return GuestRef<ClockRate>(clock.rate).rate; }

}  // namespace

double GameClockElapsed() {
  const GameClock& clock = Clock();
  // With now {2, 5} and base {1, 10} the low words borrow: high becomes 2 - 1 - 1 = 0 and low
  // wraps to 0xFFFFFFFB, the 4294967291 ticks between them.
  const Count elapsed = Difference(ReadCounter(), {clock.base_high, clock.base_low});
  return ToDouble(elapsed) / double(Rate(clock));
}

float GameClockElapsedFloat() {
  const GameClock& clock = Clock();
  const Count now = ReadCounter();
  // Each count is rounded to single precision before the subtraction, so the result can differ
  // from GameClockElapsed.
  return (ToFloat(now) - ToFloat({clock.base_high, clock.base_low})) / Rate(clock);
}

uint32_t GameClockFrameCounter() {
  const uint32_t clock = *g_game_clock;
  return clock != 0 ? uint32_t(GuestRef<GameClock>(clock).frame_counter) : 0;
}

double ClampedFrameStep() {
  const uint32_t clock = *g_game_clock;
  if (clock == 0) return kFrameStepFallback;
  const float x = GameClockFrameDelta(GuestRef<GameClock>(clock));
  return x <= kFrameStepLimit ? double(x) : kFrameStepFallback;
}

void GameClockTick() {
  GameClock& clock = Clock();
  const Count now = ReadCounter();
  const Count elapsed = Difference(now, {clock.previous_high, clock.previous_low});
  const double fixed_step = tarn_fixed_frame_step.get();
  float delta = fixed_step > 0.0 ? float(fixed_step) : float(ToDouble(elapsed) / double(Rate(clock)));
  GameClockFrameDeltaStore(clock, delta);
  // Stored under a fixed step too, so that the first measured tick after the flag returns to 0
  // covers one frame only.
  clock.previous_high = now.high;
  clock.previous_low = now.low;
  // A delta that is not a number fails the comparison and stays.
  if (*g_game_clock_clamp_switch != 0 && delta > kGameClockMaxFrameDelta) {
    delta = kGameClockMaxFrameDelta;
    GameClockFrameDeltaStore(clock, delta);
  }
  // Adds the delta after the clamp: a 0.5 s frame counts as 0.1 while the switch is on.
  if (clock.paused == 0) clock.accumulated_seconds = clock.accumulated_seconds + double(delta);
}

}  // namespace tarn::core
