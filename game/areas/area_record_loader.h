// The area side's engine table and the kind of the level data's area shapes, whose creation
// routine (RegisteredAreaShapeCreate, registered_area_shape.h) the engine start-up registers.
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

}  // namespace tarn::areas
