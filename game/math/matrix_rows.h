// Taking the basis rows of a transform apart and repairing them. Row 3 of m is never changed.
// Zero rows are not checked: they give NaN (∞ times 0 in the reciprocal square root), except in
// Matrix44ExtractScale, which gives 0 for them.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Rows 0 to 2, all four lanes, scaled by the reciprocal length of their first three.
void Matrix44NormalizeRows(Matrix44* m);
// The lengths of rows 0 to 2 (12 bytes written).
void Matrix44RowLengths(const Matrix44* m, Vec3* out);
// Elements 0 to 2 of row i times s[i], for rows 0 to 2; the fourth lane and row 3 untouched.
void Matrix44ScaleRows(Matrix44* m, const Vec3* s);
// The diagonal matrix of the exact row lengths of in, [3][3] = 1. out may be in.
void Matrix44ExtractScale(Matrix44* out, const Matrix44* in);
// The normalised rows of in with a mirrored basis turned proper, row 3 = (0, 0, 0, 1). out may be in.
void Matrix44ExtractRotation(Matrix44* out, const Matrix44* in);
// Rows 0 to 2 rebuilt around the direction of row 1; rows 0 and 2 come out with length sin θ
// when the old rows 0 and 1 were at an angle θ.
void Matrix44Orthonormalize(Matrix44* m);
// As Matrix44Orthonormalize, then each row scaled by its old squared length.
void Matrix44OrthonormalizeScaled(Matrix44* m);

}  // namespace tarn::math
