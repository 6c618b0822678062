/*
 * Turns the axis rows of an object's matrix in place and carries child objects over to a new
 * transform. The parent-axis rotations share one column helper, while the local one mixes two
 * rows. ObjectMoveChildren derives a single motion matrix from the present transform and applies
 * it to children of either transform form, so it must run while the object still holds its old
 * transform.
 */
#include "game/math/object_rotation.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/object_transform.h"
#include "game/math/trig.h"
#include "game/objects/game_object.h"

namespace tarn::math {

namespace {

using objects::GameObject;
using Bits = objects::ObjectTypeBits;

// The type bit is not tested here: the caller must know that the transform record holds a full
// matrix.
Matrix44& ObjectMatrix(uint32_t object) {
  return core::GuestRef<Matrix44>(core::GuestRef<GameObject>(object).transform);
}

// (a, b) := (a·c − b·s, a·s + b·c), both from the old values.
void TurnPair(orvix::be<float>& a, orvix::be<float>& b, const SinCos& t) {
  // Both values are copied out first, because a is overwritten before b is computed. A quarter
  // turn takes (1, 0) to (0, 1).
  const float x = a;
  const float y = b;
  a = FusedMultiplyAdd(x, t.cos, -(y * t.sin));
  b = FusedMultiplyAdd(x, t.sin, y * t.cos);
}

// Turns columns i and j of every axis row.
void TurnColumns(uint32_t object, float angle, int i, int j) {
  const SinCos t = SinCosValues(angle);
  Matrix44& m = ObjectMatrix(object);
  for (int row = 0; row < 3; ++row) TurnPair(m.m[row][i], m.m[row][j], t);
}

// The transform the object has now, as a matrix.
Matrix44 PresentTransform(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (o.type & Bits::kFullTransform) return ObjectMatrix(object);
  Matrix44 t;
  Mat4f m = kIdentity;
  // Without a placed record the identity stands, and the motion derived from it is then m itself.
  if ((o.type & Bits::kPlaced) && o.transform != 0) {
    const Vec3f p = Load(core::GuestRef<Vec3>(o.transform));
    m[3] = {p.x, p.y, p.z, 1.0f};
  }
  Store(t, m);
  return t;
}

}  // namespace

void ObjectRotateLocalZ(uint32_t object, float angle) {
  const SinCos t = SinCosValues(angle);
  Matrix44& m = ObjectMatrix(object);
  // At a quarter turn row 0 takes the old row 1, and row 1 takes the old row 0 negated.
  for (int k = 0; k < 3; ++k) {
    const float r0 = m.m[0][k];
    const float r1 = m.m[1][k];
    m.m[0][k] = FusedMultiplyAdd(r0, t.cos, r1 * t.sin);
    m.m[1][k] = FusedMultiplyAdd(r1, t.cos, -(r0 * t.sin));
  }
}

void ObjectRotateParentX(uint32_t object, float angle) { TurnColumns(object, angle, 1, 2); }

// x := x·c + z·s and z := z·c − x·s is the pair (z, x) turned.
void ObjectRotateParentY(uint32_t object, float angle) { TurnColumns(object, angle, 2, 0); }

void ObjectRotateParentZ(uint32_t object, float angle) { TurnColumns(object, angle, 0, 1); }

void ObjectMoveChildren(uint32_t object, uint32_t m) {
  const Matrix44 present = PresentTransform(object);
  Matrix44 motion;
  // D = T⁻¹ × m. With T at x = 10 and m at x = 15, both unrotated, D shifts by 5 and a child at x
  // = 12 goes to 17.
  Matrix44InverseAffine(&motion, &present);
  Matrix44MultiplyAffine(&motion, &motion, &core::GuestRef<Matrix44>(m));

  auto child_list = [object]() -> uint32_t {
    const uint32_t ext = core::GuestRef<GameObject>(object).ext;
    return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).child_table) : 0;
  };
  const uint32_t first_list = child_list();
  if (first_list == 0) return;
  const uint32_t n = core::GuestRef<objects::ObjectChildTable>(first_list).count;
  for (uint32_t i = 0; i < n; ++i) {
    // The table address is fetched afresh on each pass, not held across a child's update; the
    // count stays as first read.
    const uint32_t list = child_list();
    if (list == 0) return;
    const uint32_t child = core::GuestRef<orvix::be<uint32_t>>(objects::ObjectChildAddress(list, i));
    if (child == 0) continue;
    if (core::GuestRef<GameObject>(child).type & Bits::kFullTransform) {
      Matrix44& c = ObjectMatrix(child);
      Matrix44MultiplyAffine(&c, &c, &motion);
    } else {
      // A child that is not placed yet moves from the origin.
      bridge::GuestStackFrame frame;
      // ObjectSetPosition takes a guest address, so the moved point lives in a guest stack frame.
      auto moved = frame.Local<Vec3>();
      const GameObject& c = core::GuestRef<GameObject>(child);
      if ((c.type & Bits::kPlaced) && c.transform != 0) *moved = core::GuestRef<Vec3>(c.transform);
      TransformPoint(moved.get(), &motion, moved.get());
      ObjectSetPosition(child, moved.address());
    }
    ObjectMarkAndUpdate(child);
  }
}

}  // namespace tarn::math
