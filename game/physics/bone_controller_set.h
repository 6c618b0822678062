// The controller sets: one per game object with bone controllers, each listed in the global IdList
// that the pose pass walks. Entries whose bit 0 is set are free marks; the array is never compacted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// The list record: a grow vector of tagged entries, then the walkers' words and the frame stamp.
struct IdList {
  be<uint32_t> data;      // entry array
  be<uint32_t> capacity;  // kIdListCapacity at start-up
  be<uint32_t> tagged;    // entries marked free
  be<uint32_t> count;     // entries in use, free marks included
  be<float> growth;
  be<uint32_t> spare;
  be<uint32_t> bound;                // index bound of the list's walkers
  be<uint32_t> removed_below_bound;  // removals below the bound
  be<uint16_t> frame_stamp;          // one step per pose pass
  uint8_t padding34[2];
};
static_assert(offsetof(IdList, tagged) == 8 && offsetof(IdList, count) == 12 && offsetof(IdList, growth) == 16);
static_assert(offsetof(IdList, bound) == 24 && offsetof(IdList, removed_below_bound) == 28);
static_assert(offsetof(IdList, frame_stamp) == 32 && sizeof(IdList) == 36);

inline constexpr uint32_t kIdListFreeBit = 1;

// A live entry: non-zero and not a free mark.
inline bool IdListEntryLive(uint32_t entry) { return entry != 0 && (entry & kIdListFreeBit) == 0; }

struct BoneControllerSet {
  be<uint32_t> controllers;  // array of BoneController pointers, entries may be 0
  uint8_t controller_count;
  uint8_t padding5;
  be<uint16_t> frame_stamp;  // the list's stamp at this set's last update
  be<uint32_t> owner;        // GameObject whose skeleton the set modifies
  be<uint32_t> parent;       // GameObject the owner hangs from, or 0
};
static_assert(offsetof(BoneControllerSet, controller_count) == 4 && offsetof(BoneControllerSet, frame_stamp) == 6);
static_assert(offsetof(BoneControllerSet, owner) == 8 && offsetof(BoneControllerSet, parent) == 12);
static_assert(sizeof(BoneControllerSet) == 16);

// The set an object reaches through its animation record (AnimRecord::id), or 0.
uint32_t BoneControllerSetOf(uint32_t object);

// Takes set out of the list (its entry marked free) and destroys it with its controllers. A set
// the list holds only as a free mark was removed already and is left alone.
void RemoveFromIdList(uint32_t list, uint32_t set);
// Removes every live entry; the array and its storage stay.
void IdListClear(uint32_t list);
// Collector mark of the list and every set it holds.
void IdListGcMark(uint32_t list);
void BoneControllerSetGcMark(uint32_t set);

}  // namespace tarn::physics
