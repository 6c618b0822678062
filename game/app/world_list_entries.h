// The entry rules that every world list follows (tagging, reset, walks over untagged entries),
// and the per-kind lists by index with the type-word bits that select them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_record.h"
#include "game/core/guest_ref.h"

namespace tarn::app {

// The per-kind lists by index, with the type-word bit that selects each.
enum WorldKindList : uint32_t {
  kKindListPhysics = 0,         // 0x80, a physics representation
  kKindListPhysicsFirst = 1,    // 0x80 with a free representation, in turn with the next
  kKindListPhysicsSecond = 2,
  kKindListLights = 3,          // 0x4000, carries a light
  kKindListContacts = 4,        // 0x2000
  kKindListAreaQueries = 5,     // 0x40000
  kKindListCharacters = 6,      // 0x10
  kKindListSound = 7,           // 0x800000
  kKindListGroupFirst = 8,      // 0x1000: 8 + the group byte of the object's class record
  kKindListRenderNodes = 16,    // 0x8
  kKindListParts = 17,          // 0x10000000
  kKindListEffects = 18,        // 0x20000
};
inline constexpr uint32_t kWorldGroupListCount = 8;
inline constexpr uint32_t kNoKindList = ~0u;

inline constexpr uint32_t kWordEntry = 4;  // bytes of a one-word entry
inline constexpr uint32_t kPairEntry = 8;  // of a {object, type word} entry
inline constexpr uint32_t kNoListEntry = ~0u;

inline uint32_t WorldKindListAddress(uint32_t world, uint32_t kind) {
  return world + uint32_t(offsetof(WorldRecord, kind_lists)) + kind * uint32_t(sizeof(WorldListRecord));
}

// The entries a walk may read: the count, but none of a missing list (address 0) or one without
// storage, and none past the capacity (logged).
uint32_t WorldListReadableCount(uint32_t list);
// Tagged count, count and the three sweep words 0; the storage and growth factor stay.
void WorldListReset(uint32_t list);
// The index of the first entry whose first word is object, or kNoListEntry. Tagged entries never
// match an object's (aligned) address.
uint32_t WorldListFind(uint32_t list, uint32_t object, uint32_t entry_size);

// Calls visit(object, type word) for every untagged entry of a two-word list, in order; an entry
// of object 0 names nothing and is skipped too.
template <typename Visit>
void WorldListForEachPair(uint32_t list, Visit&& visit) {
  const uint32_t count = WorldListReadableCount(list);
  if (count == 0) return;
  const uint32_t data = core::GuestRef<WorldListRecord>(list).data;
  for (uint32_t i = 0; i < count; ++i) {
    const WorldListPair& entry = core::GuestRef<WorldListPair>(data + i * kPairEntry);
    const uint32_t object = entry.object;
    if (object != 0 && (object & kWorldListTag) == 0) visit(object, uint32_t(entry.type_word));
  }
}
// Entry index of a one-word list as the list is now, or 0 when it holds no such entry any more.
inline uint32_t WorldListWordNow(uint32_t list, uint32_t index) {
  const WorldListRecord& l = core::GuestRef<WorldListRecord>(list);
  if (l.data == 0 || index >= l.count || index >= l.capacity) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(l.data + index * kWordEntry);
}
// Calls visit(object) for every untagged, non-zero entry of a one-word list, in order. The count
// is read once, so entries appended meanwhile wait for the next walk; the storage is read afresh
// for every entry, since a visit that appends may move it.
template <typename Visit>
void WorldListForEachWord(uint32_t list, Visit&& visit) {
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = WorldListWordNow(list, i);
    if (object != 0 && (object & kWorldListTag) == 0) visit(object);
  }
}

// The group list (8 + the group byte of the class record) of an object of type bit 0x1000, or
// kNoKindList, logged, when it has no class record or its group byte is 8 or more.
uint32_t WorldObjectGroupList(uint32_t object);

}  // namespace tarn::app
