// Squared distances from a point and from an infinite line to an Aabb, measured in the frame of the
// world axes (the axis table that core start-up writes) about the box centre. No square roots.
#pragma once

#include "game/math/shapes.h"

namespace tarn::math {

// 0 when the point lies inside or on the box.
float PointObbDistanceSq(const Vec3* point, const Aabb* box);
// The line a + t·(b − a) for every t. When parameter_out is not null it receives a t of a nearest
// point of the line (0 for a = b); nothing else is written.
float LineBoxDistanceSq(const Vec3* a, const Vec3* b, const Aabb* box, orvix::be<float>* parameter_out);

}  // namespace tarn::math
