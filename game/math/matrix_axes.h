// An affine matrix from three axis vectors and a position.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Rows 0 to 2 = x, y, z and row 3 = p, their words copied unchanged (NaN patterns included) and
// neither normalised nor orthogonalised; column 3 = (0, 0, 0, 1). The inputs may overlap out.
void Matrix44FromAxes(Matrix44* out, const Vec3* x, const Vec3* y, const Vec3* z, const Vec3* p);

}  // namespace tarn::math
