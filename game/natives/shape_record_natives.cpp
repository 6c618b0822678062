/*
 * Copies vectors and sizes out of the current object's bounds record and transform into script
 * memory, and hands a new bounds box to the object. Reads of the bounds record go through
 * ShapeVector, which compares the wanted offset with the record size for the object's type, so a
 * smaller record yields nothing instead of bytes behind its end. The axis natives read the
 * transform rows instead and normalise them. Script addresses are checked before they are read or
 * written, and a bad one is refused.
 */
#include "game/natives/shape_record_natives.h"

#include <cmath>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/math/object_transform.h"
#include "game/math/shapes.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {

namespace {

using objects::GameObject;
using objects::ObjectBounds;
using Bits = objects::ObjectTypeBits;

// The offsets follow the layout of ObjectBounds, and the numbers in the names are byte offsets:
// with 16-byte rows from 48 on, the fourth row starts at 48 + 3 * 16 = 96 and the tail at 112.
// Only the first three floats of a row are read.
inline constexpr uint32_t kRowStride = sizeof(math::Matrix44::m[0]);
inline constexpr uint32_t kVector48 = offsetof(ObjectBounds, matrix);
inline constexpr uint32_t kVector64 = kVector48 + kRowStride;
inline constexpr uint32_t kVector80 = kVector64 + kRowStride;
inline constexpr uint32_t kVector96 = kVector80 + kRowStride;
inline constexpr uint32_t kVector112 = offsetof(ObjectBounds, tail);

// The shape record's Vec3 at offset, or 0 when the current object's record does not hold it.
uint32_t ShapeVector(uint32_t offset) {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0;
  const GameObject& o = Object(object);
  // The whole vector must fit, not just its start: offset 112 needs a record of at least 124
  // bytes. Ruling out a zero bounds address first keeps the result 0 free to mean that there is no
  // vector.
  if (o.bounds == 0 || offset + sizeof(math::Vec3) > objects::ObjectBoundsBytes(o.type)) return 0;
  return o.bounds + offset;
}

void CopyShapeVector(const char* native, uint32_t out, uint32_t offset) {
  // The source is looked up first, so an object without the vector returns before the script's
  // address is examined.
  const uint32_t from = ShapeVector(offset);
  if (from == 0) return;
  if (math::Vec3* o = ScriptRecordOrRefused<math::Vec3>(native, out)) *o = VecAt(from);
}

// A position-only record holds no rows: its object is not turned, so its axes are the identity's.
void GetUnitAxis(uint32_t out, uint32_t row) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestWritable(out, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectGetAxis", out));
  const GameObject& o = Object(object);
  // Both the type bit and a transform address are needed before rows are read; otherwise the
  // identity row stands in, for example (0,1,0) for row 1.
  if (!(o.type & Bits::kFullTransform) || o.transform == 0) {
    const math::Vec4f& axis = math::kIdentity[row];
    math::Store(VecAt(out), {axis[0], axis[1], axis[2]});
    return;
  }
  const math::Vec3f r = math::Load(VecAt(o.transform + row * kRowStride));
  // The squares are summed y, x, z, with the last two fused so that each is rounded once; another
  // order can change the last bits. Row (0,3,4) gives 9, 9, 25, then a scale of 0.2 and the axis
  // (0, 0.6, 0.8). For a zero row the scale is infinite and 0 times it is NaN.
  float s = r.y * r.y;
  s = std::fma(r.x, r.x, s);
  s = std::fma(r.z, r.z, s);
  const float l = std::sqrt(1.0f / s);
  math::Store(VecAt(out), {r.x * l, r.y * l, r.z * l});
}

// max minus min of the bounds box along one axis (0 x, 1 y, 2 z).
float BoundsSize(uint32_t axis) {
  const uint32_t min = ShapeVector(offsetof(math::Aabb, min));
  if (min == 0) return 0.0f;
  // The high corner is reached from the low one by its offset in Aabb, which holds because min is
  // the first member.
  const uint32_t max = min + offsetof(math::Aabb, max);
  const float lo = core::GuestRef<orvix::be<float>>(min + 4 * axis);
  const float hi = core::GuestRef<orvix::be<float>>(max + 4 * axis);
  // Low y of -1 and high y of 3 give 4. A box with swapped corners gives a negative size, and 0
  // can mean a flat box as well as a missing one.
  return hi - lo;
}

}  // namespace

void NativeObjectGetSavedPosition(uint32_t out) {
  const uint32_t object = CurrentObject();
  // The transform record has its saved half only with type bit 0x4.
  if (object == 0 || Object(object).transform == 0 || !(Object(object).type & Bits::kSavedTransform)) return;
  // The saved position's address is computed from the object, so it is checked like a script
  // address before it is read.
  const uint32_t from = math::ObjectSavedPositionPtr(object);
  if (!GuestReadable(from, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeObjectGetSavedPosition", from));
  if (math::Vec3* o = ScriptRecordOrRefused<math::Vec3>("NativeObjectGetSavedPosition", out)) *o = VecAt(from);
}
TARN_GUEST_FUNCTION(NativeObjectGetSavedPosition);

void NativeObjectGetAxisX(uint32_t out) { GetUnitAxis(out, 0); }
TARN_GUEST_FUNCTION(NativeObjectGetAxisX);
void NativeObjectGetAxisY(uint32_t out) { GetUnitAxis(out, 1); }
TARN_GUEST_FUNCTION(NativeObjectGetAxisY);
void NativeObjectGetAxisZ(uint32_t out) { GetUnitAxis(out, 2); }
TARN_GUEST_FUNCTION(NativeObjectGetAxisZ);

void NativeShapeGetMin(uint32_t out) { CopyShapeVector("NativeShapeGetMin", out, offsetof(math::Aabb, min)); }
TARN_GUEST_FUNCTION(NativeShapeGetMin);
void NativeShapeGetMax(uint32_t out) { CopyShapeVector("NativeShapeGetMax", out, offsetof(math::Aabb, max)); }
TARN_GUEST_FUNCTION(NativeShapeGetMax);
void NativeShapeGetVector48(uint32_t out) { CopyShapeVector("NativeShapeGetVector48", out, kVector48); }
TARN_GUEST_FUNCTION(NativeShapeGetVector48);
void NativeShapeGetVector64(uint32_t out) { CopyShapeVector("NativeShapeGetVector64", out, kVector64); }
TARN_GUEST_FUNCTION(NativeShapeGetVector64);
void NativeShapeGetVector80(uint32_t out) { CopyShapeVector("NativeShapeGetVector80", out, kVector80); }
TARN_GUEST_FUNCTION(NativeShapeGetVector80);
void NativeShapeGetVector112(uint32_t out) { CopyShapeVector("NativeShapeGetVector112", out, kVector112); }
TARN_GUEST_FUNCTION(NativeShapeGetVector112);

float NativeShapeGetX112() {
  const uint32_t v = ShapeVector(kVector112);
  // A missing vector and a stored zero give the same 0.0f, so a script cannot tell them apart by
  // this value.
  return v != 0 ? float(VecAt(v).x) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeShapeGetX112);
float NativeShapeGetY112() {
  const uint32_t v = ShapeVector(kVector112);
  return v != 0 ? float(VecAt(v).y) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeShapeGetY112);
float NativeShapeGetZ112() {
  const uint32_t v = ShapeVector(kVector112);
  return v != 0 ? float(VecAt(v).z) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeShapeGetZ112);

void NativeShapeGetPoint96(uint32_t out) {
  const uint32_t from = ShapeVector(kVector96);
  if (from == 0) return;
  math::Vec3* out_vector = ScriptRecordOrRefused<math::Vec3>("NativeShapeGetPoint96", out);
  if (out_vector == nullptr) return;
  math::Vec3f v = math::Load(VecAt(from));
  const uint32_t object = CurrentObject();
  math::Vec3f p;
  // An object that is not placed, or has no transform, gets the stored vector as it is. Otherwise
  // only the position is added, with no turning: (1,2,3) on an object at (10,0,0) gives (11,2,3).
  if ((Object(object).type & Bits::kPlaced) && Object(object).transform != 0) {
    // The store comes last, so a position that cannot be read leaves the script's vector
    // untouched.
    if (!ObjectPositionRead(object, p)) return;
    v = {v.x + p.x, v.y + p.y, v.z + p.z};
  }
  math::Store(*out_vector, v);
}
TARN_GUEST_FUNCTION(NativeShapeGetPoint96);

float NativeBoundsSizeX() { return BoundsSize(0); }
TARN_GUEST_FUNCTION(NativeBoundsSizeX);
float NativeBoundsSizeY() { return BoundsSize(1); }
TARN_GUEST_FUNCTION(NativeBoundsSizeY);
float NativeBoundsSizeZ() { return BoundsSize(2); }
TARN_GUEST_FUNCTION(NativeBoundsSizeZ);

void NativeObjectSetBounds(uint32_t min, uint32_t max) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestReadable(min, sizeof(math::Vec3)) || !GuestReadable(max, sizeof(math::Vec3))) {
    return void(RefuseScriptAddress("NativeObjectSetBounds", min));
  }
  // The script passes two separate vectors, but ObjectSetBounds takes the guest address of one
  // Aabb, so they are joined in a local on the guest stack. The corners are not sorted here.
  bridge::GuestStackFrame frame;
  auto box = frame.Local<math::Aabb>();
  box->min = VecAt(min);
  box->max = VecAt(max);
  math::ObjectSetBounds(object, box.address());
}
TARN_GUEST_FUNCTION(NativeObjectSetBounds);

uint32_t NativeObjectGetChildCount() {
  const uint32_t object = CurrentObject();
  return object != 0 ? ObjectChildCount(ObjectChildTable(object)) : 0;
}
TARN_GUEST_FUNCTION(NativeObjectGetChildCount);

uint32_t NativeObjectGetChild(int32_t index) {
  const uint32_t object = CurrentObject();
  const uint32_t list = object != 0 ? ObjectChildTable(object) : 0;
  // A negative index is refused before the unsigned compare. Without an object the list is 0, and
  // the count of that list is what keeps ObjectChildAt from being called.
  if (index < 0 || uint32_t(index) >= ObjectChildCount(list)) return 0;
  return ObjectChildAt(list, uint32_t(index));
}
TARN_GUEST_FUNCTION(NativeObjectGetChild);

}  // namespace tarn::natives
