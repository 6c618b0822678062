#include "game/physics/physics_shapes.h"

#include "game/core/guest_ref.h"
#include "game/physics/physics_body.h"

namespace tarn::physics {

uint8_t GetVariantSlotCountB(uint32_t body) {
  const uint32_t variant = BodyCurrentVariant(body);
  if (variant == 0 || core::GuestRef<PhysicsBody>(body).shape_slots == 0) return 0;
  return core::GuestRef<BodyVariant>(variant).shape_count;
}

uint32_t GetVariantSlotB(uint32_t body, uint32_t index) {
  if (index >= GetVariantSlotCountB(body)) return 0;
  return core::GuestRef<be<uint32_t>>(core::GuestRef<PhysicsBody>(body).shape_slots + 4 * index);
}

bool CollisionRecordMesh(uint32_t collision, orvix::physics::KitTriangleMeshArrays* out) {
  if (collision == 0) return false;
  const uint32_t shape = core::GuestRef<CollisionRecord>(collision).kit_shape;
  return shape != 0 && orvix::physics::KitTriangleMeshBase(orvix::physics::KitTriangleMeshShapeGetTriangleMesh(shape), out);
}

uint32_t MeshTriangleIndexCount(uint32_t collision) {
  orvix::physics::KitTriangleMeshArrays mesh;
  return CollisionRecordMesh(collision, &mesh) ? 3 * mesh.triangle_count : 0;
}

}  // namespace tarn::physics
