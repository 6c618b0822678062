// The collector steps of two records of the scene renderer: the mark of its query set and the
// relocation of a compact array of 24-byte entries. They follow the visit rule of heap_collector.h
// and run only inside a collection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::types {

// The first word of every 24-byte entry is a script value.
struct SceneEntry24 {
  orvix::be<uint32_t> value;
  uint8_t rest[20];
};
static_assert(sizeof(SceneEntry24) == 24);

// The mark of the renderer's query set (render::QueryBoxSet, held by g_query_set and the
// renderer's query_set): marks it once, relocates and marks its two buffers and relocates the two
// pools' storage words, which are not marked.
void GcMarkSceneRecord(uint32_t record);
// Relocates the ShortArray's storage and the first word of each of its entries.
void GcRelocateEntries24(uint32_t array);

}  // namespace tarn::types
