// Matrix inverses by the adjugate over the determinant. A determinant too close to zero gives the
// identity instead, and one close enough to one is taken as one (no division). Both read all of
// in before they write, so out may be the same record as in.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// out = in⁻¹, or the identity when in is singular.
void Matrix44Inverse(Matrix44* out, const Matrix44* in);
// The inverse of the affine transform in (column 3 of in is not read), or the identity when its
// 3×3 block is singular. Column 3 of out is (0, 0, 0, 1).
void Matrix44InverseAffine(Matrix44* out, const Matrix44* in);

// The inverse of in with its rows 0 to 2 scaled to unit length first (the rotation without scale
// for a rigid transform).
void Matrix44InvertNormalized(Matrix44* out, const Matrix44* in);

}  // namespace tarn::math
