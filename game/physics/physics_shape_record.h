// The owner of one kit shape: the element of a slot of the physics system's shape pool and of a
// body's shape slot. The kit shape's user data points back to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 104 bytes: the owner of one kit shape, the element of a body's shape slot.
struct PhysicsShapeRecord {
  be<uint32_t> kit_shape;  // the kit's shape handle, 0 = none
  be<uint32_t> actor_record;
  be<uint32_t> object;
  be<uint32_t> mesh_holder;
  be<uint32_t> masks[4];
  uint8_t slot_index;  // its index in its body's shape array
  uint8_t tag;
  uint8_t part;  // the mesh part it stands for
  uint8_t node_tag;
  be<uint32_t> flags;  // ShapeRecordFlags
  math::Matrix44 matrix;
};
static_assert(offsetof(PhysicsShapeRecord, slot_index) == 32 && offsetof(PhysicsShapeRecord, part) == 34);
static_assert(offsetof(PhysicsShapeRecord, flags) == 36 && offsetof(PhysicsShapeRecord, matrix) == 40);
static_assert(sizeof(PhysicsShapeRecord) == 104);

struct ShapeRecordFlags {
  static constexpr uint32_t kEnabled = 0x00000001;
  static constexpr uint32_t kExcluded = 0x80000000;  // bit 0x80 of the record's byte +36
};

}  // namespace tarn::physics
