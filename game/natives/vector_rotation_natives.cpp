/*
 * Rotates guest vectors by building a 3x3 rotation in a host Matrix44 and multiplying the vector
 * by it. The coordinate-axis natives pass a builder to RotateBy, the object natives pass a row
 * number to RotateAboutObject, and the axis-angle natives build their matrix themselves. All of
 * these paths end in Rotate, the one place that writes a rotated result. Addresses are tested
 * before that, since Rotate has no tests of its own.
 */
#include "game/natives/vector_rotation_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/rotation.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/game_object.h"

namespace tarn::natives {

namespace {

using math::Matrix44;
using math::Vec3f;

float Component(uint32_t v, int i) {
  const math::Vec3& r = VecAt(v);
  return i == 0 ? float(r.x) : (i == 1 ? float(r.y) : float(r.z));
}
// Returns the record's own field, so an assignment through it stores in guest byte order.
orvix::be<float>& ComponentRef(uint32_t v, int i) {
  math::Vec3& r = VecAt(v);
  return i == 0 ? r.x : (i == 1 ? r.y : r.z);
}

// out = in·M (3x3), plus offset when given.
void Rotate(uint32_t out, uint32_t in, const Matrix44& m, const Vec3f* offset = nullptr) {
  // The vector is a row on the left of the matrix, so column c makes component c, and the input
  // (1, 0, 0) yields row 0. Row 3 of the matrix is never read; a translation comes in only through
  // offset.
  for (int c = 0; c < 3; ++c) {
    float s = Component(in, 0) * float(m.m[0][c]);
    s = s + Component(in, 1) * float(m.m[1][c]);
    s = s + Component(in, 2) * float(m.m[2][c]);
    if (offset != nullptr) s = s + (c == 0 ? offset->x : (c == 1 ? offset->y : offset->z));
    ComponentRef(out, c) = s;
  }
}

// The builder must fill the matrix, which starts uninitialised. Taking it as a parameter keeps the
// address tests in one place for the three axes.
template <typename Builder>
void RotateBy(uint32_t out, uint32_t in, float angle, Builder build) {
  if (!Vec3Writable(out) || !Vec3Readable(in)) return;
  Matrix44 m;
  build(&m, angle);
  Rotate(out, in, m);
}

void RotateAboutObject(uint32_t out, uint32_t in, float angle, int row) {
  if (!Vec3Writable(out) || !Vec3Readable(in)) return;
  const uint32_t object = CurrentObject();
  // The object is tested before its transform, because the second test reads through the first.
  if (object == 0 || Object(object).transform == 0) {
    math::Store(VecAt(out), {0.0f, 0.0f, 0.0f});
    return;
  }
  // Starts with the plain axis, which stays in use unless the object supplies a usable row.
  Vec3f axis{row == 0 ? kOne : 0.0f, row == 1 ? kOne : 0.0f, row == 2 ? kOne : 0.0f};
  if (Object(object).type & objects::ObjectTypeBits::kFullTransform) {
    const Vec3f r = math::LoadRow3(core::GuestRef<Matrix44>(Object(object).transform), row);
    // A row (0, 0, 2) gives k = sqrt(1/4) = 0.5 and the axis (0, 0, 1). A zero row gives an
    // infinite k, which the finite test rejects, leaving the plain axis.
    const float k = std::sqrt(kOne / (r.x * r.x + r.y * r.y + r.z * r.z));
    if (std::isfinite(k)) axis = {r.x * k, r.y * k, r.z * k};
  }
  math::Vec3 a;
  math::Store(a, axis);
  Matrix44 m;
  math::Matrix44FromAxisAngle(&m, &a, angle);
  Rotate(out, in, m);
}

}  // namespace

void NativeVec3RotateX(uint32_t out, uint32_t in, float angle) {
  RotateBy(out, in, angle, math::Matrix44BuildAxisRotationX);
}
TARN_GUEST_FUNCTION(NativeVec3RotateX);
void NativeVec3RotateY(uint32_t out, uint32_t in, float angle) {
  RotateBy(out, in, angle, math::Matrix44BuildAxisRotationY);
}
TARN_GUEST_FUNCTION(NativeVec3RotateY);
// Z uses the builder whose name carries no axis letter.
void NativeVec3RotateZ(uint32_t out, uint32_t in, float angle) {
  RotateBy(out, in, angle, math::Matrix44BuildAxisRotation);
}
TARN_GUEST_FUNCTION(NativeVec3RotateZ);

void NativeVec3RotateAxisAngle(uint32_t out, uint32_t in, uint32_t axis, float angle) {
  if (!Vec3Writable(out) || !Vec3Readable(in) || !Vec3Readable(axis)) return;
  // The axis is copied to the host and the matrix finished before out is written, so axis and out
  // may be the same record.
  const math::Vec3 a = VecAt(axis);
  Matrix44 m;
  math::Matrix44FromAxisAngle(&m, &a, angle);
  Rotate(out, in, m);
}
TARN_GUEST_FUNCTION(NativeVec3RotateAxisAngle);

void NativeVec3RotateAxisAngleOffset(uint32_t out, uint32_t in, uint32_t offset, uint32_t axis, float angle) {
  if (!Vec3Writable(out) || !Vec3Readable(in) || !Vec3Readable(axis) || !Vec3Readable(offset)) return;
  const math::Vec3 a = VecAt(axis);
  // The offset is loaded ahead of the rotation too, so storing out cannot alter it midway. It is
  // added after rotating and is not itself rotated.
  const Vec3f o = math::Load(VecAt(offset));
  Matrix44 m;
  math::Matrix44FromAxisAngle(&m, &a, angle);
  Rotate(out, in, m, &o);
}
TARN_GUEST_FUNCTION(NativeVec3RotateAxisAngleOffset);

void NativeVec3RotateAboutObjectX(uint32_t out, uint32_t in, float angle) { RotateAboutObject(out, in, angle, 0); }
TARN_GUEST_FUNCTION(NativeVec3RotateAboutObjectX);
void NativeVec3RotateAboutObjectY(uint32_t out, uint32_t in, float angle) { RotateAboutObject(out, in, angle, 1); }
TARN_GUEST_FUNCTION(NativeVec3RotateAboutObjectY);
void NativeVec3RotateAboutObjectZ(uint32_t out, uint32_t in, float angle) { RotateAboutObject(out, in, angle, 2); }
TARN_GUEST_FUNCTION(NativeVec3RotateAboutObjectZ);

}  // namespace tarn::natives
