// The physics-driven object table that the engine start-up prepares, and the driven-object list
// that a per-frame job steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint32_t kDrivenObjectCount = 128;
inline constexpr uint16_t kDrivenNoId = 0xFFFF;
inline constexpr uint8_t kDrivenNoPrevious = 0xFF;
inline constexpr uint8_t kDrivenChainEnd = 0xFE;

// A record ends with its id and its links in the free chain.
struct DrivenObjectRecord {
  be<uint32_t> words[3];
  be<uint16_t> id;
  uint8_t next;
  uint8_t previous;
};
static_assert(offsetof(DrivenObjectRecord, id) == 12 && sizeof(DrivenObjectRecord) == 16);

struct DrivenSlotTable {
  be<uint32_t> words[4];
};

struct DrivenObjectTable {
  DrivenObjectRecord records[kDrivenObjectCount];
  DrivenSlotTable slots;
};
static_assert(offsetof(DrivenObjectTable, slots) == 2048);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_driven_object_table;  // DrivenObjectTable
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_lookup_driver_table;  // the lookup-table driver's table

// Least form until the driven objects land: the slot part starts cleared (call recorded).
void SlotTableReset(uint32_t slots);

}  // namespace tarn::physics
