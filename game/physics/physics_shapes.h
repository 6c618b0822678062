// What the surface marks read of the physics side: a body's shape slots (slot array B of its
// current variant), the shape records in them, and the kit
// triangle mesh that a mesh part's collision record leads to (the pose of a slot is
// physics_shape_pose.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/physics/physics_shape_record.h"
#include "game/physics/variant_accessors.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using orvix::be;

// A mesh part's collision record: its first word is the kit's triangle-mesh shape.
struct CollisionRecord {
  be<uint32_t> kit_shape;
};
static_assert(sizeof(CollisionRecord) == 4);

// The arrays of submesh 0 of the kit mesh of a collision record's shape; false when the record,
// its shape or its mesh is missing.
bool CollisionRecordMesh(uint32_t collision, orvix::physics::KitTriangleMeshArrays* out);
// Three times the triangle count of the collision record's kit mesh, 0 when it has none.
uint32_t MeshTriangleIndexCount(uint32_t collision);

}  // namespace tarn::physics
