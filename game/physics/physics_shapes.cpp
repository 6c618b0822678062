#include "game/physics/physics_shapes.h"

#include "game/core/guest_ref.h"
#include "game/physics/physics_body.h"

namespace tarn::physics {

namespace {

inline constexpr float kPoseColumnAxis = 0.0f;  // column 3 of rows 0 to 2
inline constexpr float kPoseColumnPosition = 1.0f;  // column 3 of row 3

}  // namespace

uint8_t GetVariantSlotCountB(uint32_t body) {
  const uint32_t variant = BodyCurrentVariant(body);
  if (variant == 0 || core::GuestRef<PhysicsBody>(body).shape_slots == 0) return 0;
  return core::GuestRef<BodyVariant>(variant).shape_count;
}

uint32_t GetVariantSlotB(uint32_t body, uint32_t index) {
  if (index >= GetVariantSlotCountB(body)) return 0;
  return core::GuestRef<be<uint32_t>>(core::GuestRef<PhysicsBody>(body).shape_slots + 4 * index);
}

bool PhysicsShapePose(uint32_t handle, uint32_t out) {
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  for (int row = 0; row < 3; ++row) m.m[row][3] = kPoseColumnAxis;
  m.m[3][3] = kPoseColumnPosition;
  if (handle == 0) return false;
  const uint32_t shape = core::GuestRef<PhysicsShapeRecord>(handle).kit_shape;
  orvix::physics::KitPose pose;
  if (shape == 0 || !orvix::physics::KitActorGlobalPose(orvix::physics::KitShapeActor(shape), &pose)) return false;
  // The kit turns column vectors; the game's rows are the kit's columns.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) m.m[row][column] = pose.rotation[column][row];
  }
  m.m[3][0] = pose.position.x;
  m.m[3][1] = pose.position.y;
  m.m[3][2] = pose.position.z;
  return true;
}

bool CollisionRecordMesh(uint32_t collision, orvix::physics::KitTriangleMeshArrays* out) {
  if (collision == 0) return false;
  const uint32_t shape = core::GuestRef<CollisionRecord>(collision).kit_shape;
  return shape != 0 && orvix::physics::KitTriangleMeshBase(orvix::physics::KitTriangleMeshShapeMesh(shape), out);
}

uint32_t MeshTriangleIndexCount(uint32_t collision) {
  orvix::physics::KitTriangleMeshArrays mesh;
  return CollisionRecordMesh(collision, &mesh) ? 3 * mesh.triangle_count : 0;
}

}  // namespace tarn::physics
