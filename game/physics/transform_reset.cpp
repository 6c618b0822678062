/*
 * Writes the identity into the 4x4 matrix a game object's transform field points to, provided the
 * object has the full-transform type bit and the field is not 0; otherwise it returns with nothing
 * written.
 */
#include "game/physics/transform_reset.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"

namespace tarn::physics {

void ObjectTransformReset(uint32_t object) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  if ((o.type & objects::ObjectTypeBits::kFullTransform) == 0 || o.transform == 0u) return;
  math::Matrix44& m = core::GuestRef<math::Matrix44>(o.transform);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) m.m[row][column] = row == column ? 1.0f : 0.0f;
  }
}
TARN_GUEST_FUNCTION(ObjectTransformReset);

}  // namespace tarn::physics
