// The identity matrix and the turn of a vector by a matrix's upper 3×3, as the script natives'
// helpers compute them.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Diagonal the title's one, the rest its zero.
void Matrix44SetIdentity(Matrix44* m);
// v = x·row0 + y·row1 + z·row2 of m, from the old components; the innermost product rounded, each
// further step one fused multiply-add.
void Vec3RotateByMatrix(Vec3* v, const Matrix44* m);

}  // namespace tarn::math
