/*
 * Writes a physics shape's world pose into a 4×4 matrix; PhysicsShapePose only resolves the guest
 * address and leaves the work to PhysicsShapePoseInto.
 */
#include "game/physics/physics_shape_pose.h"

#include "game/core/guest_ref.h"
#include "game/physics/physics_shapes.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bool PhysicsShapePose(uint32_t handle, uint32_t matrix) {
  return PhysicsShapePoseInto(handle, &core::GuestRef<math::Matrix44>(matrix));
}

bool PhysicsShapePoseInto(uint32_t handle, math::Matrix44* out) {
  math::Matrix44& m = *out;
  for (int row = 0; row < 3; ++row) m.m[row][3] = kPoseColumnAxes;
  m.m[3][3] = kPoseColumnTranslation;
  if (handle == 0) return false;
  const uint32_t shape = core::GuestRef<PhysicsShapeRecord>(handle).kit_shape;
  constexpr uint32_t kNoShape = 0xFFFFFFFF;
  // The test for 0 comes first, so the kit is not asked for the type of shape 0.
  if (shape == 0 || orvix::physics::KitShapeGetType(shape) == kNoShape) return false;
  const orvix::physics::KitPose pose = orvix::physics::KitShapeGetGlobalPose(shape);
  // The kit turns column vectors; the game's axis rows are the kit's columns.
  for (int row = 0; row < 3; ++row) {
    // The swapped indexes transpose the rotation: m[0][1] takes rotation[1][0].
    for (int column = 0; column < 3; ++column) m.m[row][column] = pose.rotation[column][row];
  }
  m.m[3][0] = pose.position.x;
  m.m[3][1] = pose.position.y;
  m.m[3][2] = pose.position.z;
  return true;
}

}  // namespace tarn::physics
