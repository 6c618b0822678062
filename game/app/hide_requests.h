// Scripts hide single objects and show them again, or hide a whole class of active objects at
// once: requests are queued in the world record and carried out together at the start of the
// activity side of a frame. While queued hides hold (WorldRecord::step_hold 1) the activity side
// runs no band sweeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

struct HideRequest {
  orvix::be<uint32_t> object;
  uint8_t kind;  // 0 hide, any other value show
  uint8_t flag;  // stored, not read
  uint8_t padding[2];
};
static_assert(offsetof(HideRequest, kind) == 4 && sizeof(HideRequest) == 8);

inline constexpr uint32_t kHideModeNone = 0;
inline constexpr uint32_t kHideModeApply = 1;
inline constexpr uint32_t kHideModeRestore = 2;
inline constexpr uint8_t kHideKindHide = 0;

// The capacity a full queue of capacity entries grows to for needed entries: doubled (needed from
// 0), 0 read as 0xFFFFFFFF, doubled again while short (a value whose low 31 bits are 0 becomes
// 0xFFFFFFFF).
uint32_t HideQueueGrownCapacity(uint32_t capacity, uint32_t needed);
// Queues a request; refused (logged) when the queue cannot grow.
void HideRequestPush(uint32_t world, uint8_t kind, uint32_t object, uint8_t flag);
// Mode 2 while queued hides hold: the active objects of the hide type mask are shown again and the
// hold ends. Else, in mode 1 or while the hold is on: the queued requests in order, and the hold
// starts. In every case the queue empties and the mode goes back to 0.
void HideRequestsApply(uint32_t world);
// Switches the hide mode: on while off asks for mode 1 (posting kind 2 to the locked list), off
// while on for mode 2 (posting a node); stores mask as the hide type mask and, when on, queues a
// hide of object. extra is not read.
void WorldModeSet(uint32_t world, uint8_t on, uint32_t object, uint32_t mask, uint32_t extra);

}  // namespace tarn::app
