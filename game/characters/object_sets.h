// Object sets: records of the registry (kind 0x3C4B) that list up to 128 game objects by id, each
// tagged with the world sections it belongs to. A live set holds exactly those of its objects whose
// sections overlap the active ones (app::WorldSlotMaskCompute): it acquires an object when one of
// its sections becomes active and releases it when none is any more, at each refresh.
// The world keeps them in its 64 slots (app::WorldRecord::character_slots), whose readers take
// the flag word as the set's slot and the held words as its members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

inline constexpr uint16_t kObjectSetKind = 0x3C4B;
inline constexpr uint32_t kObjectSetCapacity = 128;
inline constexpr uint32_t kNoObjectId = 0xFFFFFFFF;

// Bit k of low = section k, bit k of high = section 32 + k.
struct SectionMask {
  orvix::be<uint32_t> low;
  orvix::be<uint32_t> high;
};
static_assert(sizeof(SectionMask) == 8);

struct ObjectSet {
  orvix::be<uint16_t> ref_count;
  orvix::be<uint16_t> flags;  // from the data; the world reads it as the set's slot index
  orvix::be<uint16_t> entry_count;
  orvix::be<uint16_t> reserved;
  SectionMask masks[kObjectSetCapacity];
  orvix::be<uint32_t> ids[kObjectSetCapacity];  // kNoObjectId: no object
  orvix::be<uint32_t> held[1];                  // entry_count words: the acquired GameObject or 0
};
static_assert(offsetof(ObjectSet, entry_count) == 4 && offsetof(ObjectSet, masks) == 8);
static_assert(offsetof(ObjectSet, ids) == 1032 && offsetof(ObjectSet, held) == 1544);

// The bytes of a set of count entries (4 x (count + 386)).
inline constexpr uint32_t ObjectSetBytes(uint32_t count) {
  return uint32_t(offsetof(ObjectSet, held)) + 4 * count;
}
inline uint32_t ObjectSetHeldAddress(uint32_t set, uint32_t index) {
  return set + uint32_t(offsetof(ObjectSet, held)) + 4 * index;
}

// The load handler of kind 0x3C4B: a u16 entry count, then ObjectSetRead's fields. A count above
// 128 or data that ends early refuses the set (0, logged).
uint32_t ObjectSetLoad(uint32_t element, uint32_t request_word);
// The flag word, then per entry its two mask words (little-endian, record cursor) and its object
// id (id cursor); overlapping entries with an id acquire their object (one reference each).
// False, nothing acquired, when the data holds fewer entries than count.
bool ObjectSetRead(uint32_t set, uint32_t count);
// The link handler of kind 0x3C4B (user is not read): overlapping empty entries with an id acquire
// their object, non-overlapping held ones release it (GameObjectRelease with mode 1).
void ObjectSetRefresh(uint32_t set, uint32_t user);
// Drops one reference: a set still in use is refreshed; at the last the set leaves the registry,
// its held objects are released in entry order and it is freed.
void RefCounted16ReleaseKB(uint32_t set);
// The collector's mark: the set visited once, each held heap object relocated and marked.
void GcMarkObjectSet(uint32_t set);

// The active sections (all zero without a world controller).
SectionMask ActiveSections();
bool SectionsOverlap(const SectionMask& entry, const SectionMask& active);

}  // namespace tarn::characters
