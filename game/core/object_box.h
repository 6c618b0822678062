// The box the map cell refresh places an object by: the box of its position alone.
#pragma once

#include "game/math/shapes.h"

namespace tarn::core {

void ObjectBoxFromPosition(math::Aabb& box, const math::Vec3& position);

}  // namespace tarn::core
