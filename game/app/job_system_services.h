// What the engine start-up takes from the job system besides its threads: the job slot table and
// the loader of the job system's own registry entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint16_t kJobSystemEntryKind = 0x25C9;
inline constexpr uint32_t kJobSlotBytes = 8;  // the slots' contents belong to the jobs that fill them

struct JobSlotTable {
  orvix::be<uint16_t> capacity;
  orvix::be<uint16_t> count;
  orvix::be<uint16_t> second_count;
  orvix::be<uint16_t> unused;
  orvix::be<uint32_t> data;  // capacity slots of kJobSlotBytes
};
static_assert(offsetof(JobSlotTable, second_count) == 4 && offsetof(JobSlotTable, data) == 8);
static_assert(sizeof(JobSlotTable) == 12);

// A table of capacity empty slots, header and slots from the game heap; 0 when the heap has no
// room for the header (a table without slot storage keeps data 0).
uint32_t JobSlotTableCreate(uint16_t capacity);

// Load handler of kind 0x25C9: loads nothing and answers 0, the entry left as it is.
uint32_t EntryLoad25C9(uint32_t entry, uint32_t request_word);

}  // namespace tarn::app
