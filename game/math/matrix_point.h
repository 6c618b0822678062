// Points through matrices, the rigid inverse, the scale test of axis rows, matrix to quaternion
// and a basis from a direction. Every routine reads all of its input before it writes.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::math {

// p transformed by m (translation added); a fourth float after out is left alone.
void TransformPoint(Vec3* out, const Matrix44* m, const Vec3* p);
void TransformPointInPlace(Vec3* p, const Matrix44* m);
// The inverse of a rotation plus translation: the transposed block and −t times it, column 3 =
// (0, 0, 0, 1). A scaled block gives its transpose, not its inverse.
void Matrix44InverseRigid(Matrix44* out, const Matrix44* m);
// 1 when the squared length of some axis row (rows 0 to 2, 16 bytes apart) lies outside 1 ± that
// row's element of the tolerance vector at kRowScaleToleranceAddress, else 0 (a NaN counts inside).
uint32_t MatrixRowsScaled(const Matrix44* m);
// The unit quaternion of the rotation in rows 0 to 2, with w ≥ 0.
void MatrixToQuat(Quat* q, const Matrix44* m);
// Rows 0 to 2, columns 0 to 2: row 1 along d, row 0 = row 1 × u normalised, row 2 = row 0 × row 1.
// u must not be parallel to d (NaN rows otherwise).
void Matrix44BasisFromDirection(Matrix44* out, const Vec3* d, const Vec3* u);

// The global tolerance vector of MatrixRowsScaled in the image's data; element 3 is not read.
inline constexpr uint32_t kRowScaleToleranceAddress = 0x8264B0A0;
struct RowScaleTolerance {
  orvix::be<float> row[4];
};
static_assert(sizeof(RowScaleTolerance) == 16);

}  // namespace tarn::math
