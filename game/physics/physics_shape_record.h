// The owner of one kit shape: the element of a slot of the physics system's shape pool and of a
// body's shape slot. The kit shape's user data points back to it (physics_shape_records.h makes
// them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 104 bytes (the 108-byte pool slot less its list links).
struct PhysicsShapeRecord {
  be<uint32_t> kit_shape;     // the kit's shape handle; 0 when creation failed or the slot is free
  be<uint32_t> actor_record;  // the PhysicsActorRecord whose kit actor carries the shape
  be<uint32_t> object;        // the GameObject the shape belongs to
  be<uint32_t> mesh_holder;   // for mesh shapes, else 0
  be<uint32_t> masks[4];      // collision mask words 0 to 3, as handed to the kit's groups mask
  uint8_t slot_index;  // its index in its body's shape array
  // The three tags are 0xFF once the record is finished, until a creator names them.
  uint8_t list_entry;  // the ShapeList entry it was made from
  uint8_t mesh_index;  // the collision mesh it was made from
  uint8_t node_tag;    // the caller's tag of a mesh shape: the skeleton node it follows
  be<uint32_t> flags;  // ShapeRecordFlags
  math::Matrix44 matrix;
};
static_assert(offsetof(PhysicsShapeRecord, masks) == 16 && offsetof(PhysicsShapeRecord, slot_index) == 32);
static_assert(offsetof(PhysicsShapeRecord, list_entry) == 33 && offsetof(PhysicsShapeRecord, mesh_index) == 34);
static_assert(offsetof(PhysicsShapeRecord, node_tag) == 35);
static_assert(offsetof(PhysicsShapeRecord, flags) == 36 && offsetof(PhysicsShapeRecord, matrix) == 40);
static_assert(sizeof(PhysicsShapeRecord) == 104);

struct ShapeRecordFlags {
  static constexpr uint32_t kEnabled = 0x00000001;
  static constexpr uint32_t kExcluded = 0x80000000;  // bit 0x80 of the record's byte +36
};

}  // namespace tarn::physics
