// A new mark's orientation in the surface plane and its random size.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

inline constexpr float kMarkAxesUpperNormalZ = 0.999f;   // above: the surface is nearly horizontal, facing up
inline constexpr float kMarkAxesLowerNormalZ = -0.999f;  // below: nearly horizontal, facing down
inline constexpr float kMarkSizeHalfFactor = 0.5f;       // H: the size factor spreads ± v × H around one
inline constexpr float kGameRandomDrawFactor = 1.0f / 139968.0f;  // a draw's seed to [0, 1)

// U: the world z axis projected into the plane of normal n (or ±x when the plane is nearly
// horizontal), twisted by a random amount scaled by the class's variation; V = n × U. Two random
// draws. Returns the size factor, (1 - v·H) + 2·v·H·draw. A normal along z inside the threshold
// band has no horizontal direction: the twist is left out.
float MarkRandomAxes(uint32_t manager, uint32_t mark_class, math::Vec3f n, math::Vec3f& u, math::Vec3f& v);

}  // namespace tarn::render
