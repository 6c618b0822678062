// The game heap's used bytes as its summary gives them, for runs that must give back what they
// took: compared before and after, a leak or a double release shows as a difference.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::test {

// The summary's own record is taken and given back around the reading, so it never counts.
inline uint32_t HeapUsedBytesNow() {
  const uint32_t record = core::NewLocked(sizeof(core::HeapSummaryRecord));
  if (record == 0) return 0;
  core::HeapSummary(record);
  const uint32_t used = core::GuestRef<core::HeapSummaryRecord>(record).used_bytes;
  core::HeapFreeLocked(record);
  return used;
}

}  // namespace tarn::test
