// The collector steps of two records of the scene renderer: the mark of its scene record and the
// relocation of a compact array of 24-byte entries. They follow the visit rule of heap_collector.h
// and run only inside a collection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

struct SceneRecord {
  orvix::be<uint32_t> object0;  // heap objects, marked through
  orvix::be<uint32_t> object4;
  orvix::be<uint32_t> value8;   // script values, relocated only
  uint8_t bytes12[8];
  orvix::be<uint32_t> value20;
};
static_assert(offsetof(SceneRecord, value8) == 8 && offsetof(SceneRecord, value20) == 20);

// The first word of every 24-byte entry is a script value.
struct SceneEntry24 {
  orvix::be<uint32_t> value;
  uint8_t rest[20];
};
static_assert(sizeof(SceneEntry24) == 24);

// Marks the record once; relocates and marks its two objects and relocates its two values.
void GcMarkSceneRecord(uint32_t record);
// Relocates the ShortArray's storage and the first word of each of its entries.
void GcRelocateEntries24(uint32_t array);

}  // namespace tarn::types
