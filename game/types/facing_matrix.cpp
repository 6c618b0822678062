/*
 * Builds a world matrix turned towards a reference position, in three stages: strip the object's
 * scale, write rotation rows for the chosen mode, then put scale and position back. Vectors are
 * rows, so the axes are rows 0 to 2 and the position is row 3.
 */
#include "game/types/facing_matrix.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/vec3.h"
#include "game/types/image_data.h"

namespace tarn::types {

using core::GuestRef;
using math::Matrix44;
using math::Vec3f;

namespace {

constexpr uint32_t kPositionRowOffset = 48;

void SetRow(Matrix44& m, int r, const Vec3f& v, float w) {
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
  m.m[r][3] = w;
}
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3f Negated(const Vec3f& v) { return {-v.x, -v.y, -v.z}; }

// The matrix whose columns 0 to 2 are a, b and c (rows 0 to 2), with the unit in [3][3].
Matrix44 FromColumns(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
  Matrix44 m;
  const Vec3f columns[] = {a, b, c};
  const float Vec3f::*parts[] = {&Vec3f::x, &Vec3f::y, &Vec3f::z};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m.m[r][col] = columns[col].*parts[r];
    m.m[r][3] = kLowConst;
  }
  SetRow(m, 3, {kLowConst, kLowConst, kLowConst}, kHighConst);
  return m;
}

}  // namespace

uint32_t BuildFacingMatrix(uint32_t mode, uint32_t output, uint32_t object, uint32_t reference) {
  // A copy, and the reference is read before the first write to out, so output may be the same
  // matrix as object or reference.
  const Matrix44 o = GuestRef<Matrix44>(object);
  const Matrix44& ref = GuestRef<Matrix44>(reference);
  Matrix44& out = GuestRef<Matrix44>(output);

  // The object's axes without scale; the scale is put back at the end.
  const bool scaled = math::MatrixRowsScaled(&o) != 0;
  // Without scale this copy is used as it is, and the scale matrix stays unset; it is read only
  // under the same flag.
  Matrix44 unscaled = o;
  Matrix44 scale;
  if (scaled) {
    math::Matrix44ExtractScale(&scale, &o);
    math::Matrix44NormalizeRows(&unscaled);
  }
  const Vec3f y = LoadRow3(unscaled, 1), z = LoadRow3(unscaled, 2);
  const Vec3f position = LoadRow3(o, 3), target = LoadRow3(ref, 3);
  Vec3f d = {position.x - target.x, position.y - target.y, position.z - target.z};
  // A nearly zero offset is left unnormalised, which avoids dividing by a vanishing square sum. An
  // offset of (3, 0, 4) has the square sum 25, so k is 0.2 and d becomes (0.6, 0, 0.8), pointing
  // from the reference to the object.
  if (std::fmax(std::fabs(d.x), std::fmax(std::fabs(d.y), std::fabs(d.z))) > kFacingMinOffset) {
    const float k = std::sqrt(kHighConst / (d.x * d.x + d.y * d.y + d.z * d.z));
    d = {d.x * k, d.y * k, d.z * k};
  }

  // The full mode wins when both bits are set.
  if ((mode & FacingMode::kFull) != 0) {
    const Vec3f e = Negated(d);
    const Vec3f v = LoadRow3(ref, 2);
    // Takes the object's -Y to (1, 0, 0) and its Z to (0, 0, 1); the rows of facing then take
    // those to e and v.
    const Matrix44 own_axes = FromColumns(Negated(y), Cross(y, z), z);
    Matrix44 facing;
    SetRow(facing, 0, e, kLowConst);
    SetRow(facing, 1, Cross(v, e), kLowConst);
    SetRow(facing, 2, v, kLowConst);
    SetRow(facing, 3, {kLowConst, kLowConst, kLowConst}, kHighConst);
    Matrix44 product;
    math::Matrix44Multiply(&product, &own_axes, &facing);
    out = product;
  } else if ((mode & FacingMode::kAxial) != 0) {
    const Vec3f a = LoadRow3(o, 2);
    // With d = (0, 1, 0) and a = (0, 0, 1) the cross is (1, 0, 0), and row 1, a x w, is (0, 1, 0):
    // Y points away from the reference and -Y at it.
    const Vec3f cross = Cross(d, a);
    math::Vec3 w_guest{cross.x, cross.y, cross.z};
    math::Vec3NormalizeGuarded(&w_guest, &w_guest);
    const Vec3f w = math::Load(w_guest);
    SetRow(out, 0, w, kLowConst);
    SetRow(out, 1, Cross(a, w), kLowConst);
    SetRow(out, 2, a, kLowConst);
    out.m[3][3] = kHighConst;
  }
  if (scaled) {
    const Matrix44 rotation = out;
    Matrix44 product;
    // Scale is the left factor, so it acts along the object's own axes before the rotation.
    math::Matrix44Multiply(&product, &scale, &rotation);
    out = product;
  }
  out.m[3][0] = position.x;
  out.m[3][1] = position.y;
  out.m[3][2] = position.z;
  return output + kPositionRowOffset;
}

}  // namespace tarn::types
