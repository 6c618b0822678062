#include "game/objects/object_placement.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_identity.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_services.h"
#include "orvix/log.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;

const GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }

bool MatrixForm(uint32_t object) {
  const GameObject& o = Object(object);
  return (o.type & Bits::kFullTransform) && o.transform != 0;
}

// The current matrix and the stored one that follows it (matrix form only).
math::Matrix44& CurrentMatrix(uint32_t object) { return core::GuestRef<math::Matrix44>(Object(object).transform); }
math::Matrix44& StoredMatrix(uint32_t object) { return (&CurrentMatrix(object))[1]; }

// The current and stored positions in either form; the origin for an object without a transform.
math::Vec3f CurrentPosition(uint32_t object) {
  const GameObject& o = Object(object);
  if (o.transform == 0) return {0.0f, 0.0f, 0.0f};
  const uint32_t at = (o.type & Bits::kFullTransform) ? math::kMatrixPositionOffset : math::kPositionOffset;
  return math::Load(core::GuestRef<math::Vec3>(o.transform + at));
}
math::Vec3f StoredPosition(uint32_t object) {
  const GameObject& o = Object(object);
  if (o.transform == 0) return {0.0f, 0.0f, 0.0f};
  const uint32_t at = (o.type & Bits::kFullTransform) ? math::kMatrixSavedPositionOffset : math::kSavedPositionOffset;
  return math::Load(core::GuestRef<math::Vec3>(o.transform + at));
}

void SetPosition(uint32_t object, const math::Vec3f& p) {
  bridge::GuestStackFrame frame;
  auto position = frame.Local<math::Vec3>();
  math::Store(*position, p);
  math::ObjectSetPosition(object, position.address());
}

void SetPositionRow(math::Matrix44& m, const math::Vec3f& p) {
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = p.z;
}
math::Vec3f PositionRow(const math::Matrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// v × the upper 3×3 block of m (row-vector convention).
math::Vec3f Turn(const math::Vec3f& v, const math::Matrix44& m) {
  math::Vec3 turned;
  math::Store(turned, v);
  math::Vec3RotateByMatrix(&turned, &m);
  return math::Load(turned);
}

// The object's instance sub-objects: the list of its instance data, or none.
uint32_t InstanceList(uint32_t object) {
  const GameObject& o = Object(object);
  if (!(o.type & Bits::kChildTable) || o.ext == 0) return 0;
  return core::GuestRef<ObjectExtension>(o.ext).child_table;
}
uint32_t InstanceCount(uint32_t list) { return list == 0 ? 0 : uint32_t(core::GuestRef<ObjectChildTable>(list).count); }
uint32_t InstanceAt(uint32_t list, uint32_t k) { return core::GuestRef<be<uint32_t>>(ObjectChildAddress(list, k)); }

// A sub-object takes its source counterpart's current placement, kept as its stored transform.
void AdoptSubPlacement(uint32_t t, uint32_t s) {
  if (MatrixForm(t)) {
    if (MatrixForm(s)) {
      CurrentMatrix(t) = CurrentMatrix(s);
    } else {
      SetPositionRow(CurrentMatrix(t), CurrentPosition(s));
    }
  } else if (Object(t).type & Bits::kPlaced) {
    SetPosition(t, CurrentPosition(s));
  } else {
    return;
  }
  ObjectStoreTransform(t);
}

// The carry from target's stored placement to its current one: the 3×3 block turns the stored
// frame into the current one; the position row is the current position.
math::Matrix44 CarryMatrix(uint32_t target) {
  math::Matrix44 carry;
  math::Store(carry, math::kIdentity);
  if (!MatrixForm(target)) {
    SetPositionRow(carry, CurrentPosition(target));
    return carry;
  }
  const math::Matrix44& stored = StoredMatrix(target);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) carry.m[i][j] = stored.m[i][j];
  math::Matrix44InverseAffine(&carry, &carry);
  math::Matrix44Multiply(&carry, &carry, &CurrentMatrix(target));
  return carry;
}

// A sub-object re-placed: its stored placement (its source counterpart's) carried by P, at the
// offset from target's stored position that it had from source's.
void CarrySubPlacement(uint32_t t, uint32_t target, const math::Matrix44& carry) {
  if (MatrixForm(t)) math::Matrix44Multiply(&CurrentMatrix(t), &StoredMatrix(t), &carry);
  const math::Vec3f offset = Turn(Sub(StoredPosition(t), StoredPosition(target)), carry);
  SetPosition(t, Add(CurrentPosition(target), offset));
}

}  // namespace

void ObjectAdoptPlacement(uint32_t target, uint32_t source) {
  math::Matrix44 saved;
  math::Store(saved, math::kIdentity);
  if (MatrixForm(target)) {
    saved = CurrentMatrix(target);
  } else {
    SetPositionRow(saved, CurrentPosition(target));
  }
  if (MatrixForm(source)) {
    GameObjectApplyTypeWord(target, Object(target).type | Bits::kFullTransform);
    if (MatrixForm(target)) CurrentMatrix(target) = CurrentMatrix(source);
  } else {
    GameObjectApplyTypeWord(target, Object(target).type & ~Bits::kFullTransform);
    SetPosition(target, CurrentPosition(source));
  }
  ObjectStoreTransform(target);

  const uint32_t sources = InstanceList(source);
  const uint32_t targets = InstanceList(target);
  // A target with fewer sub-objects than its source re-places only those it has.
  const uint32_t n = std::min(InstanceCount(sources), InstanceCount(targets));
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t t = InstanceAt(targets, k);
    const uint32_t s = InstanceAt(sources, k);
    if (t != 0 && s != 0) AdoptSubPlacement(t, s);
  }

  if (MatrixForm(target)) {
    CurrentMatrix(target) = saved;
  } else {
    SetPosition(target, PositionRow(saved));
  }
  const math::Matrix44 carry = CarryMatrix(target);
  for (uint32_t k = 0; k < n; ++k) {
    if (const uint32_t t = InstanceAt(targets, k); t != 0) CarrySubPlacement(t, target, carry);
  }
  ObjectStoreTransform(target);
}

void CompositeChildrenPlace(uint32_t instance, uint32_t source) {
  const uint32_t sources = InstanceList(source);
  const uint32_t targets = InstanceList(instance);
  const uint32_t n = std::min(InstanceCount(sources), InstanceCount(targets));
  // The turn from the source's frame to the instance's; identity unless both have a matrix.
  math::Matrix44 turn;
  math::Store(turn, math::kIdentity);
  if (MatrixForm(source) && MatrixForm(instance)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) turn.m[i][j] = CurrentMatrix(source).m[i][j];
    math::Matrix44InverseAffine(&turn, &turn);
    math::Matrix44 to;
    math::Store(to, math::kIdentity);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) to.m[i][j] = CurrentMatrix(instance).m[i][j];
    math::Matrix44Multiply(&turn, &turn, &to);
  }
  const math::Vec3f from = CurrentPosition(source);
  const math::Vec3f at = CurrentPosition(instance);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t t = InstanceAt(targets, k);
    const uint32_t s = InstanceAt(sources, k);
    if (t == 0 || s == 0) continue;
    if (MatrixForm(t) && MatrixForm(s)) math::Matrix44Multiply(&CurrentMatrix(t), &CurrentMatrix(s), &turn);
    if (MatrixForm(t) || (Object(t).type & Bits::kPlaced)) {
      SetPosition(t, Add(at, Turn(Sub(CurrentPosition(s), from), turn)));
    }
    ObjectStoreTransform(t);
  }
}

void GameObjectSetScale(uint32_t object, float sx, float sy, float sz) {
  GameObjectApplyTypeWord(object, Object(object).type | Bits::kFullTransform);
  if (!MatrixForm(object)) return;
  math::Matrix44& m = CurrentMatrix(object);
  math::Vec3 lengths;
  math::Matrix44RowLengths(&m, &lengths);
  const float scales[3] = {sx, sy, sz};
  const float stored[3] = {lengths.x, lengths.y, lengths.z};
  for (int i = 0; i < 3; ++i) {
    // A row scaled by a ratio to a length of 0 or NaN would become NaN for good: a scale that is
    // not finite leaves the row, and a row without a usable length restarts from its axis.
    if (!std::isfinite(scales[i])) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                              "object {:08X}: scale {} of axis {} is not finite; the axis keeps its scale", object,
                              scales[i], i);
      continue;
    }
    if (!std::isfinite(stored[i]) || stored[i] == 0.0f) {
      for (int j = 0; j < 3; ++j) m.m[i][j] = i == j ? scales[i] : 0.0f;
      continue;
    }
    const float factor = 1.0f / stored[i] * scales[i];
    for (int j = 0; j < 3; ++j) m.m[i][j] = m.m[i][j] * factor;
  }
}

void ObjectLocalToWorld(uint32_t object, uint32_t out, uint32_t point) {
  auto& to = core::GuestRef<math::Vec3>(out);
  const auto& from = core::GuestRef<math::Vec3>(point);
  if (MatrixForm(object)) {
    math::TransformPoint(&to, &CurrentMatrix(object), &from);
    return;
  }
  math::Store(to, Add(math::Load(from), CurrentPosition(object)));
}

void ObjectWorldToLocal(uint32_t object, uint32_t out, uint32_t point) {
  auto& to = core::GuestRef<math::Vec3>(out);
  const auto& from = core::GuestRef<math::Vec3>(point);
  if (MatrixForm(object)) {
    math::Matrix44 inverse;
    math::Matrix44Inverse(&inverse, &CurrentMatrix(object));
    math::TransformPoint(&to, &inverse, &from);
    return;
  }
  math::Store(to, Sub(math::Load(from), CurrentPosition(object)));
}

}  // namespace tarn::objects
