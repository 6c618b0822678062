// The voice scheduler: the manager's embedded SoundOutScheduler (sound_engine_globals.h) with its
// callback table, voice budget and slot table, and the two list operations that the priority
// insertion of requests uses. No lock of its own: every operation runs under lock B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// One slot of the scheduler: the most weight its voiced requests may hold, and what they hold
// (recomputed by every allocation pass).
struct SoundOutSlotEntry {
  be<int32_t> capacity;
  be<int32_t> used;
};
static_assert(offsetof(SoundOutSlotEntry, used) == 4 && sizeof(SoundOutSlotEntry) == 8);

// A scheduler keeps at most this many slots; a longer table is refused.
inline constexpr uint32_t kSoundOutSlotLimit = 64;

// BindOps with one slot whose capacity is the budget: 1, or 0 when refused.
uint32_t SoundOutSchedulerInit(uint32_t scheduler, uint32_t ops, int32_t budget);
// Takes the callback table (entries 0 to 7 must be set, else 0 and nothing changes), marks the
// scheduler initialised and sets its slots.
uint32_t SoundOutSchedulerBindOps(uint32_t scheduler, uint32_t ops, int32_t budget, uint32_t capacities,
                                  uint32_t count);
// Replaces the slot table by count slots with the capacities (a guest array of count signed
// words) and sets the budget: 1. Refused (0, nothing changed) while requests are queued, or for
// a table it cannot read or keep; a failed allocation (count 0 too) leaves no table (0).
uint32_t SoundOutSchedulerSetSlots(uint32_t scheduler, int32_t budget, uint32_t capacities, uint32_t count);
// When initialised: frees the slot table and clears the flag. The requests stay queued.
void SoundOutSchedulerShutdown(uint32_t scheduler);

// A node of the payload word at payload_address in front of the list's first node / of node (0:
// the list's front): the new node, or 0 (logged) with the list unchanged when none can be had.
uint32_t SoundOutListPushFront(uint32_t list, uint32_t payload_address);
uint32_t SoundOutListInsertBefore(uint32_t list, uint32_t node, uint32_t payload_address);

}  // namespace tarn::sound
