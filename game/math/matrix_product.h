// Matrix products and the determinant. Both products read all of their input before they write,
// so out may be the same record as a or b.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// out = a × b.
void Matrix44Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b);
// out = a × b in columns 0 to 2; column 3 is (0, 0, 0, b[3][3]). The affine product when column 3
// of a is (0, 0, 0, 1).
void Matrix44MultiplyAffine(Matrix44* out, const Matrix44* a, const Matrix44* b);
float Matrix44Determinant(const Matrix44* m);

}  // namespace tarn::math
