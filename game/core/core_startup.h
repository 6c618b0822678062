// The first step of the application's start-up and the last step of its shutdown: the core
// services' process-wide objects are created in a fixed order before the engine starts, and freed
// again, roughly in reverse, after everything else has shut down. Main thread only.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/game_clock.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kClockRateAllocation = 48;
inline constexpr uint32_t kGameClockAllocation = 56;
inline constexpr uint32_t kInputManagerAllocation = 56;
static_assert(sizeof(ClockRate) <= kClockRateAllocation && sizeof(GameClock) <= kGameClockAllocation);

// Values of the game's data that the game clock starts from.
inline constexpr float kGameClockInitialDelta = 1.0f / 60.0f;
inline constexpr double kGameClockInitialSeconds = 0.0;
inline constexpr float kGameClockInitialValue = 0.0f;
inline constexpr float kGameClockTimeScale = 1.0f;

extern bridge::PlacedGuestGlobal<orvix::guest_ptr<ClockRate>> g_clock_rate;

// A runtime-library allocation that fails leaves its pointer 0 (logged); no game clock is made
// without its rate record.
void CoreStartup();
// Every step tests its pointer first and clears it once the object is freed.
void CoreShutdown();
void CoreRegistriesDestroy();
void LocationTableFree(uint32_t table, uint32_t flag);

}  // namespace tarn::core
