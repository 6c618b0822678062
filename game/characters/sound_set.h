// The sound set that an object's sound event records and emitter play from, as the character
// side reads it: reached from the object's extension (its definition record) through the third
// word of that record and of the record it names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kSoundEntryItems = 4;

// A record of the chain from an object to its sound set: its third word names the next one.
struct SoundDefinitionLink {
  be<uint32_t> word0;
  be<uint32_t> word4;
  be<uint32_t> next;
  be<uint32_t> word12;
};
static_assert(offsetof(SoundDefinitionLink, next) == 8);

struct SoundSet {
  be<float> range;
  uint8_t range_override_allowed;
  uint8_t enabled;  // bit 0
  uint8_t padding6[2];
  be<uint32_t> entries;  // entry_count SoundSetEntry pointers
  be<uint16_t> entry_count;
  uint8_t padding14[2];
};
static_assert(offsetof(SoundSet, entries) == 8 && offsetof(SoundSet, entry_count) == 12);

struct SoundSetEntry {
  be<uint32_t> sound;  // 0: none
  uint8_t a;
  uint8_t b;
  uint8_t padding6[2];
  be<uint32_t> item_count;  // at most kSoundEntryItems
  be<uint32_t> request;     // SoundLevelSet, 0: none
  uint8_t request_a;
  uint8_t request_b;
  uint8_t padding18[2];
  be<float> request_values[3];
  be<uint32_t> items[kSoundEntryItems];
  be<float> item_gains[kSoundEntryItems];
  be<uint32_t> flags;
};
static_assert(offsetof(SoundSetEntry, item_count) == 8 && offsetof(SoundSetEntry, request) == 12);
static_assert(offsetof(SoundSetEntry, request_values) == 20 && offsetof(SoundSetEntry, items) == 32);
static_assert(offsetof(SoundSetEntry, item_gains) == 48 && sizeof(SoundSetEntry) == 68);

// The sound set of object (a GameObject), or 0 when a record of the chain is missing.
uint32_t ObjectSoundSet(uint32_t object);

}  // namespace tarn::characters
