// The world's object groups: 64 slots from +4036 of the world record, each the address of a group
// record of the character side (0 for an empty slot). The same words are read as the start of the
// per-kind lists (WorldObject::object_lists).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kWorldGroupSlotCount = 64;

struct WorldGroupSlots {
  orvix::be<uint32_t> group[kWorldGroupSlotCount];  // WorldGroupRecord, or 0
};
inline constexpr uint32_t kWorldGroupSlotsOffset = uint32_t(offsetof(WorldObject, object_lists));
static_assert(kWorldGroupSlotsOffset == 4036);
static_assert(kWorldGroupSlotsOffset + sizeof(WorldGroupSlots) <= sizeof(WorldObject));

// A group record: its reference count, the slot that holds it, and its member objects (a member
// may be 0).
struct WorldGroupRecord {
  orvix::be<uint16_t> ref_count;
  orvix::be<uint16_t> slot;
  orvix::be<uint16_t> member_count;
  uint8_t unknown6[1538];
};
static_assert(offsetof(WorldGroupRecord, member_count) == 4 && sizeof(WorldGroupRecord) == 1544);
inline uint32_t WorldGroupMemberAddress(uint32_t group, uint32_t index) {
  return group + uint32_t(sizeof(WorldGroupRecord)) + 4 * index;
}

}  // namespace tarn::app
