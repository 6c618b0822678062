// The dot product of host code: the three products summed from x to z, none of them fused, so
// that every caller rounds as every other does.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

inline float Dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace tarn::math
