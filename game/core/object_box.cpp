/*
 * Gives a box no extent: both corners become the position.
 */
#include "game/core/object_box.h"

namespace tarn::core {

void ObjectBoxFromPosition(math::Aabb& box, const math::Vec3& position) {
  box.min = position;
  box.max = position;
}

}  // namespace tarn::core
