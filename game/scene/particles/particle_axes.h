// The particle update's two vector-unit helpers: two axes perpendicular to a direction (the bounce
// scatters around a hit normal with them, the child emission orients world-space children), and
// the general 4x4 inverse that also gives its determinant.
#pragma once

#include "game/math/types.h"

namespace tarn::scene {

// A direction counts as pointing up when its z is not below every lane of this threshold; the
// cross product with the z axis would then vanish, so the x axis serves instead.
inline constexpr math::Vec4f kPerpendicularThreshold = {0.9f, 0.9f, 0.9f, 0.9f};

// a1 and a2 perpendicular to d (x, y and z; the w lanes of the results are 0): with d below the
// threshold, a1 = normalise(d × z) and a2 = d × a1; otherwise a2 = normalise(d × x) and a1 = d × a2.
// d is used as it is, so the unnormalised axis has d's length.
void Vec3PerpendicularAxes(const math::Vec4f& d, math::Vec4f* a1, math::Vec4f* a2,
                           const math::Vec4f& threshold = kPerpendicularThreshold);

// The inverse of m by its adjugate over the determinant, which goes to all four lanes of det.
// There is no test for a singular m: its inverse holds infinities or NaNs.
math::Mat4f Matrix44InverseDet(const math::Mat4f& m, math::Vec4f* det);

// The helpers the particle code shares: the cross product (w 0), the dot product of x, y and z,
// and normalise, v times its reciprocal square root refined by one Newton step (0 stays 0).
math::Vec4f Cross3(const math::Vec4f& a, const math::Vec4f& b);
float Dot3(const math::Vec4f& a, const math::Vec4f& b);
math::Vec4f Normalise3(const math::Vec4f& v);

}  // namespace tarn::scene
