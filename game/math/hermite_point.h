// The point of a cubic Hermite segment, single precision throughout.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// The weights of the cubic basis in the places of 3 and 2.
inline constexpr float kHermiteK3 = 3.0f;
inline constexpr float kHermiteK2 = 2.0f;

// out = the segment from a to b with end tangents ta and tb at u = t x (1 / span): a at u = 0,
// b at u = 1. out may be any of the inputs.
void HermitePoint(const Vec3* a, const Vec3* b, const Vec3* ta, const Vec3* tb, Vec3* out, float span, float t);

}  // namespace tarn::math
