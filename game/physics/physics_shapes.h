// What the surface marks read of the physics side: a body's shape slots (slot array B of its
// current variant), the shape records in them, and the kit
// triangle mesh that a mesh part's collision record leads to (the pose of a slot is
// physics_shape_pose.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"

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

// A mesh part's collision record: its first word is the kit's triangle-mesh shape.
struct CollisionRecord {
  be<uint32_t> kit_shape;
};
static_assert(sizeof(CollisionRecord) == 4);

// The shape count of the body's current variant, 0 without a definition, a shape array or a
// current variant in range.
uint8_t GetVariantSlotCountB(uint32_t body);
// Shape record i of the body's current variant, 0 when the checks of GetVariantSlotCountB fail or
// i is not below the count.
uint32_t GetVariantSlotB(uint32_t body, uint32_t index);

// The arrays of submesh 0 of the kit mesh of a collision record's shape; false when the record,
// its shape or its mesh is missing.
bool CollisionRecordMesh(uint32_t collision, orvix::physics::KitTriangleMeshArrays* out);
// Three times the triangle count of the collision record's kit mesh, 0 when it has none.
uint32_t MeshTriangleIndexCount(uint32_t collision);

}  // namespace tarn::physics
