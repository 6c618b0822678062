/*
 * Follows a collision record to its kit triangle mesh and derives the index count from it.
 */
#include "game/physics/physics_shapes.h"

#include "game/core/guest_ref.h"
#include "game/physics/physics_body.h"

namespace tarn::physics {

bool CollisionRecordMesh(uint32_t collision, orvix::physics::KitTriangleMeshArrays* out) {
  if (collision == 0) return false;
  const uint32_t shape = core::GuestRef<CollisionRecord>(collision).kit_shape;
  // The zero test comes first, so the kit is not asked about a missing shape.
  return shape != 0 && orvix::physics::KitTriangleMeshBase(orvix::physics::KitTriangleMeshShapeGetTriangleMesh(shape), out);
}

uint32_t MeshTriangleIndexCount(uint32_t collision) {
  orvix::physics::KitTriangleMeshArrays mesh;
  return CollisionRecordMesh(collision, &mesh) ? 3 * mesh.triangle_count : 0;
}

}  // namespace tarn::physics
