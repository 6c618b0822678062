// Object entry lists: small heap records holding game objects in 8-byte entries, released to the
// world (or by their reference) and marked by the collector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

struct ObjectEntryList {
  orvix::be<uint32_t> entries;  // ObjectEntry array, 0 when none
  orvix::be<uint16_t> word4;    // cleared with the array
  orvix::be<uint16_t> count;
};
static_assert(offsetof(ObjectEntryList, word4) == 4 && offsetof(ObjectEntryList, count) == 6);
static_assert(sizeof(ObjectEntryList) == 8);

struct ObjectEntry {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> object;  // GameObject, or 0
};
static_assert(offsetof(ObjectEntry, object) == 4 && sizeof(ObjectEntry) == 8);

// Each entry's object in order is handed to the current world for removal (marked dying with a
// sweep of grace first, unless it is dying already) or, without a world, loses the list's
// reference; then the array is freed and the record left empty. Without an array the record is
// left as it is. Entries past the array's block are not read.
void ObjectEntryListRelease(uint32_t list);

// The collector mark of the record: visited once, its array word and each entry's object word
// relocated. The objects are not marked here.
void GcMarkPhysicsRecord(uint32_t list);

}  // namespace tarn::physics
