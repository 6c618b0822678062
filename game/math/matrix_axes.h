// An affine matrix from three axis vectors and a position; a matrix's transpose; its rotation rows
// rearranged by an axis code.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Rows 0 to 2 = x, y, z and row 3 = p, their words copied unchanged (NaN patterns included) and
// neither normalised nor orthogonalised; column 3 = (0, 0, 0, 1). The inputs may overlap out.
void Matrix44FromAxes(Matrix44* out, const Vec3* x, const Vec3* y, const Vec3* z, const Vec3* p);

// out = the transpose of in (element [i][j] from [j][i]). out may be in.
void Matrix44Transpose(Matrix44* out, const Matrix44* in);

// The axis code: three 4-bit fields, for rows 0, 1 and 2 of the selected frame from bit 8 down;
// within a field bits 0 and 1 name the source row (1 to 3, 0 for none) and bit 2 negates.
inline constexpr uint16_t kAxisCodeKeep = 0x0123;
// Rows 0 to 2 of out (x, y and z only) from the rows of in that the code names, negated where it
// says; a field without a source leaves its row as it was (the negation still applies). The
// translation row and column 3 are neither read nor written. out and in are distinct.
void MatrixAxisSelect(Matrix44* out, const Matrix44* in, uint16_t code);
// The inverse of the select: for each row k of in, in row k is negated in place where its field
// says, then copied into the row of out that the field names (a later field wins). Rows of out
// that no field names keep their values; translation rows and column 3 are untouched.
void MatrixAxisScatter(Matrix44* out, Matrix44* in, uint16_t code);

}  // namespace tarn::math
