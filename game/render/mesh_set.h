// Mesh sets: the shared, reference-counted grid of mesh parts (count base slots times the level
// count, level by level) that a render object draws, with the distance thresholds of its levels
// and an optional shared node table. A set is one heap block: the header, then part_count parts.
//
// part_count is one byte, so a shape whose count × levels exceeds 255 has fewer records than its
// levels address: every walk stops at part_count, and a stored set of such a shape is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kMeshSetType = 0x1DF4;

struct MeshPart {
  orvix::be<uint32_t> resource;  // scene::MeshResource with one reference, 0 for an empty slot
  uint8_t element_count;
  uint8_t part_flags;  // MeshPartFlags; the other bits come from the stream
  uint8_t padding6[2];
  orvix::be<uint32_t> cached_data;   // the resource's data word
  orvix::be<uint32_t> cached_flags;  // the resource's flag word
  orvix::be<uint32_t> elements;      // element_count engine objects (MaterialSet), one reference each
};
static_assert(offsetof(MeshPart, element_count) == 4 && offsetof(MeshPart, part_flags) == 5);
static_assert(offsetof(MeshPart, cached_data) == 8 && offsetof(MeshPart, elements) == 16);
static_assert(sizeof(MeshPart) == 20);

struct MeshPartFlags {
  static constexpr uint8_t kCopied = 0x1;         // copied from another set by MeshSetClone
  static constexpr uint8_t kStartsHidden = 0x2;   // the part's weight starts at {255, 0, 0}
  static constexpr uint8_t kElementFlagged = 0x4;  // an element's flag word has bit 0x1
};

struct MeshLevelEntry {
  orvix::be<float> threshold;  // the distance up to which the level is drawn
  orvix::be<uint32_t> word;    // carried with the entry
};
static_assert(sizeof(MeshLevelEntry) == 8);

struct MeshSet {
  orvix::be<uint16_t> ref_count;
  uint8_t count;       // parts per level: the base slots
  uint8_t part_count;  // (count × levels) mod 256: the part records that follow the header
  orvix::be<uint32_t> node_table;  // NodeTable with one reference, 0 when none
  core::ShortArray levels;         // MeshLevelEntry; a count of 0 is one level
  orvix::be<uint32_t> flags;       // MeshSetFlags
  MeshPart parts[1];
};
static_assert(offsetof(MeshSet, count) == 2 && offsetof(MeshSet, part_count) == 3);
static_assert(offsetof(MeshSet, node_table) == 4 && offsetof(MeshSet, levels) == 8);
static_assert(offsetof(MeshSet, flags) == 16 && offsetof(MeshSet, parts) == 20);
inline constexpr uint32_t kMeshSetHeaderSize = offsetof(MeshSet, parts);

struct MeshSetFlags {
  static constexpr uint32_t kBaseNeedsFirstDetail = 0x1;
};

inline uint32_t MeshPartAddress(uint32_t set, uint32_t index) {
  return set + kMeshSetHeaderSize + uint32_t(sizeof(MeshPart)) * index;
}

// An empty set of (count × levels) mod 256 part records, reference count 0; 0 when the heap has no
// room.
uint32_t MeshSetCreate(uint8_t count, uint16_t levels);
// A set of the source's shape sharing its node table, level entries, resources and elements (one
// reference each); its own count is 0.
uint32_t MeshSetClone(uint32_t source);
// Drops one reference; the release from 1 destroys the set and all it holds.
void MeshSetRelease(uint32_t set);
// The reader of kMeshSetType: the set stored as directory element index, or 0 (logged) when the
// element has no block or the stored set is damaged.
uint32_t MeshSetRead(uint32_t index);
// The same from where the object directory's cursors stand (the element's block open).
uint32_t MeshSetReadStream(uint32_t index);
void GcMarkMeshSet(uint32_t set);
// The level to draw at distance; writes a blend weight through weight (a guest float) except at
// levels 2 and above.
uint8_t MeshSetPickLevel(uint32_t set, float distance, uint32_t weight);
void MeshSetRefresh(uint32_t set);
void MeshSetSyncLevels(uint32_t set);
// The level count, 0 counting as 1.
uint16_t MeshSetLevelCount(uint32_t set);
// 1 when the object's flag word (its second word) has a bit of mask.
uint8_t FlagsTest(uint32_t object, uint32_t mask);

// The read-only constants of the level pick: zero, one and a half.
inline constexpr float kLevelWeightZero = 0.0f;
inline constexpr float kLevelWeightOne = 1.0f;
inline constexpr float kLevelWeightHalf = 0.5f;

}  // namespace tarn::render
