/*
 * Replaces the axis rows of the current object's transform and leaves its position row alone. Both
 * natives put the object on a full matrix, build a basis in a local matrix and pass it to
 * WriteScaledBasis, which restores the old axis lengths and marks the linked record. The grouping
 * of fused and separately rounded products decides the last bits of the result, so rearranging the
 * arithmetic can change it.
 */
#include "game/natives/orientation_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

namespace {

using math::Matrix44;
using math::Vec3f;

// a·b − c·d: the first product fused, the second rounded on its own.
float FusedDifference(float a, float b, float c, float d) { return std::fma(a, b, -(c * d)); }

Vec3f Scaled(Vec3f v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// v times the exact square root of 1 / |v|².
Vec3f Normalised(Vec3f v) {
  // Needs a vector of non-zero length. For (0, 3, 4), s is 25 and the factor 0.2, which gives (0,
  // 0.6, 0.8).
  float s = v.y * v.y;
  s = std::fma(v.x, v.x, s);
  s = std::fma(v.z, v.z, s);
  return Scaled(v, std::sqrt(1.0f / s));
}

Vec3f Row(const Matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
void SetRow(Matrix44& m, int i, Vec3f v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
}

// The current object's transform after it is given a full form, or nullptr.
Matrix44* FullTransform(uint32_t object) {
  objects::GameObjectApplyTypeWord(object, Object(object).type | objects::ObjectTypeBits::kFullTransform);
  // The flag and the address are read only after the type word is applied, and a request that did
  // not take effect ends in nullptr.
  const objects::GameObject& o = Object(object);
  if (!(o.type & objects::ObjectTypeBits::kFullTransform) || o.transform == 0) return nullptr;
  return &core::GuestRef<Matrix44>(o.transform);
}

// Rows 0 to 2 of the transform := basis row i times the length of the transform's row i.
void WriteScaledBasis(uint32_t object, Matrix44* transform, Matrix44& basis) {
  for (int i = 0; i < 3; ++i) basis.m[i][3] = 0.0f;
  SetRow(basis, 3, {0, 0, 0});
  basis.m[3][3] = 1.0f;
  Matrix44 scale;
  Matrix44 result;
  // The lengths must be taken before the rows are overwritten. With the scale on the left, a
  // length of 2 and a basis row (0, 1, 0) store (0, 2, 0).
  math::Matrix44ExtractScale(&scale, transform);
  math::Matrix44MultiplyAffine(&result, &scale, &basis);
  for (int i = 0; i < 3; ++i) SetRow(*transform, i, Row(result, i));
  ObjectMarkLinkedRecord(object, 1);
}

}  // namespace

void NativeObjectSetBasisFromDirection(uint32_t direction, uint32_t reference) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  Matrix44* transform = FullTransform(object);
  if (transform == nullptr) return;
  if (!GuestReadable(direction, sizeof(math::Vec3)) || !GuestReadable(reference, sizeof(math::Vec3))) {
    return void(RefuseScriptAddress("NativeObjectSetBasisFromDirection", direction));
  }
  Matrix44 basis{};
  math::Matrix44BasisFromDirection(&basis, &VecAt(direction), &VecAt(reference));
  WriteScaledBasis(object, transform, basis);
}
TARN_GUEST_FUNCTION(NativeObjectSetBasisFromDirection);

void NativeObjectAlignAxisY(uint32_t direction) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestReadable(direction, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectAlignAxisY", direction));
  Matrix44* transform = FullTransform(object);
  if (transform == nullptr) return;
  Matrix44 basis;
  math::Matrix44ExtractRotation(&basis, transform);
  const Vec3f n = Normalised(math::Load(VecAt(direction)));
  const Vec3f r0 = Row(basis, 0);
  const Vec3f r2 = Row(basis, 2);
  SetRow(basis, 1, n);
  float c = n.y * r2.y;
  c = std::fma(r2.x, n.x, c);
  c = std::fma(r2.z, n.z, c);
  // The cross product of two nearly parallel axes shrinks towards zero and gives no usable
  // direction; 0.999 is an angle of about 2.6 degrees.
  if (std::fabs(c) > kAlignParallelThreshold) {
    // Nearly along the old Z axis: the old X axis is the reference.
    const Vec3f e = {FusedDifference(r0.y, n.z, r0.z, n.y), FusedDifference(r0.z, n.x, r0.x, n.z),
                     FusedDifference(r0.x, n.y, r0.y, n.x)};
    // Z is old X cross n: with n (0, 0, 1) and old X (1, 0, 0) it becomes (0, -1, 0), and X, as n
    // cross Z, stays (1, 0, 0).
    const Vec3f z = Normalised(e);
    SetRow(basis, 2, z);
    SetRow(basis, 0, {FusedDifference(n.y, z.z, z.y, n.z), FusedDifference(z.x, n.z, z.z, n.x),
                      FusedDifference(n.x, z.y, n.y, z.x)});
  } else {
    const Vec3f f = {FusedDifference(n.y, r2.z, n.z, r2.y), FusedDifference(n.z, r2.x, n.x, r2.z),
                     FusedDifference(n.x, r2.y, n.y, r2.x)};
    const Vec3f x = Normalised(f);
    SetRow(basis, 0, x);
    // X and n are perpendicular and of length 1, so their cross product needs no normalising.
    SetRow(basis, 2, {FusedDifference(x.y, n.z, x.z, n.y), FusedDifference(n.x, x.z, x.x, n.z),
                      FusedDifference(n.y, x.x, n.x, x.y)});
  }
  WriteScaledBasis(object, transform, basis);
}
TARN_GUEST_FUNCTION(NativeObjectAlignAxisY);

}  // namespace tarn::natives
