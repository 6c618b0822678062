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

// A new table in the game heap, cleared; 0 (logged) without heap.
uint32_t ComponentQueryTableCreate();
// Start-up and every world reset: no lists, no queries; private lists of clones are left to the
// collector.
void ComponentQueryTableClear(uint32_t table);

// Appends the object to the query's list when it carries a component of the class (and, with a
// kind mask, a kind of it); a full objectWords adds nothing (logged).
void ComponentQueryAddObject(uint32_t table, uint32_t query, uint32_t object, uint32_t descriptor, uint32_t kind_mask);
// Fills the list of the claimed record at position from the world's lists; start + count.
uint32_t ComponentQueryBuild(uint32_t table, uint16_t position, uint32_t descriptor, uint32_t kind_mask);
// A private copy of the list at position owned by owner: its position, or -1 (logged) when no
// record is free or the private list has no heap.
int32_t ComponentQueryClone(uint32_t table, uint32_t owner, uint16_t position);
void ComponentQueryFree(uint32_t table, uint16_t position);
// Clears every list word naming an object of the set and frees the clones its objects own.
void ComponentQueriesDropSet(uint32_t set);
void GcMarkComponentQueryTable(uint32_t table);

}  // namespace tarn::script
