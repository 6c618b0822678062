// The game clock over the console's performance counter: seconds since start-up in double and
// single precision, and the per-frame tick with its clamp and pause. The core start-up creates the
// records; GameClockTick (the frame-start job) is their only writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/shared_float.h"
#include "orvix/cvar.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

// The counter's rate; fields that no routine here uses are left unnamed.
struct ClockRate {
  orvix::be<uint32_t> unused0[2];
  orvix::be<float> rate;  // ticks per second
  orvix::be<uint32_t> unused1;
  uint8_t flag;           // 0 at start-up
};
static_assert(offsetof(ClockRate, rate) == 8);
static_assert(offsetof(ClockRate, flag) == 16);

struct GameClock {
  orvix::guest_ptr<ClockRate> rate;
  orvix::be<uint32_t> base_high;  // the counter at start-up
  orvix::be<uint32_t> base_low;
  orvix::be<float> frame_delta;   // seconds
  orvix::be<uint32_t> previous_high;  // the counter at the last tick
  orvix::be<uint32_t> previous_low;
  orvix::be<double> accumulated_seconds;
  orvix::be<float> time_scale;  // the steps of the simulation per second of frame time
  orvix::be<float> clock_value;  // read by scripts only
  orvix::be<uint32_t> frame_counter;  // one step per frame, 0 at start-up
  uint8_t paused;            // non-zero stops the accumulated seconds
  uint8_t unused1[3];
  orvix::be<float> start_value;  // set from a constant at start-up; the scripts' animation time scale
};
static_assert(offsetof(GameClock, frame_delta) == 12);
static_assert(offsetof(GameClock, accumulated_seconds) == 24);
static_assert(offsetof(GameClock, time_scale) == 32 && offsetof(GameClock, frame_counter) == 40);
static_assert(offsetof(GameClock, paused) == 44);
static_assert(offsetof(GameClock, clock_value) == 36 && offsetof(GameClock, start_value) == 48);
static_assert(sizeof(GameClock) == 52);

// The frame delta as the job threads read it while the frame-start job may store the next one.
inline float GameClockFrameDelta(const GameClock& clock) { return SharedFloat(clock.frame_delta); }
inline void GameClockFrameDeltaStore(GameClock& clock, float delta) { SharedFloatStore(clock.frame_delta, delta); }

// The largest frame delta while the clamp switch is on, in seconds.
inline constexpr float kGameClockMaxFrameDelta = 0.1f;

// Values of the game's data: a frame delta above the limit (or not a number) steps with the
// fallback step instead.
inline constexpr float kFrameStepLimit = 0.1f;
inline constexpr double kFrameStepFallback = 1.0 / 30.0;

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<GameClock>> g_game_clock;   // the one instance
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_game_clock_clamp_switch;  // GameClockClampSwitch

// On a guest thread: the counter is read into a local on its guest stack.
double GameClockElapsed();
float GameClockElapsedFloat();
// A tarn_fixed_frame_step above 0 is the delta of every tick in place of the time measured.
void GameClockTick();
// The clamped frame step of everything that advances by time: the last frame delta when it is at
// most kFrameStepLimit, otherwise (also for a delta that is not a number, or without a clock)
// kFrameStepFallback.
double ClampedFrameStep();
// The clock's frame counter; 0 while there is no clock.
uint32_t GameClockFrameCounter();

}  // namespace tarn::core

extern orvix::cvar::Flag<double> tarn_fixed_frame_step;
