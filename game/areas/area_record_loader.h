// The load handler of area records (kind 0x3833) and the area side's engine table.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

inline constexpr uint16_t kAreaRecordKind = 0x3833;

struct AreaEngineTable {
  orvix::be<uint32_t> words[3];  // the second and third start at 0
};
static_assert(sizeof(AreaEngineTable) == 12);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_area_engine_table;  // AreaEngineTable

// Least form until the area records' reader lands: records the call and builds nothing (0).
uint32_t AreaRecordLoader(uint32_t entry, uint32_t request_word);

}  // namespace tarn::areas
