// A game object's collision volumes: the ShapeList its extension holds (type bit kPhysicsSide),
// an array of ShapeEntry pointers. Lists and their arrays are game-heap blocks, shared between the
// objects made from one model and counted; the entries are counted too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct ShapeList {
  be<uint16_t> reference_count;
  uint8_t entry_count;   // slots in entries
  uint8_t packed_count;  // bits 3-7: entries an instance copies; bits 0-2 carried
  // A ShapeList released and marked with this one, or 0; a reset puts its entries back in place
  // of this list's.
  be<uint32_t> next_list;
  be<uint32_t> entries;  // entry_count ShapeEntry addresses, each possibly 0
};
static_assert(offsetof(ShapeList, entry_count) == 2 && offsetof(ShapeList, packed_count) == 3);
static_assert(offsetof(ShapeList, next_list) == 4 && offsetof(ShapeList, entries) == 8 && sizeof(ShapeList) == 12);

inline constexpr uint8_t kShapeListPackedShift = 3;
inline constexpr uint8_t kShapeListNoEntry = 255;  // the end of a walk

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

// A list of n zeroed slots with count, both count bytes and the next list 0 (the caller sets the
// entry count when it fills the slots); 0 when the heap gives up.
uint32_t PhysicsSideRecordCreate(uint8_t n);
// The list an object instance uses: list itself when no entry is per-instance, else a new list
// (count 0) sharing the other entries (one more reference each) and holding a clone (count 1) of
// each per-instance one. Only slots below both the packed count and the entry count are copied.
// 0 when the heap gives up.
uint32_t ShapeListInstance(uint32_t list);
// Drops one reference; the last releases every entry, the array, the next list, the registry
// entry and the record.
void ShapeListRelease(uint32_t list);
// The first slot after `after` (8-bit, so 255 starts at 0) holding an entry, written to *out; 255
// and 0 when none.
uint8_t ShapeListNextEntry(uint32_t list, uint32_t* out, uint8_t after);
// The same walk counted from `start` itself: the slot found plus 1 (as a byte), or 0xFF.
uint8_t PhysicsSideRecordNext(uint32_t list, uint32_t* out, uint8_t start);
// The collector's mark: the list, its next list, its array and every entry the slots hold.
void GcMarkShapeList(uint32_t list);
// Merges into bounds the boxes of every entry at position: swept and node-attached entries on
// the render object's node frames when it has them, the rest (and those without frames) plainly
// positioned. render may be 0.
void ShapeListBounds(uint32_t list, math::Aabb* bounds, const math::Vec3* position, uint32_t render);
// Back to the initial state when the object leaves the world: without a next list every entry's
// volume from its initial copy; with one, each slot takes the next list's entry (references moved)
// with its volume reset. extension is not read.
void PhysicsSideRecordReset(uint32_t list, uint32_t extension);

}  // namespace tarn::physics
