// The wait routines of wait indices 1, 2 and 5 of the ScriptVm: a wait for a span of game time, a
// wait for an event addressed to the waiting object and a wait for a count of polls. Each takes the first-call flag and the wait's scratch slot and
// answers 1 when the wait is over.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr uint16_t kWaitTimeIndex = 1;
inline constexpr uint16_t kWaitEventIndex = 2;
inline constexpr uint16_t kWaitFrameCountIndex = 5;

// The slot of a time wait: the seconds still to wait, counted down by each frame's delta.
struct WaitTimeSlot {
  orvix::be<float> remaining;
};
// The slot of an event wait: the range of event ids waited for (signed, the low half of each word),
// the same range the event take native is given.
struct WaitEventSlot {
  orvix::be<uint32_t> lowest_id;
  orvix::be<uint32_t> highest_id;
};
static_assert(sizeof(WaitEventSlot) == 8);
// The slot of a frame-count wait: the polls still to pass.
struct WaitFrameCountSlot {
  orvix::be<uint32_t> remaining;
};

// The first call tests the span as the script gave it; each later call first takes the game
// clock's frame delta off it (none while no clock exists). Over once nothing is left, or at once
// for a span that is not a number.
uint8_t WaitTimeCondition(uint8_t first_call, uint32_t slot);
// Over while the event queue holds an event for the running object's component set (the VM's
// self_set) with an id in the slot's range; the event stays queued for the script to take.
uint8_t WaitEventCondition(uint8_t first_call, uint32_t slot);
// Over when the count was already 0; every call counts one down.
uint8_t WaitFrameCountCondition(uint8_t first_call, uint32_t slot);

}  // namespace tarn::natives
