#include "game/physics/physics_shape_pose.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/types.h"

namespace tarn::physics {

// Least form: the kit's actors carry no pose yet, so an actor's rows are left as they were.
void PhysicsShapePose(uint32_t handle, uint32_t matrix) {
  core::LeastFormCallRecord("PhysicsShapePose", handle, matrix);
  math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  for (int row = 0; row < 3; ++row) m.m[row][3] = kPoseColumnAxes;
  m.m[3][3] = kPoseColumnTranslation;
}

}  // namespace tarn::physics
