// Material sets: the reference-counted run of material records that the draw code binds before an
// object's batches. Sets are loaded by the resource registry's reader of kMaterialSetType, cloned
// when an object needs its own copy and destroyed by the last RefObjectRelease; one default set,
// built in code, stands in where an object has none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/material_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kMaterialSetType = 0x3434;

struct MaterialSet {
  orvix::be<uint16_t> count;  // references; 0 at creation
  uint8_t record_count;
  uint8_t flags_byte;  // MaterialSetStreamFlags; the other bits are the draw code's
  orvix::be<uint32_t> flags_word;
  orvix::be<uint32_t> registry_word;  // the set's directory entry's id word; 0 in clones
  orvix::be<uint32_t> resource;       // registered resource (one reference) or 0
  orvix::be<uint32_t> base_set;       // MaterialSet (one reference) or 0
  MaterialRecord records[1];          // record_count of them
};
static_assert(offsetof(MaterialSet, flags_word) == 4 && offsetof(MaterialSet, resource) == 12);
static_assert(offsetof(MaterialSet, base_set) == 16 && offsetof(MaterialSet, records) == 20);
inline constexpr uint32_t kMaterialSetHeaderSize = offsetof(MaterialSet, records);

struct MaterialSetStreamFlags {
  static constexpr uint8_t kResourceId = 0x02;  // a resource id follows the records
  static constexpr uint8_t kFlagsWord = 0x40;   // a flags word follows the flags byte
};
struct MaterialSetFlags {
  static constexpr uint32_t kClone = 0x20;
  static constexpr uint32_t kNeverStored = 0x100;  // cleared by every read
};

inline uint32_t MaterialSetRecord(uint32_t set, uint32_t i) {
  return set + kMaterialSetHeaderSize + i * uint32_t(sizeof(MaterialRecord));
}

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_default_material_set;

// A cleared set of n records, or 0.
uint32_t MaterialSetCreate(uint8_t n);
// A copy sharing the source's base (the source itself when it has none) and resource; 0 when the
// heap has no room.
uint32_t MaterialSetClone(uint32_t source);
// The reader of kMaterialSetType: the set of directory element index, or 0.
uint32_t MaterialSetLoad(uint32_t index);
void MaterialSetRead(uint32_t set, uint32_t index);
void DefaultMaterialSetEnsure();

// Drops one reference; the release from 1 destroys the set: its resource, records and base set
// go, then its directory entry and its block. A release at 0 wraps the count to 0xFFFF.
void RefObjectRelease(uint32_t set);

void GcMarkObjectB(uint32_t set);
void GcRelocateMarkMaterialSetField(uint32_t field);

}  // namespace tarn::render
