// The wait routines of wait indices 1 and 5 of the ScriptVm: a wait for a span of game time and a
// wait for a count of polls. Each takes the first-call flag and the wait's scratch slot and
// answers 1 when the wait is over.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr uint16_t kWaitTimeIndex = 1;
inline constexpr uint16_t kWaitFrameCountIndex = 5;

// The slot of a time wait: the seconds still to wait, counted down by each frame's delta.
struct WaitTimeSlot {
  orvix::be<float> remaining;
};
// The slot of a frame-count wait: the polls still to pass.
struct WaitFrameCountSlot {
  orvix::be<uint32_t> remaining;
};

// The first call tests the span as the script gave it; each later call first takes the game
// clock's frame delta off it (none while no clock exists). Over once nothing is left, or at once
// for a span that is not a number.
uint8_t WaitTimeCondition(uint8_t first_call, uint32_t slot);
// Over when the count was already 0; every call counts one down.
uint8_t WaitFrameCountCondition(uint8_t first_call, uint32_t slot);

}  // namespace tarn::natives
