// The area list block: the area-record steps queued for the frame and the objects whose area
// update is due; the script frame job marks it, the area list job works it off and clears it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

using orvix::be;

struct AreaStepEntry {
  be<uint32_t> record;
  be<uint32_t> sub_records;
  uint8_t byte;
  uint8_t padding9[3];
  be<float> value;
};
static_assert(offsetof(AreaStepEntry, value) == 12 && sizeof(AreaStepEntry) == 16);

inline constexpr uint32_t kAreaListCapacity = 64;

struct AreaListBlock {
  AreaStepEntry entries[kAreaListCapacity];
  be<uint32_t> entry_count;
  be<uint32_t> objects[kAreaListCapacity];  // GameObject
  be<uint32_t> object_count;
  uint8_t flag;  // set by the script frame job
};
static_assert(offsetof(AreaListBlock, entry_count) == 1024 && offsetof(AreaListBlock, object_count) == 1284);

extern bridge::PlacedGuestGlobal<AreaListBlock> g_area_list_block;

}  // namespace tarn::areas
