/*
 * Resolves a record to its outline and resizes vectors of 24-byte records in guest memory.
 */
#include "game/natives/area_record_links.h"

#include <algorithm>

#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/log.h"

namespace tarn::natives {

using core::GuestRef;

uint32_t ForwardOrSelf(uint32_t record) {
  const uint32_t derived = GuestRef<areas::TableRecord>(record).derived;
  return derived != 0 ? derived : record;
}

namespace {
constexpr uint64_t kVector24Record = 24;
}  // namespace

bool Vector24SetCapacity(uint32_t vector, uint32_t capacity) {
  areas::AreaVector& v = GuestRef<areas::AreaVector>(vector);
  // Multiplied in 64 bits so that the size test can see an overflow: 178956971 records need
  // 4294967304 bytes, which 32 bits would turn into 8.
  const uint64_t bytes = uint64_t(capacity) * kVector24Record;
  const uint32_t data = capacity != 0 && bytes <= 0xFFFFFFFFu ? core::HeapReallocLocked(v.data, uint32_t(bytes)) : 0;
  if (data == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "vector {:#010x}: no room for {} records of 24 bytes", vector, capacity);
    return false;
  }
  // Written only after success, since the block may have moved. A count of 10 with a new capacity
  // of 4 becomes 4.
  v.data = data;
  v.capacity = capacity;
  v.count = std::min<uint32_t>(v.count, capacity);
  return true;
}

}  // namespace tarn::natives
