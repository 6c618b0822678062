// The component query table: lists of the world's objects that carry a given component, built
// into one shared array of object words or cloned into private lists owned by an object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kQueryObjectWords = 1000;
inline constexpr uint32_t kQueryRecords = 100;
inline constexpr uint16_t kLastQueryPosition = kQueryRecords - 1;

struct ComponentQuery {
  static constexpr uint8_t kClone = 0x80;  // flags: the list is in private_words

  be<uint32_t> owner;  // non-zero while in use
  be<uint16_t> start;  // of a built query's run in object_words
  uint8_t padding6[2];
  be<uint32_t> private_words;  // a clone's list, or 0
  be<uint16_t> count;
  be<uint16_t> cursor;
  uint8_t flags;
  uint8_t padding17[3];
};
static_assert(offsetof(ComponentQuery, private_words) == 8);
static_assert(offsetof(ComponentQuery, flags) == 16);
static_assert(sizeof(ComponentQuery) == 20);

struct ComponentQueryTable {
  be<uint32_t> object_words[kQueryObjectWords];
  be<uint16_t> object_word_count;
  uint8_t padding4002[2];
  ComponentQuery queries[kQueryRecords];
  be<uint16_t> built_count;
  be<uint16_t> clone_mark;  // every clone in use lies above it
};
static_assert(offsetof(ComponentQueryTable, queries) == 4004);
static_assert(offsetof(ComponentQueryTable, built_count) == 6004);
static_assert(sizeof(ComponentQueryTable) == 6008);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_component_query_table;  // ComponentQueryTable

void ComponentQueryFree(uint32_t table, uint16_t position);
// Clears every list word naming an object of the set and frees the clones its objects own.
void ComponentQueriesDropSet(uint32_t set);

}  // namespace tarn::script
