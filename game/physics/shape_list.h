// A game object's collision volumes: the ShapeList its extension holds (type bit kPhysicsSide),
// an array of ShapeEntry pointers. Lists and their arrays are game-heap blocks, shared between the
// objects made from one model and counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct ShapeList {
  be<uint16_t> reference_count;
  uint8_t entry_count;   // slots in entries
  uint8_t packed_count;  // bits 3-7: entries an instance copies; bits 0-2 carried
  be<uint32_t> next_list;  // a ShapeList released and marked with this one, or 0
  be<uint32_t> entries;    // entry_count ShapeEntry addresses, each possibly 0
};
static_assert(offsetof(ShapeList, entry_count) == 2 && offsetof(ShapeList, packed_count) == 3);
static_assert(offsetof(ShapeList, next_list) == 4 && offsetof(ShapeList, entries) == 8 && sizeof(ShapeList) == 12);

// The object's ShapeList, 0 when its type word lacks the bit or the extension holds none.
inline uint32_t ObjectShapeList(uint32_t object) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  if ((o.type & objects::ObjectTypeBits::kPhysicsSide) == 0 || o.ext == 0) return 0;
  return core::GuestRef<objects::ObjectExtension>(o.ext).physics_side;
}

// Entry index of list, 0 when the index is not below the entry count or the list has no array.
inline uint32_t ShapeListEntry(uint32_t list, uint32_t index) {
  const ShapeList& l = core::GuestRef<ShapeList>(list);
  if (index >= l.entry_count || l.entries == 0) return 0;
  return core::GuestRef<be<uint32_t>>(l.entries + 4 * index);
}

}  // namespace tarn::physics
