// The per-frame job that steps the pending incremental queries of world list 5: ordered by
// priority plus waiting time (parked ones last), stepped in that order until the frame's budget of
// low-priority steps is spent or the stop byte is raised; queries left waiting grow older.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// Steps above this total stop the walk at a budgeted (priority 0 or 1) query.
inline constexpr uint32_t kQueryStepBudget = 9;
inline constexpr uint32_t kQueryStepsPerCall = 10;
// The pending queries one frame orders; later ones in list order wait for a frame with fewer.
inline constexpr uint32_t kQueryStepCapacity = 1024;
inline constexpr uint8_t kQueryStopValue = 1;

// The address of the u8 whose value 1 stops a frame's stepping (0: nothing stops it).
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_query_stop_byte;

// The query record of a list-5 object (type bits 0x40000 and 0x100: its area-side record), or 0.
uint32_t ObjectQueryRecord(uint32_t object);

void BudgetedQueryJob();
// The sort comparison over two words that hold AreaAgent addresses: parked last, then descending
// priority + age.
int32_t QueryOrderCompare(uint32_t a, uint32_t b);

}  // namespace tarn::characters
